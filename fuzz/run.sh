#!/usr/bin/env bash
# run.sh: builds the libFuzzer target (clang, AddressSanitizer, UBSan) and fuzzes the MEX entry
# for a fixed time, starting from the seed corpus and the saved reproducers.
#
#   fuzz/run.sh BUILD_DIR [SECONDS]      (default 60 seconds)
#
# New inputs go to a scratch copy of the corpus, so the repository is left alone. A crash leaves
# its input in BUILD_DIR/artifacts/; copy it into fuzz/regressions/ (with a name that says what it
# found) once the fault is fixed, and the corpus replay of the test suite keeps it checked.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: fuzz/run.sh BUILD_DIR [SECONDS]}
seconds=${2:-60}
mkdir -p "$build"
build=$(cd "$build" && pwd)

cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang >/dev/null
cmake --build "$build" -j"$(nproc)"

work="$build/corpus"
rm -rf "$work" "$build/artifacts"
mkdir -p "$work" "$build/artifacts"
cp "$here"/corpus/* "$work"/

# -timeout: one input is a solve of at most 5 stages and 60 iterations, milliseconds even under
# the sanitizers, so 10 s means a hang. -rss_limit_mb stays at libFuzzer's 2 GB: the target
# allocates a few kilobytes per run, and the limit also caps a single malloc.
cd "$build"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ./quorvane_fuzz -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=512 \
  -print_final_stats=1 -artifact_prefix="$build/artifacts/" "$work" "$here/regressions"
