"""Captures read as they are, against the pipe route through ffmpeg.

A table of small captures made here with Debian's ffmpeg (a few frames each, made once per run in
one temporary folder): for each, the filter's output equals the output of the same settings over
`ffmpeg -i X -pix_fmt P -f yuv4mpegpipe -` (frames byte for byte, the header's rate, field order,
aspect and layout), `tune --json`, `scope`'s PNG and the preview's /frame.y4m equal those of the
YUV4MPEG2 file ffmpeg writes (reached out of order, so that the preview seeks). Then the inputs a
capture reader must refuse or cut short, each with its message and exit status.

usage: captures_test.py VELMADRA2
"""
import json
import os
import subprocess
import sys
import tempfile
import urllib.parse
import urllib.request

from peer_checks import check, failures, ffmpeg

EXE = os.path.abspath(sys.argv[1])
SETTINGS = ['--phase', '33', '--strength0', '64', '--noise', '32']
TESTSRC = 'testsrc2=size={size}:rate={rate}'

# name, file, what ffmpeg makes it from, the -pix_fmt of the pipe route, the size.
CAPTURES = [
    ('YUY2 AVI', 'yuy2.avi', ['-pix_fmt', 'yuyv422', '-c:v', 'rawvideo'], 'yuv422p', '96x64'),
    ('UYVY MOV', 'uyvy.mov', ['-pix_fmt', 'uyvy422', '-c:v', 'rawvideo'], 'yuv422p', '96x64'),
    ('v210 MOV', 'v210.mov', ['-pix_fmt', 'yuv422p10le', '-c:v', 'v210'], 'yuv422p10le', '96x64'),
    ('FFV1 MKV 10-bit', 'ffv1.mkv', ['-pix_fmt', 'yuv422p10le', '-c:v', 'ffv1', '-level', '3', '-g', '3'],
     'yuv422p10le', '96x64'),
    ('HuffYUV AVI', 'huffyuv.avi', ['-pix_fmt', 'yuv422p', '-c:v', 'huffyuv'], 'yuv422p', '96x64'),
    ('UtVideo AVI', 'utvideo.avi', ['-pix_fmt', 'yuv422p', '-c:v', 'utvideo'], 'yuv422p', '96x64'),
    ('DV AVI 4:1:1', 'dv.avi', ['-pix_fmt', 'yuv411p', '-c:v', 'dvvideo'], 'yuv411p', '720x480'),
    ('NV12 MKV', 'nv12.mkv', ['-pix_fmt', 'nv12', '-c:v', 'rawvideo'], 'yuv420p', '96x64'),
    ('bottom field first MOV', 'bff.mov',
     ['-vf', 'setfield=bff', '-pix_fmt', 'yuyv422', '-c:v', 'rawvideo', '-field_order', 'bb'], 'yuv422p', '96x64'),
]
FRAMES = 6


def run(args, cwd=None, stdin=None):
    return subprocess.run(args, cwd=cwd, stdin=stdin, capture_output=True)



def make(folder, name, args, size='96x64', frames=FRAMES, rate='30000/1001'):
    path = os.path.join(folder, name)
    ffmpeg('-f', 'lavfi', '-i', TESTSRC.format(size=size, rate=rate), '-frames:v', str(frames), *args, path)
    return path


def split_y4m(data):
    end = data.index(b'\n')
    tags = {t[0]: t[1:] for t in data[:end].decode().split()[1:]}
    return tags, data[end + 1:]


