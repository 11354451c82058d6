// The vector operations of SSE2, shared by the kernels of the packed stages
// (stages/x86/packed_kernels.h) and of the direct path's movers (cli/direct/x86/plane_mover_kernels.h);
// included inside the namespace of each file that instantiates kernels for this instruction set,
// after <immintrin.h>, <cstddef> and <cstdint>. Loads and stores take any address: the kernels
// say what lies there. (No include guard: each including namespace gets its own copy.)
#define VEC_FN static inline __attribute__((target("sse2"), always_inline))
#define VEC_METHOD inline __attribute__((target("sse2"), always_inline))
#define VEC_EXPORT __attribute__((target("sse2")))
#define VEC_LAMBDA __attribute__((target("sse2"), always_inline)) // after a lambda's parameters

using vec = __m128i;
constexpr int32_t vec_bytes = 16;

VEC_FN vec v_load(const void *p) { return _mm_loadu_si128(static_cast<const __m128i *>(p)); }
VEC_FN void v_store(void *p, vec v) { _mm_storeu_si128(static_cast<__m128i *>(p), v); }
VEC_FN vec v_set1_32(int32_t x) { return _mm_set1_epi32(x); }
VEC_FN vec v_set1_16(int16_t x) { return _mm_set1_epi16(x); }
VEC_FN vec v_add16(vec a, vec b) { return _mm_add_epi16(a, b); }
VEC_FN vec v_sub16(vec a, vec b) { return _mm_sub_epi16(a, b); }
VEC_FN vec v_adds16(vec a, vec b) { return _mm_adds_epi16(a, b); }
VEC_FN vec v_subs16(vec a, vec b) { return _mm_subs_epi16(a, b); }
VEC_FN vec v_subs_u16(vec a, vec b) { return _mm_subs_epu16(a, b); }
VEC_FN vec v_madd(vec a, vec b) { return _mm_madd_epi16(a, b); }
VEC_FN vec v_add32(vec a, vec b) { return _mm_add_epi32(a, b); }
// acc + PMADDWD(a, b), wrapping in 32 bits.
VEC_FN vec v_madd_add(vec acc, vec a, vec b) { return v_add32(acc, v_madd(a, b)); }
template <int s> VEC_FN vec v_srai32(vec a) { return _mm_srai_epi32(a, s); }
template <int s> VEC_FN vec v_srai16(vec a) { return _mm_srai_epi16(a, s); }
template <int s> VEC_FN vec v_slli32(vec a) { return _mm_slli_epi32(a, s); }
template <int s> VEC_FN vec v_slli16(vec a) { return _mm_slli_epi16(a, s); }
template <int s> VEC_FN vec v_srli32(vec a) { return _mm_srli_epi32(a, s); }
VEC_FN vec v_unpacklo16(vec a, vec b) { return _mm_unpacklo_epi16(a, b); }
VEC_FN vec v_unpackhi16(vec a, vec b) { return _mm_unpackhi_epi16(a, b); }
VEC_FN vec v_unpacklo32(vec a, vec b) { return _mm_unpacklo_epi32(a, b); }
VEC_FN vec v_unpackhi32(vec a, vec b) { return _mm_unpackhi_epi32(a, b); }
VEC_FN vec v_packs32(vec a, vec b) { return _mm_packs_epi32(a, b); }
VEC_FN vec v_xor(vec a, vec b) { return _mm_xor_si128(a, b); }
VEC_FN vec v_or(vec a, vec b) { return _mm_or_si128(a, b); }
// |a| for every word but -32768; the unsigned minimum; b's sign on a (a when b > 0, -a when b < 0).
VEC_FN vec v_abs16(vec a) { return _mm_max_epi16(a, _mm_sub_epi16(_mm_setzero_si128(), a)); }
VEC_FN vec v_min_u16(vec a, vec b) { return _mm_sub_epi16(a, _mm_subs_epu16(a, b)); }
VEC_FN vec v_sign_of16(vec a, vec b)
{
    const vec s = _mm_srai_epi16(b, 15);
    return _mm_sub_epi16(_mm_xor_si128(a, s), s);
}
VEC_FN vec v_blend_zero(vec test, vec if_zero, vec otherwise)
{
    const vec m = _mm_cmpeq_epi16(test, _mm_setzero_si128());
    return _mm_or_si128(_mm_and_si128(m, if_zero), _mm_andnot_si128(m, otherwise));
}

