#!/usr/bin/env bash
# The manual page as man renders it: no warnings, every option that `velmadra2 --help-all` names
# (of every command) appears in it, and nothing of the machine that built it.
# Usage: man_test.sh VELMADRA2 PAGE
set -euo pipefail
bin=$1 page=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
LC_ALL=C.UTF-8 man --warnings -l "$page" >/dev/null 2>"$tmp/warnings"
[ ! -s "$tmp/warnings" ] || { cat "$tmp/warnings" >&2; fail "man reports warnings on $page"; }
# Wide enough that no option is broken across lines.
LC_ALL=C.UTF-8 MANWIDTH=250 man -l "$page" >"$tmp/page" 2>/dev/null

"$bin" --help-all >"$tmp/help"
grep -oE -- '(^|[^A-Za-z0-9-])--?[A-Za-z][A-Za-z0-9-]*' "$tmp/help" | sed -E 's/^[^-]+//' | sort -u >"$tmp/options"
[ "$(wc -l <"$tmp/options")" -ge 10 ] || fail "--help-all names only $(wc -l <"$tmp/options") options"
missing=()
while read -r opt; do
    grep -qE -- "(^|[^A-Za-z0-9-])$opt([^A-Za-z0-9-]|$)" "$tmp/page" || missing+=("$opt")
done <"$tmp/options"
((${#missing[@]} == 0)) || fail "the manual page lacks ${missing[*]}"
# Every command of --help-all has its section.
for cmd in $(sed -nE 's/^  or:  [^ ]+ ([a-z]+) .*/\1/p; s/^Usage: [^ ]+ ([a-z]+) .*/\1/p' "$tmp/help"); do
    grep -q "velmadra2 $cmd" "$tmp/page" || fail "the manual page has no section for $cmd"
done
# The page describes the program, not the machine that built it: no packed form in use.
! grep -nE '\((here )?(portable|sse2|avx2|avx512|avx512vnni)\)' "$tmp/page" || fail "the page names the build machine's form"
# Memory as the README gives it.
grep -q 'Memory stays at four frames' "$tmp/page" || fail "the page does not give memory as four frames"
echo "passed: $(wc -l <"$tmp/options") options of --help-all are in $page"
