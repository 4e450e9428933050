# Blas.cmake: which BLAS/LAPACK the solver links, and with which integer width.
# Sets QV_BLAS_LIBRARIES and QV_BLAS_DEFINITIONS.
#
# Debian installs every ILP64 BLAS under the same names (libblas64.so.3, liblapack64.so.3,
# libopenblas64.so.0) and lets update-alternatives decide which one the plain
# /usr/lib/x86_64-linux-gnu/lib*.so links point to; by default that is the threaded OpenBLAS.
# Linking -lblas64 would therefore give whatever the alternatives say. So each choice below names
# the files in the library's own folder; CMake then records that folder in the run path of the
# build tree, and since the executable itself needs every SONAME involved, the loader finds all
# of them there before it consults the system cache.
#
# Threads may call the plain entry (gateway/quorvane.h) at once. Whether that is safe and fast is
# up to the BLAS (bench/run-threads.sh, docs/bench-threads.md):
#   reference64        Netlib reference BLAS and LAPACK. Keeps no state: safe, and throughput
#                      grows with the calling threads up to the core count. The default.
#   openblas64-serial  OpenBLAS built without threads (BLAS and LAPACK in one library), the
#                      fastest for one caller. Its buffer pool takes no lock, so concurrent calls
#                      corrupt each other's results: this build defines QV_BLAS_ONE_CALLER and
#                      the entry lets one solve run at a time (the others wait).
#   openblas64         OpenBLAS with its pthread pool; set OPENBLAS_NUM_THREADS=1 when the
#                      solver runs, or the pool is started and the process time counts it. Safe
#                      (its pool is locked), but concurrent callers contend for that lock:
#                      throughput falls as callers are added.
#   blis64             BLIS (serial) for the BLAS, the reference LAPACK on top of it. Safe;
#                      slow for these small blocks.
#   lp64               the system's 32-bit-integer libblas/liblapack (alternatives apply). When
#                      libblas.so resolves to a serial OpenBLAS at configure time, the build is
#                      treated as openblas64-serial; a later change of the alternatives is not seen.
set(QV_BLAS_DEFINITIONS "")
set(_qv_multiarch /usr/lib/x86_64-linux-gnu)

# _qv_blas_lib(<var> <folder> <name>): the library <name> inside <folder>, nowhere else.
function(_qv_blas_lib var folder name)
  find_library(${var} NAMES ${name} PATHS ${folder} NO_DEFAULT_PATH)
  if(NOT ${var})
    message(FATAL_ERROR "QV_BLAS=${QV_BLAS}: lib${name}.so not found in ${folder}")
  endif()
endfunction()

if(QV_BLAS STREQUAL "openblas64-serial")
  _qv_blas_lib(QV_OPENBLAS64_SERIAL ${_qv_multiarch}/openblas64-serial openblas64)
  set(QV_BLAS_LIBRARIES ${QV_OPENBLAS64_SERIAL})
  list(APPEND QV_BLAS_DEFINITIONS QV_BLAS_ONE_CALLER)
elseif(QV_BLAS STREQUAL "openblas64")
  _qv_blas_lib(QV_OPENBLAS64_PTHREAD ${_qv_multiarch}/openblas64-pthread openblas64)
  set(QV_BLAS_LIBRARIES ${QV_OPENBLAS64_PTHREAD})
elseif(QV_BLAS STREQUAL "reference64")
  _qv_blas_lib(QV_REF_LAPACK64 ${_qv_multiarch}/lapack64 lapack64)
  _qv_blas_lib(QV_REF_BLAS64 ${_qv_multiarch}/blas64 blas64)
  set(QV_BLAS_LIBRARIES ${QV_REF_LAPACK64} ${QV_REF_BLAS64})
elseif(QV_BLAS STREQUAL "blis64")
  # BLIS's libblas64.so.3 carries the BLAS interface; linking it by that SONAME also serves the
  # reference LAPACK's own dependency on libblas64.so.3.
  _qv_blas_lib(QV_REF_LAPACK64 ${_qv_multiarch}/lapack64 lapack64)
  _qv_blas_lib(QV_BLIS64_BLAS ${_qv_multiarch}/blis64-serial blas64)
  set(QV_BLAS_LIBRARIES ${QV_REF_LAPACK64} ${QV_BLIS64_BLAS})
elseif(QV_BLAS STREQUAL "lp64")
  find_library(QV_BLAS32 NAMES blas REQUIRED)
  find_library(QV_LAPACK32 NAMES lapack REQUIRED)
  set(QV_BLAS_LIBRARIES ${QV_LAPACK32} ${QV_BLAS32})
  list(APPEND QV_BLAS_DEFINITIONS QV_BLAS_INT32)
  get_filename_component(_qv_blas32_file ${QV_BLAS32} REALPATH)
  if(_qv_blas32_file MATCHES "openblas[^/]*serial")
    list(APPEND QV_BLAS_DEFINITIONS QV_BLAS_ONE_CALLER)
  endif()
else()
  message(FATAL_ERROR "Unknown QV_BLAS '${QV_BLAS}' (reference64, openblas64-serial, "
                      "openblas64, blis64, lp64)")
endif()
if("QV_BLAS_ONE_CALLER" IN_LIST QV_BLAS_DEFINITIONS)
  message(STATUS "quorvane: BLAS ${QV_BLAS}: ${QV_BLAS_LIBRARIES} (not safe for concurrent "
                 "callers: solves run one at a time)")
else()
  message(STATUS "quorvane: BLAS ${QV_BLAS}: ${QV_BLAS_LIBRARIES}")
endif()
