#!/bin/sh
# run-blas.sh: the solver benchmark (bench_solver) against every ILP64 BLAS/LAPACK the build can
# link, each variant built in its own folder and all of them run back to back in one go:
#   openblas64-serial   OpenBLAS without threads
#   openblas64 pinned   the pthread OpenBLAS with OPENBLAS_NUM_THREADS=1
#   openblas64 threads  the pthread OpenBLAS as installed (its pool as large as the machine)
#   reference64         Netlib BLAS and LAPACK
#   blis64              serial BLIS, Netlib LAPACK on top
# Writes docs/bench-blas.md (the table) and docs/bench-blas.json (every run's raw results).
#
# Usage: bench/run-blas.sh            (from anywhere; build folders build-bench-<variant>)
# QV_BENCH_FILTER overrides the benchmarks that run (a Google Benchmark regular expression).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
filter=${QV_BENCH_FILTER:-'BM_Solve/shape:[0-2]/N:(10|100|1000)/'}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

for v in openblas64-serial openblas64 reference64 blis64; do
  echo "building bench_solver with QV_BLAS=$v" >&2
  cmake -S "$root" -B "$root/build-bench-$v" -DQV_BLAS="$v" -DQV_BUILD_TESTS=OFF \
        -DCMAKE_BUILD_TYPE=Release >"$tmp/configure-$v.log" 2>&1 ||
    { cat "$tmp/configure-$v.log" >&2; exit 1; }
  cmake --build "$root/build-bench-$v" -j"$(nproc)" --target bench_solver >"$tmp/build-$v.log" 2>&1 ||
    { cat "$tmp/build-$v.log" >&2; exit 1; }
done

# run NAME FOLDER [VAR=VALUE ...]: one benchmark run with that environment.
run() {
  name=$1
  folder=$2
  shift 2
  echo "running $name" >&2
  env -u OPENBLAS_NUM_THREADS -u OMP_NUM_THREADS -u BLIS_NUM_THREADS "$@" \
    "$root/build-bench-$folder/bench/bench_solver" --benchmark_filter="$filter" \
    --benchmark_out="$tmp/$name.json" --benchmark_out_format=json >&2
}
run openblas64-serial openblas64-serial
run openblas64-pinned openblas64 OPENBLAS_NUM_THREADS=1
run openblas64-threads openblas64
run reference64 reference64
run blis64 blis64

python3 "$here/compareBlas.py" "$root/docs/bench-blas.json" \
  "$tmp/openblas64-serial.json" "$tmp/openblas64-pinned.json" "$tmp/openblas64-threads.json" \
  "$tmp/reference64.json" "$tmp/blis64.json" >"$root/docs/bench-blas.md"
echo "wrote $root/docs/bench-blas.md" >&2
