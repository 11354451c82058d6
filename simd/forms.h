// The instruction-set forms of the inner loops: the one list. The stages' dispatch
// (stages/dispatch.cpp), the direct path's movers (cli/direct/plane_movers.cpp), `--cpu` and
// `--version`, the tests and the benchmarks all take the forms from here.
//
// The portable form always exists and comes first. Each other form NAME has one line below,
// X(NAME, built, needs): `built` says whether this build offers it (the 32-bit plug-in carries no
// AVX code: it could not run it everywhere it runs), `needs` what the CPU and the operating system
// must report before it runs. Its code lives in
//   simd/x86/vec_NAME.h              its vector operations
//   stages/x86/NAME.cpp              the packed stages (defines packed_stages_NAME)
//   cli/direct/x86/movers_NAME.cpp   the direct path's movers (defines plane_movers_init_NAME)
// and each of those files starts from the portable form and replaces only the functions it has.
#pragma once

#include <cstdint>

#if defined(__i386__) || defined(__x86_64__)
#define VELMADRA2_X86 1
#else
#define VELMADRA2_X86 0
#endif

// Where a form is built: on every x86 target, or on x86-64 only.
inline constexpr bool on_x86 = VELMADRA2_X86 != 0;
#if defined(__x86_64__)
inline constexpr bool on_x86_64 = true;
#else
inline constexpr bool on_x86_64 = false;
#endif

// What a form needs: CPUID bits (each given bit set) and the register states the operating system
// saves on a context switch (XCR0; any state asked for also needs OSXSAVE, so that XGETBV works).
struct cpu_needs {
    uint32_t leaf1_ecx = 0;
    uint32_t leaf1_edx = 0;
    uint32_t leaf7_ebx = 0;
    uint32_t leaf7_ecx = 0;
    uint64_t os_states = 0;
};

// The bits the list names, as CPUID and XCR0 number them.
namespace cpu_bit {
constexpr uint32_t sse2 = 1u << 26;      // leaf 1, EDX
constexpr uint32_t avx = 1u << 28;       // leaf 1, ECX
constexpr uint32_t avx2 = 1u << 5;       // leaf 7, EBX
constexpr uint32_t avx512f = 1u << 16;   // leaf 7, EBX
constexpr uint32_t avx512bw = 1u << 30;  // leaf 7, EBX
constexpr uint32_t avx512vnni = 1u << 11; // leaf 7, ECX
constexpr uint64_t xmm_ymm = 0x6;        // XCR0: the SSE and AVX states
constexpr uint64_t xmm_ymm_zmm = 0xE6;   // XCR0: those, the opmask, the upper and the high ZMM states
} // namespace cpu_bit

// clang-format off
#define VELMADRA2_FORMS(X)                                                                                       \
    X(sse2,   on_x86,    (cpu_needs{.leaf1_edx = cpu_bit::sse2}))                                              \
    X(avx2,   on_x86_64, (cpu_needs{.leaf1_ecx = cpu_bit::avx, .leaf7_ebx = cpu_bit::avx2,                      \
                                    .os_states = cpu_bit::xmm_ymm}))                                           \
    X(avx512, on_x86_64, (cpu_needs{.leaf7_ebx = cpu_bit::avx512f | cpu_bit::avx512bw,                          \
                                    .os_states = cpu_bit::xmm_ymm_zmm}))                                       \
    X(avx512vnni, on_x86_64, (cpu_needs{.leaf7_ebx = cpu_bit::avx512f | cpu_bit::avx512bw,                      \
                                        .leaf7_ecx = cpu_bit::avx512vnni, .os_states = cpu_bit::xmm_ymm_zmm}))
// clang-format on

// The forms in the list's order, from the most portable up.
enum packed_isa {
    packed_isa_portable = 0,
#define VELMADRA2_FORM_ENUM(name, built, needs) packed_isa_##name,
    VELMADRA2_FORMS(VELMADRA2_FORM_ENUM)
#undef VELMADRA2_FORM_ENUM
    packed_isa_count
};

// "portable", "sse2", "avx2", "avx512", "avx512vnni", in the enum's order: the names `--cpu` takes.
inline constexpr const char *packed_isa_names[packed_isa_count] = {
    "portable",
#define VELMADRA2_FORM_NAME(name, built, needs) #name,
    VELMADRA2_FORMS(VELMADRA2_FORM_NAME)
#undef VELMADRA2_FORM_NAME
};

// Whether this CPU and its operating system run a form that needs `n`, from CPUID and XGETBV
// (false on a CPU that is not x86). Asks the CPU each time: callers keep the answer.
bool cpu_runs(const cpu_needs &n);
