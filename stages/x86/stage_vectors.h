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
// The sums are taken as a tree, not a chain: a multiply-accumulate waits for the one before it, and
// a chain of three held each block's result back long enough to fill the scheduler (the wrapping
// 32-bit sum is the same in any order).
template <bool high>
VEC_FN vec madd3(vec round, vec a0, vec a1, vec ca, vec b0, vec b1, vec cb, vec c0, vec c1, vec cc)
{
    if constexpr (high)
        return v_add32(v_madd_add(round, v_unpackhi16(a0, a1), ca),
                       v_madd_add(v_madd(v_unpackhi16(b0, b1), cb), v_unpackhi16(c0, c1), cc));
    else
        return v_add32(v_madd_add(round, v_unpacklo16(a0, a1), ca),
                       v_madd_add(v_madd(v_unpacklo16(b0, b1), cb), v_unpacklo16(c0, c1), cc));
}

// ---- The records a filter reads, carried from block to block -----------------------------------

// A register loaded at a record that is not a multiple of vec_records crosses a cache line with
// AVX-512 (7 of 8 such loads) and costs two; a filter that loaded each of its operands afresh for
// every block was held up by its loads, not by its arithmetic (half its time). So the filters run
// over a row block after block with their operands in a window of registers: moving on to the
// next block keeps the registers still needed and loads only the last vec_records / 2 into those
// of the records no longer read; the block sees the window turned by as many registers. With 16
// registers (SSE2, AVX2) a window would not fit beside the filter's constants and temporaries,
// and every block loads its operands (those loads cross a line far less often).
constexpr bool carry_windows = vec_bytes >= 64;

template <int count, int first>
struct tap_window {
    static constexpr int size = count;
    static constexpr int step = carry_windows ? vec_records / 2 : count; // registers a block moves on
    static constexpr int kept = count - step;                            // registers carried
    // Blocks until the registers are back where they started: the loop over the blocks is written
    // out that many times, so that a carried register is renamed, not copied.
    static constexpr int period = [] {
        int n = 1;
        while (n * step % count != 0)
            ++n;
        return n;
    }();
    vec r[count];

    // The window as the block sees it, `rot` registers on: x(j) holds the records at
    // i + first + 2j for the block at i.
    template <int rot>
    struct view {
        const vec *r;
        VEC_METHOD vec operator()(int j) const { return r[(j + rot) % count]; }
    };
    template <int rot>
    VEC_METHOD view<rot> at() const
    {
        return {r};
    }
    // The window of the block at p (its first record).
    VEC_METHOD void load_at(const pair_sample *p)
    {
        for (int j = 0; j < count; ++j)
            r[j] = v_load(p + first + 2 * j);
    }
    // From the block before p's, seen `rot` registers on, to p's: the registers of the records no
    // longer read take the new ones.
    template <int rot>
    VEC_METHOD void move_to(const pair_sample *p)
    {
        for (int j = kept; j < count; ++j)
            r[(j + rot + step) % count] = v_load(p + first + 2 * j);
    }
};

// One block of over_blocks, its window seen `rot` registers on; false where the whole blocks end.
template <class W, int rot, class B>
VEC_FN bool one_block(W &w, const pair_sample *x, int32_t &i, int32_t i1, B &each)
{
    each(i, w.template at<rot>());
    i += vec_records;
    if (i1 - i < vec_records)
        return false;
    w.template move_to<rot>(x + i);
    return true;
}
// Blocks n to the period's end of one period of the window's rotation; false where the whole
// blocks end.
template <class W, int n, class B>
VEC_FN bool blocks_of_period(W &w, const pair_sample *x, int32_t &i, int32_t i1, B &each)
{
    if constexpr (n == W::period)
        return true;
    else
        return one_block<W, n * W::step % W::size>(w, x, i, i1, each) && blocks_of_period<W, n + 1>(w, x, i, i1, each);
}

