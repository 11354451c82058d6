// The x86 vector forms of the packed stages. Each gives, word for word, what the portable form
// (`*_mmx_c`, `gather_columns_mmx_c`) gives, for every input; a count not a multiple of the vector width ends with the
// portable form on the last records.
//
// The SSE2 forms exist on i386 and x86-64 builds, the AVX2 forms on x86-64 builds only (the 32-bit
// plug-in carries no code it cannot run here). Both are compiled with function-level target
// attributes, so no global compiler flag is needed; the dispatcher calls one only after the CPU
// (and, for AVX2, the operating system) has reported it usable.
#pragma once

#include <cstdint>

#include "plugin/host_records.h"
#include "stages/packed.h"

#if defined(__i386__) || defined(__x86_64__)
#define VELMADRA2_HAVE_SSE2 1
void rotate_chroma_mmx_sse2(const int16_t *block, pair_sample *records, int32_t count);
void quad_fir_mmx_sse2(const pair_sample *src, pair_sample *dst, int32_t count);
void cross_mix_mmx_sse2(pair_sample *target, const pair_sample *source, int32_t count, int32_t strength0,
                        int32_t strength1, int32_t noise);
void halfband_lpf_mmx_sse2(const pair_sample *src, pair_sample *dst, int32_t count);
void upsample_4tap_mmx_sse2(const pair_sample *src, pair_sample *dst, int32_t count);
void gather_columns_mmx_sse2(pair_sample *data, const PIXEL_YC *upper, const PIXEL_YC *lower, int32_t n);
#endif

#if defined(__x86_64__)
#define VELMADRA2_HAVE_AVX2 1
void rotate_chroma_mmx_avx2(const int16_t *block, pair_sample *records, int32_t count);
void quad_fir_mmx_avx2(const pair_sample *src, pair_sample *dst, int32_t count);
void cross_mix_mmx_avx2(pair_sample *target, const pair_sample *source, int32_t count, int32_t strength0,
                        int32_t strength1, int32_t noise);
void halfband_lpf_mmx_avx2(const pair_sample *src, pair_sample *dst, int32_t count);
void upsample_4tap_mmx_avx2(const pair_sample *src, pair_sample *dst, int32_t count);
void gather_columns_mmx_avx2(pair_sample *data, const PIXEL_YC *upper, const PIXEL_YC *lower, int32_t n);
void scatter_chroma_mmx_avx2(const pair_sample *even, const pair_sample *odd, int32_t stride, PIXEL_YC *row,
                             int32_t n);
#endif
