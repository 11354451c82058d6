#!/usr/bin/env python3
"""The Windows zip as a user gets it: exactly the listed files, the program byte for byte the one
the Wine tests ran, its checksum right, readmes that Notepad opens as meant (readme_ja.txt in code
page 932, readme_en.txt in UTF-8 with a byte-order mark, which is how Notepad before Windows 10 1903
tells UTF-8; CRLF line ends only, no other BOM) and that show the steps a plug-in user takes (10-bit
captures among them), and the notices of every library linked in: with --ffmpeg (the program links
FFmpeg's libraries) also FFmpeg's licence, the place of its source (the version of Debian's source
package the Linux build's ffmpeg comes from) and how to relink, and without it no word of FFmpeg's
libraries.
Usage: zip_test.py ZIP TESTED_EXE [--ffmpeg]"""
import hashlib
import re
import subprocess
import sys
import zipfile

LISTED = ['velmadra2.exe', 'velmadra2.exe.sha256', 'readme_ja.txt', 'readme_en.txt', 'LICENSE.txt']
# The steps on the capture itself: what it reads (YUY2, 10-bit v210), tune, preview, the master, a
# delivery copy through ffmpeg.exe with the sound put back (10-bit kept), and the options beside the
# plug-in's sliders.
STEPS = ['YUY2', 'v210', 'velmadra2 tune capture.avi', 'velmadra2 preview capture.avi', ' capture.avi master.mkv',
         ' capture.avi | ffmpeg -nostats -f yuv4mpegpipe -i - -i capture.avi -map 0:v -map 1:a? -c:a copy',
         '-pix_fmt yuv422p10le', '--strength0 N   強度0', '--strength1 N   強度1', '--noise N       NOISE',
         '--phase N   位相', 'UV', '411', 'MMX']
NOTICES = [b'MIT License', b'libpng', b'zlib', b'cpp-httplib', b'nlohmann-json', b'winpthreads', b'CLI11',
           b'GCC Runtime Library Exception', b'efont', b'Baekmuk']
# FFmpeg's: the LGPL's text, the Debian source package of the version built, the configure line
# without GPL or non-free parts, and the way to relink.
FFMPEG_NOTICES = [b'libavformat, libavcodec, libavutil and libswresample', b'GNU LESSER GENERAL PUBLIC LICENSE', b'Version 2.1',
                  b'https://snapshot.debian.org/package/ffmpeg/', b'http://deb.debian.org/debian/pool/main/f/ffmpeg/',
                  b'--disable-everything', b'relink']
failures = []


def expect(cond, message):
    if not cond:
        failures.append(message)


def main():
    zip_path, exe_path = sys.argv[1:3]
    links_ffmpeg = sys.argv[3:] == ['--ffmpeg']
    with zipfile.ZipFile(zip_path) as z:
        expect(z.testzip() is None, 'a member fails its CRC')
        expect(z.namelist() == LISTED, f'members {z.namelist()}, expected {LISTED}')
        files = {name: z.read(name) for name in z.namelist()}
    exe = files.get('velmadra2.exe', b'')
    expect(exe == open(exe_path, 'rb').read(), f'velmadra2.exe differs from the tested {exe_path}')
    expect(files.get('velmadra2.exe.sha256') == f'{hashlib.sha256(exe).hexdigest()}  velmadra2.exe\n'.encode(),
           'velmadra2.exe.sha256 does not match velmadra2.exe')
    for name, encoding in (('readme_ja.txt', 'cp932'), ('readme_en.txt', 'utf-8-sig')):
        data = files.get(name, b'')
        try:
            text = data.decode(encoding)
        except UnicodeDecodeError as e:
            text = ''
            failures.append(f'{name} is not {encoding}: {e}')
        for step in STEPS:
            expect(step in text, f'{name} does not show {step!r}')
    expect('導入' in files.get('readme_ja.txt', b'').decode('cp932', errors='replace'), 'readme_ja.txt is not Japanese')
    for name in ('readme_ja.txt', 'readme_en.txt', 'LICENSE.txt'):
        data = files.get(name, b'')
        expect(data.count(b'\n') > 0 and data.count(b'\n') == data.count(b'\r\n') == data.count(b'\r'),
               f'{name}: line ends are not CRLF throughout')
        if name == 'readme_en.txt':
            expect(data.startswith(b'\xef\xbb\xbf') and not data[3:].startswith(b'\xef\xbb\xbf'),
                   f'{name}: does not start with one UTF-8 byte-order mark')
        else:
            expect(not data.startswith((b'\xef\xbb\xbf', b'\xff\xfe', b'\xfe\xff')), f'{name}: starts with a BOM')
    license_text = files.get('LICENSE.txt', b'')
    for notice in NOTICES + (FFMPEG_NOTICES if links_ffmpeg else []):
        expect(notice in license_text, f'LICENSE.txt lacks {notice.decode()}')
    if links_ffmpeg:
        # Debian's ffmpeg says its version ("5.1.9-0+deb12u1"); the source package's has an epoch.
        linux = subprocess.run(['ffmpeg', '-version'], capture_output=True, check=True).stdout.split()[2]
        expect(re.search(rb"Debian's source package ffmpeg, version ([0-9]+:)?" + re.escape(linux) + rb',',
                         license_text), f'LICENSE.txt does not name the Linux build\'s FFmpeg, {linux.decode()}')
        expect(b'--enable-gpl' not in license_text and b'--enable-nonfree' not in license_text,
               'FFmpeg was configured with GPL or non-free parts')
    else:
        expect(b'libavcodec' not in license_text, 'LICENSE.txt names FFmpeg\'s libraries, which are not linked in')
    for f in failures:
        print('FAIL:', f, file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
