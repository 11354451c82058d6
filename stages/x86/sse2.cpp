// SSE2 forms of the packed stages: 2 pair_sample records per 128-bit register, compiled from the
// one source of every kernel, stages/x86/packed_kernels.h, with the operations of
// simd/x86/vec_sse2.h. Built on every x86 target; simd/forms.h says where the dispatch offers it.
#include "simd/forms.h"

#if VELMADRA2_X86

#include <immintrin.h>

#include <cstddef>
#include <cstring>

#include "stages/dispatch.h"

namespace packed_sse2 {

#include "simd/x86/vec_sse2.h"

#include "stages/x86/packed_kernels.h"

} // namespace packed_sse2

constinit const packed_stage_table packed_stages_sse2 = packed_sse2::form_table(packed_isa_sse2);

#endif
