#!/usr/bin/env python3
"""velmadra2.exe under Wine against the Linux build's velmadra2, the same input and settings.

    wine_test.py PART EXE LINUX_BUILD

EXE is velmadra2.exe (run through `wine`), LINUX_BUILD the Linux build's folder (its
cli/velmadra2 and tests/windows/rot_coef_dump). The Wine prefix and server come from the
environment (WINEPREFIX; the ctest fixture starts a persistent wineserver). PART is one of
  coefficients  every rotation coefficient block (every phase, UV off and on) equals Linux's
  tune          `tune --json` and `tune` print the same as on Linux (the plug-in line in UTF-8)
  pictures      a `scope` PNG (a Japanese file name in its title too) and the demo's files (its
                summary's numbers) equal Linux's
  mistakes      the table of user mistakes: the same words on standard error and exit status
                (and an unquoted path with spaces, in Windows' separators and quotes)
  captures      captures read through FFmpeg's libraries (YUY2 AVI with PCM, v210 MOV with AAC,
                FFV1 MKV with FLAC and Opus, HuffYUV AVI, ProRes MOV, a non-ASCII name, a truncated AVI, standard input): the filtered
                frames, `tune --json`, the MKV master byte for byte, a scope and the preview's
                frames as on Linux; a master stopped by Ctrl-C leaves the earlier file
  files         an existing output replaced; an output in a missing folder; non-ASCII names;
                Ctrl-C leaving the earlier file and no temporary file
  preview       the preview server over its socket: token, Host check, /frame.y4m equal to the
                command's output; a second preview on its port refused
  console       on Wine's console (in a tmux pane): the plug-in's Japanese labels as on Linux, the
                progress line cleared without a trace
"""
import glob
import http.client
import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

part, exe, linux_build = sys.argv[1], sys.argv[2], sys.argv[3]
native = os.path.join(linux_build, 'cli', 'velmadra2')
here = os.path.dirname(os.path.abspath(__file__))
identity_data = os.path.join(here, '..', 'cli', 'data', 'identity')
sys.path.insert(0, os.path.join(here, '..', 'cli'))
from program_run import run_program  # noqa: E402


def on_windows(args, check=False, **kw):
    """velmadra2.exe through Wine (a start that Wine fails is tried once more)."""
    r = run_program(['wine', exe] + args, **kw)
    if check:
        r.check_returncode()
    return r


def on_linux(args, **kw):
    return subprocess.run([native] + args, capture_output=True, **kw)


def check(ok, what):
    if not ok:
        print('FAIL: ' + what)
        sys.exit(1)


def timeless(r):
    """The run with the summary's time and speed (" in 0.01 s (181.9 fps)") taken out."""
    r.stderr = re.sub(rb' in [0-9.]+ s \([0-9.]+ fps\)', b' in T s (F fps)', r.stderr)
    return r


def same_run(args, what, cwd=None):
    """Runs args on both systems; their status, standard output and error must be equal."""
    w, n = timeless(on_windows(args, cwd=cwd)), timeless(on_linux(args, cwd=cwd))
    return same_words(w, n, what)


def same_words(w, n, what):
    """The runs `w` (Windows) and `n` (Linux) ended with the same status, standard output and error."""
    check(w.returncode == n.returncode, f'{what}: status {w.returncode} on Windows, {n.returncode} on Linux\n'
          f'Windows said: {w.stderr.decode(errors="replace")}\nLinux said: {n.stderr.decode(errors="replace")}')
    check(w.stdout == n.stdout, f'{what}: standard output differs\n--- Windows\n{w.stdout[:2000]!r}\n'
          f'--- Linux\n{n.stdout[:2000]!r}')
    check(w.stderr == n.stderr, f'{what}: standard error differs\n--- Windows\n{w.stderr.decode(errors="replace")}'
          f'\n--- Linux\n{n.stderr.decode(errors="replace")}')
    return w


def degraded_clip(folder):
    """The demo's degraded capture (a 4:2:2 NTSC clip), made by the Linux build."""
    subprocess.run([native, 'demo', '--out', os.path.join(folder, 'demo')], capture_output=True, check=True)
    return os.path.join(folder, 'demo', 'input.y4m')


