#!/bin/bash
# Static check of the Windows deliverable, from its PE headers alone:
#
#   windows/check-dll.sh build-win/quorvane.mexw64
#
#  - the export table holds exactly one name, mexFunction;
#  - it imports from nothing but libmx.dll, libmex.dll, libmwblas.dll, libmwlapack.dll and
#    Windows system DLLs (KERNEL32.dll, msvcrt.dll, api-ms-win-*.dll);
#  - every name it imports from MATLAB's four DLLs is one of those in windows/*.def, in
#    particular mxCreateDoubleMatrix_730 from libmx.dll (not mxCreateDoubleMatrix) and the
#    BLAS/LAPACK names without a trailing underscore (dgemm, not dgemm_).
# Prints what it found; exit status 0 when all holds, 1 otherwise.
set -euo pipefail
if [ $# -ne 1 ]; then echo "usage: $0 FILE.mexw64" >&2; exit 64; fi
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
OBJDUMP=${OBJDUMP_MINGW:-x86_64-w64-mingw32-objdump}
DLL=$1
[ -f "$DLL" ] || { echo "$0: $DLL not found" >&2; exit 1; }
DUMP=$("$OBJDUMP" -p "$DLL")
fail=0
bad() { echo "FAIL: $*"; fail=1; }

# ---------------------------------------------------------------- exports
exports=$(printf '%s\n' "$DUMP" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' \
          | awk '/^\t\[/ {print $NF}')
echo "exports: $(echo $exports)"
[ "$exports" = "mexFunction" ] || bad "the export table must hold exactly mexFunction"

# ---------------------------------------------------------------- imports, per DLL
# objdump -p prints, per imported DLL, "DLL Name: X" and then one line per name:
# "<hint> <name>" (hex hint, decimal hint in newer binutils, or "<none>").
imports=$(printf '%s\n' "$DUMP" | awk '
    /^\tDLL Name: / { dll = $3; print dll " -"; next }
    dll != "" && /^\t[ \t]*[0-9a-fA-F]+[ \t]+[0-9]*[ \t]*[A-Za-z_][A-Za-z0-9_@?$]*$/ { print dll " " $NF; next }
    /^$/ { }
    /^[^\t]/ { dll = "" }')
dlls=$(printf '%s\n' "$imports" | awk '$2=="-" {print $1}')
echo "imported DLLs: $(echo $dlls)"
for d in $dlls; do
    case "$d" in
        libmx.dll|libmex.dll|libmwblas.dll|libmwlapack.dll) ;;
        KERNEL32.dll|msvcrt.dll|api-ms-win-*.dll) ;;
        *) bad "imports from $d" ;;
    esac
done

allowed() {  # DLL -> names of windows/<lib>.def
    sed -n '/^EXPORTS/,$p' "$HERE/${1%.dll}.def" | awk 'NR>1 && NF {print $1}'
}
for d in libmx.dll libmex.dll libmwblas.dll libmwlapack.dll; do
    names=$(printf '%s\n' "$imports" | awk -v d="$d" '$1==d && $2!="-" {print $2}' | sort)
    echo "from $d: $(echo $names)"
    [ -n "$names" ] || bad "nothing imported from $d"
    ok=$(allowed "$d" | sort)
    for n in $names; do
        printf '%s\n' "$ok" | grep -qx "$n" || bad "$n imported from $d is not in ${d%.dll}.def"
        case "$n" in *_) bad "$n from $d carries a trailing underscore" ;; esac
    done
done
printf '%s\n' "$imports" | grep -qx 'libmx.dll mxCreateDoubleMatrix_730' \
    || bad "mxCreateDoubleMatrix_730 is not imported from libmx.dll"
printf '%s\n' "$imports" | grep -q ' mxCreateDoubleMatrix$' \
    && bad "the plain mxCreateDoubleMatrix is imported"
for n in dgemm dgemv dtrsm ddot; do
    printf '%s\n' "$imports" | grep -qx "libmwblas.dll $n" || bad "$n is not imported from libmwblas.dll"
done
printf '%s\n' "$imports" | grep -qx 'libmwlapack.dll dpotrf' || bad "dpotrf is not imported from libmwlapack.dll"
# Neither libstdc++ nor libgcc as DLLs, no winpthread: the C++ run time is linked in.
printf '%s\n' "$imports" | grep -qiE '^(libstdc|libgcc|libwinpthread)' && bad "a MinGW run-time DLL is imported"

if [ $fail -eq 0 ]; then echo "check-dll: $DLL ok"; else echo "check-dll: $DLL FAILED"; fi
exit $fail
