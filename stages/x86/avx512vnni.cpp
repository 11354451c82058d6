// AVX-512BW with VNNI forms of the packed stages: 8 pair_sample records per 512-bit register,
// compiled from the one source of every kernel, stages/x86/packed_kernels.h, with the operations of
// simd/x86/vec_avx512vnni.h. Built on every x86 target; simd/forms.h says where the dispatch offers it.
#include "simd/forms.h"

#if VELMADRA2_X86

// GCC 12's AVX-512 headers seed several intrinsics with _mm512_undefined_epi32(), which its
// flow analysis reports as used uninitialised once inlined here: a false alarm in the headers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cstddef>
#include <cstring>

#include "stages/dispatch.h"

namespace packed_avx512vnni {

#include "simd/x86/vec_avx512vnni.h"

#include "stages/x86/packed_kernels.h"

} // namespace packed_avx512vnni

constinit const packed_stage_table packed_stages_avx512vnni = packed_avx512vnni::form_table(packed_isa_avx512vnni);

#endif
