# SPDX-License-Identifier: MIT
# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix threads,
# for std::thread). The libraries come from the sysroot that
# scripts/build-windows.sh builds (RPK_WINDOWS_SYSROOT) and from mingw-w64's
# own folder; no Linux library, header or pkg-config file is ever found.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(rpk_mingw_host x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${rpk_mingw_host}-gcc-posix)
set(CMAKE_CXX_COMPILER ${rpk_mingw_host}-g++-posix)
set(CMAKE_RC_COMPILER ${rpk_mingw_host}-windres)

if(NOT RPK_WINDOWS_SYSROOT)
  set(RPK_WINDOWS_SYSROOT "${CMAKE_CURRENT_LIST_DIR}/../build/windows-sysroot")
endif()
get_filename_component(RPK_WINDOWS_SYSROOT "${RPK_WINDOWS_SYSROOT}" ABSOLUTE)
set(RPK_WINDOWS_SYSROOT "${RPK_WINDOWS_SYSROOT}" CACHE PATH "Libraries built for Windows")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES RPK_WINDOWS_SYSROOT)

set(CMAKE_FIND_ROOT_PATH /usr/${rpk_mingw_host} ${RPK_WINDOWS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads only the sysroot's files.
set(ENV{PKG_CONFIG_LIBDIR} "${RPK_WINDOWS_SYSROOT}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# zlib from libz-mingw-w64-dev, statically (FindZLIB would take the DLL's
# import library).
set(ZLIB_LIBRARY /usr/${rpk_mingw_host}/lib/libz.a CACHE FILEPATH "")
set(ZLIB_INCLUDE_DIR /usr/${rpk_mingw_host}/include CACHE PATH "")

# The programs import only system DLLs besides SDL2.dll.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -Wl,-Bstatic,--whole-archive -lwinpthread -Wl,--no-whole-archive,-Bdynamic")

# Programs built here run under wine64 (Debian 12's /usr/bin/wine wants
# wine32).
find_program(RPK_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(RPK_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${RPK_WINE64})
endif()
