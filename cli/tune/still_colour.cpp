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

std::vector<uint8_t> still_clean_windows(const y4m_format &f, const uint8_t *frame, int32_t row, int32_t down,
                                         int32_t n)
{
    const int32_t w = f.width, p = luma_samples_per_working_sample(f);
    std::vector<uint8_t> use(static_cast<size_t>(tune_windows_per_line(n)), 0);
    const int32_t at[3] = {luma_row_of(f, row), luma_row_of(f, row + down), luma_row_of(f, row + 2 * down)};
    // Rows an odd number of field lines apart see the subcarrier turned over.
    const double sign = (std::abs(at[1] - at[0]) / 2) % 2 ? -1.0 : 1.0;
    std::vector<double> line, detail[3];
    for (int j = 0; j < 3; ++j) {
        luma_row(f, frame, at[j], line);
        detail[j].resize(static_cast<size_t>(w));
        band_above_line_f(line.data(), detail[j].data(), w);
    }
    for (size_t k = 0; k < use.size(); ++k) {
        const int32_t start = (tune_margin + static_cast<int32_t>(k) * tune_window_length) * p;
        const int32_t from = std::max(0, start - luma_reach), to = std::min(w, start + tune_window_length * p + luma_reach);
        double unshared = 0.0, own = 0.0;
        for (int32_t x = from; x < to; ++x) {
            const auto i = static_cast<size_t>(x);
            const double u = 0.25 * (detail[0][i] + 2.0 * sign * detail[1][i] + detail[2][i]);
            unshared += u * u, own += detail[1][i] * detail[1][i];
        }
        const double count = std::max(1, to - from);
        use[k] = unshared < unshared_luma_rms * unshared_luma_rms * count && own < flat_luma_rms * flat_luma_rms * count;
    }
    return use;
}
