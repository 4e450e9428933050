#!/bin/sh
# run-frontend-ab.sh BUILD_DIR OTHER_DIR [HORIZONS]: the front end's own time, matlab/quorvaneMpc.m
# against the quorvaneMpc.m in OTHER_DIR (e.g. git show REV:matlab/quorvaneMpc.m > DIR/quorvaneMpc.m),
# interleaved in one octave-cli process (bench/frontEndAB.m); prints the Markdown table. When the
# plug-in's front-end forms changed since REV, put REV's quorvane.mex (its build's octave/quorvane.mex)
# into OTHER_DIR too: that front end then calls its own plug-in.
# HORIZONS is an Octave vector, default [24, 96, 384, 1000].
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=$(cd "${1:?usage: run-frontend-ab.sh BUILD_DIR OTHER_DIR [HORIZONS]}" && pwd)
other=$(cd "${2:?usage: run-frontend-ab.sh BUILD_DIR OTHER_DIR [HORIZONS]}" && pwd)
horizons=${3:-[24, 96, 384, 1000]}
cmake --build "$build" --target quorvane_octave >/dev/null
OPENBLAS_NUM_THREADS=1 octave-cli --no-gui --norc --quiet --eval \
  "addpath('$root/matlab'); addpath('$root/octave/tests'); addpath('$here'); addpath('$build/octave'); frontEndAB('$other', $horizons); exit(0)"
echo
echo "Run $(date -u +%Y-%m-%dT%H:%M:%SZ) on $(nproc) CPUs, load average $(cut -d' ' -f1 /proc/loadavg) at the end."
