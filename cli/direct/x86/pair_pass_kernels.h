// The direct path's pass over a pair of rows (cli/direct/pair_pass.h) in one form's registers;
// included inside the namespace of the form's movers file, after simd/x86/vec_NAME.h,
// stages/x86/stage_vectors.h and plane_mover_kernels.h. The stages are those of stage_vectors.h,
// register by register, chained within a tile where no filter reaches a neighbour's result (the
// mix with its rotation back, the low-pass with its rotation back), the quadrature filter's
// operands carried in registers from block to block (stage_vectors.h); the movers are this form's
// where it has them (every column step of 1) and the portable ones elsewhere (4:4:4). The
// records past a range's last whole register (the row's last few) take the portable stages.

#define PASS_FN VEC_FN
#include "cli/direct/pair_tiles.h"
#undef PASS_FN

// The forward rotation, applied by the movers to the records on their way into the line.
struct rotated_records {
    rotate_vecs c;
    VEC_METHOD vec operator()(vec w) const { return rotate_vec(w, c); }
};

// With 32 registers (AVX-512) the movers' constants and the rotation's fit at once, and the
// records are rotated as the movers form them; with 16 they would spill inside the loop, and the
// rotation goes over the tile's records after the movers (which, with AVX-512, took a twentieth
// longer; the other way round, a twentieth longer with SSE2 and AVX2).
constexpr bool chain_in_registers = vec_bytes >= 64;

template <bool wide, size_t step>
struct vector_pass_stages {
    using portable = portable_pass_stages<wide, step>;
    static constexpr bool own_movers = step == 1;

    // This form's movers on the whole blocks of [i0, i1), each record through `f`: how many
    // records they did.
    template <class F>
    VEC_FN int32_t own_blocks(const pair_pass &p, int32_t i0, int32_t i1, const F &f)
    {
        const pass_rows r = pass_rows_at(p, i0, portable::bytes, 1);
        pair_sample *const a = p.a + i0;
        if constexpr (wide)
            return planes_to_records16_as(r.u0, r.v0, r.u1, r.v1, a, i1 - i0, p.scale.bits, f);
        else
            return planes_to_records8_as(r.u0, r.v0, r.u1, r.v1, a, i1 - i0, f);
    }

    VEC_FN void in(const pair_pass &p, int32_t i0, int32_t i1)
    {
        pair_sample *const a = p.a;
        const rotated_records rotated{rotate_constants(p.params->rot_coef)};
        // The movers' whole blocks come rotated where the registers allow it; the records past them
        // (or all, with 16 registers) are rotated after they are moved.
        int32_t moved = 0, rotated_from = i0;
        if constexpr (own_movers && chain_in_registers)
            rotated_from = i0 + (moved = own_blocks(p, i0, i1, rotated));
        else if constexpr (own_movers)
            moved = own_blocks(p, i0, i1, records_as_they_are{});
        if (i0 + moved < i1) {
            const int32_t i = i0 + moved;
            const pass_rows r = pass_rows_at(p, i, portable::bytes, step);
            portable::movers::planes_to_records(p.scale, r.u0, r.v0, r.u1, r.v1, a + i, i1 - i);
        }
        int32_t i = rotated_from;
        for (; i1 - i >= vec_records; i += vec_records)
            v_store(a + i, rotated(v_load(a + i)));
        if (i < i1)
            rotate_chroma_mmx_c(p.params->rot_coef, a + i, i1 - i);
    }

