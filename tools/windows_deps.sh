#!/usr/bin/env bash
# Fetches the sources of libpng, cpp-httplib and FFmpeg for the Windows build from Debian's own
# source packages, the versions the Linux build links, and builds for 64-bit Windows libpng
# (static, with MinGW's zlib from libz-mingw-w64-dev) and FFmpeg's libavformat, libavcodec,
# libavutil and libswresample (static, LGPL, only what reading captures and writing masters needs). cpp-httplib is a
# header-only library upstream: its source package's httplib.h serves as it is.
#
#   tools/windows_deps.sh PREFIX
#
# installs into PREFIX (include/, lib/, and lib/pkgconfig/ for FFmpeg's libraries) and writes
# beside them the licence files the Windows zip carries; keeps the downloads in PREFIX/src. The
# package lists and the deb-src entry live in PREFIX/apt: the system's apt configuration stays as
# it is. Does nothing for a library PREFIX already holds (FFmpeg: built from this version with
# these options); a rebuild of FFmpeg takes one to three minutes on two cores.
set -euo pipefail
libpng_version=1.6.39-2+deb12u6
httplib_version=0.11.4+ds-1+deb12u1
ffmpeg_version=7:5.1.9-0+deb12u1

# FFmpeg's configuration: the demuxers of the captures (AVI, MOV, Matroska, and DV for the DV
# inside a type-1 AVI), the decoders of their pictures, the FFV1 encoder and the Matroska muxer of
# the masters. Audio is copied, packet for packet: the parsers that frame it as the Linux build
# frames it (MPEG audio in AVI and MOV, AC-3 and AAC in Matroska; Vorbis and Opus, whose packets'
# lengths give a stream's duration), and the decoders of PCM and the usual compressed sound,
# through which the streams' probe fills in what the Matroska muxer writes (the bit depth from the
# decoder's sample format: hence the decoders the Linux build's libavcodec finds first, fixed-point
# MP2 and floating-point MP3; the Opus decoder needs libswresample). LGPL parts only (no
# --enable-gpl, nothing non-free); zlib for compressed headers
# (MOV's cmov, Matroska's compressed tracks); nasm's x86 forms of the decoders, chosen at run time.
ffmpeg_options=(
    --enable-cross-compile --target-os=mingw32 --arch=x86_64 --cross-prefix=x86_64-w64-mingw32-
    --cc=x86_64-w64-mingw32-gcc-posix --cxx=x86_64-w64-mingw32-g++-posix --pkg-config=false
    --enable-static --disable-shared --disable-programs --disable-doc --disable-debug
    --disable-autodetect --disable-network --disable-everything
    --disable-avdevice --disable-avfilter --disable-swscale --disable-postproc
    --enable-zlib --enable-x86asm
    --enable-protocol=file,pipe
    --enable-demuxer=avi,mov,matroska,dv
    --enable-decoder=rawvideo,v210,huffyuv,ffvhuff,utvideo,magicyuv,ffv1,dvvideo,prores
    --enable-decoder=pcm_u8,pcm_s8,pcm_s16le,pcm_s16be,pcm_s24le,pcm_s24be,pcm_s32le,pcm_s32be
    --enable-decoder=pcm_f32le,pcm_f32be,pcm_f64le,pcm_f64be,pcm_alaw,pcm_mulaw
    --enable-decoder=flac,aac,ac3,eac3,mp2,mp3float,vorbis,opus
    --enable-parser=aac,ac3,flac,mpegaudio,vorbis,opus
    --enable-encoder=ffv1
    --enable-muxer=matroska
)

prefix=$(realpath -m "$1")
root=$(cd "$(dirname "$0")/.." && pwd)
ffmpeg_stamp=$(printf '%s\n' "$ffmpeg_version" "${ffmpeg_options[@]}")
have_png() { [[ -f $prefix/lib/libpng16.a && -f $prefix/include/httplib.h && -d $prefix/include/CLI ]]; }
have_ffmpeg() {
    [[ -f $prefix/lib/libavformat.a && -f $prefix/ffmpeg-LICENSE &&
       $(cat "$prefix/ffmpeg-options" 2>/dev/null) == "$ffmpeg_stamp" ]]
}
if have_png && have_ffmpeg; then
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
# said on the way. The version fetched is left in $fetched.
fetch() { # PACKAGE VERSION
    fetched=$2
    apt-get "${apt_private[@]}" -qq source "$1=$2" >/dev/null 2>&1 && return 0
    local v
    for v in $(apt-cache "${apt_private[@]}" showsrc "$1" | sed -n 's/^Version: //p' | grep -F "${2%%-*}-" |
               grep -vxF "$2" | sort -rV); do
        if apt-get "${apt_private[@]}" -qq source "$1=$v" >/dev/null 2>&1; then
            echo "windows_deps.sh: $1 $2 has no source on the mirror; built $v instead" >&2
            fetched=$v
            return 0
        fi
    done
    echo "windows_deps.sh: no source of $1 ${2%%-*} on the mirror" >&2
    return 1
}

