"""Tests of morvane2.auf in the emulated host (see emuhost.py).

  /usr/bin/python3 test_plugin.py --dll morvane2.auf --reference reference_frames \
      --source-dir <source tree> --version <project version> TEST

TEST is one of: load, table, frames-sse2, frames-portable, alloc. Each loads the DLL afresh.
The frame tests run a table of frames through the DLL's func_proc and through the native build's
proc_frame (the reference_frames program) and compare the frames byte for byte.
"""

import argparse
import os
import random
import re
import struct
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import emuhost  # noqa: E402
from emuhost import EmuError, EmuHost  # noqa: E402

FILTER_DLL_SIZE = 140
FILTER_FLAG_EX_INFORMATION = 0x00040000
TRACK_LABELS = [b'\x8b\xad\x93\x78' b'0', b'\x8b\xad\x93\x78' b'1', b'NOISE', b'\x88\xca\x91\x8a']
CHECK_LABELS = [b'MMX', b'UV', b'411']
TRACK_MIN = [-256, -256, 0, -180]
TRACK_MAX = [256, 256, 128, 180]

# FILTER_DLL field offsets in the host's 32-bit layout.
F = dict(flag=0, x=4, y=8, name=12, track_n=16, track_name=20, track_default=24, track_s=28,
         track_e=32, check_n=36, check_name=40, check_default=44, func_proc=48, func_init=52,
         func_exit=56, func_update=60, func_WndProc=64, track=68, check=72, ex_data_ptr=76,
         ex_data_size=80, information=84)


class Failure(Exception):
    pass


def expect(cond, message):
    if not cond:
        raise Failure(message)


def our_sources(source_dir):
    """Basenames of the sources of our own code in the DLL (as its .file records name them)."""
    names = set()
    for area in ('plugin', 'frame', 'stages'):
        for root, _dirs, files in os.walk(os.path.join(source_dir, area)):
            names.update(f for f in files if f.endswith('.cpp'))
    return names


def load(args, sse2=True):
    host = EmuHost(args.dll, sse2=sse2)
    result, ran = host.attach(our_sources(args.source_dir))
    expect(result == 1, f'DllMain(DLL_PROCESS_ATTACH) returned {result}, not TRUE')
    expect(not ran, f'code of ours ran while the DLL loaded: {", ".join(ran)}')
    expect(host.our_functions(), 'the DLL has no symbols of our sources (stripped?): the host '
                                 'cannot tell our code from the runtime\'s')
    return host


# The DLL's exact import list, as 1.0.0 had it: the MinGW runtime's needs from KERNEL32 and msvcrt,
# the aligned allocation of the line buffers, and nothing else.
EXPECTED_IMPORTS = {
    'kernel32.dll': ['DeleteCriticalSection', 'EnterCriticalSection', 'FreeLibrary', 'GetLastError',
                     'GetModuleHandleA', 'GetProcAddress', 'InitializeCriticalSection', 'LeaveCriticalSection',
                     'LoadLibraryA', 'Sleep', 'TlsGetValue', 'VirtualProtect', 'VirtualQuery'],
    'msvcrt.dll': ['_aligned_free', '_aligned_malloc', '_amsg_exit', '_initterm', '_iob', '_lock', '_unlock', 'abort',
                   'calloc', 'free', 'fwrite', 'memset', 'realloc', 'strlen', 'strncmp', 'vfprintf'],
}


def s32(v):
    return v - (1 << 32) if v & 0x80000000 else v


# ---------------------------------------------------------------------------------------------

