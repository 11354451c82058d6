// The direct path's movers and its pass over a pair of rows for AVX2, compiled from
// cli/direct/x86/plane_mover_kernels.h and pair_pass_kernels.h with the operations of
// simd/x86/vec_avx2.h.
#include "simd/forms.h"

#if VELMADRA2_X86

#include <immintrin.h>

#include <cstddef>

#include "cli/direct/pair_pass.h"
#include "cli/direct/portable_movers.h"
#include "stages/cross_mix.h"
#include "stages/halfband.h"
#include "stages/quad_fir.h"
#include "stages/rotate.h"
#include "stages/upsample.h"

namespace movers_avx2 {

#include "simd/x86/vec_avx2.h"

#include "cli/direct/x86/plane_mover_kernels.h"
#include "stages/x86/stage_vectors.h"
#include "cli/direct/x86/pair_pass_kernels.h"

} // namespace movers_avx2

void plane_movers_init_avx2(plane_movers &m, const y4m_format &f)
{
    movers_avx2::init(m, f);
    movers_avx2::init_pass(m, f);
}

#endif
