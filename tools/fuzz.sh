#!/usr/bin/env bash
# Runs the libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer) of tests/fuzz.
#
#   tools/fuzz.sh ci                     configure and build the "fuzz" preset, then run every
#                                        target for half a minute over a copy of its seed corpus
#                                        and its past findings, one target a core; fails on any
#                                        finding
#   tools/fuzz.sh long [SECONDS] [NAME]  run every target (or only NAME) for SECONDS each (default
#                                        3600); the grown corpus is kept in build/fuzz/corpus/NAME
#
# A finding leaves its input in build/fuzz/findings/ (the log is printed). To keep it fixed,
# copy it into tests/fuzz/regressions/NAME/: every build replays that folder under ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

mode=${1:-}
case "$mode" in
ci)
    seconds=30
    only=""
    ;;
long)
    seconds=${2:-3600}
    only=${3:-}
    ;;
*)
    echo "usage: tools/fuzz.sh ci | tools/fuzz.sh long [SECONDS] [TARGET]" >&2
    exit 2
    ;;
esac
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
    echo "tools/fuzz.sh: SECONDS must be a positive whole number, not '$seconds'" >&2
    exit 2
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target fuzzers

bin=build/fuzz/tests/fuzz
targets=()
for exe in "$bin"/fuzz_*; do
    [ -x "$exe" ] || continue
    name=${exe##*/fuzz_}
    if [ -z "$only" ] || [ "$only" = "$name" ]; then targets+=("$name"); fi
done
if ((${#targets[@]} == 0)); then
    echo "tools/fuzz.sh: no fuzz target${only:+ named '$only'} in $bin" >&2
    exit 1
fi

# The committed corpus is never written: CI fuzzes a copy in a temporary folder, a long run
# grows its own copy under build/fuzz.
work=$(mktemp -d "${TMPDIR:-/tmp}/velmadra2-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
if [ "$mode" = ci ]; then findings=$work/findings; else findings=$root/build/fuzz/findings; fi
mkdir -p "$findings"

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# One target on its own: its corpus, its run, its log ($work/NAME.log) and verdict ($work/NAME.rc).
fuzz_one() {
    local name=$1 corpus extra=()
    if [ "$mode" = ci ]; then
        corpus=$work/corpus/$name
    else
        corpus=$root/build/fuzz/corpus/$name
    fi
    mkdir -p "$corpus"
    cp -n tests/fuzz/corpus/"$name"/* "$corpus"/ 2>/dev/null || true
    if [ -d tests/fuzz/regressions/"$name" ]; then extra+=(tests/fuzz/regressions/"$name"); fi
    # New inputs go to the first corpus folder only; the regressions are read, never written.
    local rc=0
    "$bin/fuzz_$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$findings/$name-" "$corpus" "${extra[@]}" >"$work/$name.log" 2>&1 || rc=$?
    echo "$rc" >"$work/$name.rc"
}

# Each target is one process on one core: as many run side by side as there are cores, each for
# its full time, so that a two-core machine fuzzes twice as much in the same wall time.
parallel=$(nproc)
running=0
for name in "${targets[@]}"; do
    echo "== fuzz_$name: $seconds s"
    fuzz_one "$name" &
    if ((++running >= parallel)); then
        wait -n || true
        ((running--))
    fi
done
wait

failed=()
for name in "${targets[@]}"; do
    log=$work/$name.log
    if [ "$(cat "$work/$name.rc")" = 0 ]; then
        echo "fuzz_$name: $(grep -E '^Done' "$log" || true)"
    else
        failed+=("$name")
        echo "fuzz_$name: FINDING (log below; inputs in $findings)" >&2
        grep -v '^#' "$log" | tail -n 60 >&2
    fi
done

if ((${#failed[@]})); then
    # Keep the findings past the CI run's clean-up.
    keep=$root/build/fuzz/findings
    mkdir -p "$keep"
    if [ "$findings" != "$keep" ]; then cp "$findings"/* "$keep"/ 2>/dev/null || true; fi
    echo "tools/fuzz.sh: findings in ${failed[*]}; inputs in $keep" >&2
    exit 1
fi
echo "tools/fuzz.sh: ${#targets[@]} targets, $seconds s each, no finding"
