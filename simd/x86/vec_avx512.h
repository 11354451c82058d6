// The vector operations of AVX-512BW, shared by the kernels of the packed stages
// (stages/x86/packed_kernels.h) and of the direct path's movers (cli/direct/x86/plane_mover_kernels.h);
// included inside the namespace of each file that instantiates kernels for this instruction set,
// after <immintrin.h>, <cstddef> and <cstdint>. Loads and stores take any address: the kernels
// say what lies there. (No include guard: each including namespace gets its own copy.)
//
// vec_avx512vnni.h includes this file with VEC_AVX512_VNNI defined: the same operations, with
// VPDPWSSD for the multiply-accumulate.
#ifdef VEC_AVX512_VNNI
#define VEC_TARGET "avx512f,avx512bw,avx512vnni"
#else
#define VEC_TARGET "avx512f,avx512bw"
#endif
#define VEC_FN static inline __attribute__((target(VEC_TARGET), always_inline))
#define VEC_METHOD inline __attribute__((target(VEC_TARGET), always_inline))
#define VEC_EXPORT __attribute__((target(VEC_TARGET)))
#define VEC_LAMBDA __attribute__((target(VEC_TARGET), always_inline)) // after a lambda's parameters

using vec = __m512i;
constexpr int32_t vec_bytes = 64;

VEC_FN vec v_load(const void *p) { return _mm512_loadu_si512(p); }
VEC_FN void v_store(void *p, vec v) { _mm512_storeu_si512(p, v); }
VEC_FN vec v_set1_32(int32_t x) { return _mm512_set1_epi32(x); }
VEC_FN vec v_set1_16(int16_t x) { return _mm512_set1_epi16(x); }
VEC_FN vec v_add16(vec a, vec b) { return _mm512_add_epi16(a, b); }
VEC_FN vec v_sub16(vec a, vec b) { return _mm512_sub_epi16(a, b); }
VEC_FN vec v_adds16(vec a, vec b) { return _mm512_adds_epi16(a, b); }
VEC_FN vec v_subs16(vec a, vec b) { return _mm512_subs_epi16(a, b); }
VEC_FN vec v_subs_u16(vec a, vec b) { return _mm512_subs_epu16(a, b); }
VEC_FN vec v_madd(vec a, vec b) { return _mm512_madd_epi16(a, b); }
VEC_FN vec v_add32(vec a, vec b) { return _mm512_add_epi32(a, b); }
// acc + PMADDWD(a, b), wrapping in 32 bits.
#ifdef VEC_AVX512_VNNI
VEC_FN vec v_madd_add(vec acc, vec a, vec b) { return _mm512_dpwssd_epi32(acc, a, b); }
#else
VEC_FN vec v_madd_add(vec acc, vec a, vec b) { return v_add32(acc, v_madd(a, b)); }
#endif
template <int s> VEC_FN vec v_srai32(vec a) { return _mm512_srai_epi32(a, s); }
template <int s> VEC_FN vec v_srai16(vec a) { return _mm512_srai_epi16(a, s); }
template <int s> VEC_FN vec v_slli32(vec a) { return _mm512_slli_epi32(a, s); }
template <int s> VEC_FN vec v_slli16(vec a) { return _mm512_slli_epi16(a, s); }
template <int s> VEC_FN vec v_srli32(vec a) { return _mm512_srli_epi32(a, s); }
VEC_FN vec v_unpacklo16(vec a, vec b) { return _mm512_unpacklo_epi16(a, b); }
VEC_FN vec v_unpackhi16(vec a, vec b) { return _mm512_unpackhi_epi16(a, b); }
VEC_FN vec v_unpacklo32(vec a, vec b) { return _mm512_unpacklo_epi32(a, b); }
VEC_FN vec v_unpackhi32(vec a, vec b) { return _mm512_unpackhi_epi32(a, b); }
VEC_FN vec v_packs32(vec a, vec b) { return _mm512_packs_epi32(a, b); }
VEC_FN vec v_xor(vec a, vec b) { return _mm512_xor_si512(a, b); }
VEC_FN vec v_or(vec a, vec b) { return _mm512_or_si512(a, b); }
// |a| for every word but -32768; the unsigned minimum; b's sign on a (a when b >= 0, -a when b < 0).
VEC_FN vec v_abs16(vec a) { return _mm512_abs_epi16(a); }
VEC_FN vec v_min_u16(vec a, vec b) { return _mm512_min_epu16(a, b); }
VEC_FN vec v_sign_of16(vec a, vec b) { return _mm512_mask_sub_epi16(a, _mm512_movepi16_mask(b), _mm512_setzero_si512(), a); }
VEC_FN vec v_blend_zero(vec test, vec if_zero, vec otherwise)
{
    return _mm512_mask_blend_epi16(_mm512_cmpeq_epi16_mask(test, _mm512_setzero_si512()), otherwise, if_zero);
}

