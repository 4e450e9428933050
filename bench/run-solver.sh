#!/bin/sh
# run-solver.sh: the full solver benchmark (bench_solver: every shape and horizon, and the heap of
# a solve) with the serial OpenBLAS unless told otherwise, and its note: writes docs/bench-solver.md and
# docs/bench-solver.json.
#
# Usage: bench/run-solver.sh [QV_BLAS value, default openblas64-serial]  (build folder
# build-bench-<value>)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
blas=${1:-openblas64-serial}
dir=$root/build-bench-$blas
cmake -S "$root" -B "$dir" -DQV_BLAS="$blas" -DQV_BUILD_TESTS=OFF \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" -j"$(nproc)" --target bench_solver >/dev/null
OPENBLAS_NUM_THREADS=1 "$dir/bench/bench_solver" --benchmark_out="$root/docs/bench-solver.json" \
  --benchmark_out_format=json >&2
python3 "$here/compareHorizons.py" "$root/docs/bench-solver.json" >"$root/docs/bench-solver.md"
echo "wrote $root/docs/bench-solver.md" >&2
