#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (run as root), builds Velmadra2, and then either runs the demo
# (`./tools/setup.sh demo`, the default) or every test (`./tools/setup.sh test`).
#
# `demo` installs only what building and running the command needs and builds it alone (the "lean"
# preset, -DBUILD_TESTING=OFF); `test` installs the rest too and builds everything.
set -euo pipefail
mode=${1:-demo}
cd "$(dirname "$0")/.."

# The packages of each mode, in this one place.
demo_packages=(
    cmake ninja-build g++ pkg-config           # native build
    libcli11-dev libpng-dev                    # the command-line tool
    libcpp-httplib-dev nlohmann-json3-dev      # velmadra2 preview's server
    libavformat-dev libavcodec-dev libavutil-dev # captures read as they are (AVI, MOV, MKV)
)
test_packages=(
    "${demo_packages[@]}"
    libgtest-dev libgmock-dev libbenchmark-dev # tests and benchmarks
    ffmpeg time                                # real peer in the CLI tests; GNU time for the soak
    g++-mingw-w64-i686                         # the 32-bit plug-in DLL
    g++-mingw-w64-x86-64-posix libz-mingw-w64-dev # velmadra2.exe for 64-bit Windows
    nasm                                       # the x86 forms of its FFmpeg's decoders
    wine wine64 tmux                           # which its tests run under; a console for it
    python3 python3-unicorn python3-pefile     # the emulated host that runs the DLL; the plug-in's zip
    clang libclang-rt-14-dev                   # fuzzers
    help2man man-db                            # the manual page, and man to check how it renders
    dpkg-dev file lintian                      # the Debian package: dpkg-shlibdeps, strip check, lint
    zsh                                        # the zsh completion's parse check
    chromium chromium-driver python3-selenium  # the preview page's test in a real browser
    xfonts-efont-unicode                       # the fonts the committed glyph table is checked against
    hacktv python3-skimage                     # the estimator's bench: a real NTSC encoder, real photographs
)

# Another program may hold the package manager's locks (unattended-upgrades on a fresh machine, a
# second set-up): apt waits up to ten minutes for the dpkg lock, and the update, whose lock of the
# package lists has no such wait, is tried again every ten seconds for as long.
apt_wait=(-o DPkg::Lock::Timeout=600)
apt_update() {
    local tries=1
    until apt-get "${apt_wait[@]}" update -qq; do
        if ((tries++ >= 60)); then
            echo "setup.sh: apt-get update kept failing for ten minutes; see its message above" >&2
            return 1
        fi
        echo "setup.sh: apt-get update failed (another program may hold the package lists); trying again in 10 s" >&2
        sleep 10
    done
}

install_missing() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    if ((${#missing[@]})); then
        echo "Installing: ${missing[*]}"
        apt_update
        DEBIAN_FRONTEND=noninteractive apt-get "${apt_wait[@]}" install -y -qq --no-install-recommends \
            "${missing[@]}" >/dev/null
    fi
}

jobs=$(nproc)
# Each step's time goes to the log, so that a slow run shows where its minutes went.
step() {
    local start=$SECONDS
    "$@"
    echo "setup.sh: '$*' took $((SECONDS - start)) s" >&2
}
build() { cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$jobs"; }

case "$mode" in
demo)
    install_missing "${demo_packages[@]}"
    build lean
    build/lean/cli/velmadra2 demo
    ;;
test)
    step install_missing "${test_packages[@]}"
    # Here the browser is installed: its test fails rather than skips when it cannot start one.
    export VELMADRA2_REQUIRE_BROWSER=1
    step build release
    step ctest --preset release
    # velmadra2.exe: its libraries from Debian's source packages, then its tests under Wine against
    # the release build's program.
    step tools/windows_deps.sh build/windows-deps
    step build windows
    step ctest --preset windows
    step tools/fuzz.sh ci
    step build asan
    step ctest --preset asan
    echo "setup.sh: every test passed in $SECONDS s" >&2
    ;;
*)
    echo "usage: tools/setup.sh [demo|test]" >&2
    exit 2
    ;;
esac
