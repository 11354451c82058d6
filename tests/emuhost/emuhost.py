"""An emulated 32-bit Windows host for morvane2.auf.

Loads the real DLL bytes into an x86-32 CPU emulator (unicorn), the way the host's loader would:
maps the image at a base it was not linked for and applies its base relocations, binds every import
to a stub written here, sets up the thread block and static TLS, runs the TLS callbacks and the
entry point for the process-attach notification, and then calls the DLL's functions with records
that the caller fills in.

What the stubs and hooks check on the way:
- every import the DLL calls must have a stub here; an unknown one stops the run with its name;
- the allocation stubs keep every block in pages of its own with unmapped pages around it, and
  check that each block is released once, by the matching release (_aligned_free for
  _aligned_malloc, free for malloc/calloc/realloc);
- every host call is made with esp = 4 (mod 16) at the call instruction, as a 32-bit Windows
  host may do, so that code which needs a 16-byte aligned stack and fails to realign it shows;
- every SSE instruction that requires an aligned memory operand is checked for a 16-byte aligned
  address (the emulator itself does not fault on those, real processors do);
- any access to unmapped memory stops the run with the address and the function it came from.
"""

import struct

import pefile
from unicorn import (UC_ARCH_X86, UC_HOOK_CODE, UC_HOOK_INSN, UC_HOOK_MEM_FETCH_UNMAPPED,
                     UC_HOOK_MEM_PROT, UC_HOOK_MEM_READ, UC_HOOK_MEM_READ_UNMAPPED,
                     UC_HOOK_MEM_WRITE, UC_HOOK_MEM_WRITE_UNMAPPED, UC_MEM_FETCH_PROT,
                     UC_MEM_READ_PROT, UC_MEM_WRITE, UC_MEM_WRITE_PROT, UC_MODE_32, UC_PROT_ALL,
                     UC_PROT_EXEC, UC_PROT_READ, UC_PROT_WRITE, Uc, UcError)
from unicorn.x86_const import (UC_X86_INS_CPUID, UC_X86_REG_EAX, UC_X86_REG_EBP, UC_X86_REG_EBX,
                               UC_X86_REG_ECX, UC_X86_REG_EDI, UC_X86_REG_EDX, UC_X86_REG_EIP,
                               UC_X86_REG_ESI, UC_X86_REG_ESP, UC_X86_REG_FPTAG, UC_X86_REG_FS,
                               UC_X86_REG_GDTR, UC_X86_REG_SS, UC_X86_REG_DS, UC_X86_REG_ES)

PAGE = 0x1000

# Where the host puts things in the 32-bit address space.
HOST_CODE = 0x00010000      # import stubs, _initterm, the return sentinel
GDT_BASE = 0x00030000
TEB_BASE = 0x00031000
PEB_BASE = 0x00032000
HOST_DATA = 0x00040000      # records, strings, TLS block, data imports
HOST_DATA_SIZE = 0x00040000
STACK_BASE = 0x00100000     # 1 MB stack; the page below it stays unmapped
STACK_SIZE = 0x00100000
HEAP_BASE = 0x01000000      # each heap block in pages of its own, unmapped pages between
FRAME_BASE = 0x08000000     # each frame likewise
LOAD_BASE = 0x30000000      # deliberately not the image's preferred base

DLL_PROCESS_DETACH = 0
DLL_PROCESS_ATTACH = 1

# x87 tag word when no register is in use (after FNINIT or EMMS).
FPTAG_EMPTY = 0xffff

# cpuid leaf 1, edx: FPU, TSC, CX8, CMOV, MMX, FXSR, SSE, SSE2.
CPUID1_EDX_BASE = (1 << 0) | (1 << 4) | (1 << 8) | (1 << 15) | (1 << 23) | (1 << 24) | (1 << 25)
CPUID1_EDX_SSE2 = 1 << 26


class EmuError(Exception):
    """The DLL did something a real host would not survive, or the emulated host lacks a stub."""


# ---------------------------------------------------------------------------------------------
# The image's COFF symbol table (kept in MinGW's DLLs unless stripped), with each symbol's source
# file from the .file records, so that the host can tell our functions from the runtime's.

class Symbol:
    def __init__(self, name, rva, section, storage, is_function, source):
        self.name, self.rva, self.section = name, rva, section
        self.storage, self.is_function, self.source = storage, is_function, source
        self.end = rva  # for functions: the start of the next function in the same section