def test_load(args):
    host = EmuHost(args.dll)
    expect(host.base != host.preferred_base, 'loaded at the preferred base')
    expect(host.relocations > 0, 'no base relocation was applied')
    print(f'loaded at 0x{host.base:08x} (preferred 0x{host.preferred_base:08x}), '
          f'{host.relocations} relocations applied')

    for dll, names in host.imports.items():
        print(f'imports {dll}: {", ".join(names)}')
    foreign = [d for d in host.imports if d.lower() not in emuhost.SYSTEM_DLLS]
    expect(not foreign, f'imports from DLLs a plain Windows system lacks: {foreign}')
    got = {dll.lower(): sorted(names) for dll, names in host.imports.items()}
    for dll in sorted(set(got) | set(EXPECTED_IMPORTS)):
        extra = sorted(set(got.get(dll, [])) - set(EXPECTED_IMPORTS.get(dll, [])))
        missing = sorted(set(EXPECTED_IMPORTS.get(dll, [])) - set(got.get(dll, [])))
        expect(not extra and not missing,
               f'imports of {dll} changed: new {extra}, gone {missing} (a new import is a new demand on the '
               f'host system; if it is meant, update EXPECTED_IMPORTS)')
    print(f'exports: {", ".join(sorted(host.exports))}')
    expect(sorted(host.exports) == ['GetFilterTable'],
           f'exports must be exactly GetFilterTable, got {sorted(host.exports)}')

    # Nothing of ours among the things the runtime runs at load: the C++ constructor list, the
    # C/C++ initializer tables of the .CRT section, the TLS callbacks.
    sources = our_sources(args.source_dir)
    host.our_sources = sources
    static_init = [s.name for s in host.symbols if s.name.startswith(('__GLOBAL__sub_I', '_GLOBAL__sub_I'))]
    expect(not static_init, f'static initialisers of ours: {static_init}')
    ctor_list = host.symbol('___CTOR_LIST__')
    expect(ctor_list is not None, 'no ___CTOR_LIST__ symbol')
    load_time = []
    p = ctor_list + 4
    while host.read_u32(p) not in (0, 0xffffffff):
        load_time.append(host.read_u32(p))
        p += 4
    xi = (host.symbol('___xi_a'), host.symbol('___xi_z'))
    xc = (host.symbol('___xc_a'), host.symbol('___xc_z'))
    for lo, hi in (xi, xc):
        expect(lo is not None and hi is not None, 'no .CRT initializer table bounds')
        load_time += [v for v in (host.read_u32(a) for a in range(lo + 4, hi, 4)) if v]
    load_time += host.tls_callbacks()
    ours = {host.base + f.rva for f in host.our_functions()}
    names = [host.describe(a) for a in load_time]
    print(f'run at load by the runtime: {", ".join(names)}')
    expect(not [a for a in load_time if a in ours], f'load-time code of ours: {names}')

    result, ran = host.attach(sources)
    expect(result == 1, f'DllMain(DLL_PROCESS_ATTACH) returned {result}, not TRUE')
    expect(not ran, f'code of ours ran while the DLL loaded: {", ".join(ran)}')
    expect(not host.cpuid_leaves, f'cpuid ran at load: {host.cpuid_leaves}')
    print('runtime start-up asked for: ' +
          ', '.join(f'{n}({d})' for _p, n, d in host.calls) + '; heap: ' +
          ', '.join(f'{e} {k} {s}' for e, k, s, _o in host.heap.history))

    t1 = host.call(host.exports['GetFilterTable'])
    t2 = host.call(host.exports['GetFilterTable'])
    expect(t1 == t2, 'GetFilterTable returned two different tables')
    expect(host.base <= t1 < host.base + host.image_size, 'the table is not in the image')

    expect(host.detach() == 1, 'DllMain(DLL_PROCESS_DETACH) did not return TRUE')
    expect(not host.heap.live, f'blocks left after unload: {len(host.heap.live)}')


