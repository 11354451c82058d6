#!/usr/bin/env bash
# Throughput and memory of the velmadra2 command-line filter against its everyday peers.
#
#   tools/bench_cli.sh [BUILD_DIR] [FRAMES]      (defaults: build/release, 300)
#
# Makes a 1920x1080 4:2:2 8-bit stream with ffmpeg, then reports frames per second of
#   velmadra2 (defaults) with --threads 1 and --threads 2, ffmpeg -vf hue=h=30 on the same file,
#   and cat of the file (the pipe's limit),
# and the peak resident memory of velmadra2 on a short stream and on a long one (the file four
# times over, through a pipe), which must not grow with the length.
# Needs ffmpeg and GNU time (/usr/bin/time). Not run by ctest.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/release}
frames=${2:-300}
bin=$build/cli/velmadra2
[ -x "$bin" ] || { echo "bench_cli: $bin not built (cmake --build $build --target velmadra2)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "bench_cli: ffmpeg is not installed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "bench_cli: /usr/bin/time is not installed (apt-get install time)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src=$work/src.y4m

echo "making $frames frames of 1920x1080 yuv422p..."
ffmpeg -v error -f lavfi -i "testsrc2=size=1920x1080:rate=25" -frames:v "$frames" -pix_fmt yuv422p -y "$src"
size=$(stat -c %s "$src")
header=$(head -n 1 "$src" | wc -c)
echo "stream: $(head -n 1 "$src"), $size bytes"
cat "$src" >/dev/null # into the page cache

# Runs a command twice and reports the faster run as frames per second, with the CPU seconds
# (user + system, children included) of that run: on a busy machine the CPU time is the steadier
# figure.
fps() {
    local label=$1 best="" cpu=""
    shift
    for _ in 1 2; do
        /usr/bin/time -f '%e %U %S' -o "$work/t" "$@"
        read -r wall user sys <"$work/t"
        if [ -z "$best" ] || awk -v s="$wall" -v b="$best" 'BEGIN { exit !(s < b) }'; then
            best=$wall
            cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
        fi
    done
    awk -v l="$label" -v f="$frames" -v s="$best" -v c="$cpu" \
        'BEGIN { printf "%-34s %8.1f fps  (%.2f s wall, %.2f s CPU for %d frames)\n", l, f / s, s, c, f }'
}

echo
echo "throughput (faster of 2 runs, output to /dev/null; load: $(cut -d" " -f1-3 /proc/loadavg)):"
fps "velmadra2 --threads 1" "$bin" --quiet --threads 1 "$src" /dev/null
fps "velmadra2 --threads 2" "$bin" --quiet --threads 2 "$src" /dev/null
fps "velmadra2 --threads 2 (pipes)" sh -c "cat '$src' | '$bin' --quiet --threads 2 | cat >/dev/null"
fps "ffmpeg -vf hue=h=30" ffmpeg -v error -i "$src" -vf hue=h=30 -f yuv4mpegpipe -y /dev/null
fps "cat" sh -c "cat '$src' >/dev/null"
fps "cat | cat (pipe)" sh -c "cat '$src' | cat >/dev/null"

# Peak resident memory (kB) of velmadra2 reading a stream from a pipe.
peak_rss() {
    /usr/bin/time -f '%M' -o "$work/rss" sh -c "$1 | '$bin' --quiet >/dev/null"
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
