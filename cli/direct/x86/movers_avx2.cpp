// The direct path's 8-bit movers for AVX2, compiled from cli/direct/x86/plane_mover_kernels.h with the
// operations of stages/x86/vec_avx2.h.
#include "cli/direct/x86/plane_movers_x86.h"

#if defined(VELMADRA2_HAVE_AVX2)

#include <immintrin.h>

#include <cstddef>

namespace movers_avx2 {

#include "stages/x86/vec_avx2.h"

#include "cli/direct/x86/plane_mover_kernels.h"

} // namespace movers_avx2

#endif