def test_table(args):
    host = load(args)
    t = host.call(host.exports['GetFilterTable'])
    raw = host.read(t, FILTER_DLL_SIZE)
    u = lambda name: struct.unpack_from('<I', raw, F[name])[0]  # noqa: E731
    ints = lambda addr, n: [s32(v) for v in struct.unpack('<%dI' % n, host.read(addr, 4 * n))]  # noqa: E731
    strs = lambda addr, n: [host.read_cstr(host.read_u32(addr + 4 * i)) for i in range(n)]  # noqa: E731

    expect(u('flag') == FILTER_FLAG_EX_INFORMATION, f'flag 0x{u("flag"):08x}')
    expect(u('x') == 0 and u('y') == 0, 'x, y not 0')
    expect(host.read_cstr(u('name')) == b'Velmadra2', f'name {host.read_cstr(u("name"))!r}')
    expect(u('track_n') == 4, f'track_n {u("track_n")}')
    expect(strs(u('track_name'), 4) == TRACK_LABELS, f'slider labels {strs(u("track_name"), 4)}')
    expect(ints(u('track_default'), 4) == [0, 0, 0, 0], 'slider defaults')
    expect(ints(u('track_s'), 4) == TRACK_MIN, f'slider minimums {ints(u("track_s"), 4)}')
    expect(ints(u('track_e'), 4) == TRACK_MAX, f'slider maximums {ints(u("track_e"), 4)}')
    expect(u('check_n') == 3, f'check_n {u("check_n")}')
    expect(strs(u('check_name'), 3) == CHECK_LABELS, f'check labels {strs(u("check_name"), 3)}')
    expect(ints(u('check_default'), 3) == [1, 1, 1], 'check defaults')
    for name in ('func_init', 'func_update', 'func_WndProc', 'track', 'check', 'ex_data_ptr',
                 'ex_data_size'):
        expect(u(name) == 0, f'{name} is not null')
    info = host.read_cstr(u('information'))
    expect(re.fullmatch(rb'Velmadra2 .* ' + re.escape(args.version.encode()), info) is not None,
           f'information {info!r}, expected version {args.version}')
    for i in range(F['information'] + 4, FILTER_DLL_SIZE, 4):
        expect(struct.unpack_from('<I', raw, i)[0] == 0, f'field at offset {i} is not zero')
    expect(host.describe(u('func_proc')).startswith('__Z10proc_frame'),
           f'func_proc is {host.describe(u("func_proc"))}')
    expect(host.describe(u('func_exit')).startswith('__Z11exit_filter'),
           f'func_exit is {host.describe(u("func_exit"))}')
    # Everything the table points to lies in the image, in sections that are not writable.
    pointers = [u(n) for n in ('name', 'track_name', 'track_default', 'track_s', 'track_e',
                               'check_name', 'check_default', 'information')]
    pointers += [host.read_u32(u('track_name') + 4 * i) for i in range(4)]
    pointers += [host.read_u32(u('check_name') + 4 * i) for i in range(3)]
    for p in pointers:
        section = host.section_of(p)
        where = 'outside the image' if section is None else \
            'in writable section ' + section.Name.rstrip(b'\0').decode()
        expect(section is not None and not section.Characteristics & 0x80000000,
               f'the table points to 0x{p:08x}, {where}')
    print(f'table at 0x{t:08x}: information {info.decode()!r}; func_proc '
          f'{host.describe(u("func_proc"))}, func_exit {host.describe(u("func_exit"))}')


# ---------------------------------------------------------------------------------------------
# Frames

class Case:
    def __init__(self, w, h, max_w, track, check, pixels):
        self.w, self.h, self.max_w, self.track, self.check = w, h, max_w, track, check
        self.pixels = pixels  # bytes, h * max_w pixels

    def label(self):
        return (f'w={self.w} h={self.h} max_w={self.max_w} track={self.track} '
                f'check={self.check}')


def make_pixels(rng, count, spread):
    words = []
    for _ in range(count):
        if spread == 'full':
            words += [rng.randrange(-32768, 32768) for _ in range(3)]
        else:  # captured chroma: within what the host's YC range gives
            words += [rng.randrange(0, 4097), rng.randrange(-2048, 2049), rng.randrange(-2048, 2049)]
    return struct.pack('<%dh' % len(words), *words)


def frame_cases(seed=4):
    rng = random.Random(seed)
    shapes = [(0, 3, 4), (1, 3, 1), (2, 1, 2), (2, 5, 3), (3, 2, 3), (33, 7, 40), (33, 1, 33),
              (34, 4, 34), (64, 3, 70), (97, 5, 97), (17, 0, 17), (40, 2, 40)]
    cases = []
    for i, (w, h, max_w) in enumerate(shapes):
        for use_mmx in (1, 0):
            for mode_411 in (1, 0):
                track = [rng.randrange(-256, 257), rng.randrange(-256, 257), rng.randrange(0, 129),
                         rng.randrange(-180, 181)]
                check = [use_mmx, rng.randrange(2), mode_411]
                spread = 'full' if (i + use_mmx + mode_411) % 3 == 0 else 'captured'
                cases.append(Case(w, h, max_w, track, check, make_pixels(rng, h * max_w, spread)))
    # The corners of the sliders, the defaults, and a typical NTSC setting.
    for track, check in (([256, 256, 128, 180], [1, 1, 1]), ([-256, -256, 0, -180], [1, 0, 0]),
                         ([0, 0, 0, 0], [1, 1, 1]), ([96, 96, 8, 33], [0, 1, 1])):
        cases.append(Case(33, 3, 36, track, check, make_pixels(rng, 3 * 36, 'full')))
    return cases


