#!/bin/sh
# run-solver.sh: the full solver benchmark (bench_solver: every shape and horizon, and the heap of
# a solve) with the serial OpenBLAS unless told otherwise, and its note: writes docs/bench-solver.md,
# docs/bench-solver.json, docs/bench-solver.dat and docs/bench-solver.png (time per iteration and
# stage, and fraction of peak, against N).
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
python3 "$here/compareHorizons.py" "$root/docs/bench-solver.json" "$root/docs/bench-solver.dat" \
  >"$root/docs/bench-solver.md"

gnuplot <<GP
set terminal pngcairo size 1100,450 font ",10"
set output "$root/docs/bench-solver.png"
set multiplot layout 1,2
set logscale x
set xrange [5:20000]
set grid
set xlabel "N"
set key top left
set title "Time per iteration and stage (flat when linear in N)"
set ylabel "microseconds"
set logscale y
plot for [s=0:2] "$root/docs/bench-solver.dat" using (\$1==s ? \$2 : 1/0):3 with linespoints lw 2 \
     title word("(4,2,1,2) (10,3,2,4) (30,10,5,10)", s+1)
set title "Fraction of the one-core dgemm peak"
set key top right
set ylabel "fraction"
unset logscale y
set yrange [0:*]
plot for [s=0:2] "$root/docs/bench-solver.dat" using (\$1==s ? \$2 : 1/0):4 with linespoints lw 2 \
     title word("(4,2,1,2) (10,3,2,4) (30,10,5,10)", s+1)
unset multiplot
GP
echo "wrote $root/docs/bench-solver.md, bench-solver.dat and bench-solver.png" >&2