def test_coefficients(work):
    dump = os.path.join(linux_build, 'tests', 'windows', 'rot_coef_dump')
    exe_dump = os.path.join(os.path.dirname(exe), '..', 'tests', 'windows', 'rot_coef_dump.exe')
    w = subprocess.run(['wine', exe_dump], capture_output=True, check=True).stdout.replace(b'\r\n', b'\n')
    n = subprocess.run([dump], capture_output=True, check=True).stdout
    check(len(n.splitlines()) == 2 * 721, 'the Linux list has every phase, UV off and on')
    for a, b in zip(w.splitlines(), n.splitlines()):
        check(a == b, f'coefficient block differs: Windows {a.decode()}, Linux {b.decode()}')
    check(w == n, 'the coefficient lists differ in length')


def test_tune(work):
    clip = degraded_clip(work)
    os.chdir(work)
    rel = os.path.relpath(clip)
    for args in (['tune', rel, '--json'], ['tune', rel], ['tune', rel, '--json', '--frames', '3', '--method',
                                                          'difference']):
        w = same_run(args, ' '.join(args))
        if args == ['tune', rel]:
            # To a pipe, the host's labels go as UTF-8 bytes (a console gets UTF-16: console_test).
            check('In the plug-in: 強度0 '.encode() in w.stdout, 'the plug-in line is not in UTF-8 on a pipe')
    with open(clip, 'rb') as src:
        w = subprocess.run(['wine', exe, 'tune', '-', '--json'], stdin=src, capture_output=True)
    check(w.returncode == 0 and json.loads(w.stdout), 'tune from standard input')


def test_pictures(work):
    clip = degraded_clip(work)
    os.chdir(work)
    rel = os.path.relpath(clip)
    # A Japanese name with brackets: its title is drawn alike, every character visible.
    japanese = 'テープ (1) [NTSC].y4m'
    shutil.copyfile(clip, japanese)
    for args in (['scope', rel, '-o', 'scope.png'], ['scope', rel, '--frame', '2', '--gain', '4', '--strength0',
                                                      '60', '--phase', '-10', '-o', 'scope.png'],
                 ['scope', japanese, '-o', 'scope.png']):
        on_linux(args, check=True)
        linux_png = open('scope.png', 'rb').read()
        on_windows(args, check=True)
        check(open('scope.png', 'rb').read() == linux_png, 'the scope PNG differs: ' + ' '.join(args))
    # A folder name with a space: the command the demo prints is quoted for Windows' shells.
    on_windows(['demo', '--out', 'windows demo'], check=True)
    for f in sorted(glob.glob(os.path.join(work, 'demo', '*'))):
        mine = os.path.join('windows demo', os.path.basename(f))
        if f.endswith('summary.json'):
            a, b = json.load(open(mine)), json.load(open(f))
            command = a.pop('command')
            b.pop('command')  # the program's own path and the folder's separators
            check(a == b, 'the demo summary differs')
            check('"windows demo' in command and "'" not in command,
                  'the demo command is not quoted for Windows: ' + command)
        else:
            check(open(mine, 'rb').read() == open(f, 'rb').read(), 'the demo file differs: ' + f)


# Arguments; "{in}" is a 4:2:0 file of two frames, "{mono}" one without chroma, "clip.avi" text
# (neither YUV4MPEG2 nor a container), "{cut}" a stream cut inside its second frame.
MISTAKES = [
    ['--strenght0', '64', 'in.y4m', 'new.y4m'], ['--nosie=32', 'in.y4m'], ['--bogus'], ['scpoe', 'in.y4m'],
    ['in.y4m', 'new.y4m', 'extra'], ['--strength0', '300', 'in.y4m'], ['--strength0', '5', 'demo'],
    ['clip.avi', 'new.y4m'], ['scope', 'clip.avi', '-o', 's.png'], ['--quiet', 'in.y4m', 'new.y4m'],
    ['cut.y4m', 'new.y4m'], ['scope', 'mono.y4m', '-o', 's.png'], ['scope', 'in.y4m', '-o', 's.jpg'],
    ['--cpu', 'sse9', 'in.y4m'], ['tune', 'in.y4m', '--frame', '3'], ['{in}', '--phase'], ['tune'],
    ['scope'], ['preview'], ['tune', 'in.y4m', '--frames', '0'], ['scope', 'in.y4m', '--gain', '9'],
    ['preview', 'in.y4m', '--port', 'http'], ['mono.y4m', 'new.y4m'], ['missing.y4m', 'new.y4m'],
    ['in.y4m', 'in.y4m'], ['in.y4m', 'no-folder/new.y4m'], ['tune', 'missing.y4m'], ['preview', '-'],
    ['scope', 'missing.y4m'], ['tune', 'cut.y4m'], ['tune', 'mono.y4m', '--json'], ['--help'], ['--version'],
    ['tune', '--help'], ['folder', 'new.y4m'], ['in.y4m', 'folder'], ['tune', 'folder'], ['scope', 'folder'],
    ['preview', 'folder'], ['empty.y4m', 'new.y4m'], ['tune', 'empty.y4m'], ['preview', 'clip.avi'],
    ['cut0.y4m', 'new.y4m'], ['cut0.y4m', 'in.y4m'], ['-i', 'in.y4m', 'new.y4m'],
    ['in.y4m', '-o', 'new.y4m', 'other.y4m'], ['in.y4m', '-o', 'new.y4m', '-o', 'other.y4m'],
    ['--quiet', 'in.y4m', '-o', 'new.y4m'], ['in.y4m', 'clip.avi/new.y4m'], ['header.avi', 'new.y4m'],
    ['preview', 'header.avi'],
]


