"""What the tests that check the program against ffmpeg share: checks that are counted rather
than stopping the run at the first, and ffmpeg run quietly."""
import subprocess

failures = []


def check(ok, what):
    """Counts a failed check and says what it was; the run goes on to the others."""
    if not ok:
        failures.append(what)
        print('FAIL: ' + what)
    return ok


def ffmpeg(*args):
    """Runs Debian's ffmpeg (quiet, overwriting), which must succeed: it makes the fixtures."""
    r = subprocess.run(['ffmpeg', '-v', 'error', '-nostdin', '-y'] + list(args), capture_output=True)
    assert r.returncode == 0, r.stderr.decode()
