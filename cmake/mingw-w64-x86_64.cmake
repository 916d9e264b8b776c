# CMake toolchain file: cross-build a self-contained Windows x86_64 exe with
# Debian's mingw-w64 (posix threads variant), linked statically.
#
#   scripts/build-windows-deps          # once: wxWidgets/MSW + SQLite into the cache
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# The dependency cache is $ZENDRIK_WIN_CACHE (default /var/cache/zendrik-win),
# or -DZENDRIK_WIN_CACHE=... on the first cmake call. This file sets:
#   ZENDRIK_WIN_CACHE              the cache folder
#   ZENDRIK_WIN_SQLITE_DIR         folder holding sqlite3.c / sqlite3.h
#   wxWidgets_CONFIG_EXECUTABLE    the cache's wx-config (MSW, static)
#   wxWidgets_CONFIG_OPTIONS       --static
# so find_package(wxWidgets REQUIRED COMPONENTS core base) finds the MSW build
# and never a native wx-config from the build machine.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZENDRIK_MINGW_TRIPLE x86_64-w64-mingw32)

# The "-posix" compilers have std::thread/std::mutex (winpthreads); the
# "-win32" ones do not. Use them explicitly rather than the alternatives link.
set(CMAKE_C_COMPILER   ${ZENDRIK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZENDRIK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${ZENDRIK_MINGW_TRIPLE}-windres)
set(CMAKE_AR           ${ZENDRIK_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB       ${ZENDRIK_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

# Dependency cache (outside the repository), filled by scripts/build-windows-deps.
if(NOT ZENDRIK_WIN_CACHE)
    if(DEFINED ENV{ZENDRIK_WIN_CACHE} AND NOT "$ENV{ZENDRIK_WIN_CACHE}" STREQUAL "")
        set(ZENDRIK_WIN_CACHE "$ENV{ZENDRIK_WIN_CACHE}")
    else()
        set(ZENDRIK_WIN_CACHE /var/cache/zendrik-win)
    endif()
endif()
set(ZENDRIK_WIN_CACHE "${ZENDRIK_WIN_CACHE}" CACHE PATH "Windows dependency cache (scripts/build-windows-deps)")
set(ZENDRIK_WIN_SQLITE_DIR "${ZENDRIK_WIN_CACHE}/sqlite" CACHE PATH "SQLite amalgamation for the Windows build")
set(wxWidgets_CONFIG_EXECUTABLE "${ZENDRIK_WIN_CACHE}/wx-msw/bin/wx-config" CACHE FILEPATH "wx-config of the MSW build")
set(wxWidgets_CONFIG_OPTIONS --static CACHE STRING "options for wx-config")
# try_compile() projects run this file again: hand the cache folder on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZENDRIK_WIN_CACHE)

# Look for target libraries and headers only in the target's trees, for
# programs only on the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${ZENDRIK_MINGW_TRIPLE} "${ZENDRIK_WIN_CACHE}/wx-msw" "${ZENDRIK_WIN_CACHE}/sqlite")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained exe: no libgcc/libstdc++/winpthread DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# Exes run under Wine when tests are run on this machine.
find_program(ZENDRIK_WINE_EXECUTABLE NAMES wine wine64)
if(ZENDRIK_WINE_EXECUTABLE AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${ZENDRIK_WINE_EXECUTABLE}")
endif()
