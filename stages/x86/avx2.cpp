// AVX2 forms of the packed stages: 4 pair_sample records per 256-bit register, compiled from the
// one source of every kernel, stages/x86/packed_kernels.h, with the operations of stages/x86/vec_*.h.
#include "stages/x86/packed_x86.h"

#if defined(VELMADRA2_HAVE_AVX2)

#include <immintrin.h>

#include <cstring>

#include "stages/cross_mix.h"
#include "stages/halfband.h"
#include "stages/pair_movers.h"
#include "stages/quad_fir.h"
#include "stages/rotate.h"
#include "stages/upsample.h"

namespace packed_avx2 {

#include "stages/x86/vec_avx2.h"

#include "stages/x86/packed_kernels.h"

} // namespace packed_avx2

#endif
