# CMake toolchain file: cross-build 64-bit Windows binaries with MinGW-w64.
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=windows/mingw-w64.cmake
#
# Uses the default (win32 thread model) x86_64-w64-mingw32-g++; the solver
# needs no std::thread.  libstdc++ and libgcc are linked statically, so a DLL
# built here imports only KERNEL32.dll, msvcrt.dll and the DLLs it links.
# Link output carries no timestamp and DLLs get a fixed image base, so two
# links of the same input are byte-identical (Release: also stripped).
# Test programs run through windows/wine-run.sh (CMAKE_CROSSCOMPILING_EMULATOR).

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_qv_tc x86_64-w64-mingw32)
set(CMAKE_C_COMPILER       ${_qv_tc}-gcc)
set(CMAKE_CXX_COMPILER     ${_qv_tc}-g++)
set(CMAKE_Fortran_COMPILER ${_qv_tc}-gfortran)
set(CMAKE_RC_COMPILER      ${_qv_tc}-windres)
find_program(CMAKE_DLLTOOL ${_qv_tc}-dlltool)

set(CMAKE_FIND_ROOT_PATH /usr/${_qv_tc})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(_qv_link "-static-libstdc++ -static-libgcc -Wl,--no-insert-timestamp")
set(CMAKE_EXE_LINKER_FLAGS_INIT    "${_qv_link}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_qv_link} -Wl,--image-base,0x180000000")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_qv_link} -Wl,--image-base,0x180000000")
# Release links are stripped: the static runtime brings debug sections that
# would otherwise make up most of the DLL.
foreach(_qv_kind EXE SHARED MODULE)
  foreach(_qv_cfg RELEASE MINSIZEREL)
    set(CMAKE_${_qv_kind}_LINKER_FLAGS_${_qv_cfg}_INIT "-s")
  endforeach()
endforeach()

if(EXISTS "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh")
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh")
endif()
