#!/bin/sh
# run-frontend.sh [BUILD_DIR [FRONT_END_DIR]]: times the front end quorvaneMpc against the MEX call
# it wraps (bench/frontEndOverhead.m) in one octave-cli process and prints the Markdown table.
# Needs the Octave build of the plug-in (BUILD_DIR/octave/quorvane.mex, default build/).
# FRONT_END_DIR, if given, holds another quorvaneMpc.m to time instead of matlab/'s (e.g. an
# older one: git show REV:matlab/quorvaneMpc.m > DIR/quorvaneMpc.m).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=$(cd "${1:-$root/build}" && pwd)
front=${2:-$root/matlab}
cmake --build "$build" --target quorvane_octave >/dev/null
OPENBLAS_NUM_THREADS=1 octave-cli --no-gui --norc --quiet --eval \
  "addpath('$root/matlab'); addpath('$front'); addpath('$root/octave/tests'); addpath('$here'); addpath('$build/octave'); frontEndOverhead(); exit(0)"
echo
echo "Run $(date -u +%Y-%m-%dT%H:%M:%SZ) on $(nproc) CPUs, load average $(cut -d' ' -f1 /proc/loadavg) at the end."
