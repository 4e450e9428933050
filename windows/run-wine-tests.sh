#!/bin/bash
# Build the Windows deliverable and check it under wine against the Linux one.
#
#   windows/run-wine-tests.sh [LINUX_BUILD_DIR]        (default: build)
#
# Run from anywhere; relative paths are taken from the current directory. Environment:
#   WIN_BUILD     the Windows build folder (default: <repo>/build-win)
#   JOBS          parallel build jobs (default: nproc)
#   WINEPREFIX    wine's prefix (default: /tmp/quorvane-wine-$UID, made on first use)
#   WINE_PERSIST  seconds wineserver stays up between programs (default here: 2); the script
#                 waits for it to exit at the end, so no wine process outlives it
#
# Steps:
#  1. cross-build windows/CMakeLists.txt (quorvane.mexw64, stub libmx.dll/libmex.dll,
#     e2eTable.exe) with windows/mingw-w64.cmake, Release;
#  2. ILP64 reference BLAS/LAPACK DLLs (windows/build-ref-blas.sh) next to them;
#  3. the static check of quorvane.mexw64 (windows/check-dll.sh), and that the check rejects a
#     DLL that is not the plug-in (the stub libmx.dll);
#  4. the Linux plug-in: LINUX_BUILD_DIR is configured first if it has no CMakeCache.txt (Release,
#     no tests, no benchmarks), then quorvane_mexa64, mx and mex are built; windows/e2eTable.cpp
#     is compiled against them;
#  5. under wine and on Linux: "e2eTable PLUGIN errors" (error identifiers come back to the host,
#     nothing leaks, the caller's MXCSR is kept) and "e2eTable PLUGIN table DATA", both reading
#     the instances that the Linux program wrote to DATA (build-win/instances.txt);
#     (the Linux table with OpenBLAS's Prescott kernels, one thread: the same on every CPU);
#  6. the two tables compared: same instances, identical status, iterations within 2 (those that
#     differ are listed), objectives within a relative 1e-9 (reference BLAS under wine; on Linux the BLAS of LINUX_BUILD_DIR, by default
#     the reference BLAS too).
# Exit status 0 when everything passed, 1 on any failure.
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$HERE/.." && pwd)
LIN=${1:-$ROOT/build}
mkdir -p "$LIN"
LIN=$(cd "$LIN" && pwd)
WIN=${WIN_BUILD:-$ROOT/build-win}
mkdir -p "$WIN"
WIN=$(cd "$WIN" && pwd)
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
RELTOL=1e-9
export WINEPREFIX=${WINEPREFIX:-/tmp/quorvane-wine-$(id -u)}
export WINE_PERSIST=${WINE_PERSIST:-2}
t0=$(date +%s)
step() { echo "== [$(( $(date +%s) - t0 )) s] $*"; }

for tool in x86_64-w64-mingw32-g++ x86_64-w64-mingw32-gfortran cmake g++ /usr/lib/wine/wine64; do
    command -v "$tool" >/dev/null || { echo "$0: $tool missing; run windows/install-deps.sh (as root)" >&2; exit 1; }
done

# ---------------------------------------------------------------- 1. cross build
step "cross build in $WIN"
cmake -S "$HERE" -B "$WIN" -DCMAKE_TOOLCHAIN_FILE="$HERE/mingw-w64.cmake" \
      -DCMAKE_BUILD_TYPE=Release >"$WIN/configure.log" 2>&1 \
    || { cat "$WIN/configure.log" >&2; exit 1; }
cmake --build "$WIN" -j "$JOBS" >"$WIN/build.log" 2>&1 || { cat "$WIN/build.log" >&2; exit 1; }
grep -i 'warning' "$WIN/build.log" || true

# ---------------------------------------------------------------- 2. BLAS DLLs
step "reference BLAS/LAPACK DLLs"
"$HERE/build-ref-blas.sh" "$WIN/refblas"
cp -p "$WIN/refblas/libmwblas.dll" "$WIN/refblas/libmwlapack.dll" "$WIN/"

# ---------------------------------------------------------------- 3. static check
step "static check of quorvane.mexw64"
"$HERE/check-dll.sh" "$WIN/quorvane.mexw64"
if "$HERE/check-dll.sh" "$WIN/libmx.dll" >"$WIN/check-dll-negative.log" 2>&1; then
    echo "FAIL: check-dll.sh accepted libmx.dll" >&2; exit 1
fi
echo "check-dll rejects libmx.dll (as it must)"

