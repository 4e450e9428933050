#!/usr/bin/env bash
# run-tests.sh BUILD_DIR: the Octave tests of quorvane.mex (built by CMake into BUILD_DIR/octave).
#   1. the test functions of octave/tests in octave-cli (exit status = number of failures);
#   2. inside a running Octave, every BLAS/LAPACK symbol of the MEX must bind to the 32-bit-integer
#      library the MEX was linked with, which is the one Octave itself has loaded.
# Needs: octave (octave-cli, with glpk) and liboctave-dev (mkoctfile).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=$(cd "${1:?usage: run-tests.sh BUILD_DIR}" && pwd)
mexdir=$build/octave
if [[ ! -f $mexdir/quorvane.mex ]]; then
  echo "run-tests.sh: $mexdir/quorvane.mex not found; build first (cmake --build $build)" >&2
  exit 2
fi
octave=(octave-cli --no-gui --norc --quiet)
# The build folder goes first on the path, ahead of matlab/ with its help-only quorvane.m.
paths="addpath('$root/matlab'); addpath('$here/tests'); addpath('$mexdir');"

failed=0
echo "== Octave tests"
"${octave[@]}" --eval "$paths exit(runTests())" || failed=1

echo "== BLAS bindings of quorvane.mex inside Octave"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
LD_DEBUG=files,bindings LD_DEBUG_OUTPUT=$work/ld "${octave[@]}" --eval \
  "$paths M = rand(40) * rand(40); R = chol(M' * M + eye(40)); p = qvRandomProblem(3, 3, 2, 1, 2, 6); a = qvRawArgs(p); [~,~,~,~,~,~,~,st] = quorvane(a{:}); exit(st ~= 1)" \
  || { echo "FAIL the probe solve"; failed=1; }
cat "$work"/ld.* > "$work/all"
# The libraries the MEX was linked with, as the loader resolves them.
blas=$(ldd "$mexdir/quorvane.mex" | awk '$1 ~ /^libblas\.so/ {print $3}')
lapack=$(ldd "$mexdir/quorvane.mex" | awk '$1 ~ /^liblapack\.so/ {print $3}')
for sym in dgemm_ dgemv_ dtrsm_ ddot_ dpotrf_; do
  line=$(grep -F "quorvane.mex [0] to " "$work/all" | grep -F "symbol \`$sym'" | head -n 1 || true)
  if [[ -z $line ]]; then
    echo "FAIL $sym: no binding from quorvane.mex seen"
    failed=1
    continue
  fi
  target=$(sed -E 's/.* to ([^ ]+) \[.*/\1/' <<<"$line")
  want=$blas
  [[ $sym == dpotrf_ ]] && want=$lapack
  if [[ $(readlink -f "$target") == $(readlink -f "$want") && $(basename "$(readlink -f "$target")") != *64* ]]; then
    echo "ok   $sym -> $target ($(readlink -f "$target"))"
  else
    echo "FAIL $sym -> $target, expected ${want:-the libblas/liblapack the MEX links (ldd lists none)}"
    failed=1
  fi
done
# Octave's own products (M*M, chol above) went to the same library: the MEX shares the host's BLAS.
for sym in dgemm_ dpotrf_; do
  host=$(grep -E "binding file [^ ]*liboctave[^ ]* \[0\] to " "$work/all" | grep -F "symbol \`$sym'" |
         head -n 1 | sed -E 's/.* to ([^ ]+) \[.*/\1/' || true)
  mine=$(grep -F "quorvane.mex [0] to " "$work/all" | grep -F "symbol \`$sym'" | head -n 1 |
         sed -E 's/.* to ([^ ]+) \[.*/\1/' || true)
  if [[ -n $host && $(readlink -f "$host") == $(readlink -f "$mine") ]]; then
    echo "ok   Octave's own $sym -> $host, the same library"
  else
    echo "FAIL Octave's own $sym -> '${host}', the MEX's -> '${mine}'"
    failed=1
  fi
done
if grep -Eq 'file=[^ ]*(blas64|openblas64|lapack64)' "$work/all"; then
  echo "FAIL a 64-bit-integer BLAS was loaded into Octave"
  failed=1
fi

if ((failed)); then
  echo "octave tests FAILED"
  exit 1
fi
echo "octave tests passed"
