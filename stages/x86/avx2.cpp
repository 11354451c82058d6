// AVX2 forms of the packed stages: four pair_sample records per 256-bit register, word for word
// the arithmetic of the portable form (see sse2.cpp for the instruction-by-instruction account).
// PUNPCKLWD/PUNPCKHWD and PACKSSDW work within each 128-bit lane, so unpacking a register and
// packing the two halves back keeps the record order: records i, i+1 in the low lane and i+2, i+3
// in the high lane come back where they were. Compiled on x86-64 only.
#include "stages/x86/packed_x86.h"

#if defined(VELMADRA2_HAVE_AVX2)

#include <immintrin.h>

#include <cstring>

#include "frame/filter_rows.h"
#include "frame/upsample.h"
#include "stages/cross_mix.h"
#include "stages/halfband.h"
#include "stages/quad_fir.h"
#include "stages/rotate.h"

#define AVX2_FN __attribute__((target("avx2")))
#define AVX2_INLINE static inline __attribute__((target("avx2"), always_inline))

AVX2_INLINE __m256i load4(const pair_sample *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
AVX2_INLINE void store4(pair_sample *p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }

// A word pair (lo, hi) repeated in every 32-bit lane: the multiplier of one PMADDWD.
AVX2_INLINE __m256i word_pair(int32_t lo, int32_t hi)
{
    return _mm256_set1_epi32(
        static_cast<int32_t>((static_cast<uint32_t>(hi) << 16) | (static_cast<uint32_t>(lo) & 0xffff)));
}

// Per 32-bit lane: (madd + round) >> shift, arithmetic; then both halves packed with saturation.
AVX2_INLINE __m256i round_pack(__m256i lo, __m256i hi, __m256i round, int shift)
{
    lo = _mm256_sra_epi32(_mm256_add_epi32(lo, round), _mm_cvtsi32_si128(shift));
    hi = _mm256_sra_epi32(_mm256_add_epi32(hi, round), _mm_cvtsi32_si128(shift));
    return _mm256_packs_epi32(lo, hi);
}

AVX2_FN void rotate_chroma_mmx_avx2(const int16_t *block, pair_sample *records, int32_t count)
{
    const __m256i m01 = word_pair(block[0], block[1]);
    const __m256i m23 = word_pair(block[2], block[3]);
    const __m256i round = _mm256_set1_epi32(8192);
    int32_t i = 0;
    for (; count - i >= 4; i += 4) {
        const __m256i w = load4(records + i);
        // Per row: Cr-side sum in `cr`, Cb-side sum in `cb`; interleaving them gives (cr, cb) per row.
        const __m256i cr = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(w, m01), round), 14);
        const __m256i cb = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(w, m23), round), 14);
        store4(records + i, _mm256_packs_epi32(_mm256_unpacklo_epi32(cr, cb), _mm256_unpackhi_epi32(cr, cb)));
    }
    if (i < count)
        rotate_chroma_mmx_c(block, records + i, count - i);
}

AVX2_FN void quad_fir_mmx_avx2(const pair_sample *x, pair_sample *y, int32_t count)
{
    const __m256i c_9_11 = word_pair(quad_fir_taps[4], quad_fir_taps[5]);
    const __m256i c_5_7 = word_pair(quad_fir_taps[2], quad_fir_taps[3]);
    const __m256i c_1_3 = word_pair(quad_fir_taps[0], quad_fir_taps[1]);
    const __m256i round = _mm256_set1_epi32(16384);
    int32_t i = 0;
    for (; count - i >= 4; i += 4) {
        const pair_sample *p = x + i;
        const __m256i d1 = _mm256_subs_epi16(load4(p + 1), load4(p - 1));
        const __m256i d3 = _mm256_subs_epi16(load4(p + 3), load4(p - 3));
        const __m256i d5 = _mm256_subs_epi16(load4(p + 5), load4(p - 5));
        const __m256i d7 = _mm256_subs_epi16(load4(p + 7), load4(p - 7));
        const __m256i d9 = _mm256_subs_epi16(load4(p + 9), load4(p - 9));
        const __m256i d11 = _mm256_subs_epi16(load4(p + 11), load4(p - 11));
        // With |d| <= 32768 the three sums and the rounding term stay below 2^31.
        const __m256i lo = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(d9, d11), c_9_11),
                                                             _mm256_madd_epi16(_mm256_unpacklo_epi16(d5, d7), c_5_7)),
                                            _mm256_madd_epi16(_mm256_unpacklo_epi16(d1, d3), c_1_3));
        const __m256i hi = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(d9, d11), c_9_11),
                                                             _mm256_madd_epi16(_mm256_unpackhi_epi16(d5, d7), c_5_7)),
                                            _mm256_madd_epi16(_mm256_unpackhi_epi16(d1, d3), c_1_3));
        store4(y + i, round_pack(lo, hi, round, 15));
    }
    if (i < count)
        quad_fir_mmx_c(x + i, y + i, count - i);
}

