"""The archival master: an OUTPUT named .mkv, checked with Debian's ffmpeg and ffprobe.

For a table of captures made here (a 10-bit FFV1 MKV with two audio streams and colour tags, a YUY2
AVI with PCM sound, a variable-rate MKV, a YUV4MPEG2 stream): the master decoded by ffmpeg gives
the filtered frames (equal to the .y4m output), every audio stream's packets are the input's
(`-f md5` per stream), the tags (field order, aspect, range, matrix, primaries, transfer) and the
timestamps are the input's, the picture is FFV1, and a second run on one thread writes the same
bytes. Then what a master must not do: keep a
subtitle stream (a note says so), take an audio codec Matroska cannot hold (refused before any
work, the earlier file kept), or leave a half-written file after a cut-off input (a finished file
of the whole frames, exit 1).

usage: master_test.py VELMADRA2
"""
import glob
import os
import subprocess
import sys
import tempfile

from peer_checks import check, failures, ffmpeg

EXE = os.path.abspath(sys.argv[1])
SETTINGS = ['--phase', '33', '--strength0', '64', '--noise', '32']
TAGS = ['field_order', 'sample_aspect_ratio', 'color_range', 'color_space', 'color_primaries', 'color_transfer']
SOURCE = ['-f', 'lavfi', '-i', 'testsrc2=size=96x64:rate=30000/1001']


def run(args, **kw):
    return subprocess.run(args, capture_output=True, **kw)



def probe(path, entries, select='v:0'):
    r = run(['ffprobe', '-v', 'error', '-select_streams', select, '-show_entries', entries, '-of',
             'default=noprint_wrappers=1', path])
    return r.stdout.decode().split('\n')


def frames_of(path):
    """The planes of a YUV4MPEG2 file, or of a master decoded by ffmpeg into one."""
    if not path.endswith('.y4m'):
        r = run(['ffmpeg', '-v', 'error', '-nostdin', '-i', path, '-fps_mode', 'passthrough', '-f', 'yuv4mpegpipe',
                 '-strict', '-1', '-'])
        check(r.returncode == 0 and not r.stderr, f'{path}: ffmpeg cannot decode it cleanly: {r.stderr.decode()}')
        data = r.stdout
    else:
        data = open(path, 'rb').read()
    return data[data.index(b'\n') + 1:] if b'\n' in data else b''


def sound_md5(path, k):
    r = run(['ffmpeg', '-v', 'error', '-nostdin', '-i', path, '-map', f'0:a:{k}', '-c', 'copy', '-f', 'md5', '-'])
    return r.stdout.decode().strip()


def timestamps(path):
    return [float(t.split('=')[1]) for t in probe(path, 'frame=best_effort_timestamp_time') if '=' in t]


def make_captures(folder):
    """name, file, audio streams, whether the tags are compared."""
    tagged = os.path.join(folder, 'tagged.mkv')
    ffmpeg(*SOURCE, '-f', 'lavfi', '-i', 'sine=f=440:d=1', '-f', 'lavfi', '-i', 'sine=f=660:d=1', '-frames:v', '12',
           '-map', '0', '-map', '1', '-map', '2', '-vf', 'setfield=bff,setsar=10/11', '-field_order', 'bb',
           '-pix_fmt', 'yuv422p10le', '-c:v', 'ffv1', '-level', '3', '-color_primaries', 'bt470bg',
           '-color_trc', 'bt709', '-colorspace', 'bt470bg', '-color_range', 'tv', '-c:a:0', 'flac',
           '-c:a:1', 'pcm_s16le', '-shortest', tagged)
    avi = os.path.join(folder, 'yuy2.avi')
    ffmpeg(*SOURCE, '-f', 'lavfi', '-i', 'sine=d=1', '-frames:v', '12', '-pix_fmt', 'yuyv422', '-c:v', 'rawvideo',
           '-c:a', 'pcm_s16le', '-shortest', avi)
    vfr = os.path.join(folder, 'vfr.mkv')
    ffmpeg('-f', 'lavfi', '-i', 'testsrc2=size=96x64:rate=25', '-frames:v', '8', '-vf',
           "setpts='N/(25*TB)+if(gte(N,4),0.3/TB,0)'", '-fps_mode', 'passthrough', '-c:v', 'ffv1', vfr)
    y4m = os.path.join(folder, 'plain.y4m')
    ffmpeg(*SOURCE, '-frames:v', '6', '-vf', 'setfield=tff,setsar=8/9', '-pix_fmt', 'yuv420p', y4m)
    return [('10-bit FFV1 MKV, two audio streams', tagged, 2, True), ('YUY2 AVI with PCM', avi, 1, False),
            ('a variable frame rate', vfr, 0, False), ('YUV4MPEG2', y4m, 0, False)]


