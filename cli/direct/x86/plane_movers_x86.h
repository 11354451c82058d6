// The vector forms of the direct path's 8-bit movers (column step 1), one namespace per
// instruction set, all compiled from cli/direct/x86/plane_mover_kernels.h. Each does the whole blocks of
// its width and returns how many samples that was.
#pragma once

#include <cstdint>

#include "stages/dispatch.h"
#include "stages/packed.h"
#include "stages/x86/packed_x86.h"

#define VELMADRA2_PLANE_MOVERS                                                                                  \
    int32_t planes_to_records8(const uint8_t *u0, const uint8_t *v0, const uint8_t *u1, const uint8_t *v1,     \
                               pair_sample *data, int32_t n);                                                  \
    int32_t records_to_planes8(const pair_sample *even, uint8_t *u0, uint8_t *v0, uint8_t *u1, uint8_t *v1,    \
                               int32_t n);                                                                     \
    int32_t plane_to_line8(const uint8_t *plane, int16_t *line, int32_t n);                                    \
    int32_t line_to_plane8(const int16_t *line, uint8_t *plane, int32_t count);

#if defined(VELMADRA2_HAVE_SSE2)
namespace movers_sse2 {
VELMADRA2_PLANE_MOVERS
}
#endif
#if defined(VELMADRA2_HAVE_AVX2)
namespace movers_avx2 {
VELMADRA2_PLANE_MOVERS
}
#endif
#if defined(VELMADRA2_HAVE_AVX512)
namespace movers_avx512 {
VELMADRA2_PLANE_MOVERS
}
#endif

struct vector_movers8 {
    int32_t (*planes_to_records8)(const uint8_t *u0, const uint8_t *v0, const uint8_t *u1, const uint8_t *v1,
                                  pair_sample *data, int32_t n);
    int32_t (*records_to_planes8)(const pair_sample *even, uint8_t *u0, uint8_t *v0, uint8_t *u1, uint8_t *v1,
                                  int32_t n);
    int32_t (*plane_to_line8)(const uint8_t *plane, int16_t *line, int32_t n);
    int32_t (*line_to_plane8)(const int16_t *line, uint8_t *plane, int32_t count);
};

// The 8-bit movers of one vector form, or null (the portable form, or one this build lacks). The
// caller checks that the CPU runs the form.
const vector_movers8 *vector_movers8_for(packed_isa isa);
