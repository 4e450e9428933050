#!/usr/bin/env bash
# Installs what is missing, builds the plug-in and solves a real example.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"
build/quorvane_demo
