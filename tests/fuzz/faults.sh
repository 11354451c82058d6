#!/usr/bin/env bash
# Fault injection into the velmadra2 command: full devices and disks, signals in the middle of a
# stream, frames too large to allocate, a reader that closes the pipe early. Each case is one
# ctest test:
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
dev_full)
    # OUTPUT naming a full device, and standard output redirected into it.
    make_stream 40 "$work/in.y4m"
    "$exe" --quiet "$work/in.y4m" /dev/full 2>"$work/err"
    status=$?
    [ $status -eq 1 ] || fail "exit status $status, expected 1"
    check_message /dev/full "No space left on device"
    check_no_temp /dev
    "$exe" --quiet "$work/in.y4m" >/dev/full 2>"$work/err"
    status=$?
    [ $status -eq 1 ] || fail "exit status $status with standard output on /dev/full, expected 1"
    check_message "standard output" "No space left on device"
    ;;

disk_full)
    # A small RAM disk that the output overflows. Mounting needs privileges a build machine or a
    # container may not grant; then the case is skipped (file_too_large covers the same path).
    mkdir "$work/small"
    if ! mount -t tmpfs -o size=256k velmadra2-test "$work/small" 2>"$work/mount.err"; then
        skip "cannot mount a small tmpfs here ($(head -n 1 "$work/mount.err"))"
    fi
    make_stream 200 "$work/in.y4m" # about 900 KiB
    put_earlier "$work/small/out.y4m"
    "$exe" --quiet "$work/in.y4m" "$work/small/out.y4m" 2>"$work/err"
    status=$?
    [ $status -eq 1 ] || fail "exit status $status, expected 1"
    check_message "$work/small/out.y4m" "No space left on device"
    check_earlier "$work/small/out.y4m"
    check_no_temp "$work/small"
    ;;

file_too_large)
    # The file-size limit (RLIMIT_FSIZE) stops the output at 100 KiB: the write fails with EFBIG
    # as a full disk makes it fail with ENOSPC, whether the caller left SIGXFSZ at its default
    # (which would kill the program and leave the temporary file) or ignored it.
    make_stream 200 "$work/in.y4m"
    for disposition in default ignored; do
        put_earlier "$work/out.y4m"
        (
            [ $disposition = ignored ] && trap '' XFSZ
            ulimit -f 100
            exec "$exe" --quiet "$work/in.y4m" "$work/out.y4m"
        ) 2>"$work/err"
        status=$?
        [ $status -eq 1 ] || fail "exit status $status with SIGXFSZ $disposition, expected 1"
        check_message "$work/out.y4m" "File too large"
        check_earlier "$work/out.y4m"
        check_no_temp "$work"
    done
    ;;

sigint_waiting | sigterm_waiting)
    # The input is a pipe whose writer stalls after two frames, as a capture upstream does: the
    # signal arrives while velmadra2 waits in a read, with a temporary output holding a frame.
    sig=INT
    [ "$case_name" = sigterm_waiting ] && sig=TERM
    mkfifo "$work/in.fifo"
    (
        printf '%s\n' "$header"
        cat "$work/frame.bin" "$work/frame.bin"
        exec sleep 60
    ) >"$work/in.fifo" 2>/dev/null &
    helpers+=($!)
    put_earlier "$work/out.y4m"
    "$exe" --quiet "$work/in.fifo" "$work/out.y4m" 2>"$work/err" &
    pid=$!
    # Wait until the first frame is in the temporary file.
    for ((i = 0; i < 100; ++i)); do
        temp=$(find "$work" -maxdepth 1 -name '.out.y4m.velmadra2-*' -size +4k | head -n 1)
        [ -n "$temp" ] && break
        sleep 0.05
    done
    [ -n "$temp" ] || { kill -KILL $pid; fail "no temporary output with a frame appeared"; }
    kill -s $sig $pid
    wait $pid
    status=$?
    expected=$((128 + $(kill -l $sig)))
    [ $status -eq $expected ] || fail "exit status $status after SIG$sig, expected $expected"
    check_earlier "$work/out.y4m"
    check_no_temp "$work"
    ;;

sigterm_busy | sigint_busy)
    # An endless stream that arrives as fast as it is filtered: the signal lands while frames are
    # being read, filtered and written on every thread.
    sig=TERM
    [ "$case_name" = sigint_busy ] && sig=INT
    mkfifo "$work/in.fifo"
    (
        printf '%s\n' "$header"
        while cat "$work/frame.bin"; do :; done
    ) >"$work/in.fifo" 2>/dev/null &
    helpers+=($!)
    put_earlier "$work/out.y4m"
    "$exe" --quiet "$work/in.fifo" "$work/out.y4m" 2>"$work/err" &
    pid=$!
    for ((i = 0; i < 100; ++i)); do
        temp=$(find "$work" -maxdepth 1 -name '.out.y4m.velmadra2-*' -size +100k | head -n 1)
        [ -n "$temp" ] && break
        sleep 0.05
    done
    [ -n "$temp" ] || { kill -KILL $pid; fail "the temporary output did not grow"; }
    kill -s $sig $pid
    wait $pid
    status=$?
    expected=$((128 + $(kill -l $sig)))
    [ $status -eq $expected ] || fail "exit status $status after SIG$sig, expected $expected"
    check_earlier "$work/out.y4m"
    check_no_temp "$work"
    ;;

frame_too_large)
    # A 32768x32768 4:4:4 16-bit header asks for two 6 GiB frames; with the address space limited
    # to 1 GiB the allocation fails and must be reported, not abort the program. The sanitizers
    # reserve terabytes of address space up front, so this case cannot run under them.
    if [ "${VELMADRA2_SANITIZED:-0}" = 1 ]; then
        skip "an address-space limit cannot be combined with the sanitizers"
    fi
    { printf 'YUV4MPEG2 W32768 H32768 C444p16\nFRAME\n'; head -c 4096 /dev/zero; } >"$work/huge.y4m"
    put_earlier "$work/out.y4m"
    (
        ulimit -v 1048576
        exec "$exe" --quiet "$work/huge.y4m" "$work/out.y4m"
    ) 2>"$work/err"
    status=$?
    [ $status -eq 1 ] || fail "exit status $status, expected 1 (134 is an abort)"
    grep -qF "$work/huge.y4m" "$work/err" || fail "the message does not name the input"
    grep -qiF "memory" "$work/err" || fail "the message does not say that memory ran out"
    [ "$(wc -l <"$work/err")" -eq 1 ] || fail "expected one line of error"
    check_earlier "$work/out.y4m"
    check_no_temp "$work"
    ;;

stdout_closed)
    # The reader of standard output takes 1000 bytes and goes away: a quiet end, not zero.
    make_stream 200 "$work/in.y4m"
    "$exe" --quiet "$work/in.y4m" 2>"$work/err" | head -c 1000 >/dev/null
    status=${PIPESTATUS[0]}
    [ $status -ne 0 ] || fail "exit status 0 after the reader went away"
    [ ! -s "$work/err" ] || fail "error output after the reader went away"
    # Likewise without --quiet, and with a threads count of 1.
    "$exe" --threads 1 "$work/in.y4m" 2>"$work/err" | head -c 1000 >/dev/null
    status=${PIPESTATUS[0]}
    [ $status -ne 0 ] || fail "exit status 0 after the reader went away (--threads 1)"
    [ ! -s "$work/err" ] || fail "error output after the reader went away (--threads 1)"
    ;;

*)
    echo "faults.sh: unknown case '$case_name'" >&2
    exit 2
    ;;
esac
echo "PASS ($case_name)"