// The packed coring of sixteen words at once, as core_word does it for one.
AVX2_INLINE __m256i core_words(__m256i x, __m256i c16)
{
    const __m256i sign = _mm256_srai_epi16(x, 15);
    const __m256i mag = _mm256_sub_epi16(_mm256_xor_si256(x, sign), sign);   // |x|, unsigned (32768 for -32768)
    const __m256i ramp = _mm256_subs_epu16(_mm256_add_epi16(mag, mag), c16); // 2|x| - c, floored at 0
    const __m256i keep = _mm256_cmpeq_epi16(_mm256_subs_epu16(c16, mag), _mm256_setzero_si256()); // |x| >= c
    const __m256i kept = _mm256_or_si256(_mm256_and_si256(keep, mag), _mm256_andnot_si256(keep, ramp));
    return _mm256_sub_epi16(_mm256_xor_si256(kept, sign), sign);
}

// Adds the scaled, crossed response of four source records to four target records.
AVX2_INLINE __m256i mix4(__m256i t, __m256i y, __m256i g0, __m256i g1, __m256i round)
{
    // Per row: (strength0 * y0) in `p0`, (strength1 * y1) in `p1`; interleaved as (p1, p0) so that
    // each product lands in the other component's word.
    const __m256i p0 = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(y, g0), round), 7);
    const __m256i p1 = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(y, g1), round), 7);
    const __m256i r = _mm256_packs_epi32(_mm256_unpacklo_epi32(p1, p0), _mm256_unpackhi_epi32(p1, p0));
    return _mm256_adds_epi16(t, r);
}

AVX2_FN void cross_mix_mmx_avx2(pair_sample *target, const pair_sample *source, int32_t count, int32_t strength0,
                                int32_t strength1, int32_t noise)
{
    // The gains and the threshold are 16-bit words, truncated as the portable form truncates them.
    const __m256i g0 = word_pair(static_cast<int16_t>(strength0), 0);
    const __m256i g1 = word_pair(0, static_cast<int16_t>(strength1));
    const __m256i round = _mm256_set1_epi32(64);
    int32_t i = 0;
    if (noise == 0) {
        for (; count - i >= 4; i += 4)
            store4(target + i, mix4(load4(target + i), load4(source + i), g0, g1, round));
    } else {
        const __m256i c16 = _mm256_set1_epi16(static_cast<int16_t>(static_cast<uint32_t>(noise) * 2u));
        for (; count - i >= 4; i += 4)
            store4(target + i, mix4(load4(target + i), core_words(load4(source + i), c16), g0, g1, round));
    }
    if (i < count)
        cross_mix_mmx_c(target + i, source + i, count - i, strength0, strength1, noise);
}

AVX2_FN void halfband_lpf_mmx_avx2(const pair_sample *x, pair_sample *y, int32_t count)
{
    const __m256i c_0_1 = word_pair(halfband_centre, halfband_taps[0]);
    const __m256i c_3_5 = word_pair(halfband_taps[1], halfband_taps[2]);
    const __m256i c_7_9 = word_pair(halfband_taps[3], halfband_taps[4]);
    const __m256i round = _mm256_set1_epi32(16384);
    int32_t i = 0;
    for (; count - i >= 4; i += 4) {
        const pair_sample *p = x + i;
        const __m256i c = load4(p);
        const __m256i s1 = _mm256_adds_epi16(load4(p + 1), load4(p - 1));
        const __m256i s3 = _mm256_adds_epi16(load4(p + 3), load4(p - 3));
        const __m256i s5 = _mm256_adds_epi16(load4(p + 5), load4(p - 5));
        const __m256i s7 = _mm256_adds_epi16(load4(p + 7), load4(p - 7));
        const __m256i s9 = _mm256_adds_epi16(load4(p + 9), load4(p - 9));
        const __m256i lo = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(c, s1), c_0_1),
                                                             _mm256_madd_epi16(_mm256_unpacklo_epi16(s3, s5), c_3_5)),
                                            _mm256_madd_epi16(_mm256_unpacklo_epi16(s7, s9), c_7_9));
        const __m256i hi = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(c, s1), c_0_1),
                                                             _mm256_madd_epi16(_mm256_unpackhi_epi16(s3, s5), c_3_5)),
                                            _mm256_madd_epi16(_mm256_unpackhi_epi16(s7, s9), c_7_9));
        store4(y + i, round_pack(lo, hi, round, 15));
    }
    if (i < count)
        halfband_lpf_mmx_c(x + i, y + i, count - i);
}

