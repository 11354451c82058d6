#!/usr/bin/env bash
# A capture filtered as it is against the pipe route through ffmpeg.
#
#   tools/bench_captures.sh [BUILD_DIR] [FRAMES]      (defaults: build/release, 300)
#
# Makes a 1920x1080 packed 4:2:2 (YUY2) AVI with ffmpeg, then reports the frames per second of
#   velmadra2 reading it directly:   velmadra2 SETTINGS capture.avi out.y4m
#   and through ffmpeg's pipe:       ffmpeg -i capture.avi -pix_fmt yuv422p -f yuv4mpegpipe - |
#                                      velmadra2 SETTINGS - out.y4m
# both into a .y4m file (the same bytes: checked), and the ratio of the two (the direct route is
# to be the faster); then the same capture filtered into an MKV master (FFV1 in Matroska) on two
# threads and on every core, against ffmpeg encoding with
#   ffmpeg -i X -c:v ffv1 -level 3 -slices 24 -threads 2 out.mkv
# the capture itself and the filtered frames (the .y4m output): the master, which reads, filters
# and encodes, is to be at least as fast. Its frames are checked against the .y4m output.
# Needs ffmpeg and GNU time (/usr/bin/time). Not run by ctest.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/release}
frames=${2:-300}
bin=$build/cli/velmadra2
[ -x "$bin" ] || { echo "bench_captures: $bin not built (cmake --build $build --target velmadra2)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "bench_captures: ffmpeg is not installed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "bench_captures: /usr/bin/time is not installed (apt-get install time)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/velmadra2-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
src=$work/capture.avi

echo "making $frames frames of 1920x1080 YUY2 in an AVI..."
ffmpeg -v error -f lavfi -i "testsrc2=size=1920x1080:rate=30000/1001" -frames:v "$frames" -pix_fmt yuyv422 \
    -c:v rawvideo -y "$src"
echo "capture: $(stat -c %s "$src") bytes"
cat "$src" >/dev/null # into the page cache

runs=3
. "$here/tools/bench_fps.sh"

settings=(--quiet --phase 33 --strength0 64 --noise 32)
echo
echo "into a .y4m file (fastest of 3 runs; load: $(cut -d" " -f1-3 /proc/loadavg)):"
fps "velmadra2 capture.avi out.y4m" "$bin" "${settings[@]}" "$src" "$work/out.y4m"
direct=$last_wall
cp "$work/out.y4m" "$work/direct.y4m"
fps "ffmpeg -pix_fmt yuv422p ... | velmadra2" sh -c "ffmpeg -v error -nostdin -i '$src' -pix_fmt yuv422p \
    -f yuv4mpegpipe - | '$bin' ${settings[*]} - '$work/out.y4m'"
piped=$last_wall
# The frames must be the same (ffmpeg's header also says XCOLORRANGE=LIMITED: so does ours).
cmp -s "$work/direct.y4m" "$work/out.y4m" || { echo "bench_captures: the two routes wrote different bytes" >&2; exit 1; }
echo
awk -v d="$direct" -v p="$piped" 'BEGIN { printf "direct route: %.2f x the pipe route'\''s speed\n", p / d }'

echo
echo "into an MKV master (fastest of 3 runs):"
fps "velmadra2 --threads 2 capture.avi out.mkv" "$bin" "${settings[@]}" --threads 2 "$src" "$work/out.mkv"
master_two=$last_wall
fps "velmadra2 capture.avi out.mkv" "$bin" "${settings[@]}" "$src" "$work/out.mkv"
master_all=$last_wall
# The master holds the filtered frames (ffmpeg's header and ours may differ: the planes are compared).
planes() { tail -c +"$(($(head -n 1 "$1" | wc -c) + 1))" "$1"; }
ffmpeg -v error -nostdin -i "$work/out.mkv" -f yuv4mpegpipe -y "$work/decoded.y4m"
cmp -s <(planes "$work/decoded.y4m") <(planes "$work/direct.y4m") ||
    { echo "bench_captures: the master does not hold the filtered frames" >&2; exit 1; }
fps "ffmpeg -c:v ffv1 -level 3 -slices 24 -threads 2" ffmpeg -v error -nostdin -i "$src" -c:v ffv1 -level 3 \
    -slices 24 -threads 2 -y "$work/ffmpeg.mkv"
ffmpeg_ffv1=$last_wall
fps "the same on the filtered frames (.y4m)" ffmpeg -v error -nostdin -i "$work/direct.y4m" -c:v ffv1 -level 3 \
    -slices 24 -threads 2 -y "$work/ffmpeg.mkv"
ffmpeg_filtered=$last_wall
awk -v t="$master_two" -v a="$master_all" -v f="$ffmpeg_ffv1" -v g="$ffmpeg_filtered" 'BEGIN {
    printf "master on 2 threads: %.2f x ffmpeg'\''s FFV1 speed on the capture, %.2f x on the filtered frames\n", f / t, g / t
    printf "master on every core: %.2f x ffmpeg'\''s FFV1 speed on the capture\n", f / a
}'
