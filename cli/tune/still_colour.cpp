/*
 * Blends a chroma row with two field neighbours and tells, window by window, where the luma marks
 * that blend as free of cross-colour. start_luma_detail binds the store to one frame;
 * still_clean_windows then fetches three rows' detail through luma_detail_row, which filters a row
 * on its first request. The store keeps only pointers, so format and frame must outlive it.
 */
#include "cli/tune/still_colour.h"

#include <algorithm>
#include <cstdlib>

#include "cli/tune/motion.h"
#include "cli/tune/separation.h"
#include "cli/tune/window_stats.h"

namespace {

// Luma samples either side of a window whose detail counts too (the chroma filters' reach).
constexpr int32_t luma_reach = 8;

} // namespace

void field_blend(const double *a, const double *b, const double *c, int32_t n, double *out)
{
    for (int32_t x = 0; x < n; ++x)
        out[x] = 0.25 * (a[x] + 2.0 * b[x] + c[x]);
}

void start_luma_detail(luma_detail &d, const y4m_format &f, const uint8_t *frame)
{
    d.format = &f, d.frame = frame;
    d.rows.assign(static_cast<size_t>(f.height), {});
}

// The reference holds until the store is started again, since rows keeps its size;
// still_clean_windows uses three at once.
const std::vector<double> &luma_detail_row(luma_detail &d, int32_t row)
{
    std::vector<double> &out = d.rows[static_cast<size_t>(row)];
    if (out.empty()) {
        std::vector<double> line;
        luma_row(*d.format, d.frame, row, line);
        out.resize(line.size());
        band_above_line_f(line.data(), out.data(), static_cast<int32_t>(line.size()));
    }
    return out;
}

std::vector<uint8_t> still_clean_windows(luma_detail &detail, int32_t row, int32_t down, int32_t n)
{
    const y4m_format &f = *detail.format;
    const int32_t w = f.width, p = luma_samples_per_working_sample(f);
    std::vector<uint8_t> use(static_cast<size_t>(tune_windows_per_line(n)), 0);
    const int32_t at[3] = {luma_row_of(f, row), luma_row_of(f, row + down), luma_row_of(f, row + 2 * down)};
    // Rows an odd number of field lines apart see the subcarrier turned over.
    const double sign = (std::abs(at[1] - at[0]) / 2) % 2 ? -1.0 : 1.0;
    const std::vector<double> *rows[3];
    for (int j = 0; j < 3; ++j)
        rows[j] = &luma_detail_row(detail, at[j]);
    const std::vector<double> &d0 = *rows[0], &d1 = *rows[1], &d2 = *rows[2];
    for (size_t k = 0; k < use.size(); ++k) {
        const int32_t start = (tune_margin + static_cast<int32_t>(k) * tune_window_length) * p;
        const int32_t from = std::max(0, start - luma_reach), to = std::min(w, start + tune_window_length * p + luma_reach);
        double unshared = 0.0, own = 0.0;
        for (int32_t x = from; x < to; ++x) {
            const auto i = static_cast<size_t>(x);
            // With sign -1, detail of 10 in all three rows cancels, (10 - 20 + 10) / 4 = 0; 10 in
            // the middle row alone leaves -5.
            const double u = 0.25 * (d0[i] + 2.0 * sign * d1[i] + d2[i]);
            unshared += u * u, own += d1[i] * d1[i];
        }
        const double count = std::max(1, to - from);
        // Limits are squared and scaled by the count, so windows cut short at a row's end face the
        // same mean: over 40 samples own must stay under 16 * 40 = 640.
        use[k] = unshared < unshared_luma_rms * unshared_luma_rms * count && own < flat_luma_rms * flat_luma_rms * count;
    }
    return use;
}