// Runs `each(i, w)` on the whole blocks of [i0, i1), with w the filter's window of the block at
// x + i; returns where the whole blocks end.
template <class W, class B>
VEC_FN int32_t over_blocks(const pair_sample *x, int32_t i0, int32_t i1, B &&each)
{
    if (i1 - i0 < vec_records)
        return i0;
    W w;
    w.load_at(x + i0);
    int32_t i = i0;
    while (blocks_of_period<W, 0>(w, x, i, i1, each)) {
    }
    return i;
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
    return v_packs32_interleaved(cr, cb);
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
// The records i - 11, i - 9, ..., i + 11 the filter reads for the block at i.
using quad_fir_window = tap_window<12, -11>;
// `crossed`: the two words of each row swapped in every record (cb's response where cr's stands),
// as the mix takes them (the packed words swapped in pairs: the same words as the sums' dwords
// swapped before the saturating pack, in one step less with AVX-512).
template <bool crossed = false, class X>
VEC_FN vec quad_fir_of(const X &x, const quad_fir_vecs &c)
{
    // x(6 + k) and x(5 - k) are the records 2k + 1 after and before.
    const vec d1 = v_subs16(x(6), x(5));
    const vec d3 = v_subs16(x(7), x(4));
    const vec d5 = v_subs16(x(8), x(3));
    const vec d7 = v_subs16(x(9), x(2));
    const vec d9 = v_subs16(x(10), x(1));
    const vec d11 = v_subs16(x(11), x(0));
    // With |d| <= 32768 the three sums and the rounding term stay below 2^31.
    const vec lo = madd3<false>(c.round, d9, d11, c.c_9_11, d5, d7, c.c_5_7, d1, d3, c.c_1_3);
    const vec hi = madd3<true>(c.round, d9, d11, c.c_9_11, d5, d7, c.c_5_7, d1, d3, c.c_1_3);
    if constexpr (crossed)
        return v_swap_words32(shift_pack<15>(lo, hi));
    else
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

// The same for a response of the quadrature filter, which is never -32768 (its taps' magnitudes
// sum to 25732): with |x| < 32768, 2|x| fits an unsigned word, and where |x| >= c the ramp 2|x| - c
// is at least |x|, below it at most |x|, so the kept magnitude is the smaller of the two. A shorter
// chain than core_words, which the row's every block waits on.
VEC_FN vec core_response(vec y, vec c16)
{
    const vec mag = v_abs16(y);
    const vec kept = v_min_u16(mag, v_subs_u16(v_add16(mag, mag), c16));
    return v_sign_of16(kept, y);
}

// The target records t with the response y mixed in; `response`: y is the quadrature filter's.
template <bool cored, bool response = false>
VEC_FN vec mix_vec(vec t, vec y, const mix_vecs &c)
{
    if constexpr (cored && response)
        y = core_response(y, c.c16);
    else if constexpr (cored)
        y = core_words(y, c.c16);
    // Per row: (strength0 * y0) in `p0`, (strength1 * y1) in `p1`; interleaved as (p1, p0) so that
    // each product lands in the other component's word.
    const vec p0 = v_srai32<7>(v_madd_add(c.round, y, c.g0));
    const vec p1 = v_srai32<7>(v_madd_add(c.round, y, c.g1));
    return v_adds16(t, v_packs32_interleaved(p1, p0));
}

// The mix of a crossed quadrature response (quad_fir_of<true>) in one multiply, where the response
// is small enough that 4y fits a word and the strengths are within -256 to 256 (the sliders'
// range): PMULHRSW of 4y by 64 g is then (256 g y + 2^14) >> 15 = (g y + 64) >> 7, the scaled term,
// never saturated (at most 256 x 8191 / 128). One multiply where the general mix takes two PMADDWD,
// their shifts and the pack that crosses them. With both strengths within -127 to 127, y by 256 g
// gives the same products without scaling y first (small_mix_shift 0, else 2).
struct small_mix_vecs {
    vec gains, c16;
};
inline int small_mix_shift(int32_t strength0, int32_t strength1)
{
    const auto within = [](int32_t g) { return g >= -127 && g <= 127; };
    return within(strength0) && within(strength1) ? 0 : 2;
}
template <int shift>
VEC_FN small_mix_vecs small_mix_constants(int32_t strength0, int32_t strength1, int32_t noise)
{
    constexpr int32_t scale = 256 >> shift;
    return {word_pair(static_cast<int16_t>(scale * strength1), static_cast<int16_t>(scale * strength0)),
            v_set1_16(static_cast<int16_t>(static_cast<uint32_t>(noise) * 2u))};
}
// Whether small_mix_vec gives the general mix's words for records rotated by the forward block `m`
// from samples of at most `top` in magnitude. Such records are at most ((|m0| + |m1|) top >> 14) + 1
// (the larger of the two rows of the block), their differences twice that, and the response at
// most the taps' magnitudes' sum (25732) times a difference over 2^15, plus one. 8-bit samples
// (top 2340) through any rotation the phase and "UV" make are within 3530, their response within
// 5545; deeper samples can be anything a damaged stream holds, and never take it.
inline bool small_mix_fits(int32_t strength0, int32_t strength1, const int16_t *m, int32_t top)
{
    const auto mag = [](int32_t v) { return static_cast<int64_t>(v < 0 ? -v : v); };
    int64_t taps = 0;
    for (const int32_t t : quad_fir_taps)
        taps += mag(t);
    const int64_t row0 = mag(m[0]) + mag(m[1]), row1 = mag(m[2]) + mag(m[3]);
    const int64_t row = row0 > row1 ? row0 : row1;
    const int64_t records = ((row * mag(top)) >> 14) + 1;
    const int64_t response = ((2 * records * taps) >> 15) + 1;
    return 4 * response <= 32767 && mag(strength0) <= 256 && mag(strength1) <= 256;
}
template <bool cored, int shift>
VEC_FN vec small_mix_vec(vec t, vec crossed, const small_mix_vecs &c)
{
    vec y = cored ? core_response(crossed, c.c16) : crossed;
    if constexpr (shift != 0)
        y = v_slli16<shift>(y);
    return v_adds16(t, v_mulhrs16(y, c.gains));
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
// The records i - 9, i - 7, ..., i + 9 the filter reads for the block at i, besides i itself.
using halfband_window = tap_window<10, -9>;
template <class X>
VEC_FN vec halfband_of(vec centre, const X &x, const halfband_vecs &c)
{
    // x(5 + k) and x(4 - k) are the records 2k + 1 after and before.
    const vec s1 = v_adds16(x(5), x(4));
    const vec s3 = v_adds16(x(6), x(3));
    const vec s5 = v_adds16(x(7), x(2));
    const vec s7 = v_adds16(x(8), x(1));
    const vec s9 = v_adds16(x(9), x(0));
    const vec lo = madd3<false>(c.round, centre, s1, c.c_0_1, s3, s5, c.c_3_5, s7, s9, c.c_7_9);
    const vec hi = madd3<true>(c.round, centre, s1, c.c_0_1, s3, s5, c.c_3_5, s7, s9, c.c_7_9);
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
