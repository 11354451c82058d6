# The libraries of velmadra2.exe, built for Windows by tools/windows_deps.sh from Debian's source
# packages of the versions the Linux build links (libpng, cpp-httplib), with the Linux build's own
# header-only CLI11 and nlohmann-json beside them; zlib is MinGW's (libz-mingw-w64-dev). The same
# target names as the Linux build's packages give, so that cli/ links them alike.
set(VELMADRA2_WINDOWS_DEPS "${CMAKE_BINARY_DIR}/deps" CACHE PATH "Where tools/windows_deps.sh installed the Windows libraries")
if(NOT EXISTS "${VELMADRA2_WINDOWS_DEPS}/lib/libpng16.a" OR NOT EXISTS "${VELMADRA2_WINDOWS_DEPS}/include/httplib.h")
    message(FATAL_ERROR "The Windows libraries are missing: run tools/windows_deps.sh ${VELMADRA2_WINDOWS_DEPS}")
endif()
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

# Every source: 64-bit file offsets (stat, lseek), M_PI as glibc has it, windows.h without min/max macros, and aligned
# vector moves made unaligned by the assembler, since GCC does not align the stack of Windows x64
# to the 32 or 64 bytes of the AVX2 and AVX-512 forms' spilled vectors.
add_compile_definitions(_FILE_OFFSET_BITS=64 _USE_MATH_DEFINES NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0601)
add_compile_options(-Wa,-muse-unaligned-vector-move)
