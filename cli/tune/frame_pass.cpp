#include "cli/tune/frame_pass.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "cli/tune/motion.h"
#include "cli/tune/separation.h"
#include "cli/tune/still_colour.h"

namespace {

// The motion is measured on at most this many of the chosen rows, evenly spread.
constexpr size_t motion_rows = 160;
// A decoder reads luma detail as colour, so where the luma is flat (flat_luma_rms, still_colour.h)
// there is no cross-colour, and what the separation takes out there can only be noise: a window
// there whose taken-out part has a mean of more than this (8-bit code values) changed colour
// between the frames, which the separation does not allow for.
constexpr double changed_colour = 3.0;
// A pair whose flat windows changed colour more often than this is not separated at all.
constexpr double changed_share = 0.1;
// Working-line samples either side of a window whose luma must have moved with the rest too (the
// filters the window's sums go through reach that far).
constexpr int32_t window_reach = 8;

// What the pass keeps from frame to frame.
struct pass_state {
    y4m_format format;
    chroma_tables tables;
    std::vector<PIXEL_YC> scratch;
    std::vector<double> lines[6];
    std::vector<int32_t> rows;
    int32_t looked_at = 0;
    std::vector<uint8_t> previous; // the frame handed last
    int64_t previous_position = -1;
    int32_t previous_index = -1; // its place among the frames looked at; -1 when it was not one
    // The frame handed before it, kept while its pair with the frame after it left the cross-colour
    // as it was: the frame one further on may have it turned.
    std::vector<uint8_t> earlier;
    int64_t earlier_position = -1;
    int32_t earlier_index = -1;
    // The tilt windows of the frames' own colour where the luma shows no cross-colour, gathered from
    // the pairs that left the cross-colour as it was: they stand in where no pair separated.
    tune_pass still;
};

void start_pass(pass_state &st, const tune_read_result &got, int32_t frames, tune_pass &pass)
{
    st.format = got.header.format;
    const int32_t n = tune_line_length(st.format);
    build_chroma_tables(st.tables, st.format.bits);
    for (auto &l : st.lines)
        l.resize(static_cast<size_t>(n));
    const int64_t expected = got.frames_in_input < 0 ? frames : std::min<int64_t>(frames, got.frames_in_input);
    st.rows = tune_rows_to_use(st.format.chroma_height, tune_windows_per_line(n), static_cast<int32_t>(expected));
    pass.windows.reserve(st.rows.size() * static_cast<size_t>(tune_windows_per_line(n)) * static_cast<size_t>(expected));
}

// tilt_probe_mhz in cycles a working-line sample, at the sampling the format implies (13.5 MHz when
// it does not say).
double probe_cycles(const y4m_format &f)
{
    const double c = subcarrier_cycles_per_sample(f);
    const double per_luma = std::isfinite(c) ? c : 315.0 / 88.0 / 13.5; // subcarrier cycles a luma sample
    return tilt_probe_mhz[1] / (315.0 / 88.0) * per_luma * luma_samples_per_working_sample(f);
}

// A frame looked at: its chosen rows as working lines (with their same-field neighbours for the
// level statistic), their noise and the windows on their colour edges.
void measure_frame(pass_state &st, const uint8_t *data, int32_t index, tune_pass &pass)
{
    const y4m_format &f = st.format;
    const int32_t n = tune_line_length(f);
    for (const int32_t row : st.rows) {
        tune_row_lines lines;
        const int32_t down = row + 4 < f.chroma_height ? 2 : -2; // the neighbours in the same field
        lines.lines = pass.statistic == tune_statistic::level && f.chroma_height > 4 ? 3 : 1;
        for (int j = 0; j < lines.lines; ++j) {
            double *cr = st.lines[2 * j].data(), *cb = st.lines[2 * j + 1].data();
            tune_working_lines(f, st.tables, data, row + j * down, st.scratch, cr, cb);
            lines.cr[j] = cr, lines.cb[j] = cb;
        }
        tune_add_noise_line(pass, st.lines[0].data(), st.lines[1].data(), n);
        tune_add_line(pass, lines, n, index, row, f.chroma_height);
        for (int j = 0; j < 2; ++j)
            add_sidebands(st.lines[0].data(), st.lines[1].data(), n, tune_margin, n - tune_margin,
                          probe_cycles(f) * tilt_probe_mhz[j] / tilt_probe_mhz[1], pass.frame_sideband[j]);
    }
    tune_end_frame(pass);
}

frame_motion motion_between(const pass_state &st, const uint8_t *first, const uint8_t *second,
                            std::vector<int32_t> &motion_at)
{
    motion_at.clear();
    const size_t take = std::min(motion_rows, st.rows.size());
    for (size_t k = 0; k < take; ++k)
        motion_at.push_back(st.rows[k * st.rows.size() / take]);
    std::vector<std::vector<double>> a(take), b(take);
    for (size_t k = 0; k < take; ++k) {
        motion_luma_row(st.format, first, luma_row_of(st.format, motion_at[k]), a[k]);
        motion_luma_row(st.format, second, luma_row_of(st.format, motion_at[k]), b[k]);
    }
    return find_motion(a, b);
}

// Which tiled windows of a row may be used: their samples (and the filters' reach about them) lie
// where the luma moved with the rest, measured on the nearest row the motion was measured on, and
// where the second frame's samples they are read from lie inside its row.
std::vector<uint8_t> usable_windows(const pass_state &st, const frame_motion &m, const std::vector<int32_t> &motion_at,
                                    int32_t row, int32_t n)
{
    const int32_t p = luma_samples_per_working_sample(st.format);
    const auto nearest = static_cast<int32_t>(
        std::lower_bound(motion_at.begin(), motion_at.end(), row) - motion_at.begin());
    const int32_t at = std::min(nearest, static_cast<int32_t>(motion_at.size()) - 1);
    const double shift = m.shift / p;
    std::vector<uint8_t> use(static_cast<size_t>(tune_windows_per_line(n)), 0);
    for (size_t w = 0; w < use.size(); ++w) {
        const int32_t from = tune_margin + static_cast<int32_t>(w) * tune_window_length - window_reach;
        const int32_t to = from + tune_window_length + 2 * window_reach;
        const bool inside = from + shift >= 0 && to + shift <= n;
        use[w] = inside && motion_span_moves(m, at, from * p, to * p, st.format.width);
    }
    return use;
}

// Adds to the pass what the half-band removes from the difference of the two frames (st.lines[0..1]
// and st.lines[2..3], the second read `shift` samples on) over samples [start, start + length):
// noise alone, where the luma is flat and the colour did not change.
void add_pair_noise(pass_state &st, int32_t start, double shift, tune_pass &pass)
{
    const auto n = static_cast<int32_t>(st.lines[0].size());
    std::vector<double> &d = st.lines[4], &lo = st.lines[5];
    for (int c = 0; c < 2; ++c) {
        shifted_line(st.lines[2 + c].data(), n, shift, d.data());
        for (int32_t x = 0; x < n; ++x)
            d[static_cast<size_t>(x)] = st.lines[c][static_cast<size_t>(x)] - d[static_cast<size_t>(x)];
        halfband_line_f(d.data(), lo.data(), n);
        for (int32_t x = start; x < start + tune_window_length; ++x) {
            const double h = d[static_cast<size_t>(x)] - lo[static_cast<size_t>(x)];
            pass.pair_noise += 0.25 * h * h; // half of the difference's, over the two lines
        }
    }
    pass.pair_noise_samples += tune_window_length;
}

// Marks off the windows of a row that changed colour between the frames (flat luma, a mean in what
// the separation took out: z0 less the colour it kept); counts them and the flat ones, and adds the
// noise of the flat ones that did not change, when `noise` says so.
void mark_changed_colour(pass_state &st, const uint8_t *first, int32_t row, const double *cr, const double *cb,
                         double shift, bool noise, std::vector<uint8_t> &use, size_t &flat, size_t &changed,
                         tune_pass &pass)
{
    const y4m_format &f = st.format;
    const int32_t p = luma_samples_per_working_sample(f);
    std::vector<double> y, high(static_cast<size_t>(f.width));
    luma_row(f, first, luma_row_of(f, row), y);
    band_above_line_f(y.data(), high.data(), f.width);
    const double code = 4681.0 / 256.0; // host units per 8-bit code value
    for (size_t w = 0; w < use.size(); ++w) {
        const int32_t start = tune_margin + static_cast<int32_t>(w) * tune_window_length;
        double detail = 0.0, dcr = 0.0, dcb = 0.0;
        for (int32_t x = start * p; x < (start + tune_window_length) * p && x < f.width; ++x)
            detail += high[static_cast<size_t>(x)] * high[static_cast<size_t>(x)];
        if (detail > flat_luma_rms * flat_luma_rms * tune_window_length * p)
            continue;
        for (int32_t x = start; x < start + tune_window_length; ++x)
            dcr += st.lines[0][static_cast<size_t>(x)] - cr[x], dcb += st.lines[1][static_cast<size_t>(x)] - cb[x];
        const double mean = std::hypot(dcr, dcb) / tune_window_length / code;
        ++flat;
        if (mean > changed_colour)
            use[w] = 0, ++changed;
        else if (use[w] && noise)
            add_pair_noise(st, start, shift, pass);
    }
}

// Adds the usable windows' detail of what the separation kept (cr, cb) and took out (st.lines[0..1]
// less them) to the pass.
void add_detail(const pass_state &st, const double *cr, const double *cb, const std::vector<uint8_t> &use,
                tune_pass &pass)
{
    for (size_t w = 0; w < use.size(); ++w) {
        if (!use[w])
            continue;
        const int32_t start = tune_margin + static_cast<int32_t>(w) * tune_window_length;
        for (int32_t x = start; x < start + tune_window_length; ++x) {
            const double kr = cr[x] - cr[x - 1], kb = cb[x] - cb[x - 1];
            const double tr = st.lines[0][static_cast<size_t>(x)] - st.lines[0][static_cast<size_t>(x - 1)] - kr;
            const double tb = st.lines[1][static_cast<size_t>(x)] - st.lines[1][static_cast<size_t>(x - 1)] - kb;
            pass.kept_detail += kr * kr + kb * kb;
            pass.taken_detail += tr * tr + tb * tb;
        }
    }
}

// One frame's colour without cross-colour (still_colour.h) on every chosen row, into the tilt
// windows of `st.still`.
void measure_still_colour(pass_state &st, const uint8_t *frame, int32_t index)
{
    const y4m_format &f = st.format;
    const int32_t n = tune_line_length(f);
    if (f.chroma_height <= 4)
        return;
    std::vector<double> rows[6], cr(static_cast<size_t>(n)), cb(static_cast<size_t>(n));
    for (auto &l : rows)
        l.resize(static_cast<size_t>(n));
    luma_detail detail;
    start_luma_detail(detail, f, frame);
    for (const int32_t row : st.rows) {
        const int32_t down = row + 4 < f.chroma_height ? 2 : -2; // the neighbours in the same field
        const std::vector<uint8_t> use = still_clean_windows(detail, row, down, n);
        if (std::find(use.begin(), use.end(), 1) == use.end())
            continue;
        for (int j = 0; j < 3; ++j)
            tune_working_lines(f, st.tables, frame, row + j * down, st.scratch, rows[2 * j].data(),
                               rows[2 * j + 1].data());
        field_blend(rows[0].data(), rows[2].data(), rows[4].data(), n, cr.data());
        field_blend(rows[1].data(), rows[3].data(), rows[5].data(), n, cb.data());
        tune_add_separated_line(st.still, cr.data(), cb.data(), n, index, row, f.chroma_height, use, probe_cycles(f));
    }
}

// Where no pair separated the cross-colour but some left it as it was (a steady pan), the tilt
// windows of the frames' own colour where the luma shows none stand in for the separated colour.
void adopt_still_colour(pass_state &st, tune_pass &pass)
{
    if (pass.pairs_separated > 0 || pass.pairs_unturned == 0 || st.still.tilt.empty())
        return;
    pass.tilt_from_one_frame = true;
    tune_take_separated(pass, st.still);
}

// A frame looked at and a frame after it: where the cross-colour turned between them, the colour
// without it, on every chosen row, into the tilt windows. True when the picture moved by a distance
// over which the cross-colour came back as it was.
bool measure_pair(pass_state &st, const uint8_t *first, const uint8_t *second, int32_t index, int32_t apart,
                  tune_pass &pass)
{
    ++pass.pairs;
    std::vector<int32_t> motion_at;
    const frame_motion m = motion_between(st, first, second, motion_at);
    if (!m.found)
        return false;
    ++pass.pairs_matched;
    const double turn = cross_colour_turn(subcarrier_cycles_per_sample(st.format), m.shift, apart);
    if (!std::isfinite(turn))
        return false;
    // Where the cross-colour came back nearly as it was, the two frames do not tell it from the
    // colour; their difference on flat places still gives the noise.
    const bool unturned = std::abs(1.0 - std::polar(1.0, turn)) < separation_min_gap;
    const y4m_format &f = st.format;
    const int32_t n = tune_line_length(f);
    const size_t rows = st.rows.size();
    std::vector<std::vector<double>> cr(rows, std::vector<double>(static_cast<size_t>(n))), cb = cr;
    std::vector<std::vector<uint8_t>> use(rows);
    size_t flat = 0, changed = 0;
    for (size_t i = 0; i < rows; ++i) {
        const int32_t row = st.rows[i];
        tune_working_lines(f, st.tables, first, row, st.scratch, st.lines[0].data(), st.lines[1].data());
        tune_working_lines(f, st.tables, second, row, st.scratch, st.lines[2].data(), st.lines[3].data());
        const double shift = m.shift / luma_samples_per_working_sample(f);
        if (unturned) {
            shifted_line(st.lines[2].data(), n, shift, cr[i].data());
            shifted_line(st.lines[3].data(), n, shift, cb[i].data());
        } else {
            separate_colour(st.lines[0].data(), st.lines[1].data(), st.lines[2].data(), st.lines[3].data(), n, shift,
                            turn, cr[i].data(), cb[i].data());
        }
        use[i] = usable_windows(st, m, motion_at, row, n);
        // A decoder that combs across frames shares the frame between two frames apart with both, and
        // with it its noise, which their difference then leaves out: only frames next to each other
        // give the noise.
        mark_changed_colour(st, first, row, cr[i].data(), cb[i].data(), m.shift / luma_samples_per_working_sample(f),
                            apart == 1, use[i], flat, changed, pass);
    }
    if (unturned) {
        ++pass.pairs_unturned;
        if (apart == 1 && pass.pairs_separated == 0)
            measure_still_colour(st, first, index);
        return true;
    }
    if (static_cast<double>(changed) > changed_share * static_cast<double>(flat))
        return false;
    ++pass.pairs_separated;
    std::vector<tune_window>().swap(st.still.tilt); // a pair separated: the frames' own colour is not needed
    for (size_t i = 0; i < rows; ++i) {
        tune_working_lines(f, st.tables, first, st.rows[i], st.scratch, st.lines[0].data(), st.lines[1].data());
        add_detail(st, cr[i].data(), cb[i].data(), use[i], pass);
        tune_add_separated_line(pass, cr[i].data(), cb[i].data(), n, index, st.rows[i], f.chroma_height, use[i],
                                probe_cycles(f));
    }
    return false;
}

} // namespace

