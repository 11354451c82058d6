#!/usr/bin/env bash
# Fetches the sources of libpng and cpp-httplib for the Windows build from Debian's own source
# packages, the versions the Linux build links, and builds libpng for 64-bit Windows (static, with
# MinGW's zlib from libz-mingw-w64-dev). cpp-httplib is a header-only library upstream: its source
# package's httplib.h serves as it is.
#
#   tools/windows_deps.sh PREFIX
#
# installs into PREFIX (include/, lib/) and keeps the downloads in PREFIX/src. The package lists
# and the deb-src entry live in PREFIX/apt: the system's apt configuration stays as it is. Does
# nothing when PREFIX already holds both.
set -euo pipefail
libpng_version=1.6.39-2+deb12u6
httplib_version=0.11.4+ds-1+deb12u1

prefix=$(realpath -m "$1")
root=$(cd "$(dirname "$0")/.." && pwd)
if [[ -f $prefix/lib/libpng16.a && -f $prefix/include/httplib.h && -d $prefix/include/CLI ]]; then
    exit 0
fi
apt_dir=$prefix/apt
src=$prefix/src
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$src"
cat >"$apt_dir/sources.list" <<LIST
deb-src http://deb.debian.org/debian bookworm main
deb-src http://deb.debian.org/debian bookworm-updates main
deb-src http://deb.debian.org/debian-security bookworm-security main
LIST
apt_private=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=-"
             -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
             -o "APT::Sandbox::User=root" -o "Debug::NoLocking=1")
apt-get "${apt_private[@]}" update -qq
cd "$src"
# The exact versions first. A mirror that lacks a source package (one in a security update may be
# missing from a mirror that has its binaries) leaves the newest one of the same upstream release,
# said on the way.
fetch() { # PACKAGE VERSION
    apt-get "${apt_private[@]}" -qq source "$1=$2" >/dev/null 2>&1 && return 0
    local v
    for v in $(apt-cache "${apt_private[@]}" showsrc "$1" | sed -n 's/^Version: //p' | grep -F "${2%%-*}-" |
               grep -vxF "$2" | sort -rV); do
        if apt-get "${apt_private[@]}" -qq source "$1=$v" >/dev/null 2>&1; then
            echo "windows_deps.sh: $1 $2 has no source on the mirror; built $v instead" >&2
            return 0
        fi
    done
    echo "windows_deps.sh: no source of $1 ${2%%-*} on the mirror" >&2
    return 1
}
fetch libpng1.6 "$libpng_version"
fetch cpp-httplib "$httplib_version"

mkdir -p "$prefix/include"
cp cpp-httplib-*/httplib.h "$prefix/include/httplib.h"
# CLI11 and nlohmann-json are header-only: the Linux build's own headers, copied so that the cross
# build never looks into the build machine's /usr/include.
cp -r /usr/include/CLI /usr/include/nlohmann "$prefix/include/"
cp cpp-httplib-*/LICENSE "$prefix/httplib-LICENSE"
cp libpng1.6-*/LICENSE "$prefix/libpng-LICENSE"

cmake -S libpng1.6-* -B libpng-build -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_EXECUTABLES=ON \
    -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include \
    >/dev/null
cmake --build libpng-build >/dev/null
cmake --install libpng-build >/dev/null
