# The libraries of velmadra2.exe, built for Windows by tools/windows_deps.sh from Debian's source
# packages of the versions the Linux build links (libpng, cpp-httplib, FFmpeg), with the Linux
# build's own header-only CLI11 and nlohmann-json beside them; zlib is MinGW's (libz-mingw-w64-dev).
# The same target names as the Linux build's packages give, so that cli/ links them alike.
set(VELMADRA2_WINDOWS_DEPS "${CMAKE_BINARY_DIR}/deps" CACHE PATH "Where tools/windows_deps.sh installed the Windows libraries")
foreach(file lib/libpng16.a include/httplib.h lib/libavformat.a lib/pkgconfig/libavformat.pc)
    if(NOT EXISTS "${VELMADRA2_WINDOWS_DEPS}/${file}")
        message(FATAL_ERROR "The Windows libraries are missing: run tools/windows_deps.sh ${VELMADRA2_WINDOWS_DEPS}")
    endif()
endforeach()
set(deps_include "${VELMADRA2_WINDOWS_DEPS}/include")

add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 INTERFACE ${deps_include})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${deps_include})
add_library(PNG::PNG STATIC IMPORTED)
set_target_properties(PNG::PNG PROPERTIES
    IMPORTED_LOCATION "${VELMADRA2_WINDOWS_DEPS}/lib/libpng16.a"
    INTERFACE_INCLUDE_DIRECTORIES "${deps_include}"
    INTERFACE_LINK_LIBRARIES "/usr/x86_64-w64-mingw32/lib/libz.a")
add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED)
target_include_directories(PkgConfig::HTTPLIB INTERFACE ${deps_include})
target_link_libraries(PkgConfig::HTTPLIB INTERFACE ws2_32)

# FFmpeg's libavformat, libavcodec and libavutil (and libswresample, which libavcodec's Opus
# decoder calls), static: in the order and with the Windows
# libraries (bcrypt, ole32, ...) that the pkg-config files FFmpeg installed list. Each of FFmpeg's
# libraries by its full path and the others by name: the program's -static links their static
# forms (zlib's libz.a, not the import library of its DLL).
find_package(PkgConfig REQUIRED)
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "PKG_CONFIG_LIBDIR=${VELMADRA2_WINDOWS_DEPS}/lib/pkgconfig" PKG_CONFIG_PATH=
            ${PKG_CONFIG_EXECUTABLE} --static --libs libavformat libavcodec libavutil
    OUTPUT_VARIABLE ffmpeg_flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
separate_arguments(ffmpeg_flags UNIX_COMMAND "${ffmpeg_flags}")
set(ffmpeg_libraries "")
foreach(flag IN LISTS ffmpeg_flags)
    if(flag MATCHES "^-l(av.*|swresample)$")
        list(APPEND ffmpeg_libraries "${VELMADRA2_WINDOWS_DEPS}/lib/lib${CMAKE_MATCH_1}.a")
    elseif(flag MATCHES "^-l(.+)$")
        list(APPEND ffmpeg_libraries "${CMAKE_MATCH_1}")
    endif()
endforeach()
add_library(PkgConfig::FFMPEG INTERFACE IMPORTED)
target_include_directories(PkgConfig::FFMPEG INTERFACE ${deps_include})
target_link_libraries(PkgConfig::FFMPEG INTERFACE ${ffmpeg_libraries})

# Every source: 64-bit file offsets (stat, lseek), M_PI as glibc has it, windows.h without min/max macros, and aligned
# vector moves made unaligned by the assembler, since GCC does not align the stack of Windows x64
# to the 32 or 64 bytes of the AVX2 and AVX-512 forms' spilled vectors.
add_compile_definitions(_FILE_OFFSET_BITS=64 _USE_MATH_DEFINES NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0601)
add_compile_options(-Wa,-muse-unaligned-vector-move)
