#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the unit and host tests under
# CTest (the Octave tests among them), then the sanitizer, valgrind and fuzz runs and the Windows
# cross-build checked under wine, where their scripts exist.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

scripts/install-deps.sh --all

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")
# The Python package: pytest on the build's copy, then a fresh virtual-environment install.
python/run-tests.sh build
python/check-install.sh build/python-install

if [ -x .ci/reliability.sh ]; then
  .ci/reliability.sh "$root/build"
fi
windows/run-wine-tests.sh "$root/build"
echo "all tests passed"
