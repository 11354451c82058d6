// The packed stages over whole working lines, built from the one-register stages of
// stage_vectors.h, and the host path's movers; included (inside its own
// namespace) by one file per instruction set, after the instruction set's simd/x86/vec_NAME.h,
// which defines:
//   VEC_FN      the attributes of every function here: static, inline, and the target ISA
//   VEC_METHOD  the same for a member function (not static)
//   VEC_EXPORT  the attributes of the exported forms: the target ISA
//   vec         the register type; vec_bytes, its size
//   v_load, v_store, v_set1_32, v_set1_16, v_zero, v_add16, v_sub16, v_adds16, v_subs16,
//   v_subs_u16, v_madd, v_madd_add (acc + v_madd), v_add32, v_srai32<shift>, v_srai16<shift>,
//   v_slli32<shift>, v_srli32<shift>, v_unpacklo16, v_unpackhi16, v_unpacklo32, v_unpackhi32,
//   v_packs32, v_xor, v_or, v_blend_zero(test, if_zero, otherwise)
//   VEC_LAMBDA  the attributes of a lambda (after its parameters) that calls the functions here
// as the instruction set's intrinsics. Unpacking and packing work within each 128-bit lane in
// every width, so unpacking a register and packing its two halves back keeps the record order.
//
// A count not a multiple of vec_records ends with the portable form on the last records.

#include "stages/x86/stage_vectors.h"

VEC_EXPORT void rotate_chroma_mmx(const int16_t *block, pair_sample *records, int32_t count)
{
    const rotate_vecs c = rotate_constants(block);
    int32_t i = 0;
    for (; count - i >= vec_records; i += vec_records)
        v_store(records + i, rotate_vec(v_load(records + i), c));
    if (i < count)
        rotate_chroma_mmx_c(block, records + i, count - i);
}

VEC_EXPORT void quad_fir_mmx(const pair_sample *x, pair_sample *y, int32_t count)
{
    const quad_fir_vecs c = quad_fir_constants();
    const int32_t i = over_blocks<quad_fir_window>(x, 0, count, [&](int32_t k, const auto &w) VEC_LAMBDA {
        v_store(y + k, quad_fir_of(w, c));
    });
    if (i < count)
        quad_fir_mmx_c(x + i, y + i, count - i);
}

VEC_EXPORT void cross_mix_mmx(pair_sample *target, const pair_sample *source, int32_t count, int32_t strength0,
                              int32_t strength1, int32_t noise)
{
    const mix_vecs c = mix_constants(strength0, strength1, noise);
    int32_t i = 0;
    if (noise == 0) {
        for (; count - i >= vec_records; i += vec_records)
            v_store(target + i, mix_vec<false>(v_load(target + i), v_load(source + i), c));
    } else {
        for (; count - i >= vec_records; i += vec_records)
            v_store(target + i, mix_vec<true>(v_load(target + i), v_load(source + i), c));
    }
    if (i < count)
        cross_mix_mmx_c(target + i, source + i, count - i, strength0, strength1, noise);
}

VEC_EXPORT void halfband_lpf_mmx(const pair_sample *x, pair_sample *y, int32_t count)
{
    const halfband_vecs c = halfband_constants();
    const int32_t i = over_blocks<halfband_window>(x, 0, count, [&](int32_t k, const auto &w) VEC_LAMBDA {
        v_store(y + k, halfband_of(v_load(x + k), w, c));
    });
    if (i < count)
        halfband_lpf_mmx_c(x + i, y + i, count - i);
}

VEC_EXPORT void upsample_4tap_mmx(const pair_sample *x, pair_sample *y, int32_t count)
{
    const upsample_vecs c = upsample_constants();
    int32_t i = 0;
    for (; count - i >= vec_records; i += vec_records)
        v_store(y + i, upsample_at(x + i, c));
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