def run_reference(args, cases, workdir):
    data = bytearray(b'V2RC' + struct.pack('<I', len(cases)))
    for c in cases:
        data += struct.pack('<10i', c.w, c.h, c.max_w, *c.track, *c.check) + c.pixels
    cases_path = os.path.join(workdir, 'cases.bin')
    out_path = os.path.join(workdir, 'expected.bin')
    with open(cases_path, 'wb') as f:
        f.write(data)
    subprocess.run([args.reference, cases_path, out_path, 'portable'], check=True)
    out = open(out_path, 'rb').read()
    expect(out[:4] == b'V2RO' and struct.unpack_from('<I', out, 4)[0] == len(cases),
           'reference output header')
    results, pos = [], 8
    for c in cases:
        n = len(c.pixels)
        results.append((s32(struct.unpack_from('<I', out, pos)[0]), out[pos + 4:pos + 4 + n]))
        pos += 4 + n
    return results


class HostRecords:
    """FILTER and FILTER_PROC_INFO as the host fills them, with the slider and check arrays, and
    the rules for which bytes the filter may read or write."""

    def __init__(self, host):
        self.host = host
        self.fp = host.host_alloc(256)
        self.track = host.host_alloc(16)
        self.check = host.host_alloc(16)
        self.fpi = host.host_alloc(64)
        host.uc.mem_write(self.fp + F['track'], struct.pack('<I', self.track))
        host.uc.mem_write(self.fp + F['check'], struct.pack('<I', self.check))

    def untouched(self, write, addr, size):
        """Watch for func_exit, which ignores its argument."""
        if any(self.rule(b, write) is not None for b in range(addr, addr + size)):
            raise EmuError(f'func_exit touched the host\'s records at 0x{addr:08x}')

    def call_exit(self, func_exit):
        self.host.phase = 'exit'
        self.host.watch = self.untouched
        try:
            return s32(self.host.call(func_exit, (self.fp,), trace=True))
        finally:
            self.host.watch = None

    def rule(self, addr, write):
        """None when addr is not in the records; else whether the access is allowed."""
        for lo, size, readable in ((self.fp, 256, ((68, 72), (72, 76))),
                                   (self.track, 16, ((0, 16),)), (self.check, 16, ((0, 12),)),
                                   (self.fpi, 64, ((4, 8), (12, 24)))):
            if lo <= addr < lo + size:
                if write:
                    return False
                off = addr - lo
                return any(a <= off < b for a, b in readable)
        return None


class FrameRun:
    """One case through func_proc, with the frame's pixels watched byte by byte."""

    def __init__(self, host, records, case):
        self.host, self.records, self.case = host, records, case
        self.nbytes = len(case.pixels)
        self.ycp, self.region, self.region_size = host.map_frame(self.nbytes)
        host.uc.mem_write(self.ycp, case.pixels)
        self.n = case.w // 2 if case.w > 0 else 0

    def watch(self, write, addr, size):
        for b in range(addr, addr + size):
            rule = self.records.rule(b, write)
            if rule is not None:
                if not rule:
                    raise EmuError(f'{"write to" if write else "read of"} host record byte 0x{b:08x} '
                                   'that the filter must not touch')
                continue
            if not (self.region <= b < self.region + self.region_size):
                continue
            off = b - self.ycp
            if off < 0 or off >= self.nbytes:
                raise EmuError(f'access outside the frame at 0x{b:08x}')
            pixel, field = divmod(off, 6)
            row, col = divmod(pixel, self.case.max_w)
            where = f'row {row} column {col}'
            if write:
                if field < 2:
                    raise EmuError(f'write to y at {where}')
                if col >= 2 * self.n:
                    raise EmuError(f'write to chroma beyond column 2n-1 at {where}')
            elif col >= self.case.w:
                raise EmuError(f'read beyond the frame\'s width at {where}')
            elif field < 2 or col % 2:
                # The filter reads only the chroma of the even columns: luma and odd columns are
                # never read, by any form.
                reader = self.host.describe_function(self.host.cur_eip)
                raise EmuError(f'{reader} read {"y" if field < 2 else "an odd column"} at {where}')

    def run(self, func_proc):
        c, host, rec = self.case, self.host, self.records
        host.uc.mem_write(rec.track, struct.pack('<4i', *c.track))
        host.uc.mem_write(rec.check, struct.pack('<3i', *c.check))
        host.uc.mem_write(rec.fpi, struct.pack('<7i', 0, self.ycp, 0, c.w, c.h, c.max_w, c.h))
        host.watch = self.watch
        host.phase = 'frame'
        try:
            result = s32(host.call(func_proc, (rec.fp, rec.fpi), trace=True))
        finally:
            host.watch = None
        frame = host.read(self.ycp, self.nbytes)
        host.uc.mem_unmap(self.region, self.region_size)
        return result, frame


