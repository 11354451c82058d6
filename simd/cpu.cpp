#include "simd/forms.h"

#if VELMADRA2_X86
#include <cpuid.h>

namespace {

// XCR0 as the operating system set it: which register states it saves on a context switch.
uint64_t read_xcr0()
{
    uint32_t lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (uint64_t{hi} << 32) | lo;
}

bool has_bits(unsigned reg, uint32_t bits) { return (reg & bits) == bits; }

} // namespace

bool cpu_runs(const cpu_needs &n)
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !has_bits(c, n.leaf1_ecx) || !has_bits(d, n.leaf1_edx))
        return false;
    // The OS has turned on XSAVE (so XGETBV is usable) and saves every state asked for.
    if (n.os_states != 0 && (!has_bits(c, bit_OSXSAVE) || (read_xcr0() & n.os_states) != n.os_states))
        return false;
    if (n.leaf7_ebx == 0 && n.leaf7_ecx == 0)
        return true;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && has_bits(b, n.leaf7_ebx) && has_bits(c, n.leaf7_ecx);
}

#else

bool cpu_runs(const cpu_needs &) { return false; }

#endif
