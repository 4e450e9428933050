# Import libraries for MATLAB's DLLs (Windows cross build only).
#
#   include(${CMAKE_SOURCE_DIR}/windows/import-libs.cmake)
#   target_link_libraries(quorvane PRIVATE mw::mx mw::mex mw::lapack mw::blas)
#
# The libraries are made at configure time with dlltool from windows/*.def
# (tiny, deterministic); editing a .def re-runs the configure step.

if(NOT WIN32)
  message(FATAL_ERROR "import-libs.cmake is for the Windows (MinGW) build")
endif()

set(_qv_win_dir "${CMAKE_CURRENT_LIST_DIR}")
if(NOT CMAKE_DLLTOOL)
  find_program(CMAKE_DLLTOOL NAMES x86_64-w64-mingw32-dlltool dlltool REQUIRED)
endif()
set(QV_IMPORT_LIB_DIR "${CMAKE_BINARY_DIR}/import-libs")
file(MAKE_DIRECTORY "${QV_IMPORT_LIB_DIR}")

foreach(_qv_pair mx:libmx mex:libmex blas:libmwblas lapack:libmwlapack)
  string(REPLACE ":" ";" _qv_pair "${_qv_pair}")
  list(GET _qv_pair 0 _qv_tgt)
  list(GET _qv_pair 1 _qv_lib)
  set(_qv_def "${_qv_win_dir}/${_qv_lib}.def")
  set(_qv_out "${QV_IMPORT_LIB_DIR}/${_qv_lib}.lib")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_qv_def}")
  # bare output name: dlltool puts it into symbol names (build-dir independence)
  execute_process(
    COMMAND "${CMAKE_DLLTOOL}" -d "${_qv_def}" -D "${_qv_lib}.dll" -l "${_qv_lib}.lib"
    WORKING_DIRECTORY "${QV_IMPORT_LIB_DIR}"
    RESULT_VARIABLE _qv_rc)
  if(NOT _qv_rc EQUAL 0)
    message(FATAL_ERROR "dlltool failed for ${_qv_def}")
  endif()
  if(NOT TARGET mw::${_qv_tgt})
    add_library(mw::${_qv_tgt} UNKNOWN IMPORTED)
    set_target_properties(mw::${_qv_tgt} PROPERTIES IMPORTED_LOCATION "${_qv_out}")
  endif()
endforeach()
