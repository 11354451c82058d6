#!/usr/bin/env python3
"""FFmpeg's libraries as built for Windows (tools/windows_deps.sh), run under Wine in
ffmpeg_smoke.exe against Debian's ffmpeg on Linux, on files that ffmpeg makes here:

- the first frame of a YUY2 AVI and of a 10-bit FFV1 Matroska file (each with a sound stream
  beside the picture), of the latter under a Japanese name too and of the AVI from standard
  input, decoded to the same samples (MD5) as ffmpeg decodes on Linux;
- that frame encoded as FFV1 version 3 into a Matroska file (a Japanese name) that ffmpeg reads
  back to the same samples, its packet the same bytes as ffmpeg's FFV1 encoder makes of it;
- the libraries are Debian's version, under the LGPL.

    ffmpeg_smoke_test.py SMOKE_EXE FFMPEG
"""
import os
import subprocess
import sys
import tempfile

smoke, ffmpeg = sys.argv[1:3]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def linux_md5(path, *codec):
    """The MD5 ffmpeg prints of the first video frame (as raw samples, or as `codec` makes it)."""
    r = subprocess.run([ffmpeg, '-v', 'error', '-i', path, '-map', '0:v:0', '-frames:v', '1', *codec, '-f', 'md5',
                        '-'], capture_output=True, check=True)
    return r.stdout.decode().strip()


def on_windows(args, **kw):
    r = subprocess.run(['wine', smoke] + args, capture_output=True, **kw)
    out = r.stdout.replace(b'\r\n', b'\n').decode('utf-8', errors='replace')
    check(r.returncode == 0, f'ffmpeg_smoke {args} exited with {r.returncode}: {out}')
    return out.splitlines()


def main():
    with tempfile.TemporaryDirectory(prefix='velmadra2-ffmpeg-') as work:
        os.chdir(work)
        make = [ffmpeg, '-v', 'error', '-f', 'lavfi', '-i', 'testsrc2=size=96x64:rate=25', '-f', 'lavfi', '-i',
                'sine=frequency=440:sample_rate=48000', '-frames:v', '3', '-shortest']
        subprocess.run(make + ['-c:v', 'rawvideo', '-pix_fmt', 'yuyv422', '-c:a', 'pcm_s16le', 'yuy2.avi'], check=True)
        subprocess.run(make + ['-c:v', 'ffv1', '-level', '3', '-pix_fmt', 'yuv422p10le', '-c:a', 'flac', 'ffv1.mkv'],
                       check=True)
        japanese = 'キャプチャ 1.mkv'
        with open('ffv1.mkv', 'rb') as f, open(japanese, 'wb') as g:
            g.write(f.read())
        master = 'マスター.mkv'

        lines = on_windows(['--master', master, 'ffv1.mkv', 'yuy2.avi', japanese])
        expected = [f'{linux_md5("ffv1.mkv")} ffv1.mkv', f'{linux_md5("yuy2.avi")} yuy2.avi',
                    f'{linux_md5(japanese)} {japanese}']
        version = subprocess.run([ffmpeg, '-version'], capture_output=True, check=True).stdout.split()[2].decode()
        check(lines[:1] == [f'FFmpeg {version}, LGPL version 2.1 or later'], f'version and licence: {lines[:1]}')
        decoded = [line for line in lines if line.startswith('MD5=')]
        check(decoded == expected, f'decoded frames differ from Linux:\n{decoded}\nexpected\n{expected}')
        encoded = [line for line in lines if line.startswith('FFV1 ')]
        check(encoded == [f'FFV1 {linux_md5("ffv1.mkv", "-c:v", "ffv1", "-level", "3")} {master}'],
              f'the FFV1 frame differs from the one ffmpeg encodes on Linux: {encoded}')
        if os.path.exists(master):
            check(linux_md5(master) == linux_md5('ffv1.mkv'), 'the master written does not read back as its frame')
        else:
            check(False, f'no {master} written')

        with open('yuy2.avi', 'rb') as f:
            piped = on_windows(['-'], stdin=f)
        check(piped[1:] == [f'{linux_md5("yuy2.avi")} -'], f'from standard input: {piped[1:]}')
    for f in failures:
        print('FAIL:', f)
    if not failures:
        print('FFmpeg for Windows: frames as on Linux, FFV1 into Matroska as on Linux, UTF-8 names')
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
