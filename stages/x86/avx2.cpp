// AVX2 forms of the packed stages: 4 pair_sample records per 256-bit register, compiled from the
// one source of every kernel, stages/x86/packed_kernels.h, with the operations of
// simd/x86/vec_avx2.h. Built on every x86 target; simd/forms.h says where the dispatch offers it.
#include "simd/forms.h"

#if VELMADRA2_X86

#include <immintrin.h>

#include <cstddef>
#include <cstring>

#include "stages/dispatch.h"

namespace packed_avx2 {

#include "simd/x86/vec_avx2.h"

#include "stages/x86/packed_kernels.h"

} // namespace packed_avx2

constinit const packed_stage_table packed_stages_avx2 = packed_avx2::form_table(packed_isa_avx2);

#endif
