#!/usr/bin/env bash
# run-closed-loop.sh [BUILD_DIR [PNG]]: runs the closed-loop heating example in octave-cli and
# writes its plot (default BUILD_DIR = build, PNG = docs/closed-loop.png, both in the source tree).
# Builds quorvane.mex first when it is missing or out of date.
# Needs: cmake, g++, octave, liboctave-dev (mkoctfile) and gnuplot-nox (the headless plot).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build}
png=${2:-$root/docs/closed-loop.png}
mkdir -p "$(dirname "$png")"
png=$(cd "$(dirname "$png")" && pwd)/$(basename "$png")

if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$root" -B "$build"
fi
cmake --build "$build" --target quorvane_octave
build=$(cd "$build" && pwd)

# The build folder goes first on the path, ahead of matlab/ with its help-only quorvane.m.
octave-cli --no-gui --norc --quiet --eval \
  "addpath('$root/matlab'); addpath('$here'); addpath('$build/octave'); closedLoopHeating('$png'); exit(0)"
