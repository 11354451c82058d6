#include "frame/single_row.h"

#include "stages/cross_mix.h"
#include "stages/halfband.h"
#include "stages/quad_fir.h"
#include "stages/rotate.h"
#include "stages/upsample.h"

static constexpr int32_t guard = line_guard;

line_halves split_line_buffers(uint8_t *line_a, uint8_t *line_b, int32_t bytes)
{
    return {reinterpret_cast<int16_t *>(line_a), reinterpret_cast<int16_t *>(line_a + bytes / 2),
            reinterpret_cast<int16_t *>(line_b), reinterpret_cast<int16_t *>(line_b + bytes / 2)};
}

void fill_line_guards(int16_t *line, int32_t n)
{
    const int16_t first = line[0], last = line[n - 1];
    for (int32_t k = -guard; k < 0; ++k)
        line[k] = first;
    for (int32_t k = n; k < n + guard; ++k)
        line[k] = last;
}

void gather_chroma(const PIXEL_YC *row, int16_t *cr_line, int16_t *cb_line, int32_t n)
{
    if (n > 0) {
        for (int32_t i = 0; i < n; ++i) {
            cb_line[i] = row[2 * i].cb;
            cr_line[i] = row[2 * i].cr;
        }
        fill_line_guards(cb_line, n);
        fill_line_guards(cr_line, n);
        return;
    }
    // No column gathered: both guard bands repeat column 0.
    for (int32_t k = -guard; k < guard; ++k) {
        cb_line[k] = row[0].cb;
        cr_line[k] = row[0].cr;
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

line_result run_line_stages(const line_halves &h, int32_t n, const row_params &p, bool full)
{
    // Working lines start at their half's first sample; data sample 0 lies behind the guard band.
    int16_t *const ca = h.a_lo + guard, *const cb = h.b_lo + guard;
    int16_t *const ra = h.a_hi + guard, *const rb = h.b_hi + guard;

    rotate_chroma(h.a_lo, h.b_lo, n + 2 * guard, p.rot_coef);
    quad_fir(ca, ra, n);
    quad_fir(cb, rb, n);
    // Both responses exist before either line is mixed.
    cross_mix(ca, rb, n, p.strength1, p.noise);
    cross_mix(cb, ra, n, p.strength0, p.noise);

    // Plain mode rotates the mixed lines back where they are and interpolates into the high
    // halves; "411" mode first low-passes them into the high halves and interpolates back into the
    // low ones.
    int16_t *back_a = ca, *back_b = cb, *full_a = h.a_hi, *full_b = h.b_hi;
    if (p.mode_411) {
        mirror_ext(ca, n);
        mirror_ext(cb, n);
        halfband_lpf(ca, ra, n);
        halfband_lpf(cb, rb, n);
        back_a = ra, back_b = rb, full_a = h.a_lo, full_b = h.b_lo;
    }
    rotate_chroma(back_a, back_b, n, p.rot_coef + 4);
    if (!full)
        return {back_a, back_b, nullptr, nullptr};
    mirror_ext(back_a, n);
    mirror_ext(back_b, n);
    upsample_4tap(back_a, full_a, n);
    upsample_4tap(back_b, full_b, n);
    return {back_a, back_b, full_a, full_b};
}

void filter_row(PIXEL_YC *row, int32_t n, const line_halves &h, const row_params &p)
{
    gather_chroma(row, h.a_lo + guard, h.b_lo + guard, n);
    const line_result r = run_line_stages(h, n, p, true);
    scatter_chroma(row, r.full_cb, r.full_cr, n);
}
