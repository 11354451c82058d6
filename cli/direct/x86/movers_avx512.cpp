// The direct path's movers and its pass over a pair of rows for AVX-512BW, compiled from
// cli/direct/x86/plane_mover_kernels.h and pair_pass_kernels.h with the operations of
// simd/x86/vec_avx512.h.
#include "simd/forms.h"

#if VELMADRA2_X86

// GCC 12's AVX-512 headers seed several intrinsics with _mm512_undefined_epi32(), which its
// flow analysis reports as used uninitialised once inlined here: a false alarm in the headers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cstddef>

#include "cli/direct/pair_pass.h"
#include "cli/direct/portable_movers.h"
#include "stages/cross_mix.h"
#include "stages/halfband.h"
#include "stages/quad_fir.h"
#include "stages/rotate.h"
#include "stages/upsample.h"

namespace movers_avx512 {

#include "simd/x86/vec_avx512.h"

#include "cli/direct/x86/plane_mover_kernels.h"
#include "stages/x86/stage_vectors.h"
#include "cli/direct/x86/pair_pass_kernels.h"

} // namespace movers_avx512

void plane_movers_init_avx512(plane_movers &m, const y4m_format &f)
{
    movers_avx512::init(m, f);
    movers_avx512::init_pass(m, f);
}

#endif