def write_mistake_files(folder):
    hdr, frame = b'YUV4MPEG2 W4 H2 F25:1 C420jpeg\n', b'FRAME\n' + b'\x80' * 12
    files = {'in.y4m': hdr + frame + frame, 'clip.avi': b'this is no video, only a note\n',
             'header.avi': b'RIFF\x10\0\0\0AVI LIST',
             'mono.y4m': b'YUV4MPEG2 W4 H2 Cmono\nFRAME\n' + b'\x80' * 8 + b'FRAME\n' + b'\x80' * 8,
             'cut.y4m': hdr + frame + b'FRAME\n' + b'\x80' * 5, 'cut0.y4m': hdr + b'FRAME\n' + b'\x80' * 5,
             'empty.y4m': b''}
    for name, data in files.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)
    os.mkdir(os.path.join(folder, 'folder'))


def test_mistakes(work):
    write_mistake_files(work)
    for args in MISTAKES:
        args = [a.replace('{in}', 'in.y4m') for a in args]
        same_run(args, 'velmadra2 ' + ' '.join(args), cwd=work)
    # A path with spaces typed without quotes, in Windows' own separators: the hint quotes it for
    # Windows' shells.
    os.mkdir(os.path.join(work, 'My Captures'))
    shutil.copy(os.path.join(work, 'in.y4m'), os.path.join(work, 'My Captures', 'tape.y4m'))
    w = on_windows(['tune', 'My', 'Captures\\tape.y4m'], cwd=work)
    check(w.returncode == 2 and w.stderr == b"velmadra2 tune: unexpected argument 'Captures\\tape.y4m'; a name with "
          b'spaces goes in quotes: "My Captures\\tape.y4m"\n', 'an unquoted path with spaces: ' + w.stderr.decode())


def test_files(work):
    write_mistake_files(work)
    os.chdir(work)
    on_linux(['--quiet', '--strength0', '40', 'in.y4m', 'want.y4m'], check=True)
    want = open('want.y4m', 'rb').read()
    # An existing output is replaced; no temporary file is left.
    with open('out.y4m', 'wb') as f:
        f.write(b'earlier')
    on_windows(['--quiet', '--strength0', '40', 'in.y4m', 'out.y4m'], check=True)
    check(open('out.y4m', 'rb').read() == want, 'the existing output was not replaced by the filtered stream')
    check(not glob.glob('.*velmadra2-*'), 'a temporary file was left: ' + ' '.join(glob.glob('.*velmadra2-*')))
    read_only_output(want)
    # Names outside ASCII, in the arguments and on disk.
    shutil.copy('in.y4m', '入力 é.y4m')
    on_windows(['--quiet', '--strength0', '40', '入力 é.y4m', '出力 ü.y4m'], check=True)
    check(open('出力 ü.y4m', 'rb').read() == want, 'a non-ASCII output name')
    w = on_windows(['--strength0', '40', '入力 é.y4m', 'サブ/出力.y4m'])
    check(w.returncode == 1 and 'サブ/出力.y4m'.encode() in w.stderr, 'an output in a missing folder: ' +
          w.stderr.decode(errors='replace'))
    # Backslashes separate folders too.
    os.mkdir('sub')
    on_windows(['--quiet', '--strength0', '40', 'in.y4m', 'sub\\out.y4m'], check=True)
    check(open(os.path.join('sub', 'out.y4m'), 'rb').read() == want, 'an output named with a backslash')
    check(not glob.glob('sub/.*velmadra2-*'), 'a temporary file was left in sub')
    outputs_by_drive(want)
    # NUL, Windows' /dev/null, takes the stream as it is: no temporary file, nothing made.
    before = set(os.listdir('.'))
    on_windows(['--quiet', '--strength0', '40', 'in.y4m', 'NUL'], check=True)
    check(set(os.listdir('.')) == before, 'writing to NUL made files: ' + ' '.join(set(os.listdir('.')) - before))
    interrupted_run(work)
    reader_goes_away()
    through_ffmpeg(work)


