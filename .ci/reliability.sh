#!/usr/bin/env bash
# reliability.sh: the sanitizer, leak and fuzz runs of the test suite.
#
#   .ci/reliability.sh BUILD_DIR
#
# BUILD_DIR is the normal Release build (already built and tested by scripts/test.sh). Four
# steps, each stopping the script on failure:
#   1. the tests rebuilt with AddressSanitizer and UBSan in BUILD_DIR-asan and run under CTest;
#   1b. the concurrency test (threads calling the plain entry at once) rebuilt with
#      ThreadSanitizer in BUILD_DIR-tsan and run;
#   2. valgrind memcheck of the host tests of BUILD_DIR (test_gateway, test_endtoend), which load
#      the unsanitized deliverable quorvane.mexa64, with leak checking, and the plug-in loaded
#      and unloaded under memcheck (CTest test load_unload_leak);
#   3. a 60-second libFuzzer run of the MEX entry (clang, ASan, UBSan) in BUILD_DIR-fuzz.
# Tools come from scripts/install-deps.sh --all (clang, libclang-rt-14-dev, valgrind). Each
# step prints its wall time at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: .ci/reliability.sh BUILD_DIR}
build=$(cd "$build" && pwd)
jobs=$(nproc)
export OPENBLAS_NUM_THREADS=1

"$root"/scripts/install-deps.sh --all

times=()
current=""
started=0
step() {
  finish
  current=$1
  started=$SECONDS
  printf '\n== %s (%s UTC)\n' "$current" "$(date -u +%H:%M:%S)"
}
finish() {
  if [ -n "$current" ]; then
    times+=("$(printf '%-28s %5d s' "$current" $((SECONDS - started)))")
  fi
  current=""
}

# --- 1. AddressSanitizer and UBSan ------------------------------------------------------------
# Only the test executables and what they load are built (no benchmarks, no demo, no Octave
# MEX). The Octave test (label octave) is left out of the CTest run: its quorvane.mex is built
# by mkoctfile without the sanitizers and runs inside octave-cli, so it would test nothing new
# here. The valgrind test load_unload_leak is not registered in a sanitizer build (valgrind
# cannot run ASan code). The two stress cases with N = 20000 take about a minute each here
# (twice their Release time, most of it in Clp), in parallel with the rest; they stay in.
step "sanitizer build"
asan="$build-asan"
cmake -S "$root" -B "$asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_SANITIZE=address,undefined \
  -DQV_BUILD_BENCH=OFF >/dev/null
mapfile -t targets < <(cmake --build "$asan" --target help |
  grep -oE '\b(test_[A-Za-z0-9_]+|qv_fuzz_replay)\b' | sort -u)
[ ${#targets[@]} -gt 0 ] || { echo "no test targets found in $asan"; exit 1; }
echo "targets: ${targets[*]}"
cmake --build "$asan" -j"$jobs" --target "${targets[@]}"
step "sanitizer tests"
(cd "$asan" &&
  ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:check_initialization_order=1 \
  UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j"$jobs" -LE octave)

# --- 1b. ThreadSanitizer ----------------------------------------------------------------------
# Only test_concurrency and what it links. TSan sees the accesses of our own code; the BLAS is
# not instrumented, so a BLAS whose buffers concurrent callers share shows up in the test's
# bit-for-bit comparison with the serial results instead.
step "thread sanitizer"
tsan="$build-tsan"
cmake -S "$root" -B "$tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_SANITIZE=thread \
  -DQV_BUILD_BENCH=OFF >/dev/null
cmake --build "$tsan" -j"$jobs" --target test_concurrency
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "$tsan/tests/concurrency/test_concurrency"

# --- 2. valgrind memcheck ---------------------------------------------------------------------
# valgrind's allocator refuses the gateway test's 100 GB workspace request as any other would
# (returns null, the test sees outOfMemory), so no gateway test is left out; it only warns about
# the size. The dynamic loader's false reports that some valgrind versions give during dlopen
# did not appear with valgrind 3.19, so there is no suppression file.
step "valgrind test_gateway"
vg=(valgrind --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect
    --show-leak-kinds=definite,indirect --quiet)
"${vg[@]}" "$build/tests/gateway/test_gateway" --gtest_brief=1
step "valgrind test_endtoend"
"${vg[@]}" "$build/tests/endtoend/test_endtoend" --gtest_brief=1
step "valgrind load/unload"
if ! ctest --test-dir "$build" -N -R '^load_unload_leak$' | grep -q 'Total Tests: 1'; then
  echo "load_unload_leak is not registered in $build (valgrind not found at configure time?)"
  exit 1
fi
ctest --test-dir "$build" --output-on-failure -R '^load_unload_leak$'

# --- 3. fuzzing ---------------------------------------------------------------------------------
step "fuzz run (60 s)"
"$root"/fuzz/run.sh "$build-fuzz" 60
finish

printf '\n== step times\n'
printf '%s\n' "${times[@]}"
echo "reliability runs passed"
