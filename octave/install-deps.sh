#!/bin/bash
# Install the Debian 12 packages that octave/run-tests.sh and examples/run-closed-loop.sh need
# (as root): Octave with its glpk, mkoctfile (liboctave-dev), gnuplot for the headless plot, and
# what the default CMake build itself needs (cmake, make, g++, ILP64 OpenBLAS for the Linux
# plug-in, GoogleTest and Google Benchmark for its tests and benchmarks).
# Does nothing when they are all present.
set -euo pipefail
PKGS="octave liboctave-dev gnuplot-nox cmake make g++ libopenblas64-dev libgtest-dev
      libbenchmark-dev"
missing=""
for p in $PKGS; do dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"; done
[ -z "$missing" ] && exit 0
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends $missing
