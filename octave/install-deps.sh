#!/usr/bin/env bash
# Installs the Debian packages the Octave build, its tests and the example need (as root, or with sudo).
exec "$(dirname "$0")/../scripts/install-deps.sh" --all