    // `shift` >= 0: the mix in one multiply (small_mix_vec with that shift), where small_mix_fits
    // says it may; -1: the general mix.
    template <bool cored, bool back, int shift>
    VEC_FN int32_t mix_whole(const pair_pass &p, int32_t i0, int32_t i1, pair_sample *dst)
    {
        constexpr bool small = shift >= 0;
        const row_params &q = *p.params;
        const quad_fir_vecs f = quad_fir_constants();
        const mix_vecs m = mix_constants(q.strength0, q.strength1, q.noise);
        const small_mix_vecs sm = small_mix_constants<small ? shift : 0>(q.strength0, q.strength1, q.noise);
        const rotate_vecs r = rotate_constants(q.rot_coef + 4);
        const pair_sample *const a = p.a;
        // The response goes through the output first: as two loops, each block's chain of
        // dependent steps is half as long, which measured a thirtieth faster with AVX-512 too.
        const int32_t i = over_blocks<quad_fir_window>(a, i0, i1, [&](int32_t k, const auto &w) VEC_LAMBDA {
            v_store(dst + (k - i0), quad_fir_of<small>(w, f));
        });
        for (int32_t k = i0; k < i; k += vec_records) {
            const vec t = v_load(a + k), y = v_load(dst + (k - i0));
            vec mixed;
            if constexpr (small)
                mixed = small_mix_vec<cored, shift>(t, y, sm);
            else
                mixed = mix_vec<cored, true>(t, y, m);
            if constexpr (back)
                v_store(dst + (k - i0), rotate_vec(mixed, r));
            else
                v_store(dst + (k - i0), mixed);
        }
        return i;
    }
    template <int shift>
    VEC_FN int32_t mix_as(const pair_pass &p, int32_t i0, int32_t i1, pair_sample *dst, bool back)
    {
        const bool cored = p.params->noise != 0;
        return cored ? (back ? mix_whole<true, true, shift>(p, i0, i1, dst) : mix_whole<true, false, shift>(p, i0, i1, dst))
                     : (back ? mix_whole<false, true, shift>(p, i0, i1, dst) : mix_whole<false, false, shift>(p, i0, i1, dst));
    }
    VEC_FN void mix(const pair_pass &p, int32_t i0, int32_t i1, pair_sample *dst, bool back)
    {
        // 8-bit codes (0 to 255) are within the host's -2340 to 2322, as no deeper stream's are.
        const row_params &q = *p.params;
        const bool small = !wide && small_mix_fits(q.strength0, q.strength1, q.rot_coef, chroma_to_host8_fast(0));
        const int32_t i = !small ? mix_as<-1>(p, i0, i1, dst, back)
                          : small_mix_shift(q.strength0, q.strength1) == 0 ? mix_as<0>(p, i0, i1, dst, back)
                                                                           : mix_as<2>(p, i0, i1, dst, back);
        if (i < i1)
            portable::mix(p, i, i1, dst + (i - i0), back);
    }

    VEC_FN void low(const pair_pass &p, int32_t i0, int32_t i1, pair_sample *dst)
    {
        const halfband_vecs h = halfband_constants();
        const rotate_vecs r = rotate_constants(p.params->rot_coef + 4);
        const pair_sample *const b = p.b;
        const int32_t i = over_blocks<halfband_window>(b, i0, i1, [&](int32_t k, const auto &w) VEC_LAMBDA {
            v_store(dst + (k - i0), halfband_of(v_load(b + k), w, h));
        });
        // The rotation back over the tile after the filter, as the mix after the response.
        for (int32_t k = 0; k < i - i0; k += vec_records)
            v_store(dst + k, rotate_vec(v_load(dst + k), r));
        if (i < i1)
            portable::low(p, i, i1, dst + (i - i0));
    }

    VEC_FN void up(const pair_pass &p, int32_t i0, int32_t i1, pair_sample *dst)
    {
        const upsample_vecs u = upsample_constants();
        int32_t i = i0;
        for (; i1 - i >= vec_records; i += vec_records)
            v_store(dst + (i - i0), upsample_at(p.c + i, u));
        if (i < i1)
            portable::up(p, i, i1, dst + (i - i0));
    }

    VEC_FN void out(const pair_pass &p, const pair_sample *even, const pair_sample *odd, int32_t i0, int32_t i1)
    {
        int32_t k = 0;
        if constexpr (own_movers) {
            const pass_rows r = pass_rows_at(p, i0, portable::bytes, 1);
            if constexpr (wide)
                k = records_to_planes16(even, r.ou0, r.ov0, r.ou1, r.ov1, i1 - i0, p.scale.bits);
            else
                k = records_to_planes8(even, r.ou0, r.ov0, r.ou1, r.ov1, i1 - i0);
        }
        if (i0 + k < i1)
            portable::out(p, even + k, odd ? odd + k : nullptr, i0 + k, i1);
    }
};

template <bool wide, size_t step>
VEC_EXPORT void pair_pass_form(const pair_pass &p)
{
    run_pair_tiles<vector_pass_stages<wide, step>>(p);
}

// This form's pass for frames of format f in place of the portable one.
void init_pass(plane_movers &m, const y4m_format &f)
{
    const bool wide = f.sample_bytes == 2, full = f.layout == y4m_444;
    m.pair_pass = wide ? (full ? pair_pass_form<true, 2> : pair_pass_form<true, 1>)
                       : (full ? pair_pass_form<false, 2> : pair_pass_form<false, 1>);
}
