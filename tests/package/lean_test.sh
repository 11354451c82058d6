#!/usr/bin/env bash
# -DBUILD_TESTING=OFF configures the command alone: with GoogleTest and Google Benchmark hidden from
# CMake, the configuration still succeeds, and it builds velmadra2 but no test, benchmark, fuzzer
# or cross-built plug-in (so neither MinGW nor clang nor the emulator is needed).
# Usage: lean_test.sh SOURCE_DIR SCRATCH_DIR
set -euo pipefail
src=$1 dir=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$dir"
cmake -S "$src" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >"$dir.log" 2>&1 ||
    { cat "$dir.log"; fail "the lean configuration fails"; }
targets=$(ninja -C "$dir" -t targets all | sed 's/:.*//')
grep -qx 'cli/velmadra2' <<<"$targets" || fail "no velmadra2 target"
for t in core_tests cli_process_tests velmadra2_bench morvane2_plugin replay_frame; do
    ! grep -q "$t" <<<"$targets" || fail "the lean build still has $t"
done
# No cache entry (comments aside) names one of the test tools.
tools=$(grep -iE '^[A-Za-z0-9_]+:[A-Z]+=.*(mingw|clang|unicorn|gtest|benchmark)' "$dir/CMakeCache.txt" || true)
[ -z "$tools" ] || fail "the lean build looks for test tools: $tools"
rm -rf "$dir" "$dir.log"
echo "passed: -DBUILD_TESTING=OFF builds velmadra2 alone"
