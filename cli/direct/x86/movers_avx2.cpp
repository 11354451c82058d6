// The direct path's 8-bit movers for AVX2, compiled from cli/direct/x86/plane_mover_kernels.h with the
// operations of simd/x86/vec_avx2.h.
#include "simd/forms.h"

#if VELMADRA2_X86

#include <immintrin.h>

#include <cstddef>

#include "cli/direct/portable_movers.h"

namespace movers_avx2 {

#include "simd/x86/vec_avx2.h"

#include "cli/direct/x86/plane_mover_kernels.h"

} // namespace movers_avx2

void plane_movers_init_avx2(plane_movers &m, const y4m_format &f) { movers_avx2::init(m, f); }

#endif