// Byte and lane operations of the plane movers. A "split" load or store moves each 128-bit lane
// from or to its own place, `lane_bytes` apart.
VEC_FN __m128i v_load_lane(const char *c, size_t lane_bytes, size_t k)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(c + k * lane_bytes));
}
VEC_FN vec v_load_split(const void *p, size_t lane_bytes)
{
    const char *c = static_cast<const char *>(p);
    const vec lo = _mm512_castsi128_si512(v_load_lane(c, lane_bytes, 0));
    const vec lo2 = _mm512_inserti32x4(lo, v_load_lane(c, lane_bytes, 1), 1);
    return _mm512_inserti32x4(_mm512_inserti32x4(lo2, v_load_lane(c, lane_bytes, 2), 2), v_load_lane(c, lane_bytes, 3), 3);
}
VEC_FN void v_store_split(void *p, size_t lane_bytes, vec v)
{
    char *c = static_cast<char *>(p);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(c), _mm512_castsi512_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(c + lane_bytes), _mm512_extracti32x4_epi32(v, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(c + 2 * lane_bytes), _mm512_extracti32x4_epi32(v, 2));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(c + 3 * lane_bytes), _mm512_extracti32x4_epi32(v, 3));
}
VEC_FN vec v_zero() { return _mm512_setzero_si512(); }
VEC_FN vec v_unpacklo8(vec a, vec b) { return _mm512_unpacklo_epi8(a, b); }
VEC_FN vec v_unpackhi8(vec a, vec b) { return _mm512_unpackhi_epi8(a, b); }
VEC_FN vec v_packus16(vec a, vec b) { return _mm512_packus_epi16(a, b); }
VEC_FN vec v_and(vec a, vec b) { return _mm512_and_si512(a, b); }
VEC_FN vec v_mullo16(vec a, vec b) { return _mm512_mullo_epi16(a, b); }
VEC_FN vec v_mulhi_u16(vec a, vec b) { return _mm512_mulhi_epu16(a, b); }
VEC_FN vec v_mulhi16(vec a, vec b) { return _mm512_mulhi_epi16(a, b); }
VEC_FN vec v_mulhrs16(vec a, vec b) { return _mm512_mulhrs_epi16(a, b); }
VEC_FN vec v_avg_u16(vec a, vec b) { return _mm512_avg_epu16(a, b); }
template <int s> VEC_FN vec v_srli16(vec a) { return _mm512_srli_epi16(a, s); }
VEC_FN vec v_min16(vec a, vec b) { return _mm512_min_epi16(a, b); }
VEC_FN vec v_max16(vec a, vec b) { return _mm512_max_epi16(a, b); }
template <int imm> VEC_FN vec v_shuffle32(vec a) { return _mm512_shuffle_epi32(a, static_cast<_MM_PERM_ENUM>(imm)); }
// The two words of every dword swapped: a rotation of each dword by 16.
VEC_FN vec v_swap_words32(vec a) { return _mm512_rol_epi32(a, 16); }
// The dwords of a and b saturated to words and interleaved: a0, b0, a1, b1, ... in every 128-bit lane
// (one pack and one byte shuffle, where the interleaves before the pack take two).
VEC_FN vec v_packs32_interleaved(vec a, vec b)
{
    const vec packed = _mm512_packs_epi32(a, b); // a0 a1 a2 a3 b0 b1 b2 b3 in every lane
    return _mm512_shuffle_epi8(packed, _mm512_broadcast_i32x4(_mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15)));
}
VEC_FN vec v_unpacklo64(vec a, vec b) { return _mm512_unpacklo_epi64(a, b); }
VEC_FN vec v_unpackhi64(vec a, vec b) { return _mm512_unpackhi_epi64(a, b); }
VEC_FN bool v_all_zero(vec a) { return _mm512_test_epi64_mask(a, a) == 0; }
// A 4 x 4 transpose of 128-bit lanes: lane k of out_j = lane j of in_k.
VEC_FN void transpose_lanes(vec &r0, vec &r1, vec &r2, vec &r3)
{
    const vec t0 = _mm512_shuffle_i64x2(r0, r1, 0x44), t1 = _mm512_shuffle_i64x2(r0, r1, 0xee);
    const vec t2 = _mm512_shuffle_i64x2(r2, r3, 0x44), t3 = _mm512_shuffle_i64x2(r2, r3, 0xee);
    r0 = _mm512_shuffle_i64x2(t0, t2, 0x88), r1 = _mm512_shuffle_i64x2(t0, t2, 0xdd);
    r2 = _mm512_shuffle_i64x2(t1, t3, 0x88), r3 = _mm512_shuffle_i64x2(t1, t3, 0xdd);
}
// Four registers by lanes: lane k of r_j at p + k x lane_bytes + 16 j (and the load that undoes it).
VEC_FN void v_store_lanes4(void *p, size_t lane_bytes, vec r0, vec r1, vec r2, vec r3)
{
    char *c = static_cast<char *>(p);
    transpose_lanes(r0, r1, r2, r3);
    v_store(c, r0), v_store(c + lane_bytes, r1);
    v_store(c + 2 * lane_bytes, r2), v_store(c + 3 * lane_bytes, r3);
}
VEC_FN void v_load_lanes4(const void *p, size_t lane_bytes, vec &r0, vec &r1, vec &r2, vec &r3)
{
    const char *c = static_cast<const char *>(p);
    r0 = v_load(c), r1 = v_load(c + lane_bytes);
    r2 = v_load(c + 2 * lane_bytes), r3 = v_load(c + 3 * lane_bytes);
    transpose_lanes(r0, r1, r2, r3);
}
