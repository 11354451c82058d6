// The packed stages, written once over a small vector abstraction; included (inside its own
// namespace) by one file per instruction set, after the instruction set's simd/x86/vec_NAME.h,
// which defines:
//   VEC_FN      the attributes of every function here: static, inline, and the target ISA
//   VEC_EXPORT  the attributes of the exported forms: the target ISA
//   vec         the register type; vec_bytes, its size
//   v_load, v_store, v_set1_32, v_set1_16, v_zero, v_add16, v_sub16, v_adds16, v_subs16,
//   v_subs_u16, v_madd, v_add32, v_srai32<shift>, v_srai16<shift>, v_slli32<shift>,
//   v_srli32<shift>, v_unpacklo16, v_unpackhi16, v_unpacklo32, v_unpackhi32, v_packs32, v_xor,
//   v_or, v_blend_zero(test, if_zero, otherwise)
// as the instruction set's intrinsics. Unpacking and packing work within each 128-bit lane in
// every width, so unpacking a register and packing its two halves back keeps the record order.
//
// Every word is computed as in the portable form: PSUBSW/PADDSW for the sample differences and
// pair sums, PMADDWD for the exact pair products (wrapping in 32 bits), PADDD for the rounding
// term, PSRAD, and PACKSSDW for the saturated result. A count not a multiple of vec_records ends
// with the portable form on the last records.

#include "simd/x86/vec_common.h"

constexpr int32_t vec_records = vec_bytes / static_cast<int32_t>(sizeof(pair_sample)); // records a register holds

// Per 32-bit lane: (madd + round) >> shift, arithmetic; then both halves packed with saturation.
template <int shift>
VEC_FN vec round_pack(vec lo, vec hi, vec round)
{
    return v_packs32(v_srai32<shift>(v_add32(lo, round)), v_srai32<shift>(v_add32(hi, round)));
}

// The three PMADDWD of a 6-term filter over the word pairs (a0, a1), (b0, b1), (c0, c1), summed;
// for the low (unpacklo) or the high (unpackhi) half of the records.
template <bool high>
VEC_FN vec madd3(vec a0, vec a1, vec ca, vec b0, vec b1, vec cb, vec c0, vec c1, vec cc)
{
    if constexpr (high)
        return v_add32(v_add32(v_madd(v_unpackhi16(a0, a1), ca), v_madd(v_unpackhi16(b0, b1), cb)),
                       v_madd(v_unpackhi16(c0, c1), cc));
    else
        return v_add32(v_add32(v_madd(v_unpacklo16(a0, a1), ca), v_madd(v_unpacklo16(b0, b1), cb)),
                       v_madd(v_unpacklo16(c0, c1), cc));
}

VEC_EXPORT void rotate_chroma_mmx(const int16_t *block, pair_sample *records, int32_t count)
{
    const vec m01 = word_pair(block[0], block[1]);
    const vec m23 = word_pair(block[2], block[3]);
    const vec round = v_set1_32(8192);
    int32_t i = 0;
    for (; count - i >= vec_records; i += vec_records) {
        const vec w = v_load(records + i);
        // Per row: Cr-side sum in `cr`, Cb-side sum in `cb`; interleaving them gives (cr, cb) per row.
        const vec cr = v_srai32<14>(v_add32(v_madd(w, m01), round));
        const vec cb = v_srai32<14>(v_add32(v_madd(w, m23), round));
        v_store(records + i, v_packs32(v_unpacklo32(cr, cb), v_unpackhi32(cr, cb)));
    }
    if (i < count)
        rotate_chroma_mmx_c(block, records + i, count - i);
}

