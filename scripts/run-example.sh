#!/usr/bin/env bash
# Installs what is missing, builds the plug-in (and its Octave build), solves a small problem
# through the plug-in file, then runs the closed-loop example in Octave: an economic MPC of a
# heat pump over two days with warm starts, printing every solve and writing the plot
# build/closed-loop.png.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"
build/quorvane_demo
examples/run-closed-loop.sh build build/closed-loop.png
echo "plot written to build/closed-loop.png"
