# Cross build of velmadra2.exe, the command for 64-bit Windows, with Debian's MinGW-w64 (packages
# g++-mingw-w64-x86-64-posix and libz-mingw-w64-dev). The posix thread model gives std::thread;
# its winpthreads and the compiler's own libraries are linked in statically, so the program needs
# no DLL beyond those of Windows itself. Use through the "windows" preset.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(VELMADRA2_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELMADRA2_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELMADRA2_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VELMADRA2_MINGW_PREFIX}-windres)

# Search headers and libraries only in the cross sysroot and the folders given in
# CMAKE_PREFIX_PATH (the libraries built by tools/windows_deps.sh), programs only on the build
# machine.
set(CMAKE_FIND_ROOT_PATH /usr/${VELMADRA2_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# A release program goes out without its symbol table (about a third of its size with FFmpeg's
# libraries linked in); the program the tests run is the one the zip carries.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
