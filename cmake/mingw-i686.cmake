# Cross build of the 32-bit Windows plug-in with Debian's MinGW-w64 (packages g++-mingw-w64-i686
# and binutils-mingw-w64-i686). Use through the "plugin" preset, or
#   cmake -S . -B build/plugin -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(VELMADRA2_MINGW_PREFIX i686-w64-mingw32)
# Debian ships the compiler in two thread models; the win32 one needs no pthread emulation
# (libwinpthread), whichever of the two the system's alternatives name plain g++.
if(EXISTS /usr/bin/${VELMADRA2_MINGW_PREFIX}-g++-win32 AND EXISTS /usr/bin/${VELMADRA2_MINGW_PREFIX}-gcc-win32)
    set(CMAKE_C_COMPILER ${VELMADRA2_MINGW_PREFIX}-gcc-win32)
    set(CMAKE_CXX_COMPILER ${VELMADRA2_MINGW_PREFIX}-g++-win32)
else()
    set(CMAKE_C_COMPILER ${VELMADRA2_MINGW_PREFIX}-gcc)
    set(CMAKE_CXX_COMPILER ${VELMADRA2_MINGW_PREFIX}-g++)
endif()
set(CMAKE_RC_COMPILER ${VELMADRA2_MINGW_PREFIX}-windres)

# Search headers and libraries only in the cross sysroot, programs only on the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${VELMADRA2_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The host calls with a stack aligned to only 4 bytes: every function of ours realigns it where it
# needs more (on top of HOST_ENTRY on the entry points). The rest of the code stays at the i686
# baseline; the SSE2 forms enable SSE2 per function and run only when the CPU reports it.
set(CMAKE_C_FLAGS_INIT "-mstackrealign")
set(CMAKE_CXX_FLAGS_INIT "-mstackrealign")
