#!/usr/bin/env bash
# Installs the Debian packages the Windows cross-build and its wine run need (as root, or with sudo).
exec "$(dirname "$0")/../scripts/install-deps.sh" --all