std::string measure_frames(const std::string &path, int video_stream, int32_t frames, tune_pass &pass,
                           tune_read_result &got, std::ostream &err)
{
    pass_state st;
    const auto take = [&](const uint8_t *data, int64_t position, bool looked_at) {
        if (st.looked_at == 0 && st.previous_position < 0)
            start_pass(st, got, frames, pass);
        const int32_t index = looked_at ? st.looked_at : -1;
        if (looked_at)
            measure_frame(st, data, st.looked_at++, pass);
        // Where the cross-colour came back nearly as it was over one frame (a pan of about two
        // samples a frame), it may have turned far enough by the frame one further on: a pan
        // whose turn a frame lies 30 to 60 degrees from a whole turn has turned 60 to 120 there.
        if (st.earlier_index >= 0 && position == st.earlier_position + 2)
            measure_pair(st, st.earlier.data(), data, st.earlier_index, 2, pass);
        st.earlier_index = -1;
        if (st.previous_index >= 0 && position == st.previous_position + 1 &&
            measure_pair(st, st.previous.data(), data, st.previous_index, 1, pass)) {
            st.earlier.swap(st.previous);
            st.earlier_position = st.previous_position, st.earlier_index = st.previous_index;
        }
        st.previous.assign(data, data + st.format.frame_bytes);
        st.previous_position = position;
        st.previous_index = index;
    };
    std::string e = read_tune_frames(path, video_stream, frames, got, take, err);
    if (e.empty())
        adopt_still_colour(st, pass);
    return e;
}
