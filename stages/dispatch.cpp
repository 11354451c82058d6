#include "stages/dispatch.h"

#include <atomic>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

#include "stages/cross_mix.h"
#include "stages/halfband.h"
#include "stages/pair_movers.h"
#include "stages/quad_fir.h"
#include "stages/rotate.h"
#include "stages/upsample.h"
#include "stages/x86/packed_x86.h"

const char *const packed_isa_names[packed_isa_count] = {"portable", "sse2", "avx2", "avx512"};

// Every table is a constant: its initial value is in the image, no code runs at load.
static const packed_stage_table portable_table = {
    packed_isa_portable, "portable", rotate_chroma_mmx_c, quad_fir_mmx_c,       cross_mix_mmx_c,
    halfband_lpf_mmx_c,  upsample_4tap_mmx_c, gather_columns_mmx_c, scatter_chroma_mmx,
};

// The table of one vector form: the functions of its namespace, in the table's order.
#define VECTOR_TABLE(isa, ns)                                                                                   \
    {                                                                                                           \
        isa, packed_isa_names[isa], ns::rotate_chroma_mmx, ns::quad_fir_mmx, ns::cross_mix_mmx,                 \
            ns::halfband_lpf_mmx, ns::upsample_4tap_mmx, ns::gather_columns_mmx, ns::scatter_chroma_mmx,        \
    }
#if defined(VELMADRA2_HAVE_SSE2)
static const packed_stage_table sse2_table = VECTOR_TABLE(packed_isa_sse2, packed_sse2);
#endif
#if defined(VELMADRA2_HAVE_AVX2)
static const packed_stage_table avx2_table = VECTOR_TABLE(packed_isa_avx2, packed_avx2);
#endif
#if defined(VELMADRA2_HAVE_AVX512)
static const packed_stage_table avx512_table = VECTOR_TABLE(packed_isa_avx512, packed_avx512);
#endif

// Null until the first frame resolves it. An atomic pointer has a constant initial value too; it
// only keeps a first use from two threads at once well-defined (both store the same table).
static std::atomic<const packed_stage_table *> active_table{nullptr};

#if defined(VELMADRA2_HAVE_SSE2)
static bool cpu_has_sse2()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return false;
    return (d & bit_SSE2) != 0;
}
#endif

#if defined(VELMADRA2_HAVE_AVX2)
// XCR0 as the operating system set it: which register states it saves on a context switch.
static uint64_t read_xcr0()
{
    uint32_t lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (uint64_t{hi} << 32) | lo;
}

// The OS has turned on XSAVE (so XGETBV is usable) and saves every state in `states` of XCR0.
static bool os_saves(unsigned leaf1_ecx, uint64_t states)
{
    return (leaf1_ecx & bit_OSXSAVE) != 0 && (read_xcr0() & states) == states;
}

static bool cpu_has_avx2()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return false;
    // AVX instructions present; the OS saves the XMM (bit 1) and YMM (bit 2) state.
    if ((c & bit_AVX) == 0 || !os_saves(c, 0x6))
        return false;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
        return false;
    return (b & bit_AVX2) != 0;
}
#endif

#if defined(VELMADRA2_HAVE_AVX512)
static bool cpu_has_avx512bw()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid_max(0, nullptr) < 7 || !__get_cpuid(1, &a, &b, &c, &d))
        return false;
    // The OS saves the XMM, YMM, opmask, upper-ZMM and high-ZMM states (XCR0 bits 1, 2, 5, 6, 7).
    if (!os_saves(c, 0xE6))
        return false;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
        return false;
    return (b & bit_AVX512F) != 0 && (b & bit_AVX512BW) != 0;
}
#endif

const packed_stage_table *packed_stages_for(packed_isa isa)
{
    switch (isa) {
    case packed_isa_portable:
        return &portable_table;
    case packed_isa_sse2:
#if defined(VELMADRA2_HAVE_SSE2)
        return cpu_has_sse2() ? &sse2_table : nullptr;
#else
        return nullptr;
#endif
    case packed_isa_avx2:
#if defined(VELMADRA2_HAVE_AVX2)
        return cpu_has_avx2() ? &avx2_table : nullptr;
#else
        return nullptr;
#endif
    case packed_isa_avx512:
#if defined(VELMADRA2_HAVE_AVX512)
        return cpu_has_avx512bw() ? &avx512_table : nullptr;
#else
        return nullptr;
#endif
    case packed_isa_count:
        break;
    }
    return nullptr;
}

const packed_stage_table &packed_stages()
{
    const packed_stage_table *t = active_table.load(std::memory_order_acquire);
    if (t)
        return *t;
    // First use: the best form this build carries and this CPU and OS can run.
    for (int isa = packed_isa_count - 1; isa >= 0 && !t; --isa)
        t = packed_stages_for(static_cast<packed_isa>(isa));
    active_table.store(t, std::memory_order_release);
    return *t;
}

packed_isa packed_isa_in_use() { return packed_stages().isa; }

bool force_packed_isa(packed_isa isa)
{
    const packed_stage_table *t = packed_stages_for(isa);
    if (!t)
        return false;
    active_table.store(t, std::memory_order_release);
    return true;
}
