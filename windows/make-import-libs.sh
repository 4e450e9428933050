#!/bin/bash
# Make MinGW import libraries for MATLAB's DLLs from our own .def files.
#
#   windows/make-import-libs.sh OUTDIR
#
# Writes OUTDIR/libmx.lib, libmex.lib, libmwblas.lib, libmwlapack.lib.  Link
# them by full path.  Each .def lists only the names the plug-in imports, so a
# reference to any other name (e.g. a suffixed "dgemm_") fails at link time.
set -euo pipefail
if [ $# -ne 1 ]; then echo "usage: $0 OUTDIR" >&2; exit 64; fi
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
DLLTOOL=${DLLTOOL:-x86_64-w64-mingw32-dlltool}
mkdir -p "$1"
cd "$1"
# Run in OUTDIR with a bare output name: dlltool puts the -l argument into
# symbol names, so a path there would make the linked DLL depend on it.
for lib in libmx libmex libmwblas libmwlapack; do
    "$DLLTOOL" -d "$HERE/$lib.def" -D "$lib.dll" -l "$lib.lib"
done
