/*
 * Turns a form's identifier into a pointer to a constant table of that form's four block kernels,
 * compiling in only the enabled instruction sets.
 */
#include "cli/direct/x86/plane_movers_x86.h"

// The entries are positional, so they must follow the field order of vector_movers8.
#define MOVERS_TABLE(ns) \
    { ns::planes_to_records8, ns::records_to_planes8, ns::plane_to_line8, ns::line_to_plane8 }

const vector_movers8 *vector_movers8_for(packed_isa isa)
{
    switch (isa) {
#if defined(VELMADRA2_HAVE_SSE2)
    case packed_isa_sse2: {
        // Static storage keeps the returned pointer valid after the call.
        static constexpr vector_movers8 t = MOVERS_TABLE(movers_sse2);
        return &t;
    }
#endif
#if defined(VELMADRA2_HAVE_AVX2)
    case packed_isa_avx2: {
        static constexpr vector_movers8 t = MOVERS_TABLE(movers_avx2);
        return &t;
    }
#endif
#if defined(VELMADRA2_HAVE_AVX512)
    case packed_isa_avx512: {
        static constexpr vector_movers8 t = MOVERS_TABLE(movers_avx512);
        return &t;
    }
#endif
    default:
        return nullptr;
    }
}
