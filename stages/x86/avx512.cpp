// AVX-512BW forms of the packed stages: 8 pair_sample records per 512-bit register, compiled from the
// one source of every kernel, stages/x86/packed_kernels.h, with the operations of stages/x86/vec_*.h.
#include "stages/x86/packed_x86.h"

#if defined(VELMADRA2_HAVE_AVX512)

// GCC 12's AVX-512 headers seed several intrinsics with _mm512_undefined_epi32(), which its
// flow analysis reports as used uninitialised once inlined here: a false alarm in the headers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cstring>

#include "stages/cross_mix.h"
#include "stages/halfband.h"
#include "stages/pair_movers.h"
#include "stages/quad_fir.h"
#include "stages/rotate.h"
#include "stages/upsample.h"

namespace packed_avx512 {

#include "stages/x86/vec_avx512.h"

#include "stages/x86/packed_kernels.h"

} // namespace packed_avx512

#endif
