// The packed path: two rows at a time in one line of pair_sample records, with the saturating
// lane arithmetic of the packed stages.
#include <cstddef>
#include <cstring>

#include "frame/filter_rows.h"
#include "stages/dispatch.h"

static constexpr int32_t guard = 16;

static pair_sample column_record(const PIXEL_YC *upper, const PIXEL_YC *lower)
{
    return pair_sample{{upper->cr, upper->cb, lower->cr, lower->cb}};
}

void gather_columns_mmx_c(pair_sample *data, const PIXEL_YC *upper, const PIXEL_YC *lower, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        data[i] = column_record(upper + 2 * i, lower + 2 * i);
}

// Fills the whole packed working line: the data records through the form of the gather in use,
// then 16 copies of the first and of the last column's record (of column 0 when there is none) on
// either side.
void gather_chroma_mmx(pair_sample *line, const PIXEL_YC *row, int32_t stride, int32_t n)
{
    const PIXEL_YC *lower = row + stride;
    pair_sample *data = line + guard;
    packed_stages().gather_columns_mmx(data, row, lower, n);
    const pair_sample first = n > 0 ? data[0] : column_record(row, lower);
    const pair_sample last = n > 0 ? data[n - 1] : first;
    for (int32_t k = 0; k < guard; ++k)
        line[k] = first;
    for (int32_t k = 0; k < guard; ++k)
        data[n + k] = last;
}

void mirror_ext_mmx(pair_sample *line, int32_t n)
{
    pair_sample *x = line + guard;
    for (int32_t j = guard - 1; j >= 0; --j)
        x[-1 - j] = x[j];
    for (int32_t j = 0; j < guard; ++j)
        x[n + j] = x[n - 1 - j];
}

// Writes cb and cr of one pixel from one row's half of a record, (cr, cb) at words `half`,
// `half + 1`: a single 4-byte copy that covers the two words and nothing else, so luma is never
// written.
static inline void store_chroma(PIXEL_YC *px, const pair_sample &r, int half)
{
    const int16_t cb_cr[2] = {r.w[half + 1], r.w[half]};
    std::memcpy(&px->cb, cb_cr, sizeof cb_cr);
}

void scatter_chroma_mmx(const pair_sample *even, const pair_sample *odd, int32_t stride, PIXEL_YC *row, int32_t n)
{
    static_assert(offsetof(PIXEL_YC, cr) == offsetof(PIXEL_YC, cb) + 2, "cb and cr are adjacent");
    PIXEL_YC *lower = row + stride;
    for (int32_t i = 0; i < n; ++i) {
        store_chroma(row + 2 * i, even[i], 0);
        store_chroma(row + 2 * i + 1, odd[i], 0);
        store_chroma(lower + 2 * i, even[i], 2);
        store_chroma(lower + 2 * i + 1, odd[i], 2);
    }
}

void filter_row_pair(PIXEL_YC *row, int32_t stride, int32_t n, pair_sample *line_a, pair_sample *line_b,
                     const row_params &p)
{
    const packed_stage_table &dsp = packed_stages();
    pair_sample *const a = line_a + guard, *const b = line_b + guard;

    gather_chroma_mmx(line_a, row, stride, n);
    dsp.rotate_chroma_mmx(p.rot_coef, line_a, n + 2 * guard);
    dsp.quad_fir_mmx(a, b, n);
    dsp.cross_mix_mmx(a, b, n, p.strength0, p.strength1, p.noise);

    // Plain mode rotates line_a back in place and interpolates into line_b; "411" mode first
    // low-passes line_a into line_b, rotates that back and interpolates into line_a.
    pair_sample *back = line_a, *odd = line_b;
    if (p.mode_411) {
        mirror_ext_mmx(line_a, n);
        dsp.halfband_lpf_mmx(a, b, n);
        back = line_b, odd = line_a;
    }
    dsp.rotate_chroma_mmx(p.rot_coef + 4, back + guard, n);
    mirror_ext_mmx(back, n);
    dsp.upsample_4tap_mmx(back + guard, odd + guard, n);
    dsp.scatter_chroma_mmx(back + guard, odd + guard, stride, row, n);
}
