#!/usr/bin/env bash
# Soak benchmark of the velmadra2 command (not part of ctest): a long stream of small frames
# through every thread, with the settings changed from run to run.
#
#   tools/soak.sh [FRAMES]      (default 20000; the short run is always 1000 frames)
#
# For each setting it filters a 1,000-frame and a FRAMES-frame 64x48 4:2:0 stream (written by
# ffmpeg's testsrc2, or by a plain generator when ffmpeg is missing) with the release build and
# records the peak resident memory of each run (/usr/bin/time -v); the two must agree within 5%,
# and neither may exceed the peak of a one-frame run by more than the frames the command keeps in
# flight (4: read ahead, being filtered, being written) plus 2 MiB.
# Then the AddressSanitizer build filters the long stream (and a copy cut off inside its last
# frame, and one stopped by SIGINT) with LeakSanitizer on: it must report nothing.
# Needs: cmake, ninja, g++, GNU time (Debian package "time"); ffmpeg optional.
# VELMADRA2_BIN and VELMADRA2_ASAN_BIN may name the two executables instead of the presets' builds.
set -euo pipefail
cd "$(dirname "$0")/.."

frames=${1:-20000}
short=1000
if ! [[ "$frames" =~ ^[0-9]+$ ]] || ((frames < short)); then
    echo "usage: tools/soak.sh [FRAMES]   (FRAMES >= $short)" >&2
    exit 2
fi
if [ ! -x /usr/bin/time ]; then
    echo "tools/soak.sh: needs GNU time (apt-get install time)" >&2
    exit 2
fi

# The release and asan presets' builds, unless VELMADRA2_BIN and VELMADRA2_ASAN_BIN name others.
release=${VELMADRA2_BIN:-}
asan=${VELMADRA2_ASAN_BIN:-}
if [ -z "$release" ] || [ -z "$asan" ]; then
    for preset in release asan; do
        cmake --preset "$preset" >/dev/null
        cmake --build --preset "$preset" -j "$(nproc)" --target velmadra2 >/dev/null
    done
    release=build/release/cli/velmadra2
    asan=build/asan/cli/velmadra2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/velmadra2-soak.XXXXXX")
trap 'rm -rf "$work"' EXIT

make_stream() { # FRAMES FILE
    if command -v ffmpeg >/dev/null; then
        ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=64x48:rate=25 -frames:v "$1" -pix_fmt yuv420p \
            -f yuv4mpegpipe -y "$2"
    else
        { printf 'FRAME\n'; head -c 4608 /dev/urandom; } >"$work/frame.bin"
        { printf 'YUV4MPEG2 W64 H48 F25:1 Ip A1:1 C420jpeg\n'; for ((i = 0; i < $1; ++i)); do cat "$work/frame.bin"; done; } >"$2"
    fi
}
make_stream "$short" "$work/short.y4m"
make_stream "$frames" "$work/long.y4m"

settings=(
    ""
    "--strength0 120 --strength1 -80 --noise 10 --phase 33"
    "--strength0 -256 --strength1 256 --noise 128 --phase 180 --no-mmx"
    "--strength0 64 --strength1 64 --phase -90 --no-uv --no-411"
    "--strength0 200 --noise 3 --phase 7 --no-mmx --no-uv"
)

peak_kib() { # OUTFILE-OF-TIME
    awk -F': ' '/Maximum resident set size/ {print $2}' "$1"
}

head -c $(( $(head -n 1 "$work/short.y4m" | wc -c) + 6 + 4608 )) "$work/short.y4m" >"$work/one.y4m"
/usr/bin/time -v -o "$work/time.one" "$release" --quiet "$work/one.y4m" "$work/out.y4m"
bound=$(( $(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.one") + (4 * 4608) / 1024 + 2048 ))

echo "velmadra2 soak: 64x48 4:2:0, $short and $frames frames, $(nproc) threads (all cores); bound $bound KiB"
printf '%-66s %10s %10s %8s %8s\n' "settings" "RSS@$short" "RSS@$frames" "change" "fps"
failed=0
for s in "${settings[@]}"; do
    # shellcheck disable=SC2086 # the settings are words on purpose
    /usr/bin/time -v -o "$work/time.short" "$release" --quiet $s "$work/short.y4m" "$work/out.y4m"
    start=$(date +%s.%N)
    # shellcheck disable=SC2086
    /usr/bin/time -v -o "$work/time.long" "$release" --quiet $s "$work/long.y4m" "$work/out.y4m"
    end=$(date +%s.%N)
    a=$(peak_kib "$work/time.short")
    b=$(peak_kib "$work/time.long")
    change=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%+.1f%%", (b - a) * 100 / a }')
    fps=$(awk -v f="$frames" -v s="$start" -v e="$end" 'BEGIN { printf "%.0f", f / (e - s) }')
    printf '%-66s %7s KiB %7s KiB %8s %8s\n' "${s:-(defaults)}" "$a" "$b" "$change" "$fps"
    if awk -v a="$a" -v b="$b" 'BEGIN { exit !((b - a) * 100 > 5 * a || (a - b) * 100 > 5 * a) }'; then
        failed=1
    fi
    if ((a > bound || b > bound)); then
        echo "peak memory above the bound of $bound KiB" >&2
        failed=1
    fi
    [ "$(stat -c %s "$work/out.y4m")" = "$(stat -c %s "$work/long.y4m")" ] || { echo "output size differs" >&2; failed=1; }
done

echo "LeakSanitizer (build/asan):"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
lsan_check() { # LABEL EXPECTED-STATUS ERRFILE STATUS
    if grep -q "LeakSanitizer\|AddressSanitizer\|runtime error" "$3"; then
        echo "  $1: sanitizer report:" && head -n 30 "$3"
        failed=1
    elif [ "$4" != "$2" ]; then
        echo "  $1: exit status $4, expected $2" && head -n 5 "$3"
        failed=1
    else
        echo "  $1: exit $4, nothing reported"
    fi
}
status=0
"$asan" --quiet --strength0 90 --noise 4 --phase -25 "$work/long.y4m" "$work/out.y4m" 2>"$work/asan.err" || status=$?
lsan_check "$frames frames" 0 "$work/asan.err" $status
# Cut off inside the last frame: the error path ends the run.
head -c -100 "$work/long.y4m" >"$work/cut.y4m"
status=0
"$asan" --quiet --no-mmx "$work/cut.y4m" "$work/out.y4m" 2>"$work/asan.err" || status=$?
lsan_check "cut-off stream" 1 "$work/asan.err" $status
# Stopped by SIGINT half-way through.
"$asan" --quiet "$work/long.y4m" "$work/out.y4m" 2>"$work/asan.err" &
pid=$!
sleep 1
kill -INT $pid 2>/dev/null || true
status=0
wait $pid || status=$?
if [ $status -eq 0 ]; then
    echo "  SIGINT: the run had ended before the signal (nothing to check)"
else
    lsan_check "SIGINT" 130 "$work/asan.err" $status
fi

if ((failed)); then
    echo "tools/soak.sh: FAILED" >&2
    exit 1
fi
echo "tools/soak.sh: peak memory flat within 5% and within the bound, no leak"
