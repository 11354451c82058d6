// The x86 vector forms of the packed stages, one namespace per instruction set, all compiled from
// the one source stages/x86/packed_kernels.h. Each gives, word for word, what the portable form
// (`*_mmx_c`, gather_columns_mmx_c, scatter_chroma_mmx) gives, for every input.
//
// The SSE2 forms exist on i386 and x86-64 builds, the AVX2 and AVX-512 forms on x86-64 builds only
// (the 32-bit plug-in carries no code it cannot run here). They are compiled with function-level
// target attributes, so no global compiler flag is needed and nothing of them leaks into code the
// CPU may not run; the dispatcher calls one only after the CPU and the operating system have
// reported it usable.
#pragma once

#include <cstdint>

#include "plugin/host_records.h"
#include "stages/packed.h"

#define VELMADRA2_PACKED_FORMS                                                                               \
    void rotate_chroma_mmx(const int16_t *block, pair_sample *records, int32_t count);                      \
    void quad_fir_mmx(const pair_sample *src, pair_sample *dst, int32_t count);                             \
    void cross_mix_mmx(pair_sample *target, const pair_sample *source, int32_t count, int32_t strength0,    \
                       int32_t strength1, int32_t noise);                                                   \
    void halfband_lpf_mmx(const pair_sample *src, pair_sample *dst, int32_t count);                         \
    void upsample_4tap_mmx(const pair_sample *src, pair_sample *dst, int32_t count);                        \
    void gather_columns_mmx(pair_sample *data, const PIXEL_YC *upper, const PIXEL_YC *lower, int32_t n);    \
    void scatter_chroma_mmx(const pair_sample *even, const pair_sample *odd, int32_t stride, PIXEL_YC *row, \
                            int32_t n);

#if defined(__i386__) || defined(__x86_64__)
#define VELMADRA2_HAVE_SSE2 1
namespace packed_sse2 {
VELMADRA2_PACKED_FORMS
}
#endif

#if defined(__x86_64__)
#define VELMADRA2_HAVE_AVX2 1
#define VELMADRA2_HAVE_AVX512 1
namespace packed_avx2 {
VELMADRA2_PACKED_FORMS
}
namespace packed_avx512 {
VELMADRA2_PACKED_FORMS
}
#endif
