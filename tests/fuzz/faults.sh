#!/usr/bin/env bash
# Fault injection into the velmadra2 command, beside the command's own tests (which cover
# /dev/full, a file-size limit, a stop signal while waiting on input, a frame too large to
# allocate and a closed downstream pipe): a real disk that fills, and stop signals that land
# while every thread is busy, for a YUV4MPEG2 OUTPUT and an MKV master. Each case is one ctest test:
#
#   faults.sh VELMADRA2 CASE
#
# Exit 0 when the case passes, 77 when it cannot run here (the reason is printed), 1 otherwise.
set -uo pipefail

exe=$1
case_name=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/velmadra2-faults.XXXXXX")
helpers=()
cleanup() {
    for p in "${helpers[@]}"; do kill "$p" 2>/dev/null; done
    if mountpoint -q "$work/small" 2>/dev/null; then umount "$work/small"; fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL ($case_name): $*" >&2
    if [ -s "$work/err" ]; then
        echo "--- standard error of velmadra2:" >&2
        head -c 2000 "$work/err" >&2
    fi
    exit 1
}
skip() {
    echo "SKIP ($case_name): $*"
    exit 77
}

# A 64x48 4:2:0 stream: one frame of noise repeated. frame.bin is one FRAME header and its planes.
w=64 h=48
frame_bytes=$((w * h * 3 / 2))
header="YUV4MPEG2 W$w H$h F25:1 Ip A1:1 C420jpeg"
{ printf 'FRAME\n'; head -c "$frame_bytes" /dev/urandom; } >"$work/frame.bin"
make_stream() { # FRAMES FILE
    { printf '%s\n' "$header"; for ((i = 0; i < $1; ++i)); do cat "$work/frame.bin"; done; } >"$2"
}
earlier="an earlier result that must survive"
put_earlier() { printf '%s\n' "$earlier" >"$1"; }
check_earlier() { # FILE
    [ "$(cat "$1" 2>/dev/null)" = "$earlier" ] || fail "the earlier $1 was not kept intact"
}
check_no_temp() { # DIR
    local left
    left=$(find "$1" -maxdepth 1 -name '.*velmadra2-*' | head -n 3)
    [ -z "$left" ] || fail "temporary output left behind: $left"
}
# The message must name OUTPUT and give the reason, in one line.
check_message() { # NAME REASON
    grep -qF "$1" "$work/err" || fail "the message does not name $1"
    grep -qiF "$2" "$work/err" || fail "the message does not give the reason '$2'"
    [ "$(wc -l <"$work/err")" -eq 1 ] || fail "expected one line of error, got $(wc -l <"$work/err")"
}

case "$case_name" in
disk_full | disk_full_mkv)
    # A small RAM disk that the output overflows (ENOSPC part-way through the stream), for a
    # YUV4MPEG2 OUTPUT and an MKV master alike (the noise is no smaller as FFV1). Mounting needs
    # privileges a build machine or a container may not grant; then the case is skipped (the
    # command's own file-size-limit test covers the same path with EFBIG).
    out=out.y4m
    [ "$case_name" = disk_full_mkv ] && out=out.mkv
    mkdir "$work/small"
    if ! mount -t tmpfs -o size=256k velmadra2-test "$work/small" 2>"$work/mount.err"; then
        skip "cannot mount a small tmpfs here ($(head -n 1 "$work/mount.err"))"
    fi
    make_stream 200 "$work/in.y4m" # about 900 KiB
    put_earlier "$work/small/$out"
    "$exe" --quiet "$work/in.y4m" "$work/small/$out" 2>"$work/err"
    status=$?
    [ $status -eq 1 ] || fail "exit status $status, expected 1"
    check_message "$work/small/$out" "No space left on device"
    check_earlier "$work/small/$out"
    check_no_temp "$work/small"
    ;;

sigterm_busy | sigint_busy | sigint_mkv)
    # An endless stream that arrives as fast as it is filtered: the signal lands while frames are
    # being read, filtered and written on every thread.
    # An MKV master stopped so leaves no file: the earlier one is kept.
    sig=TERM out=out.y4m
    [ "$case_name" != sigterm_busy ] && sig=INT
    [ "$case_name" = sigint_mkv ] && out=out.mkv
    mkfifo "$work/in.fifo"
    (
        printf '%s\n' "$header"
        while cat "$work/frame.bin"; do :; done
    ) >"$work/in.fifo" 2>/dev/null &
    helpers+=($!)
    put_earlier "$work/$out"
    "$exe" --quiet "$work/in.fifo" "$work/$out" 2>"$work/err" &
    pid=$!
    for ((i = 0; i < 100; ++i)); do
        temp=$(find "$work" -maxdepth 1 -name ".$out.velmadra2-*" -size +100k | head -n 1)
        [ -n "$temp" ] && break
        sleep 0.05
    done
    [ -n "$temp" ] || { kill -KILL $pid; fail "the temporary output did not grow"; }
    kill -s $sig $pid
    wait $pid
    status=$?
    expected=$((128 + $(kill -l $sig)))
    [ $status -eq $expected ] || fail "exit status $status after SIG$sig, expected $expected"
    check_earlier "$work/$out"
    check_no_temp "$work"
    ;;

*)
    echo "faults.sh: unknown case '$case_name'" >&2
    exit 2
    ;;
esac
echo "PASS ($case_name)"
