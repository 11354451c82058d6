#include "cli/tune/motion.h"

#include <algorithm>
#include <cmath>

#include "cli/tune/window_stats.h"

namespace {

// A match counts when its difference is at most this share of what the rows differ at shifts well
// away from it (a still picture's or a pan's; unrelated frames differ about as much at every shift).
constexpr double match_share = 0.25;
// A block moved with the rest when its difference at the shift is within this many times what the
// best-matching fifth of the blocks leave (the noise, where the picture moved as one), or under the
// floor that noise alone reaches (8-bit code values squared). A block has detail enough to show
// whether it moved when two samples off the shift it differs at least `sharp` times more.
constexpr double block_share = 3.0, block_floor = 1.0, sharp = 4.0;
// The picture moved as one when at least this share of the blocks with detail moved with the rest.
constexpr double moving_share = 0.5;

double mean_square_difference(const std::vector<std::vector<double>> &a, const std::vector<std::vector<double>> &b,
                              int32_t shift)
{
    double sum = 0.0;
    size_t count = 0;
    for (size_t r = 0; r < a.size(); ++r) {
        const auto w = static_cast<int32_t>(a[r].size());
        for (int32_t x = motion_reach; x < w - motion_reach; ++x) {
            const double d = b[r][static_cast<size_t>(x + shift)] - a[r][static_cast<size_t>(x)];
            sum += d * d;
        }
        count += static_cast<size_t>(std::max(0, w - 2 * motion_reach));
    }
    return count ? sum / static_cast<double>(count) : 0.0;
}

double block_difference(const std::vector<double> &a, const std::vector<double> &b, int32_t from, int32_t to,
                        int32_t shift)
{
    double sum = 0.0;
    for (int32_t x = from; x < to; ++x) {
        const double d = b[static_cast<size_t>(x + shift)] - a[static_cast<size_t>(x)];
        sum += d * d;
    }
    return sum / (to - from);
}

// Which blocks of each row moved with the rest at the whole shift nearest `m.shift`; false when too
// few did (the picture did not move as one).
bool mark_moving_blocks(const std::vector<std::vector<double>> &a, const std::vector<std::vector<double>> &b,
                        frame_motion &m)
{
    const auto w = static_cast<int32_t>(a[0].size());
    const auto shift = static_cast<int32_t>(std::lround(m.shift));
    m.blocks_per_row = w / motion_block;
    const size_t count = a.size() * static_cast<size_t>(m.blocks_per_row);
    std::vector<double> at(count, -1.0), off(count, 0.0);
    for (size_t r = 0; r < a.size(); ++r)
        for (int32_t j = 0; j < m.blocks_per_row; ++j) {
            const int32_t from = std::max(j * motion_block, motion_reach);
            const int32_t to = std::min((j + 1) * motion_block, w - motion_reach);
            if (to - from < motion_block / 2)
                continue;
            const size_t k = r * static_cast<size_t>(m.blocks_per_row) + static_cast<size_t>(j);
            at[k] = block_difference(a[r], b[r], from, to, shift);
            off[k] = std::min(block_difference(a[r], b[r], from, to, shift - 2),
                              block_difference(a[r], b[r], from, to, shift + 2));
        }
    std::vector<double> measured;
    for (double v : at)
        if (v >= 0.0)
            measured.push_back(v);
    if (measured.empty())
        return false;
    std::nth_element(measured.begin(), measured.begin() + static_cast<ptrdiff_t>(measured.size() / 5), measured.end());
    const double limit = block_share * std::max(measured[measured.size() / 5], block_floor);
    m.block_moves.assign(count, 0);
    size_t detailed = 0, detailed_moving = 0;
    for (size_t k = 0; k < count; ++k) {
        m.block_moves[k] = at[k] >= 0.0 && at[k] <= limit;
        const bool detail = at[k] >= 0.0 && off[k] >= sharp * std::min(at[k], limit) + block_floor;
        detailed += detail;
        detailed_moving += detail && m.block_moves[k];
    }
    return detailed > 0 && static_cast<double>(detailed_moving) >= moving_share * static_cast<double>(detailed);
}

} // namespace