// Byte and lane operations of the plane movers. A "split" load or store moves each 128-bit lane
// from or to its own place, `lane_bytes` apart: one 128-bit register is one lane.
VEC_FN vec v_load_split(const void *p, size_t) { return v_load(p); }
VEC_FN void v_store_split(void *p, size_t, vec v) { v_store(p, v); }
VEC_FN vec v_zero() { return _mm_setzero_si128(); }
VEC_FN vec v_unpacklo8(vec a, vec b) { return _mm_unpacklo_epi8(a, b); }
VEC_FN vec v_unpackhi8(vec a, vec b) { return _mm_unpackhi_epi8(a, b); }
VEC_FN vec v_packus16(vec a, vec b) { return _mm_packus_epi16(a, b); }
VEC_FN vec v_and(vec a, vec b) { return _mm_and_si128(a, b); }
VEC_FN vec v_mullo16(vec a, vec b) { return _mm_mullo_epi16(a, b); }
VEC_FN vec v_mulhi_u16(vec a, vec b) { return _mm_mulhi_epu16(a, b); }
VEC_FN vec v_mulhi16(vec a, vec b) { return _mm_mulhi_epi16(a, b); }
// (a b + 2^14) >> 15 per word, as PMULHRSW (SSSE3) gives it: twice the product's high word, and
// from its low word L, (L >> 14) + 1 halved (0 below 2^14, 1 to 3 x 2^14, 2 above).
VEC_FN vec v_mulhrs16(vec a, vec b)
{
    const vec high = _mm_mulhi_epi16(a, b), low = _mm_mullo_epi16(a, b);
    const vec carry = _mm_srli_epi16(_mm_add_epi16(_mm_srli_epi16(low, 14), _mm_set1_epi16(1)), 1);
    return _mm_add_epi16(_mm_add_epi16(high, high), carry);
}
VEC_FN vec v_avg_u16(vec a, vec b) { return _mm_avg_epu16(a, b); }
template <int s> VEC_FN vec v_srli16(vec a) { return _mm_srli_epi16(a, s); }
VEC_FN vec v_min16(vec a, vec b) { return _mm_min_epi16(a, b); }
VEC_FN vec v_max16(vec a, vec b) { return _mm_max_epi16(a, b); }
template <int imm> VEC_FN vec v_shuffle32(vec a) { return _mm_shuffle_epi32(a, imm); }
// The two words of every dword swapped.
VEC_FN vec v_swap_words32(vec a) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(a, 0xb1), 0xb1); }
// The dwords of a and b saturated to words and interleaved: a0, b0, a1, b1, ... in every 128-bit lane.
VEC_FN vec v_packs32_interleaved(vec a, vec b)
{
    return _mm_packs_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));
}
VEC_FN vec v_unpacklo64(vec a, vec b) { return _mm_unpacklo_epi64(a, b); }
VEC_FN vec v_unpackhi64(vec a, vec b) { return _mm_unpackhi_epi64(a, b); }
VEC_FN bool v_all_zero(vec a) { return _mm_movemask_epi8(_mm_cmpeq_epi8(a, _mm_setzero_si128())) == 0xffff; }
// Four registers by lanes: lane k of r_j at p + k x lane_bytes + 16 j (and the load that undoes it).
VEC_FN void v_store_lanes4(void *p, size_t, vec r0, vec r1, vec r2, vec r3)
{
    char *c = static_cast<char *>(p);
    v_store(c, r0), v_store(c + 16, r1), v_store(c + 32, r2), v_store(c + 48, r3);
}
VEC_FN void v_load_lanes4(const void *p, size_t, vec &r0, vec &r1, vec &r2, vec &r3)
{
    const char *c = static_cast<const char *>(p);
    r0 = v_load(c), r1 = v_load(c + 16), r2 = v_load(c + 32), r3 = v_load(c + 48);
}
