// The direct path's 8-bit movers for AVX512, compiled from cli/direct/x86/plane_mover_kernels.h with the
// operations of stages/x86/vec_avx512.h.
#include "cli/direct/x86/plane_movers_x86.h"

#if defined(VELMADRA2_HAVE_AVX512)

// GCC 12's AVX-512 headers seed several intrinsics with _mm512_undefined_epi32(), which its
// flow analysis reports as used uninitialised once inlined here: a false alarm in the headers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cstddef>

namespace movers_avx512 {

#include "stages/x86/vec_avx512.h"

#include "cli/direct/x86/plane_mover_kernels.h"

} // namespace movers_avx512

#endif
