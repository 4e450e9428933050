#!/usr/bin/env bash
# run-bench.sh: builds the Python package in build-bench-python and runs bench_python.py, which
# writes docs/bench-python.md, docs/bench-python.json and docs/bench-python.png.
#   Usage: python/bench/run-bench.sh [QV_BLAS value]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
dir=$root/build-bench-python
blas=()
[[ -n ${1:-} ]] && blas=(-DQV_BLAS="$1")
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF \
      "${blas[@]}" >/dev/null
cmake --build "$dir" -j"$(nproc)" --target quorvane_python >/dev/null
PYTHONPATH="$dir/python" OPENBLAS_NUM_THREADS=1 PYTHONWARNINGS=ignore /usr/bin/python3 "$here/bench_python.py" "$root/docs"