def packed_form_functions(host):
    """Entry addresses of the packed stages of each form, by their symbols."""
    forms = {'portable': {}, 'sse2': {}}
    for f in host.functions():
        # The SSE2 forms live in the namespace packed_sse2, compiled from the one source of the kernels.
        m = re.match(r'__ZN11packed_sse2(\d+)', f.name)
        if m:
            forms['sse2']['packed_sse2::' + f.name[m.end():m.end() + int(m.group(1))]] = host.base + f.rva
            continue
        m = re.match(r'__Z(\d+)', f.name)
        if not m:
            continue
        ident = f.name[m.end():m.end() + int(m.group(1))]
        if ident.endswith('_mmx_c'):
            forms['portable'][ident] = host.base + f.rva
    return forms


def count_entries(host, addresses):
    """Counts the entries of each function in `addresses` by the function it was entered from
    (the one whose call or jump ran just before; tracing must be on), and notes the stack
    alignment at their entry."""
    counts = {}
    entry_esp = set()

    def on_entry(uc, address, size, name):
        esp = uc.reg_read(emuhost.UC_X86_REG_ESP)
        caller = host.describe_function(host.eip_before(address))
        counts[(name, caller)] = counts.get((name, caller), 0) + 1
        entry_esp.add(esp % 16)
    for name, addr in addresses.items():
        host.uc.hook_add(emuhost.UC_HOOK_CODE, on_entry, name, addr, addr)
    return counts, entry_esp


