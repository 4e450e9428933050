#!/bin/sh
# run-peer.sh: quorvane side by side with the peer solver HPIPM on the same instance files, in one
# run (bench_peer), with the project's default BLAS unless told otherwise. HPIPM and its driver are
# built at bench time from the sources in ../shared/peers (QV_PEERS overrides the folder) into
# build-bench-peers; they are never part of quorvane. Where the peer cannot be built, the
# run goes on with quorvane alone and says so. Writes docs/bench-peer.md (the table),
# docs/bench-peer.dat and docs/bench-peer.png (time per iteration and stage against N, and the
# ratio of the solve times); with a BLAS named on the command line, docs/bench-peer-<blas>.*.
#
# Usage: bench/run-peer.sh [QV_BLAS value, default: the project's default]
# QV_PEER_ROUNDS (default 3) interleaved rounds; QV_PEER_MIN_TIME (default 0.5) seconds of
# repeated solves per solver, cell and round; QV_PEER_HORIZONS (default 100,1000,10000);
# QV_PEER_CPU the processor both run on.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
blas=${1:-}
dir=$root/build-bench-${blas:-default}
peers=${QV_PEERS:-$root/../shared/peers}
rounds=${QV_PEER_ROUNDS:-3}
mintime=${QV_PEER_MIN_TIME:-0.5}
if [ -n "$blas" ]; then blasopt="-DQV_BLAS=$blas"; out=$root/docs/bench-peer-$blas; else blasopt=; out=$root/docs/bench-peer; fi
# shellcheck disable=SC2086
cmake -S "$root" -B "$dir" $blasopt -DQV_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" -j"$(nproc)" --target bench_peer >/dev/null
usedblas=$(sed -n 's/^QV_BLAS:[A-Z]*=//p' "$dir/CMakeCache.txt")

peer=none
if [ -x "$peers/build-hpipm.sh" ]; then
  mkdir -p "$root/build-bench-peers"
  if built=$("$peers/build-hpipm.sh" "$root/build-bench-peers" 2>"$root/build-bench-peers/errors.log"); then
    peer=$(printf '%s\n' "$built" | tail -n 1)
  else
    echo "run-peer.sh: HPIPM could not be built (see $root/build-bench-peers/errors.log and build.log); quorvane alone" >&2
  fi
else
  echo "run-peer.sh: no $peers/build-hpipm.sh; quorvane alone" >&2
fi

table=$(mktemp)
trap 'rm -f "$table"' EXIT
status=0
# Both solvers run on one processor (the peer's driver is a child process and inherits it), so
# that neither gains or loses by where the scheduler happens to put it: on a shared machine the
# processors' speeds differ by tens of percent from one moment to the next. QV_PEER_CPU picks
# the processor (default: the last one this script may use); without taskset, no pinning.
pin=
if command -v taskset >/dev/null 2>&1; then
  cpu=${QV_PEER_CPU:-$(taskset -pc $$ | sed 's/.*: //; s/.*[,-]//')}
  pin="taskset -c $cpu"
  echo "run-peer.sh: quorvane and HPIPM both on processor $cpu" >&2
fi
# shellcheck disable=SC2086
OPENBLAS_NUM_THREADS=1 $pin "$dir/bench/bench_peer" --peer "$peer" --dir "$dir/peer-instances" \
  --rounds "$rounds" --min-time "$mintime" --horizons "${QV_PEER_HORIZONS:-100,1000,10000}" \
  --dat "$out.dat" \
  | tee "$table" >&2 || status=$?
{
  echo "quorvane and HPIPM on the same instance files, interleaved in one run (bench/run-peer.sh)."
  echo "BLAS of quorvane: \`$usedblas\`. HPIPM on BLASFEO, built from ../shared/peers; its driver"
  echo "runs with \`--mode speed --ric_alg 0 --iter_max 100\`. Times: quorvane's whole call"
  echo "(checks, workspace, packing, iteration) from the cold start; HPIPM's solve call alone."
  echo "Each is the median of $rounds rounds, each round the median of repeated solves (at least"
  echo "$mintime s per solver and cell); every round visits all cells in turn, quorvane then HPIPM, so"
  echo "that all cells share the same stretch of time. Ratio = HPIPM time / quorvane time (above 1:"
  echo "quorvane is faster)."
  if [ -n "$pin" ]; then echo "Both run on processor $cpu (taskset)."; fi
  echo "Objective difference: |quorvane − HPIPM| / max(1, |HPIPM|). Load average at the end of"
  echo "the run: $(cut -d' ' -f1-3 /proc/loadavg)."
  echo
  if [ "$peer" = none ]; then echo "HPIPM could not be built here: its columns are empty."; echo; fi
  cat "$table"
} >"$out.md"

gnuplot <<GP
set terminal pngcairo size 1100,450 font ",10"
set output "$out.png"
set multiplot layout 1,2
set logscale x
set xrange [50:20000]
set grid
set xlabel "N"
set key top left
set datafile missing "nan"
set title "Time per iteration and stage (flat when linear in N)"
set ylabel "microseconds"
set logscale y
plot for [s=0:2] "$out.dat" using (\$1==s ? \$2 : 1/0):7 with linespoints lw 2 lc s+1 \
       title "quorvane ".word("(4,2,1,2) (10,3,2,4) (30,10,5,10)", s+1), \
     for [s=0:2] "" using (\$1==s ? \$2 : 1/0):8 with linespoints dt 2 lc s+1 \
       title "HPIPM ".word("(4,2,1,2) (10,3,2,4) (30,10,5,10)", s+1)
set title "HPIPM time / quorvane time (above 1: quorvane faster)"
unset logscale y
set yrange [0:*]
set ylabel "ratio"
plot for [s=0:2] "$out.dat" using (\$1==s ? \$2 : 1/0):9 with linespoints lw 2 lc s+1 \
       title word("(4,2,1,2) (10,3,2,4) (30,10,5,10)", s+1), 1 notitle lc rgb "gray", \
     1.5 title "1.5" dt 3 lc rgb "black"
unset multiplot
GP
echo "wrote $out.md, $out.dat and $out.png" >&2
exit $status