def read_coff_symbols(pe, data):
    fh = pe.FILE_HEADER
    if fh.PointerToSymbolTable == 0 or fh.NumberOfSymbols == 0:
        return []
    base = fh.PointerToSymbolTable
    count = fh.NumberOfSymbols
    strtab = base + 18 * count
    sections = pe.sections

    def string_at(off):
        end = data.index(b'\0', strtab + off)
        return data[strtab + off:end].decode('latin-1')

    symbols, source, i = [], None, 0
    while i < count:
        raw = data[base + 18 * i:base + 18 * (i + 1)]
        name_raw, value, secnum, typ, storage, naux = struct.unpack('<8sIhHBB', raw)
        if name_raw[:4] == b'\0\0\0\0':
            name = string_at(struct.unpack('<I', name_raw[4:])[0])
        else:
            name = name_raw.rstrip(b'\0').decode('latin-1')
        if storage == 103:  # C_FILE: the aux records hold the file name
            aux = data[base + 18 * (i + 1):base + 18 * (i + 1 + naux)]
            if aux[:4] == b'\0\0\0\0':  # a long name, kept in the string table
                source = string_at(struct.unpack_from('<I', aux, 4)[0])
            else:
                source = aux.rstrip(b'\0').decode('latin-1')
        elif 0 < secnum <= len(sections) and storage in (2, 3, 6):  # external, static, label
            sec = sections[secnum - 1]
            symbols.append(Symbol(name, sec.VirtualAddress + value, secnum - 1, storage,
                                  (typ & 0x30) == 0x20, source))
        i += 1 + naux

    funcs = sorted((s for s in symbols if s.is_function), key=lambda s: s.rva)
    for a, b in zip(funcs, funcs[1:] + [None]):
        sec = sections[a.section]
        limit = sec.VirtualAddress + max(sec.Misc_VirtualSize, sec.SizeOfRawData)
        a.end = b.rva if b is not None and b.section == a.section else limit
    return symbols


# ---------------------------------------------------------------------------------------------
# The heap: each block in fresh pages, an unmapped gap after it, released pages unmapped again.

class Block:
    def __init__(self, addr, size, kind, owner, region, region_size):
        self.addr, self.size, self.kind, self.owner = addr, size, kind, owner
        self.region, self.region_size = region, region_size


class Heap:
    def __init__(self, host):
        self.host = host
        self.next = HEAP_BASE
        self.live = {}          # address -> Block
        self.history = []       # (event, kind, size, owner) in order
        self.aligned_calls = 0  # _aligned_malloc calls so far
        self.fail_aligned = set()  # ordinals of _aligned_malloc calls that are to fail

    def allocate(self, size, kind, align=8):
        uc = self.host.uc
        if kind == 'aligned':
            ordinal = self.aligned_calls
            self.aligned_calls += 1
            if ordinal in self.fail_aligned:
                self.history.append(('failed', kind, size, self.host.phase))
                return 0
        body = max(size, 1)
        rounded = (body + align - 1) // align * align
        region_size = (rounded + align + PAGE - 1) // PAGE * PAGE
        region = self.next
        self.next += region_size + PAGE  # leave one unmapped page after every block
        uc.mem_map(region, region_size, UC_PROT_READ | UC_PROT_WRITE)
        # The block ends at the end of its pages: a read or write past it faults.
        addr = region + region_size - rounded
        # Fresh memory is not zero on a real heap: fill it with a pattern.
        uc.mem_write(region, b'\xcd' * region_size)
        self.live[addr] = Block(addr, size, kind, self.host.phase, region, region_size)
        self.history.append(('alloc', kind, size, self.host.phase))
        return addr

    def release(self, addr, kind, caller):
        if addr == 0:
            return
        block = self.live.get(addr)
        if block is None:
            raise EmuError(f'{caller}(0x{addr:08x}): not a live block of this heap (double release, '
                           'or a pointer the heap never returned)')
        if block.kind != kind:
            want = '_aligned_free' if block.kind == 'aligned' else 'free'
            raise EmuError(f'{caller}(0x{addr:08x}): the block came from '
                           f'{"_aligned_malloc" if block.kind == "aligned" else "malloc/calloc/realloc"}'
                           f' and must be released with {want}')
        del self.live[addr]
        self.host.uc.mem_unmap(block.region, block.region_size)
        self.history.append(('free', kind, block.size, self.host.phase))

    def live_blocks(self, kind=None):
        return [b for b in self.live.values() if kind is None or b.kind == kind]


# ---------------------------------------------------------------------------------------------

def _gdt_entry(base, limit, access, flags):
    v = (limit & 0xffff) | (base & 0xffffff) << 16 | (access & 0xff) << 40
    v |= ((limit >> 16) & 0xf) << 48 | (flags & 0xf) << 52 | ((base >> 24) & 0xff) << 56
    return struct.pack('<Q', v)


# _initterm(begin, end) as x86 code: it calls back into the DLL, which a Python stub cannot do.
#   push esi; push edi; mov esi,[esp+12]; mov edi,[esp+16]
#   loop: cmp esi,edi; jae done; mov eax,[esi]; test eax,eax; jz next; call eax
#   next: add esi,4; jmp loop
#   done: pop edi; pop esi; ret
INITTERM_CODE = bytes.fromhex('5657' '8b74240c' '8b7c2410' '39fe' '730d' '8b06' '85c0' '7402' 'ffd0'
                              '83c604' 'ebef' '5f' '5e' 'c3')

# Imports: name -> number of stack arguments for stdcall (KERNEL32), None for cdecl (msvcrt).
STDCALL_ARGS = {
    'DeleteCriticalSection': 1, 'EnterCriticalSection': 1, 'LeaveCriticalSection': 1,
    'InitializeCriticalSection': 1, 'InitializeCriticalSectionAndSpinCount': 2,
    'FreeLibrary': 1, 'GetLastError': 0, 'SetLastError': 1, 'GetModuleHandleA': 1,
    'GetModuleHandleW': 1, 'GetProcAddress': 2, 'LoadLibraryA': 1, 'LoadLibraryW': 1,
    'Sleep': 1, 'TlsAlloc': 0, 'TlsFree': 1, 'TlsGetValue': 1, 'TlsSetValue': 2,
    'VirtualProtect': 4, 'VirtualQuery': 3, 'GetCurrentProcessId': 0, 'GetCurrentThreadId': 0,
    'GetTickCount': 0, 'GetSystemTimeAsFileTime': 1, 'QueryPerformanceCounter': 1,
    'IsProcessorFeaturePresent': 1, 'SetUnhandledExceptionFilter': 1,
    'UnhandledExceptionFilter': 1, 'GetCurrentProcess': 0, 'TerminateProcess': 2,
    'IsDebuggerPresent': 0,
}
SYSTEM_DLLS = {'kernel32.dll', 'msvcrt.dll'}