VEC_EXPORT void quad_fir_mmx(const pair_sample *x, pair_sample *y, int32_t count)
{
    const vec c_9_11 = word_pair(quad_fir_taps[4], quad_fir_taps[5]);
    const vec c_5_7 = word_pair(quad_fir_taps[2], quad_fir_taps[3]);
    const vec c_1_3 = word_pair(quad_fir_taps[0], quad_fir_taps[1]);
    const vec round = v_set1_32(16384);
    int32_t i = 0;
    for (; count - i >= vec_records; i += vec_records) {
        const pair_sample *p = x + i;
        const vec d1 = v_subs16(v_load(p + 1), v_load(p - 1));
        const vec d3 = v_subs16(v_load(p + 3), v_load(p - 3));
        const vec d5 = v_subs16(v_load(p + 5), v_load(p - 5));
        const vec d7 = v_subs16(v_load(p + 7), v_load(p - 7));
        const vec d9 = v_subs16(v_load(p + 9), v_load(p - 9));
        const vec d11 = v_subs16(v_load(p + 11), v_load(p - 11));
        // With |d| <= 32768 the three sums and the rounding term stay below 2^31.
        const vec lo = madd3<false>(d9, d11, c_9_11, d5, d7, c_5_7, d1, d3, c_1_3);
        const vec hi = madd3<true>(d9, d11, c_9_11, d5, d7, c_5_7, d1, d3, c_1_3);
        v_store(y + i, round_pack<15>(lo, hi, round));
    }
    if (i < count)
        quad_fir_mmx_c(x + i, y + i, count - i);
}

// The packed coring of every word at once, as core_word does it for one.
VEC_FN vec core_words(vec x, vec c16)
{
    const vec sign = v_srai16<15>(x);
    const vec mag = v_sub16(v_xor(x, sign), sign);        // |x|, unsigned (32768 for -32768)
    const vec ramp = v_subs_u16(v_add16(mag, mag), c16);  // 2|x| - c, floored at 0
    const vec kept = v_blend_zero(v_subs_u16(c16, mag), mag, ramp); // |x| >= c keeps |x|
    return v_sub16(v_xor(kept, sign), sign);
}

// Adds the scaled, crossed response of the source records to the target records.
VEC_FN vec mix(vec t, vec y, vec g0, vec g1, vec round)
{
    // Per row: (strength0 * y0) in `p0`, (strength1 * y1) in `p1`; interleaved as (p1, p0) so that
    // each product lands in the other component's word.
    const vec p0 = v_srai32<7>(v_add32(v_madd(y, g0), round));
    const vec p1 = v_srai32<7>(v_add32(v_madd(y, g1), round));
    return v_adds16(t, v_packs32(v_unpacklo32(p1, p0), v_unpackhi32(p1, p0)));
}

VEC_EXPORT void cross_mix_mmx(pair_sample *target, const pair_sample *source, int32_t count, int32_t strength0,
                              int32_t strength1, int32_t noise)
{
    // The gains and the threshold are 16-bit words, truncated as the portable form truncates them.
    const vec g0 = word_pair(static_cast<int16_t>(strength0), 0);
    const vec g1 = word_pair(0, static_cast<int16_t>(strength1));
    const vec round = v_set1_32(64);
    int32_t i = 0;
    if (noise == 0) {
        for (; count - i >= vec_records; i += vec_records)
            v_store(target + i, mix(v_load(target + i), v_load(source + i), g0, g1, round));
    } else {
        const vec c16 = v_set1_16(static_cast<int16_t>(static_cast<uint32_t>(noise) * 2u));
        for (; count - i >= vec_records; i += vec_records)
            v_store(target + i, mix(v_load(target + i), core_words(v_load(source + i), c16), g0, g1, round));
    }
    if (i < count)
        cross_mix_mmx_c(target + i, source + i, count - i, strength0, strength1, noise);
}

VEC_EXPORT void halfband_lpf_mmx(const pair_sample *x, pair_sample *y, int32_t count)
{
    const vec c_0_1 = word_pair(halfband_centre, halfband_taps[0]);
    const vec c_3_5 = word_pair(halfband_taps[1], halfband_taps[2]);
    const vec c_7_9 = word_pair(halfband_taps[3], halfband_taps[4]);
    const vec round = v_set1_32(16384);
    int32_t i = 0;
    for (; count - i >= vec_records; i += vec_records) {
        const pair_sample *p = x + i;
        const vec c = v_load(p);
        const vec s1 = v_adds16(v_load(p + 1), v_load(p - 1));
        const vec s3 = v_adds16(v_load(p + 3), v_load(p - 3));
        const vec s5 = v_adds16(v_load(p + 5), v_load(p - 5));
        const vec s7 = v_adds16(v_load(p + 7), v_load(p - 7));
        const vec s9 = v_adds16(v_load(p + 9), v_load(p - 9));
        const vec lo = madd3<false>(c, s1, c_0_1, s3, s5, c_3_5, s7, s9, c_7_9);
        const vec hi = madd3<true>(c, s1, c_0_1, s3, s5, c_3_5, s7, s9, c_7_9);
        v_store(y + i, round_pack<15>(lo, hi, round));
    }
    if (i < count)
        halfband_lpf_mmx_c(x + i, y + i, count - i);
}