# ---------------------------------------------------------------- 4. Linux side
step "Linux plug-in in $LIN"
if [ ! -f "$LIN/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$LIN" -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF \
          -DQV_BUILD_BENCH=OFF >"$WIN/linux-configure.log" 2>&1 \
        || { cat "$WIN/linux-configure.log" >&2; exit 1; }
fi
cmake --build "$LIN" -j "$JOBS" --target quorvane_mexa64 mx mex >"$WIN/linux-build.log" 2>&1 \
    || { cat "$WIN/linux-build.log" >&2; exit 1; }
mkdir -p "$WIN/linux"
g++ -std=c++17 -O2 -ffp-contract=off -Wall -Wextra -I"$ROOT" -o "$WIN/linux/e2eTable" \
    "$HERE/e2eTable.cpp" "$ROOT/tests/host/mexHost.cpp" "$ROOT/tests/support/mpcData.cpp" \
    -L"$LIN" -lmx -lmex -ldl -Wl,-rpath,"$LIN"

# ---------------------------------------------------------------- 5. runs
cd "$WIN"
fail=0
step "errors under wine"
"$HERE/wine-run.sh" ./e2eTable.exe quorvane.mexw64 errors || fail=1
step "errors on Linux"
"$WIN/linux/e2eTable" "$LIN/quorvane.mexa64" errors || fail=1
# The instances are made once, on Linux, and read by both programs: the two C libraries' sin,
# cos and log may differ in the last bit, which would change the data (shown below as a note).
step "instances made on Linux -> $WIN/instances.txt"
"$WIN/linux/e2eTable" --write-data instances.txt
step "table under wine"
"$HERE/wine-run.sh" ./e2eTable.exe quorvane.mexw64 table instances.txt | tr -d '\r' >table-wine.txt || fail=1
# OpenBLAS picks its kernels by CPU, and their rounding can move an iteration count by one
# (measured: seed 34 takes 28 iterations with the Nehalem kernels, 27 with Prescott, Sandy Bridge,
# Haswell, Zen and the reference BLAS). The Prescott kernels run on every x86-64 CPU, so pinning
# them makes the Linux table the same on every machine. Set OPENBLAS_CORETYPE to override.
step "table on Linux (OPENBLAS_CORETYPE=${OPENBLAS_CORETYPE:-Prescott}, one thread)"
OPENBLAS_CORETYPE=${OPENBLAS_CORETYPE:-Prescott} OPENBLAS_NUM_THREADS=1 \
    "$WIN/linux/e2eTable" "$LIN/quorvane.mexa64" table instances.txt >table-linux.txt || fail=1
"$HERE/wine-run.sh" ./e2eTable.exe --hashes | tr -d '\r' >hashes-wine.txt
"$WIN/linux/e2eTable" --hashes >hashes-linux.txt
ndiff=$(paste -d' ' hashes-wine.txt hashes-linux.txt | awk '$2 != $4' | wc -l)
echo "note: the instances made under wine differ from those made on Linux in $ndiff of $(wc -l <hashes-linux.txt) (seeds: $(paste -d' ' hashes-wine.txt hashes-linux.txt | awk '$2 != $4 {printf "%s ", $1}'))"

# ---------------------------------------------------------------- 6. comparison
step "comparison (columns: seed nx nu nd ny N status iter objective datahash)"
if ! awk -v tol="$RELTOL" '
    function abs(v) { return v < 0 ? -v : v }
    FNR == NR { w[FNR] = $0; nw = FNR; next }
    {
        nl = FNR
        split(w[FNR], a, " ")
        key = $1 " " $2 " " $3 " " $4 " " $5 " " $6
        if (a[1] " " a[2] " " a[3] " " a[4] " " a[5] " " a[6] != key) {
            print "MISMATCH line " FNR ": instance differs: wine [" w[FNR] "] linux [" $0 "]"; bad++; next }
        if ($7 == "error" || a[7] == "error") {
            print "MISMATCH " key ": error: wine [" w[FNR] "] linux [" $0 "]"; bad++; next }
        # The status must agree; the iteration count may move by one or two with the rounding of
        # another compiler and BLAS build (the gate of the refinement and the step rule are threshold
        # decisions), and such instances are listed.
        if (a[7] != $7 || abs(a[8] - $8) > 2) {
            print "MISMATCH " key ": status/iter wine " a[7] "/" a[8] " linux " $7 "/" $8; bad++ }
        else if (a[8] != $8) { print "note " key ": iterations wine " a[8] " linux " $8; niter++ }
        d = abs(a[9] - $9); m = abs(a[9]) > abs($9) ? abs(a[9]) : abs($9)
        r = (m > 0) ? d / m : 0
        if (r > maxr) { maxr = r; at = key }
        if (!(r <= tol)) { print "MISMATCH " key ": objective wine " a[9] " linux " $9 " rel " r; bad++ }
        if (a[10] != $10) { print "note " key ": instance data differ (hash " a[10] " vs " $10 ")"; ndata++ }
    }
    END {
        if (nw != nl || nl == 0) { print "MISMATCH: " nw " lines under wine, " nl " on Linux"; bad++ }
        printf "%d instances; status %s, iterations within 2 (%d differ); largest relative objective difference %.3g (%s); %d with differing data\n",
               nl, bad ? "DIFFER" : "identical", niter, maxr, at, ndata
        exit bad ? 1 : 0
    }' table-wine.txt table-linux.txt; then
    fail=1
fi

step "waiting for wineserver to exit"
/usr/lib/wine/wineserver64 -w || true
step "done"
if [ $fail -eq 0 ]; then echo "run-wine-tests: ALL PASSED"; else echo "run-wine-tests: FAILED"; fi
exit $fail
