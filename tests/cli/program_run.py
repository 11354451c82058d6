"""Runs of the program for the tests that run it many times, on Linux or under Wine."""
import re
import subprocess


def run_program(cmd, **kw):
    """The finished run of `cmd` (output captured). A failure the program did not report itself,
    with no line of its own ("velmadra2: ..." or "velmadra2 COMMAND: ...") on standard error, is
    the loader's (Wine could not start it): it is tried once more, and said."""
    for attempt in (1, 2):
        if hasattr(kw.get('stdin'), 'seek'):
            kw['stdin'].seek(0)
        r = subprocess.run(cmd, capture_output=True, **kw)
        if r.returncode == 0 or re.search(rb'^velmadra2[: ]', r.stderr, re.M) or attempt == 2:
            return r
        print(f"status {r.returncode} without a message of the program's own; once more: {' '.join(cmd)}\n"
              f"{r.stdout.decode(errors='replace')}{r.stderr.decode(errors='replace')}")
