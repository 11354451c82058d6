#!/usr/bin/env bash
# The Debian package as a user gets it: its control fields, unpacked with dpkg -x into a scratch
# root, its files where Debian puts them, and the unpacked command run from there.
# Usage: deb_test.sh DEB VERSION CHANGELOG
set -euo pipefail
deb=$1 version=$2 changelog=$3
fail() { echo "FAIL: $*" >&2; exit 1; }

[ "$(dpkg-deb -f "$deb" Package)" = velmadra2 ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$deb" Version), not $version"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libpng16-16 libstdc++6 libc6; do
    [[ ", $depends," == *", $lib "* || ", $depends," == *", $lib,"* ]] || fail "Depends lacks $lib: $depends"
done
# ffmpeg, the pipeline's other half, is suggested.
[ "$(dpkg-deb -f "$deb" Suggests)" = ffmpeg ] || fail "Suggests is '$(dpkg-deb -f "$deb" Suggests)', not ffmpeg"
# The changelog's latest entry is this version.
head -1 "$changelog" | grep -q "^velmadra2 ($version) " || fail "packaging/changelog has no entry for $version"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
for f in usr/bin/velmadra2 usr/share/man/man1/velmadra2.1.gz usr/share/bash-completion/completions/velmadra2 \
    usr/share/zsh/vendor-completions/_velmadra2 usr/share/doc/velmadra2/copyright \
    usr/share/doc/velmadra2/changelog.gz usr/share/doc/velmadra2/README.md usr/lib/velmadra2/velmadra2-capture.so; do
    [ -f "$root/$f" ] || fail "missing /$f"
done
# The glyphs compiled in carry their licence and notice.
grep -q '^Files: cli/pictures/glyph_table.cpp' "$root/usr/share/doc/velmadra2/copyright" &&
    grep -q 'BAEKMUK GULIM' "$root/usr/share/doc/velmadra2/copyright" || fail "the copyright lacks the font's notices"
file "$root/usr/bin/velmadra2" | grep -q ', stripped' || fail "velmadra2 is not stripped: $(file "$root/usr/bin/velmadra2")"
for gz in usr/share/man/man1/velmadra2.1.gz usr/share/doc/velmadra2/changelog.gz; do
    gzip -t "$root/$gz" || fail "$gz is not gzip"
done

# The unpacked command runs from the scratch root.
bin=$root/usr/bin/velmadra2
out=$("$bin" --version)
[[ $out == "velmadra2 $version"* ]] || fail "--version says '$out'"
"$bin" demo --out "$root/demo" >"$root/demo.log" 2>&1 || { cat "$root/demo.log"; fail "the demo failed"; }
for f in input.y4m output.y4m reference.y4m summary.json; do
    [ -s "$root/demo/$f" ] || fail "the demo left no $f"
done
# The program loads FFmpeg's libraries only with its capture module, for a capture: the module is
# found beside the unpacked program as where the package puts it.
readelf -d "$bin" | grep -q 'NEEDED.*libav' && fail "the program itself needs FFmpeg's libraries"
if command -v ffmpeg >/dev/null; then
    ffmpeg -v error -f lavfi -i testsrc2=size=64x32:rate=25 -frames:v 3 -pix_fmt yuyv422 -c:v rawvideo \
        -y "$root/capture.avi" || fail "ffmpeg made no capture"
    "$bin" --quiet "$root/capture.avi" "$root/capture.y4m" || fail "the unpacked command read no capture"
    [ "$(head -c 9 "$root/capture.y4m")" = YUV4MPEG2 ] || fail "the capture gave no YUV4MPEG2 stream"
fi
# The packaged completion finds the command's name.
bash -c "source '$root/usr/share/bash-completion/completions/velmadra2' && complete -p velmadra2" >/dev/null ||
    fail "the packaged bash completion does not register velmadra2"
echo "passed: $deb"
