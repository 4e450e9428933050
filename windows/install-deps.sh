#!/bin/bash
# Install the Debian 12 packages that windows/run-wine-tests.sh needs (as root): the MinGW-w64
# C++ and Fortran cross compilers, 64-bit wine, and what the Linux plug-in it compares against
# is built with (CMake, g++, ILP64 OpenBLAS). Does nothing when they are all present.
set -euo pipefail
PKGS="g++-mingw-w64-x86-64 gfortran-mingw-w64-x86-64 wine wine64
      cmake make g++ libopenblas64-dev ca-certificates"
missing=""
for p in $PKGS; do dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"; done
[ -z "$missing" ] && exit 0
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends $missing