def same_master(name, src, sounds, tags, folder):
    master, y4m = os.path.join(folder, 'master.mkv'), os.path.join(folder, 'plain_out.y4m')
    r = run([EXE, '--quiet'] + SETTINGS + [src, master])
    check(r.returncode == 0, f'{name}: the master: {r.stderr.decode()}')
    run([EXE, '--quiet'] + SETTINGS + [src, y4m])
    check(frames_of(master) == frames_of(y4m) and frames_of(y4m), f'{name}: the master\'s frames are not the filtered ones')
    check(probe(master, 'stream=codec_name')[0] == 'codec_name=ffv1', f'{name}: the picture is not FFV1')
    # The same bytes again, on another count of threads: nothing random or machine-bound in the file.
    again = os.path.join(folder, 'again.mkv')
    run([EXE, '--quiet', '--threads', '1'] + SETTINGS + [src, again])
    check(open(again, 'rb').read() == open(master, 'rb').read(), f'{name}: a second master differs from the first')
    for k in range(sounds):
        check(sound_md5(master, k) == sound_md5(src, k) != '', f'{name}: audio stream {k} is not copied as it is')
    check(len(probe(master, 'stream=index', 'a')) - 1 == sounds, f'{name}: not {sounds} audio streams')
    if tags:
        entries = 'stream=' + ','.join(TAGS)
        check(probe(master, entries) == probe(src, entries), f'{name}: the tags differ: {probe(master, entries)} '
              f'against {probe(src, entries)}')
    # The timestamps, to Matroska's millisecond.
    if not src.endswith('.y4m'):
        got, want = (timestamps(p) for p in (master, src))
        check(len(got) == len(want) and all(abs(a - b) <= 0.0006 for a, b in zip(got, want)),
              f'{name}: the timestamps differ: {got} against {want}')


def refusals(folder):
    # A subtitle stream is left out, with a note.
    srt = os.path.join(folder, 'words.srt')
    open(srt, 'w').write('1\n00:00:00,000 --> 00:00:00,300\nhello\n')
    sub = os.path.join(folder, 'subtitled.mkv')
    ffmpeg(*SOURCE, '-i', srt, '-frames:v', '6', '-map', '0', '-map', '1', '-c:v', 'ffv1', '-c:s', 'srt', sub)
    r = run([EXE, '--quiet', sub, os.path.join(folder, 'nosub.mkv')])
    check(r.returncode == 0 and b'its 1 subtitle stream is left out of the master' in r.stderr,
          f'a subtitle stream: {r.stderr.decode()}')
    check(probe(os.path.join(folder, 'nosub.mkv'), 'stream=index', 's') == [''], 'a subtitle stream was copied')
    # An audio codec Matroska cannot hold: refused before any work, the earlier file kept.
    nut = os.path.join(folder, 'u16.nut')
    ffmpeg(*SOURCE, '-f', 'lavfi', '-i', 'sine=d=0.3', '-frames:v', '6', '-c:v', 'ffv1', '-c:a', 'pcm_u16le',
           '-shortest', nut)
    earlier = os.path.join(folder, 'earlier.mkv')
    open(earlier, 'w').write('an earlier master')
    r = run([EXE, '--quiet', nut, earlier])
    check(r.returncode == 1 and b'its audio stream 0 is pcm_u16le, which a Matroska file cannot hold' in r.stderr,
          f'an audio codec Matroska cannot hold: {r.stderr.decode()}')
    check(open(earlier).read() == 'an earlier master', 'the earlier master was not kept')
    check(not glob.glob(os.path.join(folder, '.*velmadra2-*')), 'a temporary file was left')
    # A cut-off capture: a finished, playable master of the whole frames before the cut.
    avi = os.path.join(folder, 'yuy2.avi')
    data = open(avi, 'rb').read()
    cut = os.path.join(folder, 'cut.avi')
    open(cut, 'wb').write(data[:len(data) * 6 // 10])
    master = os.path.join(folder, 'cut.mkv')
    r = run([EXE, '--quiet', cut, master])
    err = r.stderr.decode()
    check(r.returncode == 1 and 'the file ends inside frame' in err and 'were written to' in err,
          f'a cut-off capture: {err}')
    kept = frames_of(master)
    whole = frames_of(os.path.join(folder, 'whole.y4m')) if run([EXE, '--quiet', avi, os.path.join(
        folder, 'whole.y4m')]).returncode == 0 else b''
    check(len(kept) > 0 and whole.startswith(kept), 'a cut-off capture: the master is not its whole frames before the cut')
    check(probe(master, 'stream=index', 'a') != [''], 'a cut-off capture: the master lost its sound')
    # A pipe is no place for a master (it is written with seeks back): refused before it is opened.
    fifo = os.path.join(folder, 'pipe.mkv')
    os.mkfifo(fifo)
    r = run([EXE, '--quiet', avi, fifo], timeout=60)
    check(r.returncode == 1 and b'an MKV master is written to a file' in r.stderr, f'a master into a pipe: {r.stderr}')


def main():
    with tempfile.TemporaryDirectory(prefix='velmadra2-master.') as folder:
        for i, (name, src, sounds, tags) in enumerate(make_captures(folder)):
            work = os.path.join(folder, str(i))
            os.makedirs(work)
            same_master(name, src, sounds, tags, work)
        refusals(folder)
    print(f'{len(failures)} failed' if failures else 'every master as the capture is')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
