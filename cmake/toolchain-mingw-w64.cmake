# Cross-compiles the project for 64-bit Windows with Debian's mingw-w64
# (g++-mingw-w64-x86-64):
#
#   cmake -S . -B build-windows -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64.cmake \
#         -DVISCOHYPER_ENABLE_TESTS=OFF          (or: cmake --preset windows)
#
# Everything is linked statically against libgcc, libstdc++ and winpthread,
# so viscohyper.dll and the programs (viscohyper.exe) import nothing but
# system DLLs and run on a bare Windows (or under wine) without a compiler
# runtime beside them. The driver's header-only dependencies are taken from
# the build machine (see driver/CMakeLists.txt).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VISCOHYPER_MINGW_TRIPLET x86_64-w64-mingw32)
set(_vh_t ${VISCOHYPER_MINGW_TRIPLET})

# The posix threading model carries the whole of <thread> and <mutex> (the
# win32 model of GCC 12 lacks std::thread); its winpthread is linked in
# statically like the rest of the runtime.
find_program(CMAKE_C_COMPILER NAMES ${_vh_t}-gcc-posix ${_vh_t}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${_vh_t}-g++-posix ${_vh_t}-g++ REQUIRED)
# The "-posix" suffix hides the tool prefix from CMake's binutils search, so
# name the tools of the same installation outright (gcc-ar for the LTO of IPO).
find_program(CMAKE_RC_COMPILER NAMES ${_vh_t}-windres)
find_program(CMAKE_AR NAMES ${_vh_t}-ar REQUIRED)
find_program(CMAKE_RANLIB NAMES ${_vh_t}-ranlib REQUIRED)
find_program(CMAKE_OBJDUMP NAMES ${_vh_t}-objdump)
find_program(CMAKE_STRIP NAMES ${_vh_t}-strip)
find_program(CMAKE_NM NAMES ${_vh_t}-nm)
find_program(CMAKE_DLLTOOL NAMES ${_vh_t}-dlltool)
foreach(_vh_lang C CXX)
  find_program(CMAKE_${_vh_lang}_COMPILER_AR NAMES ${_vh_t}-gcc-ar-posix ${_vh_t}-gcc-ar)
  find_program(CMAKE_${_vh_lang}_COMPILER_RANLIB NAMES ${_vh_t}-gcc-ranlib-posix ${_vh_t}-gcc-ranlib)
endforeach()

# Libraries, headers and packages come from the Windows sysroot only: a
# Linux library or a /usr/include of glibc headers must never reach this
# build. Header-only packages are pointed at explicitly.
set(CMAKE_FIND_ROOT_PATH /usr/${_vh_t})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Windows programs of the build run under wine (add_test with a target as
# COMMAND is prefixed with it). wine64 itself, not Debian's wrapper, which
# only adds a warning about the missing 32-bit wine.
find_program(VISCOHYPER_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(VISCOHYPER_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VISCOHYPER_WINE})
endif()