void luma_row(const y4m_format &f, const uint8_t *frame, int32_t row, std::vector<double> &out)
{
    const int32_t w = f.width;
    out.resize(static_cast<size_t>(w));
    const double scale = 1.0 / std::ldexp(1.0, f.bits - 8);
    for (int32_t x = 0; x < w; ++x) {
        const size_t at = static_cast<size_t>(row) * static_cast<size_t>(w) + static_cast<size_t>(x);
        out[static_cast<size_t>(x)] = f.bits > 8 ? (frame[2 * at] | frame[2 * at + 1] << 8) * scale : frame[at];
    }
}

int32_t luma_row_of(const y4m_format &f, int32_t chroma_row) { return f.layout == y4m_420 ? 2 * chroma_row : chroma_row; }

void motion_luma_row(const y4m_format &f, const uint8_t *frame, int32_t row, std::vector<double> &out)
{
    const int32_t w = f.width;
    std::vector<double> line, high(static_cast<size_t>(w));
    out.assign(static_cast<size_t>(w), 0.0);
    for (const int32_t d : {-2, 0, 0, 2}) {
        luma_row(f, frame, std::clamp(row + d, 0, f.height - 1), line);
        for (int32_t x = 0; x < w; ++x)
            out[static_cast<size_t>(x)] += 0.25 * line[static_cast<size_t>(x)];
    }
    for (int pass = 0; pass < 2; ++pass) {
        band_above_line_f(out.data(), high.data(), w);
        for (int32_t x = 0; x < w; ++x)
            out[static_cast<size_t>(x)] -= high[static_cast<size_t>(x)];
    }
}

frame_motion find_motion(const std::vector<std::vector<double>> &a, const std::vector<std::vector<double>> &b)
{
    frame_motion m;
    if (a.empty() || a.size() != b.size() || static_cast<int32_t>(a[0].size()) < 4 * motion_reach)
        return m;
    std::vector<double> e(2 * motion_reach + 1);
    for (int32_t d = -motion_reach; d <= motion_reach; ++d)
        e[static_cast<size_t>(d + motion_reach)] = mean_square_difference(a, b, d);
    const auto best = static_cast<int32_t>(std::min_element(e.begin(), e.end()) - e.begin());
    std::vector<double> away;
    for (int32_t k = 0; k < static_cast<int32_t>(e.size()); ++k)
        if (std::abs(k - best) >= 3)
            away.push_back(e[static_cast<size_t>(k)]);
    std::nth_element(away.begin(), away.begin() + static_cast<ptrdiff_t>(away.size() / 2), away.end());
    const double typical = away[away.size() / 2];
    m.residual = e[static_cast<size_t>(best)];
    m.found = best > 0 && best < 2 * motion_reach && m.residual <= match_share * typical;
    m.shift = best - motion_reach;
    if (m.found) {
        const double l = e[static_cast<size_t>(best - 1)], c = m.residual, r = e[static_cast<size_t>(best + 1)];
        const double curve = l - 2.0 * c + r;
        if (curve > 0.0)
            m.shift += std::clamp(0.5 * (l - r) / curve, -0.5, 0.5);
        m.found = mark_moving_blocks(a, b, m);
    }
    return m;
}

bool motion_span_moves(const frame_motion &m, int32_t row_index, int32_t from, int32_t to, int32_t width)
{
    if (!m.found || from < 0 || to > width || m.blocks_per_row == 0)
        return false;
    const size_t base = static_cast<size_t>(row_index) * static_cast<size_t>(m.blocks_per_row);
    for (int32_t j = from / motion_block; j <= (to - 1) / motion_block; ++j)
        if (j >= m.blocks_per_row || !m.block_moves[base + static_cast<size_t>(j)])
            return false;
    return true;
}
