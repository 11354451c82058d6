#!/usr/bin/env bash
# The shell completions: bash registers velmadra2 and completes commands, options, the --no- pairs,
# option values, captures where an input goes (.avi, .mkv, ... and .y4m) and .y4m files where a
# stream goes out; zsh's file parses; both name every option that --help-all names.
# Usage: completion_test.sh VELMADRA2 BASH_FILE ZSH_FILE
set -euo pipefail
bin=$1 bash_file=$2 zsh_file=$3
fail() { echo "FAIL: $*" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/clips"
touch "$tmp/clips/a.y4m" "$tmp/clips/b.png" "$tmp/clips/c.avi"
cd "$tmp/clips"

bash -c "source '$bash_file'; complete -p velmadra2" | grep -q -- '-F _velmadra2 velmadra2' ||
    fail "bash: complete -p velmadra2 finds nothing"
# WORDS... -> what bash offers for the last word.
# The program is on PATH, as where the completion is installed: --cpu's forms come from its help.
complete_words() {
    PATH="$(dirname "$bin"):$PATH" bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _velmadra2; printf "%s\n" "${COMPREPLY[@]}" | sort' \
        _ "$bash_file" "$@" | tr '\n' ' ' | sed 's/ $//'
}
check() {
    local want=$1
    shift
    local got
    got=$(complete_words "$@")
    [ "$got" = "$want" ] || fail "bash: '$*' completes to '$got', expected '$want'"
}
check "scope" velmadra2 sc
check "demo" velmadra2 de
check "--no-411" velmadra2 --no-4
check "--no-411 --no-mmx --no-uv" velmadra2 --phase 33 --strength0 64 --no-
check "a.y4m" velmadra2 a
check "c.avi" velmadra2 c
check "a.y4m c.avi" velmadra2 scope ""
check "a.y4m c.avi" velmadra2 preview ""
check "b.png" velmadra2 scope a.y4m -o ""
check "a.y4m" velmadra2 c.avi -o ""
check "a.y4m" velmadra2 c.avi ""
check "--stream" velmadra2 tune c.avi --st
check "--output" velmadra2 a.y4m --ou
check "--frame" velmadra2 scope a.y4m --fr
check "--out" velmadra2 demo --o
check "avx2 avx512 avx512vnni" velmadra2 --cpu av
check "" velmadra2 --strength0 ""

# Every option of every command that --help-all names is in both completions.
"$bin" --help-all | grep -oE -- '^ +(-[A-Za-z0-9], )?--?[A-Za-z][A-Za-z0-9-]*(, --?[A-Za-z][A-Za-z0-9-]*)?' |
    grep -oE -- '--?[A-Za-z][A-Za-z0-9-]*' | sort -u >"$tmp/options"
[ "$(wc -l <"$tmp/options")" -ge 10 ] || fail "--help-all lists only $(wc -l <"$tmp/options") options"
while read -r opt; do
    grep -qE -- "(^|[^A-Za-z0-9-])$opt([^A-Za-z0-9-]|$)" "$bash_file" || fail "bash completion lacks $opt"
    grep -qE -- "(^|[^A-Za-z0-9-])$opt([^A-Za-z0-9-]|$)" "$zsh_file" || fail "zsh completion lacks $opt"
done <"$tmp/options"

if command -v zsh >/dev/null; then
    zsh -n "$zsh_file" || fail "zsh: $zsh_file does not parse"
else
    echo "zsh is not installed: its completion was only checked for option names"
fi
echo "passed: bash and zsh completions"