def run_frames(args, sse2):
    cases = frame_cases()
    with tempfile.TemporaryDirectory() as tmp:
        expected = run_reference(args, cases, tmp)
    host = load(args, sse2=sse2)
    table = host.call(host.exports['GetFilterTable'])
    func_proc = host.read_u32(table + F['func_proc'])
    func_exit = host.read_u32(table + F['func_exit'])
    forms = packed_form_functions(host)
    expect(forms['portable'], 'no portable packed stages (*_mmx_c) among the DLL\'s symbols')
    expect(forms['sse2'], 'no SSE2 packed stages (packed_sse2::*) among the DLL\'s symbols')
    counts, entry_esp = count_entries(host, {**forms['portable'], **forms['sse2']})
    records = HostRecords(host)

    mismatches = []
    for i, (case, (want_result, want_frame)) in enumerate(zip(cases, expected)):
        run = FrameRun(host, records, case)
        try:
            result, frame = run.run(func_proc)
        except EmuError as e:
            raise Failure(f'case {i} ({case.label()}): {e}')
        if result != want_result or frame != want_frame:
            diff = next((k for k in range(len(frame)) if frame[k] != want_frame[k]), None)
            where = '' if diff is None else (f', first differing pixel {diff // 6} '
                                             f'(row {diff // 6 // case.max_w}, column {diff // 6 % case.max_w})')
            mismatches.append(f'case {i} ({case.label()}): result {result} vs native {want_result}{where}')
    expect(records.call_exit(func_exit) == 1, 'func_exit did not return 1')
    expect(not mismatches, 'frames differ from the native build:\n  ' + '\n  '.join(mismatches))

    # A vector form hands the records that do not fill a vector to the portable form: those
    # calls come from inside the SSE2 functions; the driver's own calls show the form chosen.
    sse2_names = set(forms['sse2'])
    called_by_sse2 = lambda caller: 'packed_sse2' in caller  # noqa: E731
    ran_portable = sum(c for (n, caller), c in counts.items()
                       if n in forms['portable'] and not called_by_sse2(caller))
    tails = sum(c for (n, caller), c in counts.items() if n in forms['portable'] and called_by_sse2(caller))
    ran_sse2 = sum(c for (n, _caller), c in counts.items() if n in sse2_names)
    per_function = {}
    for (n, _caller), c in counts.items():
        per_function[n] = per_function.get(n, 0) + c
    leaves = sorted({leaf for phase, leaf in host.cpuid_leaves})
    form = 'sse2' if sse2 else 'portable'
    print(f'{len(cases)} frames equal to the native build; cpuid reported '
          f'{"SSE2" if sse2 else "no SSE2"} (leaves asked: {leaves}, all during frames: '
          f'{all(p == "frame" for p, _l in host.cpuid_leaves)}); packed stage calls: '
          f'portable {ran_portable}, sse2 {ran_sse2} (+{tails} portable calls for the SSE2 forms\' '
          f'last records); stack at their entry, esp mod 16: {sorted(entry_esp)}')
    print('  ' + ', '.join(f'{n}: {c}' for n, c in sorted(per_function.items())))
    print(f'16-byte memory accesses checked for alignment: {host.wide_accesses_total}')
    expect(host.cpuid_leaves and all(p == 'frame' for p, _l in host.cpuid_leaves),
           'the packed form was not chosen from cpuid during the first frame')
    if form == 'sse2':
        expect(ran_sse2 > 0 and ran_portable == 0,
               'with SSE2 reported, the SSE2 form should run and the portable one not')
        expect(all(per_function.get(n, 0) > 0 for n in forms['sse2']), 'an SSE2 stage never ran')
    else:
        expect(ran_portable > 0 and ran_sse2 == 0,
               'without SSE2, the portable form should run and no SSE2 code')
        expect(host.wide_accesses_total == 0, f'without SSE2, {host.wide_accesses_total} 16-byte '
                                              'memory accesses ran (SSE code on a CPU without it)')
    expect(entry_esp == {12}, f'packed stages entered with a misaligned stack (esp mod 16 '
                              f'{sorted(entry_esp)}, expected 12): the entry points do not realign it')
    expect(not host.heap.live_blocks('aligned'), 'func_exit left buffers behind')


def test_frames_sse2(args):
    run_frames(args, sse2=True)


def test_frames_portable(args):
    run_frames(args, sse2=False)


# ---------------------------------------------------------------------------------------------
# Line buffers: what func_proc obtains and func_exit releases, and allocation failures.

