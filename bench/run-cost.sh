#!/bin/sh
# run-cost.sh: the cost of one call against the plant's size (bench_cost), with the default
# reference BLAS and with the serial OpenBLAS, back to back. Writes docs/bench-cost.md and
# docs/bench-cost.json.
#
# Usage: bench/run-cost.sh     (build folders build-bench-<variant>, shared with run-blas.sh)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for v in reference64 openblas64-serial; do
  echo "building bench_cost with QV_BLAS=$v" >&2
  cmake -S "$root" -B "$root/build-bench-$v" -DQV_BLAS="$v" -DQV_BUILD_TESTS=OFF \
        -DCMAKE_BUILD_TYPE=Release >"$tmp/configure-$v.log" 2>&1 ||
    { cat "$tmp/configure-$v.log" >&2; exit 1; }
  cmake --build "$root/build-bench-$v" -j"$(nproc)" --target bench_cost >"$tmp/build-$v.log" 2>&1 ||
    { cat "$tmp/build-$v.log" >&2; exit 1; }
  echo "running $v" >&2
  env -u OPENBLAS_NUM_THREADS "$root/build-bench-$v/bench/bench_cost" \
    --benchmark_out="$tmp/$v.json" --benchmark_out_format=json >&2
done
python3 "$here/compareCost.py" "$root/docs/bench-cost.json" "$tmp/reference64.json" \
  "$tmp/openblas64-serial.json" >"$root/docs/bench-cost.md"
echo "wrote $root/docs/bench-cost.md" >&2
