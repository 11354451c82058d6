// SSE2 forms of the packed stages: two pair_sample records per 128-bit register. Every word is
// computed as in the portable form: PSUBSW/PADDSW for the sample differences and pair sums,
// PMADDWD for the exact pair products (wrapping in 32 bits), PADDD for the rounding term, PSRAD,
// and PACKSSDW for the saturated result. Unpacking the low and the high record of a register
// (PUNPCKLWD/PUNPCKHWD) puts the words to be multiplied side by side; packing the two halves back
// keeps the record order.
#include "stages/x86/packed_x86.h"

#if defined(VELMADRA2_HAVE_SSE2)

#include <emmintrin.h>

#include <cstring>

#include "frame/filter_rows.h"
#include "frame/upsample.h"
#include "stages/cross_mix.h"
#include "stages/halfband.h"
#include "stages/quad_fir.h"
#include "stages/rotate.h"

#define SSE2_FN __attribute__((target("sse2")))
#define SSE2_INLINE static inline __attribute__((target("sse2"), always_inline))

SSE2_INLINE __m128i load2(const pair_sample *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
SSE2_INLINE void store2(pair_sample *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }

// A word pair (lo, hi) repeated in every 32-bit lane: the multiplier of one PMADDWD.
SSE2_INLINE __m128i word_pair(int32_t lo, int32_t hi)
{
    return _mm_set1_epi32(
        static_cast<int32_t>((static_cast<uint32_t>(hi) << 16) | (static_cast<uint32_t>(lo) & 0xffff)));
}

// Per 32-bit lane: (madd + round) >> shift, arithmetic; then both halves packed with saturation.
SSE2_INLINE __m128i round_pack(__m128i lo, __m128i hi, __m128i round, int shift)
{
    lo = _mm_sra_epi32(_mm_add_epi32(lo, round), _mm_cvtsi32_si128(shift));
    hi = _mm_sra_epi32(_mm_add_epi32(hi, round), _mm_cvtsi32_si128(shift));
    return _mm_packs_epi32(lo, hi);
}

SSE2_FN void rotate_chroma_mmx_sse2(const int16_t *block, pair_sample *records, int32_t count)
{
    const __m128i m01 = word_pair(block[0], block[1]);
    const __m128i m23 = word_pair(block[2], block[3]);
    const __m128i round = _mm_set1_epi32(8192);
    int32_t i = 0;
    for (; count - i >= 2; i += 2) {
        const __m128i w = load2(records + i);
        // Per row: Cr-side sum in `cr`, Cb-side sum in `cb`; interleaving them gives (cr, cb) per row.
        const __m128i cr = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(w, m01), round), 14);
        const __m128i cb = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(w, m23), round), 14);
        store2(records + i, _mm_packs_epi32(_mm_unpacklo_epi32(cr, cb), _mm_unpackhi_epi32(cr, cb)));
    }
    if (i < count)
        rotate_chroma_mmx_c(block, records + i, count - i);
}

SSE2_FN void quad_fir_mmx_sse2(const pair_sample *x, pair_sample *y, int32_t count)
{
    const __m128i c_9_11 = word_pair(quad_fir_taps[4], quad_fir_taps[5]);
    const __m128i c_5_7 = word_pair(quad_fir_taps[2], quad_fir_taps[3]);
    const __m128i c_1_3 = word_pair(quad_fir_taps[0], quad_fir_taps[1]);
    const __m128i round = _mm_set1_epi32(16384);
    int32_t i = 0;
    for (; count - i >= 2; i += 2) {
        const pair_sample *p = x + i;
        const __m128i d1 = _mm_subs_epi16(load2(p + 1), load2(p - 1));
        const __m128i d3 = _mm_subs_epi16(load2(p + 3), load2(p - 3));
        const __m128i d5 = _mm_subs_epi16(load2(p + 5), load2(p - 5));
        const __m128i d7 = _mm_subs_epi16(load2(p + 7), load2(p - 7));
        const __m128i d9 = _mm_subs_epi16(load2(p + 9), load2(p - 9));
        const __m128i d11 = _mm_subs_epi16(load2(p + 11), load2(p - 11));
        // With |d| <= 32768 the three sums and the rounding term stay below 2^31.
        const __m128i lo = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(d9, d11), c_9_11),
                                                       _mm_madd_epi16(_mm_unpacklo_epi16(d5, d7), c_5_7)),
                                         _mm_madd_epi16(_mm_unpacklo_epi16(d1, d3), c_1_3));
        const __m128i hi = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(d9, d11), c_9_11),
                                                       _mm_madd_epi16(_mm_unpackhi_epi16(d5, d7), c_5_7)),
                                         _mm_madd_epi16(_mm_unpackhi_epi16(d1, d3), c_1_3));
        store2(y + i, round_pack(lo, hi, round, 15));
    }
    if (i < count)
        quad_fir_mmx_c(x + i, y + i, count - i);
}

// The packed coring of eight words at once, as core_word does it for one.
SSE2_INLINE __m128i core_words(__m128i x, __m128i c16)
{
    const __m128i sign = _mm_srai_epi16(x, 15);
    const __m128i mag = _mm_sub_epi16(_mm_xor_si128(x, sign), sign);   // |x|, unsigned (32768 for -32768)
    const __m128i ramp = _mm_subs_epu16(_mm_add_epi16(mag, mag), c16); // 2|x| - c, floored at 0
    const __m128i keep = _mm_cmpeq_epi16(_mm_subs_epu16(c16, mag), _mm_setzero_si128()); // |x| >= c
    const __m128i kept = _mm_or_si128(_mm_and_si128(keep, mag), _mm_andnot_si128(keep, ramp));
    return _mm_sub_epi16(_mm_xor_si128(kept, sign), sign);
}