class Preview:
    def __init__(self, clip, cwd):
        self.proc = subprocess.Popen([EXE, 'preview', clip, '--no-open'], cwd=cwd, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
        self.url = self.proc.stdout.readline().strip()
        parts = urllib.parse.urlsplit(self.url)
        self.base = parts.scheme + '://' + parts.netloc
        self.token = urllib.parse.parse_qs(parts.query).get('token', [''])[0]

    def get(self, path, params):
        query = urllib.parse.urlencode(dict(params, token=self.token))
        with urllib.request.urlopen(self.base + path + '?' + query, timeout=60) as r:
            return r.read()

    def close(self):
        self.proc.terminate()
        self.proc.communicate(timeout=30)


def preview_answers(clip, cwd):
    """/info and the frames 4, 2, 5 and 1 (a jump forward, back, forward and to the start)."""
    p = Preview(clip, cwd)
    try:
        if not p.url.startswith('http://'):
            return None
        settings = {'phase': 33, 'strength0': 64, 'noise': 32}
        info = json.loads(p.get('/info', {}))
        frames = [p.get('/frame.y4m', dict(settings, frame=n)) for n in (4, 2, 5, 1)]
        return info.get('frames'), frames
    finally:
        p.close()


def same_capture(name, capture, pix_fmt, work):
    """The capture as it is against the YUV4MPEG2 file of the pipe route, both named `clip` (each
    in its own folder), so that the titles and reports that name the input match too."""
    direct, piped = os.path.join(work, 'direct'), os.path.join(work, 'piped')
    os.makedirs(direct)
    os.makedirs(piped)
    os.symlink(capture, os.path.join(direct, 'clip'))
    strict = ['-strict', '-1'] if '10' in pix_fmt else []
    ffmpeg('-i', capture, '-pix_fmt', pix_fmt, *strict, '-f', 'yuv4mpegpipe', os.path.join(piped, 'clip'))
    outputs = {}
    for side in (direct, piped):
        f = run([EXE, '--quiet'] + SETTINGS + ['clip', 'out.y4m'], cwd=side)
        check(f.returncode == 0, f'{name}: the filter, {side}: {f.stderr.decode()}')
        t = run([EXE, 'tune', 'clip', '--json'], cwd=side)
        s = run([EXE, 'scope', 'clip', '--frame', '3', '-o', 'scope.png'] + SETTINGS, cwd=side)
        check(s.returncode == 0, f'{name}: scope, {side}: {s.stderr.decode()}')
        out = open(os.path.join(side, 'out.y4m'), 'rb').read() if f.returncode == 0 else b'\n'
        png = open(os.path.join(side, 'scope.png'), 'rb').read() if s.returncode == 0 else b''
        outputs[side] = (split_y4m(out), t.stdout, png, preview_answers('clip', side))
    (d_tags, d_frames), d_tune, d_png, d_preview = outputs[direct]
    (p_tags, p_frames), p_tune, p_png, p_preview = outputs[piped]
    check(d_frames == p_frames and len(d_frames) > 0, f'{name}: the filtered frames differ from the pipe route\'s')
    for tag in 'WHFIAC':
        check(d_tags.get(tag) == p_tags.get(tag),
              f'{name}: header tag {tag}: {d_tags.get(tag)} directly, {p_tags.get(tag)} through the pipe')
    check(d_tune == p_tune and d_tune.startswith(b'{'), f'{name}: tune --json differs:\n{d_tune}\n{p_tune}')
    check(d_png == p_png and d_png, f'{name}: the scope PNGs differ')
    check(d_preview is not None and d_preview == p_preview, f'{name}: the preview\'s /info or /frame.y4m differ')


def same_from_pipe(name, capture, work):
    """A container through a pipe, read in order, gives the frames the file gives."""
    r = subprocess.run([EXE, '--quiet'] + SETTINGS + ['-', os.path.join(work, 'stdin.y4m')],
                       input=open(capture, 'rb').read(), capture_output=True)
    f = run([EXE, '--quiet'] + SETTINGS + [capture, os.path.join(work, 'file.y4m')])
    check(r.returncode == 0 and f.returncode == 0, f'{name} on standard input: {r.stderr.decode()}')
    check(open(os.path.join(work, 'stdin.y4m'), 'rb').read() == open(os.path.join(work, 'file.y4m'), 'rb').read(),
          f'{name} on standard input: not the frames of the file')


def expect(what, args, status, says, stdin=None, cwd=None):
    """Runs the command (`stdin`: bytes through a pipe) and checks its status and its message."""
    r = subprocess.run([EXE] + args, input=stdin, cwd=cwd, capture_output=True,
                       stdin=None if stdin is not None else subprocess.DEVNULL)
    err = r.stderr.decode()
    check(r.returncode == status, f'{what}: exit {r.returncode}, not {status}: {err}')
    for piece in says:
        check(piece in err, f'{what}: the message lacks {piece!r}: {err}')
    return err


def cut_and_damaged(folder):
    """Truncated files keep their whole frames (exit 1); a damaged packet stops the run at it."""
    avi = make(folder, 'ten.avi', ['-pix_fmt', 'yuyv422', '-c:v', 'rawvideo'], frames=10)
    mkv = make(folder, 'ten.mkv', ['-pix_fmt', 'yuv422p10le', '-c:v', 'ffv1', '-level', '3', '-slicecrc', '1'],
               frames=10)
    whole = {}
    for src in (avi, mkv):
        run([EXE, '--quiet', src, src + '.y4m'])
        whole[src] = split_y4m(open(src + '.y4m', 'rb').read())[1]
    for src, kind in ((avi, 'avi'), (mkv, 'mkv')):
        data = open(src, 'rb').read()
        cut = os.path.join(folder, 'cut.' + kind)
        open(cut, 'wb').write(data[:len(data) * 6 // 10])
        out = os.path.join(folder, 'cut_' + kind + '.y4m')
        err = expect(f'a cut-off {kind}', [cut, out], 1, ['cut.' + kind + ': the file ends inside frame ',
                                                           'whole frames before it were written to'])
        kept = split_y4m(open(out, 'rb').read())[1]
        check(len(kept) > 0 and whole[src].startswith(kept), f'a cut-off {kind}: not the whole frames before the cut')
        kept_count = int(err.split('; the ')[1].split(' ')[0])
        check(len(kept) * 10 == len(whole[src]) * kept_count, f'a cut-off {kind}: {kept_count} frames said, '
              'another count written')
        expect(f'tune of a cut-off {kind}', ['tune', cut], 0, ['the file ends inside frame ', 'using the '])
    # A byte of frame 5's packet changed: its slices' checksums no longer match.
    packets = run(['ffprobe', '-v', 'error', '-select_streams', 'v', '-show_entries', 'packet=size,pos',
                   '-of', 'csv=p=0', mkv]).stdout.decode().split()
    size, pos = (int(v) for v in packets[4].split(','))
    data = bytearray(open(mkv, 'rb').read())
    data[pos + size // 2] ^= 0x55
    bad = os.path.join(folder, 'damaged.mkv')
    open(bad, 'wb').write(bytes(data))
    out = os.path.join(folder, 'damaged.y4m')
    expect('a damaged packet', [bad, out], 1, ['damaged.mkv: frame 5 is damaged', 'the 4 whole frames before it'])
    check(split_y4m(open(out, 'rb').read())[1] == whole[mkv][:len(whole[mkv]) * 4 // 10],
          'a damaged packet: the frames before it are not kept as they are')
    expect('scope past a damaged packet', ['scope', bad, '--frame', '7', '-o', os.path.join(folder, 'd.png')], 1,
           ['frame 5 is damaged'])


def refusals(folder):
    wav = os.path.join(folder, 'sound.wav')
    ffmpeg('-f', 'lavfi', '-i', 'sine=d=0.2', wav)
    expect('an audio-only file', [wav, os.path.join(folder, 'x.y4m')], 1,
           ['sound.wav: has no video stream (it holds 1 audio stream)'])
    expect('tune of an audio-only file', ['tune', wav], 1, ['has no video stream'])
    avi = make(folder, 'unknown.avi', ['-pix_fmt', 'yuyv422', '-c:v', 'rawvideo'], frames=2)
    data = open(avi, 'rb').read()
    open(avi, 'wb').write(data.replace(b'YUY2', b'QZQZ'))
    expect('an unsupported codec', [avi, os.path.join(folder, 'x.y4m')], 1,
           ['unknown.avi: its video is coded as ', '(tag QZQZ), which velmadra2\'s FFmpeg libraries cannot decode',
            'convert it with ffmpeg first: ffmpeg -i ' + avi + ' -pix_fmt yuv422p -f yuv4mpegpipe - | velmadra2'])
    rgb = make(folder, 'rgb.mkv', ['-pix_fmt', 'bgr0', '-c:v', 'ffv1'], frames=2)
    expect('RGB pictures', [rgb, os.path.join(folder, 'x.y4m')], 1,
           ['rgb.mkv: its pictures are RGB (', 'colour-difference planes',
            'ffmpeg -i ' + rgb + ' -pix_fmt yuv444p -f yuv4mpegpipe - | velmadra2'])
    alpha = make(folder, 'alpha.mkv', ['-pix_fmt', 'yuva422p', '-c:v', 'ffv1'], frames=2)
    expect('an alpha plane', ['--quiet', alpha, os.path.join(folder, 'x.y4m')], 0,
           ['alpha.mkv: its alpha plane is left out'])
    vfr = make(folder, 'vfr.mkv', ['-vf', "setpts='N/(25*TB)+if(gte(N,3),0.3/TB,0)'", '-fps_mode', 'passthrough',
                                   '-c:v', 'ffv1'], frames=6, rate='25')
    expect('a variable frame rate', ['--quiet', vfr, os.path.join(folder, 'vfr.y4m')], 0,
           ['vfr.mkv: its frame rate varies: the frames go out in order'])
    check(open(os.path.join(folder, 'vfr.y4m'), 'rb').read().count(b'FRAME\n') == 6, 'a variable rate: frames lost')
    two = os.path.join(folder, 'two.mkv')
    ffmpeg('-f', 'lavfi', '-i', TESTSRC.format(size='96x64', rate=25), '-f', 'lavfi', '-i',
           TESTSRC.format(size='64x48', rate=25), '-frames:v', '2', '-map', '0', '-map', '1', '-c:v', 'ffv1', two)
    second = run([EXE, '--quiet', '--stream', '1', two, '-']).stdout
    check(second.startswith(b'YUV4MPEG2 W64 H48 '), '--stream 1: not the second video stream')
    expect('--stream past the video streams', ['--stream', '2', two, os.path.join(folder, 'x.y4m')], 1,
           ['--stream 2: it has 2 video streams, counted from 0'])
    text = os.path.join(folder, 'notes.txt')
    open(text, 'w').write('hello, world\n')
    expect('neither YUV4MPEG2 nor a container', [text, os.path.join(folder, 'x.y4m')], 1,
           ['not a YUV4MPEG2 stream (it starts with \'hello, wo\')', 'decode it with ffmpeg first'])
    mkv = open(make(folder, 'piped.mkv', ['-c:v', 'ffv1'], frames=2), 'rb').read()
    expect('scope of a capture in a pipe', ['scope', '-', '-o', os.path.join(folder, 'p.png')], 1,
           ['is a capture in a pipe', 'give the file itself'], stdin=mkv)
    expect('the preview of standard input', ['preview', '-', '--no-open'], 2, ['not standard input'], stdin=mkv)
    tuned = subprocess.run([EXE, 'tune', '-', '--json'], input=mkv, capture_output=True)
    check(tuned.returncode == 0 and tuned.stdout.startswith(b'{'), 'tune of a capture in a pipe')


def main():
    with tempfile.TemporaryDirectory(prefix='velmadra2-captures.') as folder:
        made = os.path.join(folder, 'made')
        os.makedirs(made)
        for i, (name, file, args, pix_fmt, size) in enumerate(CAPTURES):
            capture = make(made, file, args, size=size)
            same_capture(name, capture, pix_fmt, os.path.join(folder, str(i)))
            if file.endswith(('.avi', '.mkv')):
                same_from_pipe(name, capture, os.path.join(folder, str(i)))
        cut_and_damaged(made)
        refusals(made)
    print(f'{len(failures)} failed' if failures else 'all captures read as they are')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
