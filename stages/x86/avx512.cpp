// AVX-512BW forms of the packed stages: 8 pair_sample records per 512-bit register, compiled from the
// one source of every kernel, stages/x86/packed_kernels.h, with the operations below.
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

#define VEC_FN static inline __attribute__((target("avx512f,avx512bw"), always_inline))
#define VEC_EXPORT __attribute__((target("avx512f,avx512bw")))

using vec = __m512i;
constexpr int32_t vec_records = 8;

VEC_FN vec v_load(const pair_sample *p) { return _mm512_loadu_si512(p); }
VEC_FN void v_store(pair_sample *p, vec v) { _mm512_storeu_si512(p, v); }
VEC_FN vec v_set1_32(int32_t x) { return _mm512_set1_epi32(x); }
VEC_FN vec v_set1_16(int16_t x) { return _mm512_set1_epi16(x); }
VEC_FN vec v_add16(vec a, vec b) { return _mm512_add_epi16(a, b); }
VEC_FN vec v_sub16(vec a, vec b) { return _mm512_sub_epi16(a, b); }
VEC_FN vec v_adds16(vec a, vec b) { return _mm512_adds_epi16(a, b); }
VEC_FN vec v_subs16(vec a, vec b) { return _mm512_subs_epi16(a, b); }
VEC_FN vec v_subs_u16(vec a, vec b) { return _mm512_subs_epu16(a, b); }
VEC_FN vec v_madd(vec a, vec b) { return _mm512_madd_epi16(a, b); }
VEC_FN vec v_add32(vec a, vec b) { return _mm512_add_epi32(a, b); }
template <int s> VEC_FN vec v_srai32(vec a) { return _mm512_srai_epi32(a, s); }
template <int s> VEC_FN vec v_srai16(vec a) { return _mm512_srai_epi16(a, s); }
template <int s> VEC_FN vec v_slli32(vec a) { return _mm512_slli_epi32(a, s); }
template <int s> VEC_FN vec v_srli32(vec a) { return _mm512_srli_epi32(a, s); }
VEC_FN vec v_unpacklo16(vec a, vec b) { return _mm512_unpacklo_epi16(a, b); }
VEC_FN vec v_unpackhi16(vec a, vec b) { return _mm512_unpackhi_epi16(a, b); }
VEC_FN vec v_unpacklo32(vec a, vec b) { return _mm512_unpacklo_epi32(a, b); }
VEC_FN vec v_unpackhi32(vec a, vec b) { return _mm512_unpackhi_epi32(a, b); }
VEC_FN vec v_packs32(vec a, vec b) { return _mm512_packs_epi32(a, b); }
VEC_FN vec v_xor(vec a, vec b) { return _mm512_xor_si512(a, b); }
VEC_FN vec v_or(vec a, vec b) { return _mm512_or_si512(a, b); }
VEC_FN vec v_blend_zero(vec test, vec if_zero, vec otherwise)
{
    return _mm512_mask_blend_epi16(_mm512_cmpeq_epi16_mask(test, _mm512_setzero_si512()), otherwise, if_zero);
}

#include "stages/x86/packed_kernels.h"

} // namespace packed_avx512

#endif
