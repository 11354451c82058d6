#include "frame/pair_rows.h"

#include "stages/dispatch.h"

static constexpr int32_t guard = line_guard;

void fill_pair_guards(pair_sample *line, int32_t n)
{
    pair_sample *data = line + guard;
    const pair_sample first = data[0], last = data[n - 1];
    for (int32_t k = 0; k < guard; ++k)
        line[k] = first;
    for (int32_t k = 0; k < guard; ++k)
        data[n + k] = last;
}

// Fills the whole packed working line: the data records through the gather of `stages`, then 16
// copies of the first and of the last column's record (of column 0 when there is none) on
// either side.
void gather_chroma_mmx(const packed_stage_table &stages, pair_sample *line, const PIXEL_YC *row, int32_t stride,
                       int32_t n)
{
    const PIXEL_YC *lower = row + stride;
    if (n > 0) {
        stages.gather_columns_mmx(line + guard, row, lower, n);
        fill_pair_guards(line, n);
        return;
    }
    const pair_sample only{{row->cr, row->cb, lower->cr, lower->cb}};
    for (int32_t k = 0; k < 2 * guard; ++k)
        line[k] = only;
}

void mirror_ext_mmx(pair_sample *line, int32_t n)
{
    pair_sample *x = line + guard;
    for (int32_t j = guard - 1; j >= 0; --j)
        x[-1 - j] = x[j];
    for (int32_t j = 0; j < guard; ++j)
        x[n + j] = x[n - 1 - j];
}

pair_result run_pair_stages(pair_sample *line_a, pair_sample *line_b, int32_t n, const row_params &p, bool odd)
{
    const packed_stage_table &dsp = *p.stages;
    pair_sample *const a = line_a + guard, *const b = line_b + guard;

    dsp.rotate_chroma_mmx(p.rot_coef, line_a, n + 2 * guard);
    dsp.quad_fir_mmx(a, b, n);
    dsp.cross_mix_mmx(a, b, n, p.strength0, p.strength1, p.noise);

    // Plain mode rotates line_a back in place and interpolates into line_b; "411" mode first
    // low-passes line_a into line_b, rotates that back and interpolates into line_a.
    pair_sample *back = line_a, *other = line_b;
    if (p.mode_411) {
        mirror_ext_mmx(line_a, n);
        dsp.halfband_lpf_mmx(a, b, n);
        back = line_b, other = line_a;
    }
    dsp.rotate_chroma_mmx(p.rot_coef + 4, back + guard, n);
    if (!odd)
        return {back + guard, nullptr};
    mirror_ext_mmx(back, n);
    dsp.upsample_4tap_mmx(back + guard, other + guard, n);
    return {back + guard, other + guard};
}

void filter_row_pair(PIXEL_YC *row, int32_t stride, int32_t n, pair_sample *line_a, pair_sample *line_b,
                     const row_params &p)
{
    gather_chroma_mmx(*p.stages, line_a, row, stride, n);
    const pair_result r = run_pair_stages(line_a, line_b, n, p, true);
    p.stages->scatter_chroma_mmx(r.even, r.odd, stride, row, n);
}
