// The packed stages on one register of records at a time, written once over the vector operations
// of simd/x86/vec_NAME.h (see packed_kernels.h for the list); included inside the namespace of each
// file that instantiates kernels for one instruction set, after that header. The whole-line forms
// of the stages (packed_kernels.h) and the direct path's one pass over a pair of rows
// (cli/direct/x86/pair_pass_kernels.h) are both built from these, so each stage's arithmetic is
// stated once per form, and is the portable form's: PSUBSW/PADDSW for the sample differences and
// pair sums, PMADDWD for the exact pair products (wrapping in 32 bits), PADDD for the rounding
// term, PSRAD, and PACKSSDW for the saturated result. (No include guard, as those headers.)

#include "simd/x86/vec_common.h"

constexpr int32_t vec_records = vec_bytes / static_cast<int32_t>(sizeof(pair_sample)); // records a register holds

// Per 32-bit lane: sum (rounding term included) >> shift, arithmetic; then both halves packed with
// saturation.
template <int shift>
VEC_FN vec shift_pack(vec lo, vec hi)
{
    return v_packs32(v_srai32<shift>(lo), v_srai32<shift>(hi));
}

// The rounding term and the three PMADDWD of a 6-term filter over the word pairs (a0, a1),
// (b0, b1), (c0, c1), summed; for the low (unpacklo) or the high (unpackhi) half of the records.
template <bool high>
VEC_FN vec madd3(vec round, vec a0, vec a1, vec ca, vec b0, vec b1, vec cb, vec c0, vec c1, vec cc)
{
    if constexpr (high)
        return v_madd_add(v_madd_add(v_madd_add(round, v_unpackhi16(a0, a1), ca), v_unpackhi16(b0, b1), cb),
                          v_unpackhi16(c0, c1), cc);
    else
        return v_madd_add(v_madd_add(v_madd_add(round, v_unpacklo16(a0, a1), ca), v_unpacklo16(b0, b1), cb),
                          v_unpacklo16(c0, c1), cc);
}

// ---- Rotation: one 2 x 2 block (forward or inverse) on every record -----------------------------

struct rotate_vecs {
    vec m01, m23, round;
};
VEC_FN rotate_vecs rotate_constants(const int16_t *m)
{
    return {word_pair(m[0], m[1]), word_pair(m[2], m[3]), v_set1_32(8192)};
}
VEC_FN vec rotate_vec(vec w, const rotate_vecs &c)
{
    // Per row: Cr-side sum in `cr`, Cb-side sum in `cb`; interleaving them gives (cr, cb) per row.
    const vec cr = v_srai32<14>(v_madd_add(c.round, w, c.m01));
    const vec cb = v_srai32<14>(v_madd_add(c.round, w, c.m23));
    return v_packs32(v_unpacklo32(cr, cb), v_unpackhi32(cr, cb));
}

// ---- The quadrature filter: its response at the records from p on --------------------------------

struct quad_fir_vecs {
    vec c_9_11, c_5_7, c_1_3, round;
};
VEC_FN quad_fir_vecs quad_fir_constants()
{
    return {word_pair(quad_fir_taps[4], quad_fir_taps[5]), word_pair(quad_fir_taps[2], quad_fir_taps[3]),
            word_pair(quad_fir_taps[0], quad_fir_taps[1]), v_set1_32(16384)};
}
VEC_FN vec quad_fir_at(const pair_sample *p, const quad_fir_vecs &c)
{
    const vec d1 = v_subs16(v_load(p + 1), v_load(p - 1));
    const vec d3 = v_subs16(v_load(p + 3), v_load(p - 3));
    const vec d5 = v_subs16(v_load(p + 5), v_load(p - 5));
    const vec d7 = v_subs16(v_load(p + 7), v_load(p - 7));
    const vec d9 = v_subs16(v_load(p + 9), v_load(p - 9));
    const vec d11 = v_subs16(v_load(p + 11), v_load(p - 11));
    // With |d| <= 32768 the three sums and the rounding term stay below 2^31.
    const vec lo = madd3<false>(c.round, d9, d11, c.c_9_11, d5, d7, c.c_5_7, d1, d3, c.c_1_3);
    const vec hi = madd3<true>(c.round, d9, d11, c.c_9_11, d5, d7, c.c_5_7, d1, d3, c.c_1_3);
    return shift_pack<15>(lo, hi);
}

// ---- The cross-mix: the crossed, scaled (and, with `cored`, cored) response added ---------------

struct mix_vecs {
    vec g0, g1, round, c16;
};
VEC_FN mix_vecs mix_constants(int32_t strength0, int32_t strength1, int32_t noise)
{
    // The gains and the threshold are 16-bit words, truncated as the portable form truncates them.
    return {word_pair(static_cast<int16_t>(strength0), 0), word_pair(0, static_cast<int16_t>(strength1)),
            v_set1_32(64), v_set1_16(static_cast<int16_t>(static_cast<uint32_t>(noise) * 2u))};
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

// The target records t with the response y mixed in.
template <bool cored>
VEC_FN vec mix_vec(vec t, vec y, const mix_vecs &c)
{
    if constexpr (cored)
        y = core_words(y, c.c16);
    // Per row: (strength0 * y0) in `p0`, (strength1 * y1) in `p1`; interleaved as (p1, p0) so that
    // each product lands in the other component's word.
    const vec p0 = v_srai32<7>(v_madd_add(c.round, y, c.g0));
    const vec p1 = v_srai32<7>(v_madd_add(c.round, y, c.g1));
    return v_adds16(t, v_packs32(v_unpacklo32(p1, p0), v_unpackhi32(p1, p0)));
}

// ---- The half-band low-pass at the records from p on ----------------------------------------------

struct halfband_vecs {
    vec c_0_1, c_3_5, c_7_9, round;
};
VEC_FN halfband_vecs halfband_constants()
{
    return {word_pair(halfband_centre, halfband_taps[0]), word_pair(halfband_taps[1], halfband_taps[2]),
            word_pair(halfband_taps[3], halfband_taps[4]), v_set1_32(16384)};
}
VEC_FN vec halfband_at(const pair_sample *p, const halfband_vecs &c)
{
    const vec x = v_load(p);
    const vec s1 = v_adds16(v_load(p + 1), v_load(p - 1));
    const vec s3 = v_adds16(v_load(p + 3), v_load(p - 3));
    const vec s5 = v_adds16(v_load(p + 5), v_load(p - 5));
    const vec s7 = v_adds16(v_load(p + 7), v_load(p - 7));
    const vec s9 = v_adds16(v_load(p + 9), v_load(p - 9));
    const vec lo = madd3<false>(c.round, x, s1, c.c_0_1, s3, s5, c.c_3_5, s7, s9, c.c_7_9);
    const vec hi = madd3<true>(c.round, x, s1, c.c_0_1, s3, s5, c.c_3_5, s7, s9, c.c_7_9);
    return shift_pack<15>(lo, hi);
}

// ---- The interpolation of the odd columns between the records from p on -------------------------

struct upsample_vecs {
    vec c_9_m1, round;
};
VEC_FN upsample_vecs upsample_constants() { return {word_pair(9, -1), v_set1_32(8)}; }
VEC_FN vec upsample_at(const pair_sample *p, const upsample_vecs &c)
{
    const vec s = v_adds16(v_load(p), v_load(p + 1));
    const vec t = v_adds16(v_load(p - 1), v_load(p + 2));
    return shift_pack<4>(v_madd_add(c.round, v_unpacklo16(s, t), c.c_9_m1), v_madd_add(c.round, v_unpackhi16(s, t), c.c_9_m1));
}