def test_alloc(args):
    rng = random.Random(7)

    def case(w, h=3, max_w=None):
        max_w = max_w or max(w, 1)
        return Case(w, h, max_w, [40, -30, 4, 33], [1, 1, 1], make_pixels(rng, h * max_w, 'captured'))

    # The frames that must succeed, in order; the native build gives what they must come out as.
    good = [case(33), case(33), case(20), case(64), case(40), case(16)]
    with tempfile.TemporaryDirectory() as tmp:
        expected = run_reference(args, good, tmp)
    host = load(args)
    heap = host.heap
    table = host.call(host.exports['GetFilterTable'])
    func_proc = host.read_u32(table + F['func_proc'])
    func_exit = host.read_u32(table + F['func_exit'])
    records = HostRecords(host)
    runtime_blocks = set(heap.live)

    def frame(c, want=None):
        before = heap.aligned_calls
        result, out = FrameRun(host, records, c).run(func_proc)
        if want is not None:
            expect((result, out) == want, f'{c.label()}: differs from the native build')
        return result, out, heap.aligned_calls - before

    def buffers():
        return sorted(b.size for b in heap.live_blocks('aligned'))

    def exit_filter():
        before = len(heap.history)
        expect(records.call_exit(func_exit) == 1, 'func_exit did not return 1')
        return heap.history[before:]

    # Before any frame, func_exit releases nothing.
    expect(exit_filter() == [], 'func_exit before any frame released something')

    # First frame: two 16-byte aligned buffers of 4 x 34 + 256 bytes.
    _r, _f, calls = frame(good[0], expected[0])
    expect(calls == 2 and buffers() == [392, 392], f'first frame of width 33: {calls} allocations, '
                                                   f'buffers {buffers()}')
    expect(all(b.addr % 16 == 0 for b in heap.live_blocks('aligned')), 'buffers not 16-byte aligned')
    # The same width and a narrower one reuse them; a wider one makes them anew.
    for c, want in zip(good[1:3], expected[1:3]):
        expect(frame(c, want)[2] == 0, f'{c.label()}: allocated again')
    _r, _f, calls = frame(good[3], expected[3])
    expect(calls == 2 and buffers() == [512, 512], f'wider frame: {calls} allocations, buffers {buffers()}')

    # func_exit releases exactly what func_proc obtained, with _aligned_free (the heap refuses
    # any other release); a second func_exit releases nothing.
    released = exit_filter()
    expect([(e, k) for e, k, _s, _o in released] == [('free', 'aligned')] * 2,
           f'func_exit released {released}')
    expect(not heap.live_blocks('aligned'), 'buffers left after func_exit')
    expect(exit_filter() == [], 'a second func_exit released something')

    # An allocation that fails, first the one and then the other: result 0, the frame unchanged,
    # nothing left allocated.
    for failing in (0, 1):
        heap.fail_aligned = {heap.aligned_calls + failing}
        c = case(40)
        result, out, calls = frame(c)
        expect(result == 0, f'allocation {failing + 1} of 2 failed, yet func_proc returned {result}')
        expect(out == c.pixels, f'allocation {failing + 1} of 2 failed, yet the frame changed')
        expect(calls == 2, f'allocation {failing + 1} of 2 failed: {calls} attempts, expected both')
        expect(not heap.live_blocks('aligned'), 'a buffer was kept after a failed allocation')
    heap.fail_aligned = set()

    # A negative width: 0, no allocation, the frame unchanged.
    c = case(8)
    c.w = -1
    result, out, calls = frame(c)
    expect(result == 0 and out == c.pixels and calls == 0, f'width -1: result {result}, {calls} allocations')

    # The next frame allocates again and comes out as the native build's.
    _r, _f, calls = frame(good[4], expected[4])
    expect(calls == 2 and buffers() == [416, 416], f'after the failures: {calls} allocations, buffers {buffers()}')
    frame(good[5], expected[5])
    exit_filter()
    expect(set(heap.live) == runtime_blocks, 'blocks of ours left after func_exit')
    expect(host.detach() == 1, 'DllMain(DLL_PROCESS_DETACH) did not return TRUE')
    expect(not heap.live, 'blocks left after unload')
    ours = [(e, k, s) for e, k, s, o in heap.history if o in ('frame', 'exit')]
    print(f'line buffers: {sum(1 for e, _k, _s in ours if e == "alloc")} obtained, '
          f'{sum(1 for e, _k, _s in ours if e == "free")} released, all with _aligned_malloc/_aligned_free; '
          f'{sum(1 for e, _k, _s in ours if e == "failed")} injected failures')


TESTS = {'load': test_load, 'table': test_table, 'frames-sse2': test_frames_sse2,
         'frames-portable': test_frames_portable, 'alloc': test_alloc}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--dll', required=True, help='morvane2.auf')
    ap.add_argument('--reference', required=True, help='the native reference_frames program')
    ap.add_argument('--source-dir', required=True, help='the source tree (to tell our code apart)')
    ap.add_argument('--version', required=True, help="the build's version, which the information string ends with")
    ap.add_argument('test', choices=sorted(TESTS))
    args = ap.parse_args()
    for path in (args.dll, args.reference):
        if not os.path.isfile(path):
            print(f'{path}: no such file', file=sys.stderr)
            return 2
    try:
        TESTS[args.test](args)
    except (Failure, EmuError) as e:
        print(f'FAILED {args.test}: {e}', file=sys.stderr)
        return 1
    print(f'passed {args.test}')
    return 0


if __name__ == '__main__':
    sys.exit(main())