VEC_EXPORT void upsample_4tap_mmx(const pair_sample *x, pair_sample *y, int32_t count)
{
    const vec c_9_m1 = word_pair(9, -1);
    const vec round = v_set1_32(8);
    int32_t i = 0;
    for (; count - i >= vec_records; i += vec_records) {
        const pair_sample *p = x + i;
        const vec s = v_adds16(v_load(p), v_load(p + 1));
        const vec t = v_adds16(v_load(p - 1), v_load(p + 2));
        v_store(y + i, round_pack<4>(v_madd(v_unpacklo16(s, t), c_9_m1), v_madd(v_unpackhi16(s, t), c_9_m1), round));
    }
    if (i < count)
        upsample_4tap_mmx_c(x + i, y + i, count - i);
}

// Swaps the two words of every dword: a pixel's (cb, cr) becomes the record's (cr, cb) and back.
VEC_FN vec swap_words(vec v) { return v_or(v_slli32<16>(v), v_srli32<16>(v)); }

// The gather's data records, vec_records at a time: the (cb, cr) dwords of the even columns of
// both rows, each read by one 4-byte load of exactly those words (no luma, no odd column).
VEC_EXPORT void gather_columns_mmx(pair_sample *data, const PIXEL_YC *upper, const PIXEL_YC *lower, int32_t n)
{
    int32_t i = 0;
    for (; n - i >= vec_records; i += vec_records) {
        pair_sample dwords[vec_records];
        for (int32_t k = 0; k < vec_records; ++k) {
            std::memcpy(&dwords[k].w[0], &upper[2 * (i + k)].cb, 4);
            std::memcpy(&dwords[k].w[2], &lower[2 * (i + k)].cb, 4);
        }
        v_store(data + i, swap_words(v_load(dwords)));
    }
    if (i < n)
        gather_columns_mmx_c(data + i, upper + 2 * i, lower + 2 * i, n - i);
}

// The write-back, vec_records columns of each parity at a time; one 4-byte store per pixel covers
// its cb and cr and nothing else, so luma is never written.
VEC_EXPORT void scatter_chroma_mmx(const pair_sample *even, const pair_sample *odd, int32_t stride, PIXEL_YC *row,
                                   int32_t n)
{
    PIXEL_YC *lower = row + stride;
    int32_t i = 0;
    for (; n - i >= vec_records; i += vec_records) {
        pair_sample e[vec_records], o[vec_records];
        v_store(e, swap_words(v_load(even + i)));
        v_store(o, swap_words(v_load(odd + i)));
        for (int32_t k = 0; k < vec_records; ++k) {
            const int32_t c = 2 * (i + k);
            std::memcpy(&row[c].cb, &e[k].w[0], 4);
            std::memcpy(&lower[c].cb, &e[k].w[2], 4);
            std::memcpy(&row[c + 1].cb, &o[k].w[0], 4);
            std::memcpy(&lower[c + 1].cb, &o[k].w[2], 4);
        }
    }
    if (i < n)
        ::scatter_chroma_mmx(even + i, odd + i, stride, row + 2 * i, n - i);
}

// This form's table: the portable table with each stage this file has in its place.
constexpr packed_stage_table form_table(packed_isa isa)
{
    packed_stage_table t = packed_portable_table;
    t.isa = isa;
    t.isa_name = packed_isa_names[isa];
    t.rotate_chroma_mmx = rotate_chroma_mmx;
    t.quad_fir_mmx = quad_fir_mmx;
    t.cross_mix_mmx = cross_mix_mmx;
    t.halfband_lpf_mmx = halfband_lpf_mmx;
    t.upsample_4tap_mmx = upsample_4tap_mmx;
    t.gather_columns_mmx = gather_columns_mmx;
    t.scatter_chroma_mmx = scatter_chroma_mmx;
    return t;
}
