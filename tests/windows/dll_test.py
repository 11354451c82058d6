#!/usr/bin/env python3
"""The plug-in's code in a real Windows loader: dll_host.exe (under Wine) loads the 64-bit test
build of the plug-in and runs the emulated-host test's frames through the table's func_proc; the
frames and results equal those of the Linux build's reference_frames, byte for byte.

    dll_test.py DLL_HOST DLL REFERENCE_FRAMES
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'emuhost'))
from test_plugin import frame_cases  # noqa: E402  the emulated-host test's own cases

host, dll, reference = sys.argv[1:4]
cases = frame_cases()
data = bytearray(b'V2RC' + len(cases).to_bytes(4, 'little'))
for c in cases:
    data += b''.join(v.to_bytes(4, 'little', signed=True) for v in [c.w, c.h, c.max_w, *c.track, *c.check])
    data += c.pixels
with tempfile.TemporaryDirectory(prefix='velmadra2-dll-') as work:
    cases_path = os.path.join(work, 'cases.bin')
    with open(cases_path, 'wb') as f:
        f.write(data)
    subprocess.run([reference, cases_path, os.path.join(work, 'linux.bin'), 'portable'], check=True)
    subprocess.run(['wine', host, dll, cases_path, os.path.join(work, 'windows.bin')], check=True)
    linux = open(os.path.join(work, 'linux.bin'), 'rb').read()
    windows = open(os.path.join(work, 'windows.bin'), 'rb').read()
if linux != windows:
    print(f'FAIL: the DLL\'s frames differ from the native build\'s ({len(windows)} and {len(linux)} bytes)')
    sys.exit(1)
print(f'{len(cases)} frames through the 64-bit DLL in a Windows loader: equal to the native build')