// Adds the scaled, crossed response of two source records to two target records.
SSE2_INLINE __m128i mix2(__m128i t, __m128i y, __m128i g0, __m128i g1, __m128i round)
{
    // Per row: (strength0 * y0) in `p0`, (strength1 * y1) in `p1`; interleaved as (p1, p0) so that
    // each product lands in the other component's word.
    const __m128i p0 = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(y, g0), round), 7);
    const __m128i p1 = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(y, g1), round), 7);
    const __m128i r = _mm_packs_epi32(_mm_unpacklo_epi32(p1, p0), _mm_unpackhi_epi32(p1, p0));
    return _mm_adds_epi16(t, r);
}

SSE2_FN void cross_mix_mmx_sse2(pair_sample *target, const pair_sample *source, int32_t count, int32_t strength0,
                                int32_t strength1, int32_t noise)
{
    // The gains and the threshold are 16-bit words, truncated as the portable form truncates them.
    const __m128i g0 = word_pair(static_cast<int16_t>(strength0), 0);
    const __m128i g1 = word_pair(0, static_cast<int16_t>(strength1));
    const __m128i round = _mm_set1_epi32(64);
    int32_t i = 0;
    if (noise == 0) {
        for (; count - i >= 2; i += 2)
            store2(target + i, mix2(load2(target + i), load2(source + i), g0, g1, round));
    } else {
        const __m128i c16 = _mm_set1_epi16(static_cast<int16_t>(static_cast<uint32_t>(noise) * 2u));
        for (; count - i >= 2; i += 2)
            store2(target + i, mix2(load2(target + i), core_words(load2(source + i), c16), g0, g1, round));
    }
    if (i < count)
        cross_mix_mmx_c(target + i, source + i, count - i, strength0, strength1, noise);
}

SSE2_FN void halfband_lpf_mmx_sse2(const pair_sample *x, pair_sample *y, int32_t count)
{
    const __m128i c_0_1 = word_pair(halfband_centre, halfband_taps[0]);
    const __m128i c_3_5 = word_pair(halfband_taps[1], halfband_taps[2]);
    const __m128i c_7_9 = word_pair(halfband_taps[3], halfband_taps[4]);
    const __m128i round = _mm_set1_epi32(16384);
    int32_t i = 0;
    for (; count - i >= 2; i += 2) {
        const pair_sample *p = x + i;
        const __m128i c = load2(p);
        const __m128i s1 = _mm_adds_epi16(load2(p + 1), load2(p - 1));
        const __m128i s3 = _mm_adds_epi16(load2(p + 3), load2(p - 3));
        const __m128i s5 = _mm_adds_epi16(load2(p + 5), load2(p - 5));
        const __m128i s7 = _mm_adds_epi16(load2(p + 7), load2(p - 7));
        const __m128i s9 = _mm_adds_epi16(load2(p + 9), load2(p - 9));
        const __m128i lo = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(c, s1), c_0_1),
                                                       _mm_madd_epi16(_mm_unpacklo_epi16(s3, s5), c_3_5)),
                                         _mm_madd_epi16(_mm_unpacklo_epi16(s7, s9), c_7_9));
        const __m128i hi = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(c, s1), c_0_1),
                                                       _mm_madd_epi16(_mm_unpackhi_epi16(s3, s5), c_3_5)),
                                         _mm_madd_epi16(_mm_unpackhi_epi16(s7, s9), c_7_9));
        store2(y + i, round_pack(lo, hi, round, 15));
    }
    if (i < count)
        halfband_lpf_mmx_c(x + i, y + i, count - i);
}

SSE2_FN void upsample_4tap_mmx_sse2(const pair_sample *x, pair_sample *y, int32_t count)
{
    const __m128i c_9_m1 = word_pair(9, -1);
    const __m128i round = _mm_set1_epi32(8);
    int32_t i = 0;
    for (; count - i >= 2; i += 2) {
        const pair_sample *p = x + i;
        const __m128i s = _mm_adds_epi16(load2(p), load2(p + 1));
        const __m128i t = _mm_adds_epi16(load2(p - 1), load2(p + 2));
        const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(s, t), c_9_m1);
        const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(s, t), c_9_m1);
        store2(y + i, round_pack(lo, hi, round, 4));
    }
    if (i < count)
        upsample_4tap_mmx_c(x + i, y + i, count - i);
}

// One pixel's (cb, cr) in the low 32-bit lane: a 4-byte load that covers exactly those two words,
// so the gather reads nothing but the chroma of the even columns (no luma, no odd column).
SSE2_INLINE __m128i chroma_of(const PIXEL_YC *px)
{
    int32_t v;
    std::memcpy(&v, &px->cb, sizeof v);
    return _mm_cvtsi32_si128(v);
}

SSE2_FN void gather_columns_mmx_sse2(pair_sample *data, const PIXEL_YC *upper, const PIXEL_YC *lower, int32_t n)
{
    int32_t i = 0;
    for (; n - i >= 2; i += 2) {
        const PIXEL_YC *u = upper + 2 * i, *l = lower + 2 * i;
        // (cb, cr) of upper and lower, column 2i then 2i + 2; swapping the words of every lane
        // gives the records (cr, cb, cr, cb).
        const __m128i v = _mm_unpacklo_epi64(_mm_unpacklo_epi32(chroma_of(u), chroma_of(l)),
                                             _mm_unpacklo_epi32(chroma_of(u + 2), chroma_of(l + 2)));
        store2(data + i, _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1)));
    }
    if (i < n)
        gather_columns_mmx_c(data + i, upper + 2 * i, lower + 2 * i, n - i);
}

#endif
