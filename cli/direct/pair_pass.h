// The direct path's one pass over a pair of chroma rows: plane samples into packed records, every
// stage, and the records back into plane samples, tile by tile. A tile of pair_tile records (2 KiB)
// goes through each stage while its neighbours' records are still in L1: no stage runs over a whole
// row before the next begins, and no separate pass moves samples between layouts. The stages lag
// one tile behind each other, so that each finds the records its filter reaches past the tile
// already made (the quadrature filter reaches 11 records, the half-band 9, the interpolation 2).
//
// The pass gives the same records as the row sequence of frame/pair_rows (run_pair_stages, with
// the guards of a gathered line) and the same plane samples as the movers of plane_movers.h: the
// guards of each line are the copies or mirrors that sequence makes, filled as soon as the records
// they copy exist. It takes rows of at least pair_pass_min_records records (where the mirrored
// guards copy data records only); narrower rows take the row sequence itself.
#pragma once

#include <cstdint>

#include "cli/direct/plane_movers.h"
#include "cli/direct/portable_movers.h"
#include "frame/row_params.h"
#include "stages/cross_mix.h"
#include "stages/halfband.h"
#include "stages/packed.h"
#include "stages/quad_fir.h"
#include "stages/rotate.h"
#include "stages/upsample.h"

// Records a tile holds: a multiple of every form's register and mover block, and more than any
// filter reaches. Tiles of 64 records took a tenth longer with AVX-512 (each stage's set-up paid
// on fewer registers); larger ones gain nothing more.
inline constexpr int32_t pair_tile = 256;
inline constexpr int32_t pair_pass_min_records = line_guard;

// One pair of rows for the pass: where its samples come from and go to (the same rows, for a
// frame filtered in place), and its three scratch lines, each at its record 0 with line_guard
// guard records on either side (n + 2 x line_guard records in all).
struct pair_pass {
    mover_scale scale;
    const row_params *params;
    bool full; // 4:4:4: the odd columns are interpolated and written
    int32_t n; // records of the pair, >= pair_pass_min_records
    const uint8_t *in_u0, *in_v0, *in_u1, *in_v1;
    uint8_t *out_u0, *out_v0, *out_u1, *out_v1;
    pair_sample *a; // the rotated records
    pair_sample *b; // with "411": the mixed records, which the half-band reads
    pair_sample *c; // at 4:4:4: the rotated-back records, which the interpolation reads
};

// The plane samples of records [i, ...) of a pass whose samples are `bytes` wide, `step` apart.
struct pass_rows {
    const uint8_t *u0, *v0, *u1, *v1;
    uint8_t *ou0, *ov0, *ou1, *ov1;
};
inline pass_rows pass_rows_at(const pair_pass &p, int32_t i, size_t bytes, size_t step)
{
    const size_t k = static_cast<size_t>(i) * bytes * step;
    return {p.in_u0 + k, p.in_v0 + k, p.in_u1 + k, p.in_v1 + k, p.out_u0 + k, p.out_v0 + k, p.out_u1 + k, p.out_v1 + k};
}

// Line guards as the row sequence fills them: copies of the first (or last) data record before
// (after) the data, or mirrors of the records next to the end.
inline void copy_left_guards(pair_sample *x)
{
    for (int32_t k = 1; k <= line_guard; ++k)
        x[-k] = x[0];
}
inline void copy_right_guards(pair_sample *x, int32_t n)
{
    for (int32_t k = 0; k < line_guard; ++k)
        x[n + k] = x[n - 1];
}
inline void mirror_left_guards(pair_sample *x)
{
    for (int32_t j = 0; j < line_guard; ++j)
        x[-1 - j] = x[j];
}
inline void mirror_right_guards(pair_sample *x, int32_t n)
{
    for (int32_t j = 0; j < line_guard; ++j)
        x[n + j] = x[n - 1 - j];
}

// The portable stages of the pass for samples of 2 bytes when `wide`, and the column step of
// the layout (2 at 4:4:4): each range through the portable packed stages and movers, the
// definition every other form is held to. The forms' stages hand the records past their last
// whole register to these.
template <bool wide, size_t step>
struct portable_pass_stages {
    using movers = portable_movers<wide, step>;
    static constexpr size_t bytes = wide ? 2 : 1;

    static void in(const pair_pass &p, int32_t i0, int32_t i1)
    {
        const pass_rows r = pass_rows_at(p, i0, bytes, step);
        movers::planes_to_records(p.scale, r.u0, r.v0, r.u1, r.v1, p.a + i0, i1 - i0);
        rotate_chroma_mmx_c(p.params->rot_coef, p.a + i0, i1 - i0);
    }
    static void mix(const pair_pass &p, int32_t i0, int32_t i1, pair_sample *dst, bool back)
    {
        const row_params &q = *p.params;
        const int32_t count = i1 - i0;
        pair_sample response[pair_tile];
        quad_fir_mmx_c(p.a + i0, response, count);
        for (int32_t k = 0; k < count; ++k)
            dst[k] = p.a[i0 + k];
        cross_mix_mmx_c(dst, response, count, q.strength0, q.strength1, q.noise);
        if (back)
            rotate_chroma_mmx_c(q.rot_coef + 4, dst, count);
    }
    static void low(const pair_pass &p, int32_t i0, int32_t i1, pair_sample *dst)
    {
        halfband_lpf_mmx_c(p.b + i0, dst, i1 - i0);
        rotate_chroma_mmx_c(p.params->rot_coef + 4, dst, i1 - i0);
    }
    static void up(const pair_pass &p, int32_t i0, int32_t i1, pair_sample *dst)
    {
        upsample_4tap_mmx_c(p.c + i0, dst, i1 - i0);
    }
    static void out(const pair_pass &p, const pair_sample *even, const pair_sample *odd, int32_t i0, int32_t i1)
    {
        const pass_rows r = pass_rows_at(p, i0, bytes, step);
        movers::records_to_planes(p.scale, even, odd, r.ou0, r.ov0, r.ou1, r.ov1, i1 - i0);
    }
};
