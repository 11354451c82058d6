// The vector operations of AVX2, shared by the kernels of the packed stages
// (stages/x86/packed_kernels.h) and of the direct path's movers (cli/direct/x86/plane_mover_kernels.h);
// included inside the namespace of each file that instantiates kernels for this instruction set,
// after <immintrin.h>, <cstddef> and <cstdint>. Loads and stores take any address: the kernels
// say what lies there. (No include guard: each including namespace gets its own copy.)
#define VEC_FN static inline __attribute__((target("avx2"), always_inline))
#define VEC_METHOD inline __attribute__((target("avx2"), always_inline))
#define VEC_EXPORT __attribute__((target("avx2")))
#define VEC_LAMBDA __attribute__((target("avx2"), always_inline)) // after a lambda's parameters

using vec = __m256i;
constexpr int32_t vec_bytes = 32;

VEC_FN vec v_load(const void *p) { return _mm256_loadu_si256(static_cast<const __m256i *>(p)); }
VEC_FN void v_store(void *p, vec v) { _mm256_storeu_si256(static_cast<__m256i *>(p), v); }
VEC_FN vec v_set1_32(int32_t x) { return _mm256_set1_epi32(x); }
VEC_FN vec v_set1_16(int16_t x) { return _mm256_set1_epi16(x); }
VEC_FN vec v_add16(vec a, vec b) { return _mm256_add_epi16(a, b); }
VEC_FN vec v_sub16(vec a, vec b) { return _mm256_sub_epi16(a, b); }
VEC_FN vec v_adds16(vec a, vec b) { return _mm256_adds_epi16(a, b); }
VEC_FN vec v_subs16(vec a, vec b) { return _mm256_subs_epi16(a, b); }
VEC_FN vec v_subs_u16(vec a, vec b) { return _mm256_subs_epu16(a, b); }
VEC_FN vec v_madd(vec a, vec b) { return _mm256_madd_epi16(a, b); }
VEC_FN vec v_add32(vec a, vec b) { return _mm256_add_epi32(a, b); }
// acc + PMADDWD(a, b), wrapping in 32 bits.
VEC_FN vec v_madd_add(vec acc, vec a, vec b) { return v_add32(acc, v_madd(a, b)); }
template <int s> VEC_FN vec v_srai32(vec a) { return _mm256_srai_epi32(a, s); }
template <int s> VEC_FN vec v_srai16(vec a) { return _mm256_srai_epi16(a, s); }
template <int s> VEC_FN vec v_slli32(vec a) { return _mm256_slli_epi32(a, s); }
template <int s> VEC_FN vec v_slli16(vec a) { return _mm256_slli_epi16(a, s); }
template <int s> VEC_FN vec v_srli32(vec a) { return _mm256_srli_epi32(a, s); }
VEC_FN vec v_unpacklo16(vec a, vec b) { return _mm256_unpacklo_epi16(a, b); }
VEC_FN vec v_unpackhi16(vec a, vec b) { return _mm256_unpackhi_epi16(a, b); }
VEC_FN vec v_unpacklo32(vec a, vec b) { return _mm256_unpacklo_epi32(a, b); }
VEC_FN vec v_unpackhi32(vec a, vec b) { return _mm256_unpackhi_epi32(a, b); }
VEC_FN vec v_packs32(vec a, vec b) { return _mm256_packs_epi32(a, b); }
VEC_FN vec v_xor(vec a, vec b) { return _mm256_xor_si256(a, b); }
VEC_FN vec v_or(vec a, vec b) { return _mm256_or_si256(a, b); }
// |a| for every word but -32768; the unsigned minimum; b's sign on a (a when b > 0, -a when b < 0,
// 0 when b is 0).
VEC_FN vec v_abs16(vec a) { return _mm256_abs_epi16(a); }
VEC_FN vec v_min_u16(vec a, vec b) { return _mm256_min_epu16(a, b); }
VEC_FN vec v_sign_of16(vec a, vec b) { return _mm256_sign_epi16(a, b); }
VEC_FN vec v_blend_zero(vec test, vec if_zero, vec otherwise)
{
    const vec m = _mm256_cmpeq_epi16(test, _mm256_setzero_si256());
    return _mm256_or_si256(_mm256_and_si256(m, if_zero), _mm256_andnot_si256(m, otherwise));
}