def read_only_output(want):
    """A read-only output is replaced and stays read-only, as a rename leaves it on Linux."""
    for system, run in (('Windows', on_windows), ('Linux', on_linux)):
        with open('locked.y4m', 'wb') as f:
            f.write(b'earlier')
        os.chmod('locked.y4m', 0o444)
        run(['--quiet', '--strength0', '40', 'in.y4m', 'locked.y4m'], check=True)
        check(open('locked.y4m', 'rb').read() == want, f'a read-only output was not replaced on {system}')
        check(os.stat('locked.y4m').st_mode & 0o222 == 0, f'the replaced output is no longer read-only on {system}')
        os.chmod('locked.y4m', 0o644)
        os.remove('locked.y4m')


def outputs_by_drive(want):
    """The root of the current drive ("\\NAME") and a drive's current folder ("C:NAME"), from a
    folder on the prefix's drive C: the temporary file goes beside the target, and then away."""
    drive_c = os.path.join(os.environ['WINEPREFIX'], 'drive_c')
    inside = tempfile.mkdtemp(dir=drive_c)
    try:
        shutil.copy('in.y4m', inside)
        for target, lands in (('\\velmadra2-root.y4m', os.path.join(drive_c, 'velmadra2-root.y4m')),
                              ('C:rel.y4m', os.path.join(inside, 'rel.y4m'))):
            on_windows(['--quiet', '--strength0', '40', 'in.y4m', target], cwd=inside, check=True)
            check(open(lands, 'rb').read() == want, f'the output {target} is not {lands}')
            os.remove(lands)
        left = glob.glob(os.path.join(drive_c, '.*velmadra2-*')) + glob.glob(os.path.join(inside, '.*velmadra2-*'))
        check(not left, 'a temporary file was left: ' + ' '.join(left))
    finally:
        shutil.rmtree(inside)


