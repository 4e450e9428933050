#!/bin/bash
# Build ILP64 reference BLAS and a small LAPACK subset as Windows DLLs that
# stand in for MATLAB's libmwblas.dll / libmwlapack.dll in tests under wine.
#
#   windows/build-ref-blas.sh OUTDIR
#
# Result:  OUTDIR/libmwblas.dll    every reference BLAS routine, unsuffixed names
#          OUTDIR/libmwlapack.dll  dpotrf (+ dpotrf2, ilaenv, dlamch ...), unsuffixed
# Integers are 64-bit (-fdefault-integer-8).  Our XERBLA prints the routine
# name and argument number to stderr and ends the process with status 2.
#
# The source is Debian's own `lapack` source package, fetched with a private
# apt configuration under OUTDIR (the system's apt setup is not touched) unless
# OUTDIR/src/lapack_*.orig.tar.* is already there.  A second run with nothing
# changed does nothing.  Needs: apt-get, x86_64-w64-mingw32-gfortran, tar, nm.
set -euo pipefail

if [ $# -ne 1 ]; then echo "usage: $0 OUTDIR" >&2; exit 64; fi
mkdir -p "$1"
OUT=$(cd "$1" && pwd)
FC=${FC_MINGW:-x86_64-w64-mingw32-gfortran}
NM=${NM_MINGW:-x86_64-w64-mingw32-nm}
AR=${AR_MINGW:-x86_64-w64-mingw32-ar}
FFLAGS="-O2 -fdefault-integer-8 -frecursive"
LDFLAGS="-shared -static -s -Wl,--no-insert-timestamp"
JOBS=$(nproc 2>/dev/null || echo 2)

command -v "$FC" >/dev/null || { echo "$0: $FC not found (apt-get install gfortran-mingw-w64-x86-64)" >&2; exit 1; }

# ---------------------------------------------------------------- source
SRC="$OUT/src"
mkdir -p "$SRC"
tarball() { local t; for t in "$SRC"/lapack_*.orig.tar.*; do [ -f "$t" ] && { echo "$t"; return; }; done; }

if [ -z "$(tarball)" ]; then
    # Archive URI and suite: the first non-security Debian entry of the system's
    # apt sources (deb822 or one-line form), else Debian's default mirror.
    URI=""; SUITE=""
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        u=$(awk -F': *' 'tolower($1)=="uris"{print $2; exit}' "$f" | awk '{print $1}')
        s=$(awk -F': *' 'tolower($1)=="suites"{print $2; exit}' "$f" | awk '{print $1}')
        case "$u" in *security*|"") continue ;; *debian*) URI=$u; SUITE=$s; break ;; esac
    done
    if [ -z "$URI" ] && [ -f /etc/apt/sources.list ]; then
        read -r URI SUITE < <(awk '$1=="deb" && $0 !~ /security/ && $0 ~ /debian/ {
            i=2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ } print $i, $(i+1); exit }' \
            /etc/apt/sources.list) || true
    fi
    URI=${URI:-http://deb.debian.org/debian}
    SUITE=${SUITE:-bookworm}
    KEYRING=/usr/share/keyrings/debian-archive-keyring.gpg

    APTD="$OUT/apt"
    mkdir -p "$APTD/sources.list.d" "$APTD/lists/partial" "$APTD/cache/archives/partial"
    if [ -f "$KEYRING" ]; then
        echo "deb-src [signed-by=$KEYRING] $URI $SUITE main" > "$APTD/sources.list"
    else
        echo "deb-src $URI $SUITE main" > "$APTD/sources.list"
    fi
    APTOPTS=(-o "Dir::Etc::SourceList=$APTD/sources.list"
             -o "Dir::Etc::SourceParts=$APTD/sources.list.d"
             -o "Dir::State::Lists=$APTD/lists"
             -o "Dir::Cache=$APTD/cache"
             -o "APT::Sandbox::User=root"
             -o "Debug::NoLocking=1")
    echo "== fetching lapack source from $URI $SUITE (private apt config in $APTD)"
    apt-get -q "${APTOPTS[@]}" update >"$APTD/update.log" 2>&1 \
        || { cat "$APTD/update.log" >&2; exit 1; }
    (cd "$SRC" && apt-get -q "${APTOPTS[@]}" source --download-only lapack) >"$APTD/source.log" 2>&1 \
        || { cat "$APTD/source.log" >&2; exit 1; }
    [ -n "$(tarball)" ] || { echo "$0: no lapack_*.orig.tar.* downloaded" >&2; exit 1; }
fi
TARBALL=$(tarball)

# ---------------------------------------------------------------- up to date?
STAMP="$OUT/.ref-blas.stamp"
KEY="$(sha256sum "$0" "$TARBALL" | awk '{print $1}' | tr -d '\n') $FC $FFLAGS $LDFLAGS"
if [ -f "$STAMP" ] && [ "$(cat "$STAMP")" = "$KEY" ] \
   && [ -f "$OUT/libmwblas.dll" ] && [ -f "$OUT/libmwlapack.dll" ]; then
    echo "== $OUT/libmwblas.dll and libmwlapack.dll are up to date"
    exit 0
fi
rm -f "$STAMP"

# ---------------------------------------------------------------- unpack
TREE="$OUT/tree"
rm -rf "$TREE"; mkdir -p "$TREE"
tar -xf "$TARBALL" -C "$TREE" --strip-components=1 \
    --wildcards '*/BLAS/SRC/*.f' '*/SRC/*.[fF]' '*/INSTALL/dlamch.f'

# ---------------------------------------------------------------- XERBLA
B="$OUT/build"
rm -rf "$B"; mkdir -p "$B/blas" "$B/lapack"
cat > "$B/xerbla.f" <<'FEOF'
*     Replacement error handler: report and stop with status 2.
      SUBROUTINE XERBLA( SRNAME, INFO )
      CHARACTER*(*)      SRNAME
      INTEGER            INFO
      WRITE( 0, FMT = 10 ) SRNAME( 1:LEN_TRIM( SRNAME ) ), INFO
      FLUSH( 0 )
      CALL EXIT( 2 )
   10 FORMAT( 'XERBLA: ', A, ': illegal value of argument ', I0 )
      END
FEOF

# ---------------------------------------------------------------- compile
compile() {  # DIR FILE...   (parallel)
    local dir=$1; shift
    printf '%s\n' "$@" | xargs -P "$JOBS" -I{} sh -c \
        'f="$1"; b=$(basename "$f"); b=${b%.?}; exec '"$FC $FFLAGS"' -c "$f" -o "$2/$b.o"' _ {} "$dir"
}
BLASSRC=$(ls "$TREE"/BLAS/SRC/*.f | grep -v -E '/xerbla\.f$')
compile "$B/blas" $BLASSRC "$B/xerbla.f"
LAPSRC=""
for r in dpotrf dpotrf2 ilaenv ieeeck iparmq iparam2stage disnan dlaisnan; do
    f=""
    for c in "$TREE/SRC/$r.f" "$TREE/SRC/$r.F"; do [ -f "$c" ] && f=$c; done
    [ -n "$f" ] || { echo "$0: $r.f not found in $(basename "$TARBALL")" >&2; exit 1; }
    LAPSRC="$LAPSRC $f"
done
compile "$B/lapack" $LAPSRC "$TREE/INSTALL/dlamch.f"
rm -f "$B/libblas.a"
"$AR" rcs "$B/libblas.a" "$B"/blas/*.o

# ---------------------------------------------------------------- export tables
# Every defined Fortran entry "name_" is exported as "name" (the MATLAB form).
exports() {  # LIBNAME OBJ...
    echo "LIBRARY $1"
    echo "EXPORTS"
    shift
    "$NM" -g --defined-only "$@" | awk '$2=="T" && $3 ~ /_$/ {n=$3; sub(/_$/,"",n); print "    " n " = " $3}' | sort -u
}
exports libmwblas.dll   "$B"/blas/*.o   > "$B/libmwblas-exports.def"
exports libmwlapack.dll "$B"/lapack/*.o > "$B/libmwlapack-exports.def"

# ---------------------------------------------------------------- link
# libmwlapack.dll carries its own copies of the BLAS routines it needs (and of
# LSAME/XERBLA), so each DLL depends on Windows system DLLs only.
"$FC" $LDFLAGS -o "$OUT/libmwblas.dll" "$B/libmwblas-exports.def" \
    -Wl,--whole-archive "$B/libblas.a" -Wl,--no-whole-archive
"$FC" $LDFLAGS -o "$OUT/libmwlapack.dll" "$B/libmwlapack-exports.def" \
    "$B"/lapack/*.o "$B/libblas.a"

echo "$KEY" > "$STAMP"
echo "== built $OUT/libmwblas.dll ($(grep -c ' = ' "$B/libmwblas-exports.def") exports)" \
     "and $OUT/libmwlapack.dll ($(grep -c ' = ' "$B/libmwlapack-exports.def") exports) from $(basename "$TARBALL")"