PAGE_PROTECT = {  # unicorn permissions <-> PAGE_* constants
    UC_PROT_READ: 0x02, UC_PROT_READ | UC_PROT_WRITE: 0x04, UC_PROT_READ | UC_PROT_EXEC: 0x20,
    UC_PROT_ALL: 0x40, 0: 0x01,
}
PROTECT_PAGE = {0x02: UC_PROT_READ, 0x04: UC_PROT_READ | UC_PROT_WRITE,
                0x08: UC_PROT_READ | UC_PROT_WRITE, 0x10: UC_PROT_EXEC,
                0x20: UC_PROT_READ | UC_PROT_EXEC, 0x40: UC_PROT_ALL, 0x80: UC_PROT_ALL,
                0x01: 0}

# Instructions whose 16-byte memory operand need not be aligned: movups, movupd, movdqu, lddqu.
UNALIGNED_OK = {(None, 0x10), (None, 0x11), (0x66, 0x10), (0x66, 0x11), (0xf3, 0x6f), (0xf3, 0x7f),
                (0xf2, 0xf0)}


class EmuHost:
    def __init__(self, dll_path, sse2=True, base=LOAD_BASE):
        self.dll_path = dll_path
        self.sse2 = sse2
        self.raw = open(dll_path, 'rb').read()
        self.pe = pefile.PE(data=self.raw)
        self.symbols = read_coff_symbols(self.pe, self.raw)
        self.base = base
        self.preferred_base = self.pe.OPTIONAL_HEADER.ImageBase
        self.uc = Uc(UC_ARCH_X86, UC_MODE_32)
        self.heap = Heap(self)
        self.phase = 'load'
        self.errors = []
        self.imports = {}          # dll name -> [function names]
        self.calls = []            # (import name, detail) of the calls the stubs answered
        self.cpuid_leaves = []     # (phase, leaf) of every cpuid the DLL ran
        self.relocations = 0
        self.last_error = 0
        self.tls_values = {}
        self.data_next = HOST_DATA
        self.stubs = {}            # stub address -> (name, handler)
        self.cur_eip = None        # eip of the instruction running, while tracing
        self.prev_eip = None       # and of the one before it
        self.pending = []          # memory accesses of the instruction at cur_eip
        self.misaligned = []       # aligned-operand SSE accesses at unaligned addresses
        self.wide_accesses_total = 0  # 16-byte accesses seen while tracing
        self.watch = None          # callback(access, addr, size) for watched host memory
        self.our_sources = set()

        uc = self.uc
        uc.mem_map(HOST_CODE, 0x10000, UC_PROT_READ | UC_PROT_EXEC)
        uc.mem_map(GDT_BASE, PAGE, UC_PROT_READ | UC_PROT_WRITE)
        uc.mem_map(TEB_BASE, 2 * PAGE, UC_PROT_READ | UC_PROT_WRITE)
        uc.mem_map(HOST_DATA, HOST_DATA_SIZE, UC_PROT_READ | UC_PROT_WRITE)
        uc.mem_map(STACK_BASE, STACK_SIZE, UC_PROT_READ | UC_PROT_WRITE)
        self.sentinel = HOST_CODE          # the host's return address: a nop
        uc.mem_write(self.sentinel, b'\x90')
        self.initterm = HOST_CODE + 0x10
        uc.mem_write(self.initterm, INITTERM_CODE)
        self.stub_next = HOST_CODE + 0x100
        self._setup_teb()
        # The thread starts with the x87 unit initialised, as on Windows: fninit.
        uc.mem_write(HOST_CODE + 8, b'\xdb\xe3')
        uc.emu_start(HOST_CODE + 8, HOST_CODE + 10)

        uc.hook_add(UC_HOOK_CODE, self._on_stub, None, HOST_CODE + 0x100, HOST_CODE + 0xffff)
        uc.hook_add(UC_HOOK_MEM_READ_UNMAPPED | UC_HOOK_MEM_WRITE_UNMAPPED |
                    UC_HOOK_MEM_FETCH_UNMAPPED | UC_HOOK_MEM_PROT, self._on_bad_access)
        uc.hook_add(UC_HOOK_INSN, self._on_cpuid, None, 1, 0, UC_X86_INS_CPUID)
        self._load_image()

    # -- set-up ---------------------------------------------------------------------------------

    def _setup_teb(self):
        uc = self.uc
        # FS points at the thread block: fs:[0] the end of the SEH chain, fs:[4]/[8] the stack
        # bounds, fs:[0x18] the block itself, fs:[0x2c] the static TLS array, fs:[0x30] the PEB.
        teb = struct.pack('<III', 0xffffffff, STACK_BASE + STACK_SIZE, STACK_BASE)
        uc.mem_write(TEB_BASE, teb)
        uc.mem_write(TEB_BASE + 0x18, struct.pack('<I', TEB_BASE))
        uc.mem_write(TEB_BASE + 0x30, struct.pack('<I', PEB_BASE))
        # Flat 32-bit data segment for SS/DS/ES (the stack must stay 32-bit once a GDT exists),
        # and FS over the thread block.
        uc.mem_write(GDT_BASE + 2 * 8, _gdt_entry(0, 0xfffff, 0x80 | 0x10 | 0x02, 0xc))
        uc.mem_write(GDT_BASE + 3 * 8, _gdt_entry(TEB_BASE, 0xfff, 0x80 | 0x10 | 0x02 | 0x60, 0x4))
        uc.reg_write(UC_X86_REG_GDTR, (0, GDT_BASE, 8 * 8 - 1, 0))
        uc.reg_write(UC_X86_REG_SS, 2 << 3)
        uc.reg_write(UC_X86_REG_DS, 2 << 3)
        uc.reg_write(UC_X86_REG_ES, 2 << 3)
        uc.reg_write(UC_X86_REG_FS, (3 << 3) | 3)

    def host_alloc(self, size, align=16):
        """Memory of the host itself (records, strings): never released."""
        addr = (self.data_next + align - 1) // align * align
        if addr + size > HOST_DATA + HOST_DATA_SIZE:
            raise EmuError('host data area exhausted')
        self.data_next = addr + size
        self.uc.mem_write(addr, b'\0' * size)
        return addr

    def _load_image(self):
        pe, uc = self.pe, self.uc
        if self.base == self.preferred_base:
            raise EmuError('load base must differ from the preferred base to exercise relocations')
        size = (pe.OPTIONAL_HEADER.SizeOfImage + PAGE - 1) // PAGE * PAGE
        self.image_size = size
        uc.mem_map(self.base, size, UC_PROT_READ | UC_PROT_WRITE)
        image = bytearray(size)
        hdr = pe.OPTIONAL_HEADER.SizeOfHeaders
        image[:hdr] = self.raw[:hdr]
        for s in pe.sections:
            raw = self.raw[s.PointerToRawData:s.PointerToRawData + s.SizeOfRawData]
            n = min(len(raw), max(s.Misc_VirtualSize, 0) or len(raw))
            image[s.VirtualAddress:s.VirtualAddress + n] = raw[:n]

        delta = (self.base - self.preferred_base) & 0xffffffff
        pe.parse_data_directories(directories=[
            pefile.DIRECTORY_ENTRY['IMAGE_DIRECTORY_ENTRY_BASERELOC'],
            pefile.DIRECTORY_ENTRY['IMAGE_DIRECTORY_ENTRY_IMPORT'],
            pefile.DIRECTORY_ENTRY['IMAGE_DIRECTORY_ENTRY_EXPORT'],
            pefile.DIRECTORY_ENTRY['IMAGE_DIRECTORY_ENTRY_TLS']])
        if not hasattr(pe, 'DIRECTORY_ENTRY_BASERELOC'):
            raise EmuError('the DLL has no base relocations: it can only load at its preferred base')
        for block in pe.DIRECTORY_ENTRY_BASERELOC:
            for e in block.entries:
                if e.type == 0:  # IMAGE_REL_BASED_ABSOLUTE: padding
                    continue
                if e.type != 3:  # IMAGE_REL_BASED_HIGHLOW is all a 32-bit image should hold
                    raise EmuError(f'unsupported base relocation type {e.type} at rva 0x{e.rva:x}')
                v = struct.unpack_from('<I', image, e.rva)[0]
                struct.pack_into('<I', image, e.rva, (v + delta) & 0xffffffff)
                self.relocations += 1

        # Bind the imports to stubs, IAT entry by IAT entry.
        for entry in getattr(pe, 'DIRECTORY_ENTRY_IMPORT', []):
            dll = entry.dll.decode()
            names = self.imports.setdefault(dll, [])
            for imp in entry.imports:
                name = imp.name.decode() if imp.name else f'#{imp.ordinal}'
                names.append(name)
                target = self._bind(dll, name)
                struct.pack_into('<I', image, imp.address - self.preferred_base, target)

        uc.mem_write(self.base, bytes(image))
        # Section permissions as the loader sets them.
        uc.mem_protect(self.base, PAGE, UC_PROT_READ)
        for s in pe.sections:
            c = s.Characteristics
            perms = (UC_PROT_READ if c & 0x40000000 else 0) | (UC_PROT_WRITE if c & 0x80000000 else 0)
            perms |= UC_PROT_EXEC if c & 0x20000000 else 0
            span = (max(s.Misc_VirtualSize, s.SizeOfRawData) + PAGE - 1) // PAGE * PAGE
            if span and not (c & 0x02000000):  # discardable sections (debug) are not needed
                uc.mem_protect(self.base + s.VirtualAddress, span, perms or UC_PROT_READ)

        self.exports = {}
        if hasattr(pe, 'DIRECTORY_ENTRY_EXPORT'):
            for e in pe.DIRECTORY_ENTRY_EXPORT.symbols:
                self.exports[e.name.decode() if e.name else f'#{e.ordinal}'] = self.base + e.address
        self.entry_point = self.base + pe.OPTIONAL_HEADER.AddressOfEntryPoint

    def _bind(self, dll, name):
        if dll.lower() == 'msvcrt.dll' and name == '_iob':
            return self.host_alloc(20 * 32)  # three FILE records and room; never written by us
        addr = self.stub_next
        self.stub_next += 8
        nargs = STDCALL_ARGS.get(name) if dll.lower() == 'kernel32.dll' else None
        code = b'\xc3' if not nargs else b'\xc2' + struct.pack('<H', 4 * nargs)
        self.uc.mem_write(addr, code)
        if dll.lower() == 'msvcrt.dll' and name == '_initterm':
            # Jump to the x86 routine: it calls back into the DLL.
            rel = self.initterm - (addr + 5)
            self.uc.mem_write(addr, b'\xe9' + struct.pack('<i', rel))
            return addr
        handler = getattr(self, 'stub_' + name, None)
        if handler is None or (dll.lower() == 'kernel32.dll' and name not in STDCALL_ARGS):
            handler = self._unknown(dll, name)
        self.stubs[addr] = (name, handler)
        return addr

    def _unknown(self, dll, name):
        def fail(_args):
            raise EmuError(f'the DLL called {dll}!{name}, which the emulated host does not provide')
        return fail

    # -- hooks ----------------------------------------------------------------------------------

    def _arg(self, i):
        esp = self.uc.reg_read(UC_X86_REG_ESP)
        return struct.unpack('<I', self.uc.mem_read(esp + 4 + 4 * i, 4))[0]

    def _on_stub(self, uc, address, size, _):
        stub = self.stubs.get(address)
        if stub is None:
            return
        name, handler = stub
        try:
            result = handler(self._arg)
        except EmuError as e:
            self.errors.append(str(e))
            uc.emu_stop()
            return
        if result is not None:
            uc.reg_write(UC_X86_REG_EAX, result & 0xffffffff)

    def _on_bad_access(self, uc, access, address, size, value, _):
        kind = {UC_MEM_WRITE_PROT: 'write to read-only', UC_MEM_READ_PROT: 'read of protected',
                UC_MEM_FETCH_PROT: 'execution of non-executable'}.get(access, 'access to unmapped')
        eip = self.cur_eip if self.cur_eip is not None else uc.reg_read(UC_X86_REG_EIP)
        self.errors.append(f'{kind} memory at 0x{address:08x} ({size} bytes) from '
                           f'{self.describe(eip)}{self._where(address)}')
        return False

    def _where(self, address):
        for b in self.heap.live.values():
            if b.region <= address < b.region + b.region_size + PAGE:
                return f', next to heap block 0x{b.addr:08x} of {b.size} bytes'
        return ''

    def _on_cpuid(self, uc, _):
        leaf = uc.reg_read(UC_X86_REG_EAX)
        self.cpuid_leaves.append((self.phase, leaf))
        if self.sse2:
            return False  # the emulator's own answer: SSE2, no AVX
        # A processor with MMX and SSE but without SSE2 (and so without anything newer).
        if leaf == 0:
            regs = (1, 0x756e6547, 0x6c65746e, 0x49656e69)  # max leaf 1, "GenuineIntel"
        elif leaf == 1:
            regs = (0x00000673, 0, 0, CPUID1_EDX_BASE)      # family 6 (a Pentium III)
        elif leaf == 0x80000000:
            regs = (0x80000000, 0, 0, 0)
        else:
            regs = (0, 0, 0, 0)
        for r, v in zip((UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX), regs):
            uc.reg_write(r, v)
        return True  # skip the emulator's own cpuid

    # Tracing: the eip of every instruction in the DLL, so that memory accesses are attributed
    # exactly, and the alignment check of SSE operands.
    def _on_trace(self, uc, address, size, _):
        self._flush_pending()
        self.prev_eip, self.cur_eip = self.cur_eip, address

    def eip_before(self, address):
        """While tracing: the instruction that ran before the one at address (which is about to
        run), whichever order the code hooks run in."""
        return self.prev_eip if self.cur_eip == address else self.cur_eip

    def _flush_pending(self):
        acc = self.pending
        if not acc:
            return
        self.pending = []
        if len(acc) == 2 and acc[0][2] == 8 and acc[1][2] == 8 and acc[1][1] == acc[0][1] + 8:
            # The emulator splits a 16-byte access into two 8-byte ones.
            self.wide_accesses_total += 1
            if acc[0][1] % 16 and not self._unaligned_ok(self.cur_eip):
                self.misaligned.append((self.cur_eip, acc[0][1]))

    def _unaligned_ok(self, eip):
        code = bytes(self.uc.mem_read(eip, 8))
        prefix, i = None, 0
        while code[i] in (0x66, 0xf2, 0xf3, 0x2e, 0x36, 0x3e, 0x26, 0x64, 0x65):
            if code[i] in (0x66, 0xf2, 0xf3):
                prefix = code[i]
            i += 1
        if code[i] != 0x0f:
            return True  # not an SSE instruction (x87 80-bit values and the like)
        return (prefix, code[i + 1]) in UNALIGNED_OK

    def _on_mem(self, uc, access, address, size, value, _):
        if self.cur_eip is not None:
            self.pending.append((access, address, size))
        if self.watch is not None:
            try:
                self.watch(access == UC_MEM_WRITE, address, size)
            except EmuError as e:
                self.errors.append(f'{e} (from {self.describe(self.cur_eip)})')
                uc.emu_stop()

    # -- symbols --------------------------------------------------------------------------------

    def functions(self):
        return [s for s in self.symbols if s.is_function]

    def symbol(self, name):
        """The address of a symbol by its exact (decorated) name, or None."""
        for s in self.symbols:
            if s.name == name:
                return self.base + s.rva
        return None

    def describe(self, addr):
        if addr is None:
            return 'unknown code'
        if self.base <= addr < self.base + self.image_size:
            rva = addr - self.base
            best = None
            for s in self.functions():
                if s.rva <= rva < s.end:
                    best = s
            if best is not None:
                return f'{best.name}+0x{rva - best.rva:x} ({best.source})'
            return f'the DLL at rva 0x{rva:x}'
        for a, (name, _h) in self.stubs.items():
            if a == addr:
                return f'stub {name}'
        return f'0x{addr:08x}'

    def section_of(self, addr):
        """The image section that holds addr, or None."""
        for s in self.pe.sections:
            lo = self.base + s.VirtualAddress
            if lo <= addr < lo + max(s.Misc_VirtualSize, s.SizeOfRawData):
                return s
        return None

    def describe_function(self, addr):
        """The name of the function at addr, without the offset."""
        return self.describe(addr).split('+')[0]

    def is_ours(self, source):
        """Whether a .file record names one of our sources. The linker keeps at most 14
        characters of a name there, so a 14-character record matches by prefix."""
        if source is None:
            return False
        return any(o == source or (len(source) == 14 and o.startswith(source)) for o in self.our_sources)

    def our_functions(self):
        """Functions that come from our own sources (by their .file record)."""
        return [s for s in self.functions() if self.is_ours(s.source)]

    # -- calling into the DLL -------------------------------------------------------------------

    def call(self, addr, args=(), stdcall=False, trace=False, timeout_s=120):
        """Calls addr with 32-bit args pushed right to left, with esp = 4 mod 16 at the call."""
        uc = self.uc
        top = STACK_BASE + STACK_SIZE - 0x1000
        # After the arguments are pushed, esp must be 4 mod 16 at the call instruction.
        esp = top - 4 * len(args)
        esp -= (esp - 4) % 16
        assert esp % 16 == 4
        for i, a in enumerate(args):
            uc.mem_write(esp + 4 * i, struct.pack('<I', a & 0xffffffff))
        uc.mem_write(esp - 4, struct.pack('<I', self.sentinel))
        uc.reg_write(UC_X86_REG_ESP, esp - 4)
        saved = {}
        for r, v in ((UC_X86_REG_EBX, 0x0b0b0b0b), (UC_X86_REG_ESI, 0x05050505),
                     (UC_X86_REG_EDI, 0x0d0d0d0d), (UC_X86_REG_EBP, 0x0e0e0e0e)):
            uc.reg_write(r, v)
            saved[r] = v
        uc.reg_write(UC_X86_REG_EAX, 0xdeadbeef)
        hooks = []
        if trace:
            hooks.append(uc.hook_add(UC_HOOK_CODE, self._on_trace, None, self.base,
                                     self.base + self.image_size - 1))
        hooks.append(uc.hook_add(UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE, self._on_mem))
        self.errors = []
        try:
            uc.emu_start(addr, self.sentinel, timeout=int(timeout_s * 1e6))
        except UcError as e:
            if not self.errors:
                self.errors.append(f'emulation stopped: {e} at {self.describe(uc.reg_read(UC_X86_REG_EIP))}')
        finally:
            self._flush_pending()
            self.cur_eip = None
            for h in hooks:
                uc.hook_del(h)
        if self.errors:
            raise EmuError('; '.join(self.errors))
        eip = uc.reg_read(UC_X86_REG_EIP)
        if eip != self.sentinel:
            raise EmuError(f'the call of {self.describe(addr)} did not return (stopped at '
                           f'{self.describe(eip)}; time limit {timeout_s} s?)')
        want_esp = esp + (4 * len(args) if stdcall else 0)
        got_esp = uc.reg_read(UC_X86_REG_ESP)
        if got_esp != want_esp:
            raise EmuError(f'{self.describe(addr)} returned with esp 0x{got_esp:x}, expected '
                           f'0x{want_esp:x} ({"stdcall" if stdcall else "cdecl"})')
        for r, v in saved.items():
            if uc.reg_read(r) != v:
                raise EmuError(f'{self.describe(addr)} did not preserve a callee-saved register')
        if uc.reg_read(UC_X86_REG_FPTAG) != FPTAG_EMPTY:
            raise EmuError(f'{self.describe(addr)} returned with x87/MMX registers in use '
                           f'(tag word 0x{uc.reg_read(UC_X86_REG_FPTAG):04x}): EMMS missing?')
        if self.misaligned:
            eip, a = self.misaligned[0]
            raise EmuError(f'{len(self.misaligned)} SSE accesses with an aligned operand at an '
                           f'unaligned address, first at 0x{a:08x} from {self.describe(eip)}')
        return uc.reg_read(UC_X86_REG_EAX)

    def attach(self, our_sources=()):
        """The loader's part: static TLS, TLS callbacks, then the entry point (process attach).
        Returns the entry point's result and the names of our functions that ran meanwhile."""
        self.our_sources = set(our_sources)
        ran = []
        ranges = [(self.base + f.rva, self.base + f.end - 1, f.name) for f in self.our_functions()]

        def on_ours(uc, address, size, name):
            ran.append(name)
        hooks = [self.uc.hook_add(UC_HOOK_CODE, on_ours, name, lo, hi) for lo, hi, name in ranges]
        try:
            self._static_tls()
            for cb in self.tls_callbacks():
                self.call(cb, (self.base, DLL_PROCESS_ATTACH, 0), stdcall=True)
            result = self.call(self.entry_point, (self.base, DLL_PROCESS_ATTACH, 0), stdcall=True)
        finally:
            for h in hooks:
                self.uc.hook_del(h)
        return result, sorted(set(ran))

    def detach(self):
        self.phase = 'unload'
        result = self.call(self.entry_point, (self.base, DLL_PROCESS_DETACH, 0), stdcall=True)
        for cb in self.tls_callbacks():
            self.call(cb, (self.base, DLL_PROCESS_DETACH, 0), stdcall=True)
        return result

    def _static_tls(self):
        tls = getattr(self.pe, 'DIRECTORY_ENTRY_TLS', None)
        if tls is None:
            return
        t = tls.struct
        delta = self.base - self.preferred_base
        start, end = t.StartAddressOfRawData + delta, t.EndAddressOfRawData + delta
        template = bytes(self.uc.mem_read(start, end - start)) if end > start else b''
        block = self.host_alloc(len(template) + t.SizeOfZeroFill + 16)
        self.uc.mem_write(block, template)
        array = self.host_alloc(16)
        self.uc.mem_write(array, struct.pack('<I', block))
        self.uc.mem_write(TEB_BASE + 0x2c, struct.pack('<I', array))
        if t.AddressOfIndex:
            self.uc.mem_write(t.AddressOfIndex + delta, struct.pack('<I', 0))

    def tls_callbacks(self):
        tls = getattr(self.pe, 'DIRECTORY_ENTRY_TLS', None)
        if tls is None or not tls.struct.AddressOfCallBacks:
            return []
        delta = self.base - self.preferred_base
        p, out = tls.struct.AddressOfCallBacks + delta, []
        while True:
            cb = self.read_u32(p)
            if cb == 0:
                return out
            out.append(cb)
            p += 4

    # -- memory helpers -------------------------------------------------------------------------

    def read(self, addr, size):
        return bytes(self.uc.mem_read(addr, size))

    def read_u32(self, addr):
        return struct.unpack('<I', self.read(addr, 4))[0]

    def read_cstr(self, addr, limit=256):
        out = bytearray()
        while len(out) < limit:
            b = self.read(addr + len(out), 1)
            if b == b'\0':
                return bytes(out)
            out += b
        raise EmuError(f'string at 0x{addr:08x} not terminated within {limit} bytes')

    def map_frame(self, nbytes):
        """Maps a pixel area that ends at a page end, with unmapped pages on both sides."""
        region_size = (max(nbytes, 1) + PAGE - 1) // PAGE * PAGE
        region = getattr(self, '_frame_next', FRAME_BASE)
        self._frame_next = region + region_size + PAGE
        self.uc.mem_map(region, region_size, UC_PROT_READ | UC_PROT_WRITE)
        return region + region_size - nbytes, region, region_size

    # -- stubs: KERNEL32 (stdcall) --------------------------------------------------------------

    def _note(self, name, detail=''):
        self.calls.append((self.phase, name, detail))

    def stub_GetLastError(self, a): return self.last_error
    def stub_SetLastError(self, a): self.last_error = a(0)
    def stub_Sleep(self, a): return 0
    def stub_GetCurrentProcessId(self, a): return 0x1234
    def stub_GetCurrentThreadId(self, a): return 0x5678
    def stub_GetCurrentProcess(self, a): return 0xffffffff
    def stub_GetTickCount(self, a): return 1000
    def stub_IsDebuggerPresent(self, a): return 0
    def stub_IsProcessorFeaturePresent(self, a):
        self._note('IsProcessorFeaturePresent', str(a(0)))
        return 1 if a(0) == 10 and self.sse2 else 0  # PF_XMMI64_INSTRUCTIONS_AVAILABLE

    def stub_GetSystemTimeAsFileTime(self, a):
        self.uc.mem_write(a(0), struct.pack('<Q', 0x01d0000000000000))

    def stub_QueryPerformanceCounter(self, a):
        self.uc.mem_write(a(0), struct.pack('<Q', 123456789))
        return 1

    def stub_InitializeCriticalSection(self, a):
        self.uc.mem_write(a(0), b'\0' * 24)
    def stub_InitializeCriticalSectionAndSpinCount(self, a):
        self.uc.mem_write(a(0), b'\0' * 24)
        return 1
    def stub_DeleteCriticalSection(self, a): return 0
    def stub_EnterCriticalSection(self, a): return 0  # one thread: never contended
    def stub_LeaveCriticalSection(self, a): return 0

    def stub_TlsAlloc(self, a):
        idx = len(self.tls_values) + 1
        self.tls_values[idx] = 0
        return idx
    def stub_TlsFree(self, a): return 1
    def stub_TlsGetValue(self, a):
        self.last_error = 0
        return self.tls_values.get(a(0), 0)
    def stub_TlsSetValue(self, a):
        self.tls_values[a(0)] = a(1)
        return 1

    def stub_GetModuleHandleA(self, a):
        name = self.read_cstr(a(0)).decode('latin-1') if a(0) else None
        self._note('GetModuleHandleA', name or '(this process)')
        if name is None:
            return 0x00400000
        self.last_error = 126  # ERROR_MOD_NOT_FOUND: no other DLL is loaded here
        return 0

    def stub_LoadLibraryA(self, a):
        name = self.read_cstr(a(0)).decode('latin-1')
        self._note('LoadLibraryA', name)
        self.last_error = 126
        return 0

    def stub_FreeLibrary(self, a): return 1

    def stub_GetProcAddress(self, a):
        name = self.read_cstr(a(1)).decode('latin-1') if a(1) > 0xffff else f'#{a(1)}'
        self._note('GetProcAddress', name)
        self.last_error = 127  # ERROR_PROC_NOT_FOUND
        return 0

    def _region_of(self, addr):
        for begin, end, perms in self.uc.mem_regions():
            if begin <= addr <= end:
                return begin, end, perms
        return None

    def stub_VirtualQuery(self, a):
        addr, info, length = a(0), a(1), a(2)
        if length < 28:
            return 0
        r = self._region_of(addr)
        if r is None:
            self.uc.mem_write(info, struct.pack('<7I', addr & ~0xfff, 0, 0, PAGE, 0x10000, 1, 0))
            return 28
        begin, end, perms = r
        page = addr & ~0xfff
        alloc_base = self.base if self.base <= addr < self.base + self.image_size else begin
        mem_type = 0x1000000 if alloc_base == self.base else 0x20000
        self.uc.mem_write(info, struct.pack('<7I', page, alloc_base, 0x80, end + 1 - page,
                                            0x1000, PAGE_PROTECT.get(perms, 0x40), mem_type))
        return 28

    def stub_VirtualProtect(self, a):
        addr, size, new, old_p = a(0), a(1), a(2), a(3)
        r = self._region_of(addr)
        if r is None or size == 0:
            return 0
        old = PAGE_PROTECT.get(r[2], 0x40)
        first = addr & ~0xfff
        last = (addr + size + 0xfff) & ~0xfff
        self.uc.mem_protect(first, last - first, PROTECT_PAGE.get(new & 0xff, UC_PROT_ALL))
        if old_p:
            self.uc.mem_write(old_p, struct.pack('<I', old))
        self._note('VirtualProtect', f'0x{addr:08x}+{size}')
        return 1

    # -- stubs: msvcrt (cdecl) ------------------------------------------------------------------

    def stub_malloc(self, a): return self.heap.allocate(a(0), 'crt')

    def stub_calloc(self, a):
        n = a(0) * a(1)
        p = self.heap.allocate(n, 'crt')
        self.uc.mem_write(p, b'\0' * n)
        return p

    def stub_realloc(self, a):
        old, n = a(0), a(1)
        if old == 0:
            return self.heap.allocate(n, 'crt')
        block = self.heap.live.get(old)
        if block is None or block.kind != 'crt':
            raise EmuError(f'realloc(0x{old:08x}): not a block from malloc/calloc/realloc')
        p = self.heap.allocate(n, 'crt')
        self.uc.mem_write(p, self.read(old, min(n, block.size)))
        self.heap.release(old, 'crt', 'realloc')
        return p

    def stub_free(self, a): self.heap.release(a(0), 'crt', 'free')

    def stub__aligned_malloc(self, a):
        size, align = a(0), a(1)
        if align == 0 or align & (align - 1):
            raise EmuError(f'_aligned_malloc({size}, {align}): alignment not a power of two')
        return self.heap.allocate(size, 'aligned', max(align, 8))

    def stub__aligned_free(self, a): self.heap.release(a(0), 'aligned', '_aligned_free')

    def stub_memset(self, a):
        self.uc.mem_write(a(0), bytes([a(1) & 0xff]) * a(2))
        return a(0)

    def stub_memcpy(self, a):
        self.uc.mem_write(a(0), self.read(a(1), a(2)))
        return a(0)

    def stub_strlen(self, a): return len(self.read_cstr(a(0), 1 << 16))

    def stub_strncmp(self, a):
        n = a(2)
        x, y = self.read_cstr(a(0), 1 << 16)[:n], self.read_cstr(a(1), 1 << 16)[:n]
        return 0 if x == y else (-1 if x < y else 1)

    def stub__lock(self, a): return 0
    def stub__unlock(self, a): return 0

    def stub_abort(self, a):
        raise EmuError('the DLL called abort()')

    def stub__amsg_exit(self, a):
        raise EmuError(f'the runtime gave up with _amsg_exit({a(0)})')

    def stub_fwrite(self, a):
        text = self.read(a(0), min(a(1) * a(2), 512)).decode('latin-1')
        raise EmuError(f'the runtime tried to print an error: {text!r}')

    def stub_vfprintf(self, a):
        fmt = self.read_cstr(a(1), 512).decode('latin-1')
        raise EmuError(f'the runtime tried to print an error: {fmt!r}')
