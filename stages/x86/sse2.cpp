// SSE2 forms of the packed stages: 2 pair_sample records per 128-bit register, compiled from the
// one source of every kernel, stages/x86/packed_kernels.h, with the operations below.
#include "stages/x86/packed_x86.h"

#if defined(VELMADRA2_HAVE_SSE2)

#include <immintrin.h>

#include <cstring>

#include "stages/cross_mix.h"
#include "stages/halfband.h"
#include "stages/pair_movers.h"
#include "stages/quad_fir.h"
#include "stages/rotate.h"
#include "stages/upsample.h"

namespace packed_sse2 {

#define VEC_FN static inline __attribute__((target("sse2"), always_inline))
#define VEC_EXPORT __attribute__((target("sse2")))

using vec = __m128i;
constexpr int32_t vec_records = 2;

VEC_FN vec v_load(const pair_sample *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
VEC_FN void v_store(pair_sample *p, vec v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }
VEC_FN vec v_set1_32(int32_t x) { return _mm_set1_epi32(x); }
VEC_FN vec v_set1_16(int16_t x) { return _mm_set1_epi16(x); }
VEC_FN vec v_add16(vec a, vec b) { return _mm_add_epi16(a, b); }
VEC_FN vec v_sub16(vec a, vec b) { return _mm_sub_epi16(a, b); }
VEC_FN vec v_adds16(vec a, vec b) { return _mm_adds_epi16(a, b); }
VEC_FN vec v_subs16(vec a, vec b) { return _mm_subs_epi16(a, b); }
VEC_FN vec v_subs_u16(vec a, vec b) { return _mm_subs_epu16(a, b); }
VEC_FN vec v_madd(vec a, vec b) { return _mm_madd_epi16(a, b); }
VEC_FN vec v_add32(vec a, vec b) { return _mm_add_epi32(a, b); }
template <int s> VEC_FN vec v_srai32(vec a) { return _mm_srai_epi32(a, s); }
template <int s> VEC_FN vec v_srai16(vec a) { return _mm_srai_epi16(a, s); }
template <int s> VEC_FN vec v_slli32(vec a) { return _mm_slli_epi32(a, s); }
template <int s> VEC_FN vec v_srli32(vec a) { return _mm_srli_epi32(a, s); }
VEC_FN vec v_unpacklo16(vec a, vec b) { return _mm_unpacklo_epi16(a, b); }
VEC_FN vec v_unpackhi16(vec a, vec b) { return _mm_unpackhi_epi16(a, b); }
VEC_FN vec v_unpacklo32(vec a, vec b) { return _mm_unpacklo_epi32(a, b); }
VEC_FN vec v_unpackhi32(vec a, vec b) { return _mm_unpackhi_epi32(a, b); }
VEC_FN vec v_packs32(vec a, vec b) { return _mm_packs_epi32(a, b); }
VEC_FN vec v_xor(vec a, vec b) { return _mm_xor_si128(a, b); }
VEC_FN vec v_or(vec a, vec b) { return _mm_or_si128(a, b); }
VEC_FN vec v_blend_zero(vec test, vec if_zero, vec otherwise)
{
    const vec m = _mm_cmpeq_epi16(test, _mm_setzero_si128());
    return _mm_or_si128(_mm_and_si128(m, if_zero), _mm_andnot_si128(m, otherwise));
}

#include "stages/x86/packed_kernels.h"

} // namespace packed_sse2

#endif
