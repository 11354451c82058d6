#!/usr/bin/env bash
# Throughput and memory of the velmadra2 command-line filter against its everyday peers.
#
#   tools/bench_cli.sh [BUILD_DIR] [FRAMES] [BITS]      (defaults: build/release, 300, 8)
#
# CPUS=0,1 runs every command on those processors alone (taskset), as on a two-core machine;
# RUNS=N takes the best of N runs of each (default 3). Measure on a quiet machine.
#
# Makes a 1920x1080 4:2:2 stream of BITS bits (8, or 9 to 16) with ffmpeg, then reports frames per
# second of
#   velmadra2 (--phase 33 --strength0 64 --noise 32) on every core and on one thread, and on one
#   thread with each --cpu form this CPU runs; ffmpeg -vf hue=h=30 on the same file; cat of the
#   file to /dev/null and through a pipe; and the ratios the targets are stated in (every core
#   <= 2 x cat's time, stretch 1.5 x; one thread >= 2.5 x hue's fps),
# and the peak resident memory of velmadra2 on a short stream and on a long one (the file four
# times over, through a pipe), which must not grow with the length.
# Needs ffmpeg and GNU time (/usr/bin/time). Not run by ctest.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/release}
frames=${2:-300}
bits=${3:-8}
runs=${RUNS:-3}
pin=()
if [ -n "${CPUS:-}" ]; then
    command -v taskset >/dev/null || { echo "bench_cli: taskset is not installed (util-linux)" >&2; exit 1; }
    pin=(taskset -c "$CPUS")
fi
bin=$build/cli/velmadra2
[ -x "$bin" ] || { echo "bench_cli: $bin not built (cmake --build $build --target velmadra2)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "bench_cli: ffmpeg is not installed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "bench_cli: /usr/bin/time is not installed (apt-get install time)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src=$work/src.y4m

pix_fmt=yuv422p
[ "$bits" = 8 ] || pix_fmt=yuv422p${bits}le
echo "making $frames frames of 1920x1080 $pix_fmt..."
ffmpeg -v error -f lavfi -i "testsrc2=size=1920x1080:rate=25" -frames:v "$frames" -pix_fmt "$pix_fmt" -strict -1 -y "$src"
size=$(stat -c %s "$src")
header=$(head -n 1 "$src" | wc -c)
echo "stream: $(head -n 1 "$src"), $size bytes"
cat "$src" >/dev/null # into the page cache

. "$here/tools/bench_fps.sh"

settings=(--phase 33 --strength0 64 --noise 32)
# The forms this CPU runs, as the command names them when refusing an unknown one.
forms=$({ "$bin" --cpu '?' 2>&1 || true; } | sed -n 's/.*this CPU runs //p' | tr -d ',')

echo
echo "throughput (best of $runs runs, output to /dev/null${CPUS:+, on processors $CPUS}; load: $(cut -d" " -f1-3 /proc/loadavg)):"
fps "velmadra2 (every core)" "$bin" --quiet "${settings[@]}" "$src" /dev/null
all_cores=$last_wall
fps "velmadra2 --threads 1" "$bin" --quiet --threads 1 "${settings[@]}" "$src" /dev/null
one_thread=$last_wall
for form in $forms; do
    fps "velmadra2 --threads 1 --cpu $form" "$bin" --quiet --threads 1 --cpu "$form" "${settings[@]}" "$src" /dev/null
done
fps "velmadra2 (every core, pipes)" sh -c "cat '$src' | '$bin' --quiet ${settings[*]} | cat >/dev/null"
fps "ffmpeg -vf hue=h=30" ffmpeg -v error -i "$src" -vf hue=h=30 -f yuv4mpegpipe -strict -1 -y /dev/null
hue=$last_wall
fps "cat" sh -c "cat '$src' >/dev/null"
cat_time=$last_wall
fps "cat | cat (pipe)" sh -c "cat '$src' | cat >/dev/null"

echo
echo "ratios (targets: every core <= 2 x cat's time, stretch 1.5 x; one thread >= 2.5 x hue's fps):"
awk -v a="$all_cores" -v o="$one_thread" -v h="$hue" -v c="$cat_time" 'BEGIN {
    printf "  every core / hue fps   %5.2f\n", h / a
    printf "  one thread / hue fps   %5.2f\n", h / o
    printf "  every core time / cat  %5.2f\n", a / c
}'
echo "(per-frame figures without I/O: build/release/bench/velmadra2_direct_bench)"

# Peak resident memory (kB) of velmadra2 reading a stream from a pipe.
peak_rss() {
    "${pin[@]}" /usr/bin/time -f '%M' -o "$work/rss" sh -c "$1 | '$bin' --quiet >/dev/null"
    cat "$work/rss"
}
frame_bytes=$(( (size - header) / frames ))
short=$(( frames < 30 ? frames : 30 ))
echo
echo "peak resident memory of velmadra2 (defaults, all threads):"
printf '%-34s %8s kB\n' "$short frames" "$(peak_rss "head -c $(( header + short * frame_bytes )) '$src'")"
printf '%-34s %8s kB\n' "$(( 4 * frames )) frames" \
    "$(peak_rss "{ cat '$src'; for i in 1 2 3; do tail -c +$(( header + 1 )) '$src'; done; }")"
echo "(one frame is $frame_bytes bytes)"
