#!/usr/bin/env python3
"""The command's output is byte for byte that of velmadra2 1.0.0, for every form this CPU runs
(--cpu) and several thread counts, read from a file and through pipes.

    identity_test.py VELMADRA2 DATA_DIR [THREADS]

THREADS is the comma-separated list of --threads values to try (default 1,2,3,7).

DATA_DIR holds small inputs (every layout, several depths, odd sizes, samples at the ends of the
range) and reference_1.0.0.txt, the SHA-256 of 1.0.0's output for each input and option set.
"""
import hashlib
import os
import re
import subprocess
import sys

from program_run import run_program

binary, data = sys.argv[1], sys.argv[2]
thread_counts = (sys.argv[3] if len(sys.argv) > 3 else "1,2,3,7").split(",")


def forms():
    """Every form the command knows, and the ones this CPU runs, from its own refusal message."""
    r = subprocess.run([binary, "--cpu", "?"], capture_output=True, text=True)
    assert r.returncode == 2, r
    m = re.search(r"takes one of ([a-z0-9|]+), not '\?'; this CPU runs (.*)$", r.stderr.strip())
    assert m, r.stderr
    return m.group(1).split("|"), [f.strip() for f in m.group(2).split(",")]


known, runnable = forms()
for f in known:
    if f not in runnable:
        print(f"--cpu {f}: skipped (this CPU lacks it)")
        r = subprocess.run([binary, "--cpu", f, "-"], capture_output=True, text=True, stdin=subprocess.DEVNULL)
        assert r.returncode == 2 and ", ".join(runnable) in r.stderr, r

cases = []
with open(os.path.join(data, "reference_1.0.0.txt")) as ref:
    for line in ref:
        if line.startswith("#") or not line.strip():
            continue
        name, options, digest = line.rstrip("\n").split("|")
        cases.append((os.path.join(data, name), options.split(), digest))


def run(cmd, stdin=None):
    """The command's output; a failed run stops the test with its status and what it said."""
    r = run_program(cmd, stdin=stdin)
    if r.returncode != 0:
        sys.exit(f"exit status {r.returncode}: {' '.join(cmd)}\n{r.stderr.decode(errors='replace')}")
    return r.stdout


failures = 0
runs = 0
for form in runnable:
    for threads in thread_counts:
        for path, options, digest in cases:
            cmd = [binary, "--quiet", "--cpu", form, "--threads", threads] + options + [path, "-"]
            out = run(cmd)
            runs += 1
            if hashlib.sha256(out).hexdigest() != digest:
                failures += 1
                print(f"DIFFERS: {' '.join(cmd)}")
    # Through pipes, with the default thread count, once per form.
    for path, options, digest in cases[::5]:
        with open(path, "rb") as src:
            out = run([binary, "--quiet", "--cpu", form] + options, stdin=src)
        runs += 1
        if hashlib.sha256(out).hexdigest() != digest:
            failures += 1
            print(f"DIFFERS through pipes: --cpu {form} {' '.join(options)} < {path}")

print(f"{runs} runs over forms {', '.join(runnable)}: {failures} differ from 1.0.0")
sys.exit(1 if failures else 0)