def reader_goes_away():
    """A reader that closes the pipe early ends the run quietly with status 141, as on Linux."""
    shutil.copy(os.path.join(identity_data, 'c422_130x41.y4m'), 'big.y4m')
    with open('big.y4m', 'rb') as f:
        data = f.read()
    with open('big.y4m', 'wb') as f:
        f.write(data + data[data.index(b'FRAME'):] * 200)
    proc = subprocess.Popen(['wine', exe, 'big.y4m', '-'], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    proc.stdout.read(100)
    proc.stdout.close()
    status, err = proc.wait(timeout=60), proc.stderr.read()
    check(status == 141 and err == b'', f'status {status} when the reader went away (141 wanted): {err!r}')


def through_ffmpeg(work):
    """Debian's ffmpeg on the Linux side of both pipes: ffmpeg | velmadra2.exe | ffmpeg."""
    ffmpeg = shutil.which('ffmpeg')
    if not ffmpeg:
        print('ffmpeg missing: the pipe through it is not tried')
        return
    source = [ffmpeg, '-v', 'error', '-f', 'lavfi', '-i', 'testsrc=size=176x144:rate=25:duration=0.4',
              '-pix_fmt', 'yuv422p', '-f', 'yuv4mpegpipe', '-']
    sink = [ffmpeg, '-v', 'error', '-f', 'yuv4mpegpipe', '-i', '-', '-f', 'rawvideo', '-']
    outputs = []
    for filter_cmd in (['wine', exe], [native]):
        src = subprocess.Popen(source, stdout=subprocess.PIPE)
        mid = subprocess.Popen(filter_cmd + ['--quiet', '--strength0', '64', '--phase', '33'], stdin=src.stdout,
                               stdout=subprocess.PIPE)
        src.stdout.close()
        out = subprocess.run(sink, stdin=mid.stdout, capture_output=True, check=True).stdout
        mid.stdout.close()
        check(src.wait() == 0 and mid.wait() == 0 and len(out) > 0, 'the pipe through ffmpeg failed')
        outputs.append(out)
    check(outputs[0] == outputs[1], 'ffmpeg | velmadra2.exe | ffmpeg differs from the Linux build')


def interrupted_run(work):
    """Ctrl-C while the run waits on its input pipe: it stops at once, without more data or the
    pipe's end, says how far it got, keeps the earlier output and leaves no temporary file."""
    with open('out.y4m', 'wb') as f:
        f.write(b'earlier')
    hdr, frame = b'YUV4MPEG2 W64 H32 F25:1 C420jpeg\n', b'FRAME\n' + b'\x80' * (64 * 32 * 3 // 2)
    proc = subprocess.Popen(['wine', exe, '-', 'out.y4m'], stdin=subprocess.PIPE, stderr=subprocess.PIPE)
    proc.stdin.write(hdr + frame * 3)
    proc.stdin.flush()
    deadline = time.time() + 30
    while not glob.glob('.out.y4m.velmadra2-*') and time.time() < deadline:
        time.sleep(0.05)
    check(glob.glob('.out.y4m.velmadra2-*'), 'the run never made its temporary file')
    time.sleep(0.5)  # the three frames are through: the run now waits on the open, silent pipe
    proc.send_signal(signal.SIGINT)
    try:
        status = proc.wait(timeout=20)
    except subprocess.TimeoutExpired:
        proc.kill()
        status = 'none within 20 s'
    proc.stdin.close()
    err = proc.stderr.read().decode(errors='replace')
    check(status == 130, f'status {status} after Ctrl-C on a waiting pipe (130 wanted): {err}')
    check('stopped by Ctrl-C after ' in err and 'the earlier file of that name is left as it was' in err,
          'what the interrupted run said: ' + err)
    check(open('out.y4m', 'rb').read() == b'earlier', 'the earlier output was not kept')
    check(not glob.glob('.*velmadra2-*'), 'a temporary file was left after Ctrl-C')


def frames_of(path):
    """The stream header line and each frame (its header line and planes) of a Y4M file of 4:4:4,
    4:2:2 or 4:2:0, 8 bits or more (C422p10: two bytes a sample)."""
    data = open(path, 'rb').read()
    end = data.index(b'\n')
    header = data[:end + 1]
    tags = dict((t[:1], t[1:]) for t in header.split()[1:])
    w, h = int(tags[b'W']), int(tags[b'H'])
    chroma = {b'444': 2 * w * h, b'422': 2 * ((w + 1) // 2) * h}.get(tags[b'C'][:3], 2 * ((w + 1) // 2) * ((h + 1) // 2))
    size = (w * h + chroma) * (2 if b'p' in tags[b'C'][3:] else 1)
    frames, at = [], end + 1
    while at < len(data):
        line_end = data.index(b'\n', at)
        frames.append(data[at:line_end + 1 + size])
        at = line_end + 1 + size
    return header, frames


# Captures as a user's capture card writes them, made here by Debian's ffmpeg (eight frames and a
# second of sound each): file name and ffmpeg's arguments. The Linux tests hold the Linux build to
# ffmpeg's pipe route and to ffprobe on the whole table; the Windows build is held to the Linux
# build on these.
SOUNDS = ['-f', 'lavfi', '-i', 'sine=f=440:d=1', '-f', 'lavfi', '-i', 'sine=f=660:d=1:sample_rate=48000']
CAPTURES = [
    ('yuy2.avi', SOUNDS[:4] + ['-pix_fmt', 'yuyv422', '-c:v', 'rawvideo', '-c:a', 'pcm_s16le']),
    ('v210.mov', SOUNDS[:4] + ['-pix_fmt', 'yuv422p10le', '-c:v', 'v210', '-c:a', 'aac']),
    # A key frame every third frame (a frame out of order is reached through a seek back to one),
    # bottom field first, colour tags, FLAC and Opus sound (the master's bytes of copied sound
    # depend on the parsers and decoders the libraries have).
    ('ffv1.mkv', SOUNDS + ['-map', '0', '-map', '1', '-map', '2', '-vf', 'setfield=bff,setsar=10/11',
                           '-field_order', 'bb', '-pix_fmt', 'yuv422p10le', '-c:v', 'ffv1', '-level', '3', '-g', '3',
                           '-color_primaries', 'bt470bg', '-color_trc', 'bt709', '-colorspace', 'bt470bg',
                           '-color_range', 'tv', '-c:a:0', 'flac', '-c:a:1', 'libopus']),
    # Decoders with x86 forms of their own, assembled for Windows' calling convention.
    ('huffyuv.avi', ['-pix_fmt', 'yuv422p', '-c:v', 'huffyuv']),
    ('prores.mov', ['-pix_fmt', 'yuv422p10le', '-c:v', 'prores_ks', '-profile:v', '2']),
]
CAPTURE_SETTINGS = ['--phase', '33', '--strength0', '64', '--noise', '32']


def make_captures(ffmpeg):
    """The table's captures in the current folder, and the AVI again under a name in Japanese
    with an accent (its path goes through the wide-character calls into FFmpeg's reader)."""
    for name, args in CAPTURES:
        subprocess.run([ffmpeg, '-v', 'error', '-nostdin', '-y', '-f', 'lavfi', '-i',
                        'testsrc2=size=96x64:rate=30000/1001'] + args + ['-frames:v', '8', '-shortest', name],
                       check=True)
    shutil.copyfile('yuy2.avi', 'テープ 1 é.avi')
    return [name for name, _ in CAPTURES] + ['テープ 1 é.avi']


def same_outputs(args, outputs, what, stdin=None):
    """Runs args on both systems (an earlier output removed first): the same status, standard
    output and error, and every file of `outputs` written with the same bytes."""
    results = []
    for run in (on_windows, on_linux):
        for out in outputs:
            if os.path.exists(out):
                os.remove(out)
        if stdin:
            stdin.seek(0)
        r = timeless(run(args, stdin=stdin))
        results.append((r, [open(out, 'rb').read() if os.path.exists(out) else None for out in outputs]))
    (w, w_files), (n, n_files) = results
    same_words(w, n, what)
    for out, a, b in zip(outputs, w_files, n_files):
        check(a is not None and a == b, f'{what}: {out} ' + ('is missing' if a is None or b is None else
                                                              'differs between Windows and Linux'))


def test_captures(work):
    ffmpeg = shutil.which('ffmpeg')
    check(ffmpeg, 'ffmpeg is missing: it makes the captures')
    os.chdir(work)
    for capture in make_captures(ffmpeg):
        same_outputs(CAPTURE_SETTINGS + [capture, 'out.y4m'], ['out.y4m'], f'{capture} filtered')
        same_outputs(CAPTURE_SETTINGS + [capture, 'master.mkv'], ['master.mkv'], f'{capture} into a master')
        same_outputs(['tune', capture, '--json'], [], f'tune {capture} --json')
    # Cut off in its seventh frame: the whole frames before it kept (exit 1), as a finished master
    # too; tune uses what there is.
    data = open('yuy2.avi', 'rb').read()
    open('cut.avi', 'wb').write(data[:len(data) * 6 // 10])
    for out in ('out.y4m', 'master.mkv'):
        same_outputs(['cut.avi', out], [out], f'a cut-off AVI into {out}')
    same_outputs(['tune', 'cut.avi'], [], 'tune of a cut-off AVI')
    with open('ffv1.mkv', 'rb') as f:
        same_outputs(['--quiet'] + CAPTURE_SETTINGS + ['-', 'out.y4m'], ['out.y4m'], 'a capture on standard input',
                     stdin=f)
    same_outputs(['scope', 'テープ 1 é.avi', '--frame', '5', '-o', 'scope.png'] + CAPTURE_SETTINGS, ['scope.png'],
                 'scope of a capture at frame 5')
    # A codec this build's FFmpeg has no decoder of (Linux's has: MPEG-4 Part 2, no capture card's
    # lossless form): refused, with the ffmpeg.exe command that converts it.
    subprocess.run([ffmpeg, '-v', 'error', '-nostdin', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=96x64', '-frames:v',
                    '2', '-c:v', 'mpeg4', 'mpeg4.avi'], check=True)
    w = on_windows(['tune', 'mpeg4.avi'])
    check(w.returncode == 1 and w.stderr == b"velmadra2 tune: mpeg4.avi: its video is coded as mpeg4 (tag FMP4), which "
          b"velmadra2's FFmpeg libraries cannot decode; convert it with ffmpeg first: ffmpeg -i mpeg4.avi -pix_fmt "
          b"yuv422p -f yuv4mpegpipe - | velmadra2 ...\n", f'a codec this build cannot decode: {w.stderr}')
    captured_preview()
    interrupted_master()


def captured_preview():
    """The preview of a capture reaches its frames out of order (a seek back to a key frame) as
    the Linux build filters them."""
    on_linux(['--quiet'] + CAPTURE_SETTINGS + ['ffv1.mkv', 'linux.y4m'], check=True)
    header, frames = frames_of('linux.y4m')
    preview = WindowsPreview('ffv1.mkv')
    try:
        settings = 'phase=33&strength0=64&noise=32&token=' + preview.token
        for n in (5, 2, 8):
            status, served = preview.get(f'/frame.y4m?frame={n}&{settings}')
            check(status == 200 and served == header + frames[n - 1],
                  f'the preview\'s frame {n} of a capture differs from the Linux build\'s: {status} {served[:200]!r}')
    finally:
        preview.stop()


def interrupted_master():
    """Ctrl-C while a master is being encoded from a pipe that keeps coming: no master (exit
    130), the earlier file of that name kept, no temporary file left, as on Linux."""
    with open('master.mkv', 'wb') as f:
        f.write(b'earlier')
    hdr, frame = b'YUV4MPEG2 W320 H240 F25:1 C422\n', b'FRAME\n' + os.urandom(320 * 240 * 2)
    proc = subprocess.Popen(['wine', exe, '-', 'master.mkv'], stdin=subprocess.PIPE, stderr=subprocess.PIPE)
    deadline = time.time() + 30
    try:
        proc.stdin.write(hdr)
        while not glob.glob('.master.mkv.velmadra2-*') and time.time() < deadline:
            proc.stdin.write(frame)
        check(glob.glob('.master.mkv.velmadra2-*'), 'the master\'s run never made its temporary file')
        for k in range(400):  # busy: the stop lands while frames are read, filtered and encoded
            proc.stdin.write(frame)
            if k == 20:
                proc.send_signal(signal.SIGINT)
    except BrokenPipeError:
        pass  # the program has ended
    try:
        status = proc.wait(timeout=20)
    except subprocess.TimeoutExpired:
        proc.kill()
        status = 'none within 20 s'
    try:
        proc.stdin.close()
    except BrokenPipeError:
        pass
    err = proc.stderr.read().decode(errors='replace')
    check(status == 130 and 'stopped by Ctrl-C after ' in err and 'master.mkv was not written' in err,
          f'a master stopped by Ctrl-C: status {status}: {err}')
    check(open('master.mkv', 'rb').read() == b'earlier', 'the earlier master was not kept')
    check(not glob.glob('.*velmadra2-*'), 'a temporary file was left after Ctrl-C')


class WindowsPreview:
    """`velmadra2.exe preview CLIP` running, its address and token read from its first line."""

    def __init__(self, clip):
        self.proc = subprocess.Popen(['wine', exe, 'preview', clip, '--no-open'], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
        url = self.proc.stdout.readline().strip()
        check(url.startswith('http://127.0.0.1:') and '/?token=' in url, 'preview printed ' + repr(url))
        hostport, self.token = url[len('http://'):].split('/?token=')
        self.host, self.port = hostport.split(':')

    def get(self, path, headers=None):
        """The status and body of GET `path` (the token is the caller's to add)."""
        c = http.client.HTTPConnection(self.host, int(self.port), timeout=60)
        c.request('GET', path, headers=headers or {})
        r = c.getresponse()
        return r.status, r.read()

    def stop(self):
        """Ctrl-C, as a user stops it; the preview's exit status."""
        self.proc.send_signal(signal.SIGINT)
        try:
            return self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            return 'none within 30 s'


def test_preview(work):
    clip = degraded_clip(work)
    os.chdir(work)
    rel = os.path.relpath(clip)
    preview = WindowsPreview(rel)
    token, port, get = preview.token, preview.port, preview.get
    try:
        # A second preview on the same port is refused, as on Linux.
        second = on_windows(['preview', rel, '--no-open', '--port', port])
        check(second.returncode == 1 and second.stdout == b'' and second.stderr.decode() ==
              f'velmadra2 preview: cannot listen on 127.0.0.1:{port} (is the port in use? --port 0 picks a free one)\n',
              f'a second preview on port {port}: {second.returncode} {second.stderr.decode(errors="replace")}')
        status, page = get('/?token=' + token)
        check(status == 200 and b'<html' in page.lower(), f'the page: {status}')
        check(get('/frame.y4m?frame=2&token=wrong')[0] == 403, 'a wrong token is refused')
        check(get('/frame.y4m?frame=2&token=' + token, {'Host': 'evil.example'})[0] == 403,
              'a foreign Host is refused')
        status, served = get('/frame.y4m?frame=2&strength0=40&token=' + token)
        check(status == 200, f'/frame.y4m: {status} {served[:200]!r}')
        on_linux(['-q', '--strength0', '40', rel, 'filtered.y4m'], check=True)
        header, frames = frames_of('filtered.y4m')
        check(served == header + frames[1], '/frame.y4m differs from velmadra2')
        status, tuned = get('/tune?token=' + token)
        linux_tune = on_linux(['tune', rel, '--json'], check=True).stdout
        check(status == 200 and json.loads(tuned) == json.loads(linux_tune), '/tune differs from tune --json')
        code = preview.stop()
        check(code == 0, f'preview ended with {code} after Ctrl-C: {preview.proc.stderr.read()}')
    finally:
        preview.stop()


# Feeds a Y4M file's frames to standard output, `rounds` times over, `gap` seconds apart: a pipe slow
# enough that the program draws its progress line.
FEEDER = '''
import sys, time
data = open(sys.argv[1], 'rb').read()
head = data.index(b'\\n') + 1
frames = data[head:].split(b'FRAME')[1:]
sys.stdout.buffer.write(data[:head])
for n in range(int(sys.argv[2])):
    for f in frames:
        sys.stdout.buffer.write(b'FRAME' + f)
        sys.stdout.flush()
        time.sleep(float(sys.argv[3]))
'''


console_runs = []


def on_console(work, command, seconds=120):
    """The screens of a console run: `command` (a shell line) in a pane of a tmux server of its own,
    where Wine gives the program a console, captured every tenth of a second until the line's end
    says EXIT=status. Returns (status, screens)."""
    server = ['tmux', '-u', '-L', f'velmadra2-wine-{os.getpid()}-{len(console_runs)}']  # a new server each run
    console_runs.append(command)
    env = ' '.join(f'{k}={shlex.quote(os.environ[k])}' for k in ('WINEPREFIX', 'WINEDEBUG', 'LANG')
                   if k in os.environ)
    line = f'cd {shlex.quote(work)} && {command.replace("wine ", "env " + env + " wine ", 1)}; echo EXIT=$?; sleep 600'
    subprocess.run(server + ['new-session', '-d', '-x', '160', '-y', '40', line], check=True)
    screens = []
    try:
        deadline = time.time() + seconds
        while time.time() < deadline:
            screen = subprocess.run(server + ['capture-pane', '-p'], capture_output=True, check=True).stdout
            screens.append(screen.decode('utf-8', errors='replace'))
            status = re.search(r'EXIT=(\d+)', screens[-1])
            if status:
                return int(status.group(1)), screens
            time.sleep(0.1)
        check(False, f'{command}: no end in {seconds} s; the screen:\n{screens[-1] if screens else ""}')
    finally:
        subprocess.run(server + ['kill-server'], capture_output=True)


def test_console(work):
    """On a console (Wine's, in a terminal), the plug-in line reads as on Linux, in Japanese, and the
    progress line is cleared at the end without leaving text behind."""
    clip = degraded_clip(work)
    want = [ln for ln in on_linux(['tune', clip], check=True).stdout.decode().splitlines() if 'plug-in' in ln]
    check(len(want) == 1 and '強度0' in want[0], f'the Linux tune printed no plug-in line: {want}')
    status, screens = on_console(work, f'wine {shlex.quote(exe)} tune demo/input.y4m')
    check(status == 0, 'tune on a console: status %d\n%s' % (status, screens[-1]))
    check(want[0] in screens[-1].splitlines(), f'the plug-in line on the console differs from Linux\'s '
          f'{want[0]!r}:\n{screens[-1]}')
    with open(os.path.join(work, 'feed.py'), 'w') as f:
        f.write(FEEDER)
    status, screens = on_console(work, f'{shlex.quote(sys.executable)} feed.py demo/input.y4m 2 0.4 | '
                                       f'wine {shlex.quote(exe)} - out.y4m')
    check(status == 0, 'a slow pipe on a console: status %d\n%s' % (status, screens[-1]))
    check(any('velmadra2: frame ' in s for s in screens), 'no progress line was seen:\n' + screens[-1])
    last = screens[-1]
    check('[K' not in last and '\x1b' not in last, 'the progress line left an escape sequence:\n' + last)
    check('velmadra2: frame ' not in last, 'the progress line was left on the screen:\n' + last)
    check(re.search(r'^velmadra2: 8 frames in ', last, re.M), 'the summary does not start its line:\n' + last)


TESTS = {'coefficients': test_coefficients, 'tune': test_tune, 'pictures': test_pictures,
         'mistakes': test_mistakes, 'captures': test_captures, 'files': test_files, 'preview': test_preview,
         'console': test_console}

with tempfile.TemporaryDirectory(prefix='velmadra2-wine-') as work:
    TESTS[part](work)
print(part + ': passed')
