#!/bin/bash
# Install the Debian packages the Windows cross build and its wine tests need
# (as root).  Does nothing when they are all present.
set -euo pipefail
PKGS="g++-mingw-w64-x86-64 gfortran-mingw-w64-x86-64 wine wine64"
missing=""
for p in $PKGS; do dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"; done
[ -z "$missing" ] && exit 0
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends $missing
