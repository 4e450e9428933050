#!/bin/sh
# run-threads.sh: throughput of the plain entry with 1, 2, 4 and 8 calling threads (bench_threads)
# for every BLAS set-up on offer, each result checked bit for bit against the serial solve:
#   reference64          Netlib BLAS and LAPACK (the default build)
#   openblas64-serial    the serial OpenBLAS as the build links it: solves take turns
#   openblas64-serial unlocked
#                        the same library under a build that lets solves overlap (the openblas64
#                        build run with the serial library first on the search path): what the
#                        turn-taking prevents
#   openblas64 pinned    the pthread OpenBLAS with OPENBLAS_NUM_THREADS=1
#   openblas64-openmp    Debian's OpenMP OpenBLAS with OMP_NUM_THREADS=1 (libopenblas64-0-openmp;
#                        skipped when not installed; not a QV_BLAS choice)
#   blis64               serial BLIS, Netlib LAPACK on top
#   blis64-pthread       BLIS's pthread build with BLIS_NUM_THREADS=1 (libblis64-4-pthread;
#                        skipped when not installed; not a QV_BLAS choice)
# Every set-up runs twice: on two cores (taskset -c 0,1; the size of the project's machines) and
# on every core the machine has. Writes docs/bench-threads.md and docs/bench-threads.json.
#
# Usage: bench/run-threads.sh     (build folders build-bench-<variant>, shared with run-blas.sh)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
lib=/usr/lib/x86_64-linux-gnu
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

for v in reference64 openblas64-serial openblas64 blis64; do
  echo "building bench_threads with QV_BLAS=$v" >&2
  cmake -S "$root" -B "$root/build-bench-$v" -DQV_BLAS="$v" -DQV_BUILD_TESTS=OFF \
        -DCMAKE_BUILD_TYPE=Release >"$tmp/configure-$v.log" 2>&1 ||
    { cat "$tmp/configure-$v.log" >&2; exit 1; }
  cmake --build "$root/build-bench-$v" -j"$(nproc)" --target bench_threads >"$tmp/build-$v.log" 2>&1 ||
    { cat "$tmp/build-$v.log" >&2; exit 1; }
done

# run NAME FOLDER [VAR=VALUE ...]: the benchmark on two cores and on all, with that environment.
runs=""
run() {
  name=$1
  folder=$2
  shift 2
  for cores in 2 all; do
    echo "running $name on $cores cores" >&2
    pin=""
    [ "$cores" = all ] || pin="taskset -c 0,1"
    env -u OPENBLAS_NUM_THREADS -u OMP_NUM_THREADS -u BLIS_NUM_THREADS "$@" \
      $pin "$root/build-bench-$folder/bench/bench_threads" \
      --benchmark_out="$tmp/$name@$cores.json" --benchmark_out_format=json >&2
    runs="$runs $tmp/$name@$cores.json"
  done
}
run reference64 reference64
run openblas64-serial openblas64-serial
run openblas64-serial-unlocked openblas64 LD_LIBRARY_PATH="$lib/openblas64-serial"
run openblas64-pinned openblas64 OPENBLAS_NUM_THREADS=1
if [ -e "$lib/openblas64-openmp/libopenblas64.so.0" ]; then
  run openblas64-openmp openblas64 LD_LIBRARY_PATH="$lib/openblas64-openmp" OMP_NUM_THREADS=1
fi
run blis64 blis64
if [ -e "$lib/blis64-pthread/libblas64.so.3" ]; then
  run blis64-pthread blis64 LD_LIBRARY_PATH="$lib/blis64-pthread" BLIS_NUM_THREADS=1
fi

# shellcheck disable=SC2086
python3 "$here/compareThreads.py" "$root/docs/bench-threads.json" $runs >"$root/docs/bench-threads.md"
echo "wrote $root/docs/bench-threads.md" >&2
