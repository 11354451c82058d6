// The single-line (reference) path: one row at a time, 32-bit arithmetic, results stored as their
// low 16 bits.
#include "frame/filter_rows.h"
#include "frame/upsample.h"
#include "stages/cross_mix.h"
#include "stages/halfband.h"
#include "stages/quad_fir.h"
#include "stages/rotate.h"

static constexpr int32_t guard = 16;

void gather_chroma(const PIXEL_YC *row, int16_t *cr_line, int16_t *cb_line, int32_t n)
{
    for (int32_t k = -guard; k < 0; ++k) {
        cb_line[k] = row[0].cb;
        cr_line[k] = row[0].cr;
    }
    for (int32_t i = 0; i < n; ++i) {
        cb_line[i] = row[2 * i].cb;
        cr_line[i] = row[2 * i].cr;
    }
    // The right guard band repeats the last gathered column (column 0 when there is none).
    const PIXEL_YC &edge = row[n > 0 ? 2 * (n - 1) : 0];
    for (int32_t k = n; k < n + guard; ++k) {
        cb_line[k] = edge.cb;
        cr_line[k] = edge.cr;
    }
}

void mirror_ext(int16_t *line, int32_t n)
{
    // Left band first, outermost sample first; then the right band. For n < 16 each step reads
    // what the other band holds at that moment, so the order is part of the result.
    for (int32_t j = guard - 1; j >= 0; --j)
        line[-1 - j] = line[j];
    for (int32_t j = 0; j < guard; ++j)
        line[n + j] = line[n - 1 - j];
}

void scatter_chroma(PIXEL_YC *row, const int16_t *full_cb, const int16_t *full_cr, int32_t n)
{
    for (int32_t c = 0; c < 2 * n; ++c) {
        row[c].cb = full_cb[c];
        row[c].cr = full_cr[c];
    }
}

void filter_row(PIXEL_YC *row, int32_t n, int16_t *a_lo, int16_t *a_hi, int16_t *b_lo, int16_t *b_hi,
                const row_params &p)
{
    // Working lines start at their half's first sample; data sample 0 lies behind the guard band.
    int16_t *const ca = a_lo + guard, *const cb = b_lo + guard;
    int16_t *const ra = a_hi + guard, *const rb = b_hi + guard;

    gather_chroma(row, ca, cb, n);
    rotate_chroma(a_lo, b_lo, n + 2 * guard, p.rot_coef);
    quad_fir(ca, ra, n);
    quad_fir(cb, rb, n);
    // Both responses exist before either line is mixed.
    cross_mix(ca, rb, n, p.strength1, p.noise);
    cross_mix(cb, ra, n, p.strength0, p.noise);

    // Plain mode rotates the mixed lines back where they are and interpolates into the high
    // halves; "411" mode first low-passes them into the high halves and interpolates back into the
    // low ones.
    int16_t *back_a = ca, *back_b = cb, *full_a = a_hi, *full_b = b_hi;
    if (p.mode_411) {
        mirror_ext(ca, n);
        mirror_ext(cb, n);
        halfband_lpf(ca, ra, n);
        halfband_lpf(cb, rb, n);
        back_a = ra, back_b = rb, full_a = a_lo, full_b = b_lo;
    }
    rotate_chroma(back_a, back_b, n, p.rot_coef + 4);
    mirror_ext(back_a, n);
    mirror_ext(back_b, n);
    upsample_4tap(back_a, full_a, n);
    upsample_4tap(back_b, full_b, n);
    scatter_chroma(row, full_b, full_a, n);
}
