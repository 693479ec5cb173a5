# Cross build for 64-bit Windows with Debian's MinGW-w64 compiler (the
# posix-threads variant, which std::thread needs), tested under Wine.
#
#   cmake --preset mingw        (or -DCMAKE_TOOLCHAIN_FILE=<this file>)
#
# The run-time libraries are linked statically, so the .exe files start
# under Wine or on a Windows machine without any DLL beside them.  Tests
# run through Wine: ctest prefixes every test command with it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(FRG_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${FRG_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FRG_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${FRG_MINGW_TRIPLET}-windres)

# Headers and libraries of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${FRG_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No libgcc, libstdc++ or winpthread DLLs to carry around.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# CLI11 is header-only and not packaged for this target: a package file of
# our own offers Debian's headers (and nothing else from /usr/include).
set(CLI11_DIR ${CMAKE_CURRENT_LIST_DIR}/mingw-cli11 CACHE PATH
    "CLI11 package for the cross build")
# nlohmann-json likewise.
set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/mingw-nlohmann_json CACHE PATH
    "nlohmann-json package for the cross build")

# The tests run under Wine through scripts/wine-run.sh, which starts again
# a program that Wine failed to start at all.
find_program(FRG_WINE NAMES wine wine64 wine-stable)
find_program(FRG_BASH NAMES bash)
if(FRG_WINE AND FRG_BASH)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${FRG_BASH} ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh ${FRG_WINE})
endif()