// Byte and lane operations of the plane movers. A "split" load or store moves each 128-bit lane
// from or to its own place, `lane_bytes` apart.
VEC_FN vec v_load_split(const void *p, size_t lane_bytes)
{
    const char *c = static_cast<const char *>(p);
    return _mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(c + lane_bytes), reinterpret_cast<const __m128i *>(c));
}
VEC_FN void v_store_split(void *p, size_t lane_bytes, vec v)
{
    char *c = static_cast<char *>(p);
    _mm256_storeu2_m128i(reinterpret_cast<__m128i *>(c + lane_bytes), reinterpret_cast<__m128i *>(c), v);
}
VEC_FN vec v_zero() { return _mm256_setzero_si256(); }
VEC_FN vec v_unpacklo8(vec a, vec b) { return _mm256_unpacklo_epi8(a, b); }
VEC_FN vec v_unpackhi8(vec a, vec b) { return _mm256_unpackhi_epi8(a, b); }
VEC_FN vec v_packus16(vec a, vec b) { return _mm256_packus_epi16(a, b); }
VEC_FN vec v_and(vec a, vec b) { return _mm256_and_si256(a, b); }
VEC_FN vec v_mullo16(vec a, vec b) { return _mm256_mullo_epi16(a, b); }
VEC_FN vec v_mulhi_u16(vec a, vec b) { return _mm256_mulhi_epu16(a, b); }
VEC_FN vec v_mulhi16(vec a, vec b) { return _mm256_mulhi_epi16(a, b); }
VEC_FN vec v_mulhrs16(vec a, vec b) { return _mm256_mulhrs_epi16(a, b); }
VEC_FN vec v_avg_u16(vec a, vec b) { return _mm256_avg_epu16(a, b); }
template <int s> VEC_FN vec v_srli16(vec a) { return _mm256_srli_epi16(a, s); }
VEC_FN vec v_min16(vec a, vec b) { return _mm256_min_epi16(a, b); }
VEC_FN vec v_max16(vec a, vec b) { return _mm256_max_epi16(a, b); }
template <int imm> VEC_FN vec v_shuffle32(vec a) { return _mm256_shuffle_epi32(a, imm); }
// The two words of every dword swapped (one byte shuffle).
VEC_FN vec v_swap_words32(vec a)
{
    return _mm256_shuffle_epi8(a, _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, 2, 3, 0, 1, 6, 7, 4,
                                                   5, 10, 11, 8, 9, 14, 15, 12, 13));
}
// The dwords of a and b saturated to words and interleaved: a0, b0, a1, b1, ... in every 128-bit lane
// (one pack and one byte shuffle, where the interleaves before the pack take two).
VEC_FN vec v_packs32_interleaved(vec a, vec b)
{
    const vec packed = _mm256_packs_epi32(a, b); // a0 a1 a2 a3 b0 b1 b2 b3 in every lane
    return _mm256_shuffle_epi8(packed, _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2,
                                                        3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15));
}
VEC_FN vec v_unpacklo64(vec a, vec b) { return _mm256_unpacklo_epi64(a, b); }
VEC_FN vec v_unpackhi64(vec a, vec b) { return _mm256_unpackhi_epi64(a, b); }
VEC_FN bool v_all_zero(vec a) { return _mm256_testz_si256(a, a) != 0; }
// Four registers by lanes: lane k of r_j at p + k x lane_bytes + 16 j (and the load that undoes it):
// a 2 x 2 transpose of 128-bit lanes, then whole-register moves.
VEC_FN void v_store_lanes4(void *p, size_t lane_bytes, vec r0, vec r1, vec r2, vec r3)
{
    char *c = static_cast<char *>(p);
    v_store(c, _mm256_permute2x128_si256(r0, r1, 0x20));
    v_store(c + 32, _mm256_permute2x128_si256(r2, r3, 0x20));
    v_store(c + lane_bytes, _mm256_permute2x128_si256(r0, r1, 0x31));
    v_store(c + lane_bytes + 32, _mm256_permute2x128_si256(r2, r3, 0x31));
}
VEC_FN void v_load_lanes4(const void *p, size_t lane_bytes, vec &r0, vec &r1, vec &r2, vec &r3)
{
    const char *c = static_cast<const char *>(p);
    const vec a = v_load(c), b = v_load(c + 32);
    const vec d = v_load(c + lane_bytes), e = v_load(c + lane_bytes + 32);
    r0 = _mm256_permute2x128_si256(a, d, 0x20), r1 = _mm256_permute2x128_si256(a, d, 0x31);
    r2 = _mm256_permute2x128_si256(b, e, 0x20), r3 = _mm256_permute2x128_si256(b, e, 0x31);
}