build_png() {
    fetch libpng1.6 "$libpng_version"
    fetch cpp-httplib "$httplib_version"
    mkdir -p "$prefix/include"
    cp cpp-httplib-*/httplib.h "$prefix/include/httplib.h"
    # CLI11 and nlohmann-json are header-only: the Linux build's own headers, copied so that the
    # cross build never looks into the build machine's /usr/include.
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
}

# FFmpeg's source as Debian ships it (its patches applied by apt-get source), built out of tree;
# configure's and make's output kept in ffmpeg-build/ and shown when a step fails.
build_ffmpeg() {
    # Every Debian revision of one upstream release unpacks into the same folder: start clean.
    rm -rf ffmpeg-build ffmpeg-[0-9]* ffmpeg_*
    fetch ffmpeg "$ffmpeg_version"
    local source=(ffmpeg-[0-9]*)
    local revision=${fetched#*:}
    mkdir ffmpeg-build
    cd ffmpeg-build
    run_logged configure.log "../${source[0]}/configure" --prefix="$prefix" \
        --extra-version="${revision#*-}" "${ffmpeg_options[@]}"
    run_logged make.log make -j"$(nproc)"
    run_logged install.log make install
    cd ..
    ffmpeg_notice "$fetched" "${source[0]}" >"$prefix/ffmpeg-LICENSE"
    echo "$ffmpeg_stamp" >"$prefix/ffmpeg-options"
}

run_logged() { # LOG COMMAND...
    local log=$1
    shift
    if ! "$@" >"$log" 2>&1; then
        tail -n 40 "$log" >&2
        echo "windows_deps.sh: $* failed; its output is in $PWD/$log" >&2
        return 1
    fi
}

# What the zip's LICENSE.txt says of FFmpeg: its licence, where its source is, how it was built,
# and how a user relinks the program with a changed FFmpeg.
ffmpeg_notice() { # VERSION SOURCE_FOLDER
    local version=$1 folder=$2 upstream=${1#*:}
    upstream=${upstream%-*}
    local year
    year=$(date -u -d "$(dpkg-parsechangelog -l "$folder/debian/changelog" -S Date)" +%Y)
    local dsc=ffmpeg_${version#*:}.dsc
    cat <<NOTICE
FFmpeg's libraries libavformat, libavcodec, libavutil and libswresample, version $upstream, are
linked into velmadra2.exe statically. FFmpeg is copyright (c) 2000-$year the FFmpeg developers;
these libraries are free software under the GNU Lesser General Public License, version 2.1 or (at
your option) any later version, whose text follows. They were built with none of FFmpeg's optional
GPL or non-free parts.

Their source: Debian's source package ffmpeg, version $version, unchanged
(the upstream release with Debian's patches), at
  https://snapshot.debian.org/package/ffmpeg/$(printf %s "$version" | sed 's/:/%3A/; s/+/%2B/g')/
and, while it is Debian 12's current version, at
  http://deb.debian.org/debian/pool/main/f/ffmpeg/$dsc
$(sed -n '/^Checksums-Sha256:/,/^[^ ]/s/^ \([0-9a-f]*\) [0-9]* \(.*\)/  SHA-256 \1  \2/p' "$dsc")

They were configured by Velmadra2's tools/windows_deps.sh, and built with Debian 12's MinGW-w64
(g++-mingw-w64-x86-64-posix), as:
  configure --extra-version=${version#*-} ${ffmpeg_options[*]}

To run velmadra2.exe with a changed FFmpeg, relink it: Velmadra2's source (MIT licence) is offered
from the same place as this zip. Build it for Windows as its docs/development.md says
(tools/windows_deps.sh build/windows-deps, then the "windows" CMake preset), install your FFmpeg,
configured as above, over build/windows-deps (make install with --prefix pointing there), and
build the preset again: it links the same object files of the program with your libraries.

$(cat "$folder/COPYING.LGPLv2.1")
NOTICE
}

if ! have_png; then
    build_png
fi
if ! have_ffmpeg; then
    build_ffmpeg
fi
