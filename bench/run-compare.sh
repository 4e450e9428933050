#!/bin/sh
# run-compare.sh: quorvane against GLPK and Clp on the same instances, in one process
# (bench_compare), with the serial OpenBLAS unless told otherwise. Writes docs/bench-compare.md (the table),
# docs/bench-compare.dat (the times) and docs/bench-compare.png (time against N, log-log, one
# panel per shape; gnuplot).
#
# Usage: bench/run-compare.sh [QV_BLAS value, default openblas64-serial]  (build folder
# build-bench-<value>)
# QV_COMPARE_LIMIT sets the time limit of one reference solve in seconds (default 60).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
blas=${1:-openblas64-serial}
dir=$root/build-bench-$blas
limit=${QV_COMPARE_LIMIT:-60}
cmake -S "$root" -B "$dir" -DQV_BLAS="$blas" -DQV_BUILD_TESTS=OFF \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" -j"$(nproc)" --target bench_compare >/dev/null

table=$(mktemp)
trap 'rm -f "$table"' EXIT
status=0
OPENBLAS_NUM_THREADS=1 "$dir/bench/bench_compare" --limit "$limit" "$root/docs/bench-compare.dat" \
  | tee "$table" >&2 || status=$?
{
  echo "quorvane against GLPK and Clp, the same instances in one process (bench/run-compare.sh)."
  echo "Wall time per solve, median of repeated solves; ratio = reference time / quorvane time."
  echo "A reference solve is stopped after ${limit} s, and not started when its previous horizon"
  echo "predicts more than that. Clp's barrier includes its crossover; no presolve anywhere."
  echo
  cat "$table"
} >"$root/docs/bench-compare.md"

gnuplot <<GP
set terminal pngcairo size 1500,500 font ",10"
set output "$root/docs/bench-compare.png"
set multiplot layout 1,3 title "Wall time per solve against the horizon N (log-log)"
set logscale xy
set xrange [5:20000]
set grid
set xlabel "N"
set ylabel "seconds"
set key top left
set datafile missing "nan"
do for [s=0:2] {
  set title sprintf("shape %s", word("(4,2,1,2) (10,3,2,4) (30,10,5,10)", s+1))
  plot "$root/docs/bench-compare.dat" using (\$1==s ? \$6 : 1/0):7 with linespoints lw 2 title "quorvane", \
       "" using (\$1==s ? \$6 : 1/0):8 with linespoints title "GLPK simplex", \
       "" using (\$1==s ? \$6 : 1/0):9 with linespoints title "Clp simplex", \
       "" using (\$1==s ? \$6 : 1/0):10 with linespoints title "Clp barrier"
}
unset multiplot
GP
echo "wrote $root/docs/bench-compare.md and bench-compare.png" >&2
exit $status
