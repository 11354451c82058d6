# The timing both command-line benchmarks share (sourced by tools/bench_cli.sh and
# tools/bench_captures.sh; they set $frames and $work first, and may set the array $pin to a
# command that runs the timed one on chosen processors, as `taskset -c 0,1`).
#
# fps LABEL COMMAND...: runs COMMAND ${runs:-2} times and reports the fastest run as frames per
# second, with the CPU seconds (user + system, children included) of that run: on a busy machine
# the CPU time is the steadier figure. The fastest wall time is left in $last_wall. Wall times are
# taken to the microsecond (GNU time's are to the hundredth), CPU times from GNU time.
fps() {
    local label=$1 best="" cpu="" t0 t1 wall user sys
    shift
    for ((run = 0; run < ${runs:-2}; run++)); do
        t0=$EPOCHREALTIME
        ${pin[@]+"${pin[@]}"} /usr/bin/time -f '%U %S' -o "$work/t" "$@"
        t1=$EPOCHREALTIME
        read -r user sys <"$work/t"
        wall=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }')
        if [ -z "$best" ] || awk -v s="$wall" -v b="$best" 'BEGIN { exit !(s < b) }'; then
            best=$wall
            cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
        fi
    done
    awk -v l="$label" -v f="$frames" -v s="$best" -v c="$cpu" \
        'BEGIN { printf "%-40s %8.1f fps  (%.3f s wall, %.2f s CPU for %d frames)\n", l, f / s, s, c, f }'
    last_wall=$best
}