AVX2_FN void upsample_4tap_mmx_avx2(const pair_sample *x, pair_sample *y, int32_t count)
{
    const __m256i c_9_m1 = word_pair(9, -1);
    const __m256i round = _mm256_set1_epi32(8);
    int32_t i = 0;
    for (; count - i >= 4; i += 4) {
        const pair_sample *p = x + i;
        const __m256i s = _mm256_adds_epi16(load4(p), load4(p + 1));
        const __m256i t = _mm256_adds_epi16(load4(p - 1), load4(p + 2));
        const __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi16(s, t), c_9_m1);
        const __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi16(s, t), c_9_m1);
        store4(y + i, round_pack(lo, hi, round, 4));
    }
    if (i < count)
        upsample_4tap_mmx_c(x + i, y + i, count - i);
}

// The (cb, cr) dwords of pixels px[0], px[2], px[4], px[6]: four 4-byte loads of exactly those
// words, so nothing but the chroma of the even columns is read (no luma, no odd column).
AVX2_INLINE int32_t chroma_of(const PIXEL_YC *px)
{
    int32_t v;
    std::memcpy(&v, &px->cb, sizeof v);
    return v;
}

AVX2_INLINE __m128i four_columns(const PIXEL_YC *px)
{
    __m128i v = _mm_cvtsi32_si128(chroma_of(px));
    v = _mm_insert_epi32(v, chroma_of(px + 2), 1);
    v = _mm_insert_epi32(v, chroma_of(px + 4), 2);
    return _mm_insert_epi32(v, chroma_of(px + 6), 3);
}

AVX2_FN void gather_columns_mmx_avx2(pair_sample *data, const PIXEL_YC *upper, const PIXEL_YC *lower, int32_t n)
{
    // Swaps the two words of every dword: (cb, cr) becomes the record order (cr, cb).
    const __m256i swap = _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, //
                                          2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13);
    int32_t i = 0;
    for (; n - i >= 4; i += 4) {
        const __m128i u = four_columns(upper + 2 * i), l = four_columns(lower + 2 * i);
        const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi32(u, l)),
                                                  _mm_unpackhi_epi32(u, l), 1);
        store4(data + i, _mm256_shuffle_epi8(v, swap));
    }
    if (i < n)
        gather_columns_mmx_c(data + i, upper + 2 * i, lower + 2 * i, n - i);
}

// Stores the 32-bit lanes of a register of four swapped records, (cb, cr) of one pixel each, to
// the pixels they belong to: lane 2k to `upper[2k]`, lane 2k + 1 to `lower[2k]`. One 32-bit store
// per pixel covers its cb and cr and nothing else: luma is never written.
AVX2_INLINE void store_pixels(__m256i v, PIXEL_YC *upper, PIXEL_YC *lower)
{
    const __m128i lo = _mm256_castsi256_si128(v), hi = _mm256_extracti128_si256(v, 1);
    const int32_t lanes[8] = {_mm_cvtsi128_si32(lo),    _mm_extract_epi32(lo, 1), _mm_extract_epi32(lo, 2),
                              _mm_extract_epi32(lo, 3), _mm_cvtsi128_si32(hi),    _mm_extract_epi32(hi, 1),
                              _mm_extract_epi32(hi, 2), _mm_extract_epi32(hi, 3)};
    for (int k = 0; k < 4; ++k) {
        std::memcpy(&upper[2 * k].cb, &lanes[2 * k], 4);
        std::memcpy(&lower[2 * k].cb, &lanes[2 * k + 1], 4);
    }
}

AVX2_FN void scatter_chroma_mmx_avx2(const pair_sample *even, const pair_sample *odd, int32_t stride, PIXEL_YC *row,
                                     int32_t n)
{
    // Records hold (cr, cb) per row; the pixel holds cb before cr: swap the words of each pair.
    const __m256i swap = _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, //
                                          2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13);
    PIXEL_YC *lower = row + stride;
    int32_t i = 0;
    for (; n - i >= 4; i += 4) {
        store_pixels(_mm256_shuffle_epi8(load4(even + i), swap), row + 2 * i, lower + 2 * i);
        store_pixels(_mm256_shuffle_epi8(load4(odd + i), swap), row + 2 * i + 1, lower + 2 * i + 1);
    }
    if (i < n)
        scatter_chroma_mmx(even + i, odd + i, stride, row + 2 * i, n - i);
}

#endif
