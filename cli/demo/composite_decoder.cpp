#include "cli/demo/composite_decoder.h"

#include <algorithm>
#include <cmath>

#include "cli/demo/row_filter.h"

namespace {

// The adaptive combs' switches, on the luma below 1.8 MHz (black 0, white 1) averaged over about two
// subcarrier cycles: lines that differ by less than `match` there are combed whole, by more than
// `mismatch` not at all, and in between in proportion. A frame apart the test is finer, as a still
// part of the picture gives the very same samples.
constexpr double line_match = 0.03, line_mismatch = 0.08;
constexpr double frame_match = 0.01, frame_mismatch = 0.03;
constexpr int32_t smooth_half = 3; // samples either side of the running mean

uint8_t to_code(double v) { return static_cast<uint8_t>(std::clamp(std::floor(v + 0.5), 0.0, 255.0)); }

struct decoder_filters {
    row_workspace ws;
    row_filter bandpass, luma_low, demod_lpf;
    row_filter wide_bandpass, wide_demod_lpf;
};

decoder_filters make_decoder_filters(int32_t width, double sample_mhz)
{
    decoder_filters f;
    f.ws = make_row_workspace(width, sample_mhz);
    f.bandpass = make_row_filter(
        f.ws, [](double mhz) { return row_cplx(falling_edge(std::fabs(mhz - ntsc_fsc_mhz), 1.3, 1.5)); });
    f.luma_low = make_row_filter(f.ws, [](double mhz) { return row_cplx(falling_edge(mhz, 1.5, 2.0)); });
    // Demodulated U and V to 1.3 MHz, then to 3 MHz before every second sample is kept.
    f.demod_lpf = make_row_filter(
        f.ws, [](double mhz) { return row_cplx(falling_edge(mhz, 1.1, 1.5) * falling_edge(mhz, 2.8, 3.2)); });
    // The adaptive combs separate the chroma by the lines, not by a narrow band around the
    // subcarrier: their chroma runs flat to 1.3 MHz and out to 2 MHz, as a comb decoder's can.
    f.wide_bandpass = make_row_filter(
        f.ws, [](double mhz) { return row_cplx(falling_edge(std::fabs(mhz - ntsc_fsc_mhz), 1.8, 2.2)); });
    f.wide_demod_lpf = make_row_filter(f.ws, [](double mhz) { return row_cplx(falling_edge(mhz, 1.3, 2.0)); });
    return f;
}

// A frame's rows band-passed around the subcarrier (widely) and low-passed to the luma below it.
struct split_rows {
    std::vector<double> band, low;
};

split_rows split_frame(const composite_frame &in, decoder_filters &f)
{
    split_rows s;
    const size_t w = static_cast<size_t>(in.width);
    s.band.resize(in.samples.size());
    s.low.resize(in.samples.size());
    for (int32_t row = 0; row < in.height; ++row) {
        const double *c = &in.samples[row * w];
        filter_rows(f.ws, f.wide_bandpass, c, &s.band[row * w], f.luma_low, c, &s.low[row * w]);
    }
    return s;
}

// How far two rows' luma differ at each sample, as the running mean of the absolute difference.
void luma_difference(const double *a, const double *b, int32_t w, std::vector<double> &out)
{
    std::vector<double> d(static_cast<size_t>(w));
    for (int32_t x = 0; x < w; ++x)
        d[x] = std::fabs(a[x] - b[x]);
    out.assign(static_cast<size_t>(w), 0.0);
    for (int32_t x = 0; x < w; ++x) {
        const int32_t lo = std::max(0, x - smooth_half), hi = std::min(w - 1, x + smooth_half);
        double sum = 0.0;
        for (int32_t k = lo; k <= hi; ++k)
            sum += d[k];
        out[x] = sum / (hi - lo + 1);
    }
}

double trust(double difference, double match, double mismatch)
{
    return std::clamp((mismatch - difference) / (mismatch - match), 0.0, 1.0);
}

// The adaptive three-line comb of row `row`: the rows two above and two below are its field
// neighbours, whose subcarrier is turned over.
void comb_2d(const composite_frame &in, const split_rows &s, int32_t row, double *chroma)
{
    const int32_t w = in.width;
    const size_t at = static_cast<size_t>(row) * w;
    const double *c = &s.band[at];
    std::vector<double> diff[2];
    const double *nb[2] = {nullptr, nullptr};
    for (int k = 0; k < 2; ++k) {
        const int32_t other = k == 0 ? row - 2 : row + 2;
        if (other < 0 || other >= in.height)
            continue;
        nb[k] = &s.band[static_cast<size_t>(other) * w];
        luma_difference(&s.low[at], &s.low[static_cast<size_t>(other) * w], w, diff[k]);
    }
    for (int32_t x = 0; x < w; ++x) {
        double weight[2] = {0.0, 0.0}, combed = 0.0;
        for (int k = 0; k < 2; ++k)
            if (nb[k]) {
                weight[k] = trust(diff[k][x], line_match, line_mismatch);
                combed += weight[k] * 0.5 * (c[x] - nb[k][x]);
            }
        const double sum = weight[0] + weight[1], lean = std::max(weight[0], weight[1]);
        chroma[x] = sum > 0.0 ? lean * combed / sum + (1.0 - lean) * c[x] : c[x];
    }
}

// The frame comb where the row is still against the frame before; the 2D comb's chroma elsewhere.
void comb_3d(const composite_frame &in, const split_rows &s, const split_rows &before, int32_t row, double *chroma)
{
    comb_2d(in, s, row, chroma);
    const int32_t w = in.width;
    const size_t at = static_cast<size_t>(row) * w;
    std::vector<double> motion;
    luma_difference(&s.low[at], &before.low[at], w, motion);
    for (int32_t x = 0; x < w; ++x) {
        const double still = trust(motion[x], frame_match, frame_mismatch);
        chroma[x] = still * 0.5 * (s.band[at + x] - before.band[at + x]) + (1.0 - still) * chroma[x];
    }
}

} // namespace

composite_frame make_composite_frame(int32_t width, int32_t height)
{
    composite_frame f;
    f.width = width, f.height = height;
    f.samples.assign(static_cast<size_t>(width) * height, 0.0);
    f.phase.assign(f.samples.size(), 0.0);
    f.chroma_gain.assign(static_cast<size_t>(height), 1.0);
    return f;
}

picture422 decode_composite(const composite_frame &in, const composite_frame *previous, ntsc_decoder decoder,
                            double sample_mhz)
{
    picture422 p;
    const int32_t w = in.width, cw = w / 2;
    p.width = w, p.height = in.height, p.chroma_width = cw;
    p.y.resize(static_cast<size_t>(w) * in.height);
    p.cb.resize(static_cast<size_t>(cw) * in.height);
    p.cr.resize(p.cb.size());
    decoder_filters f = make_decoder_filters(w, sample_mhz);
    const bool adaptive = decoder == ntsc_decoder::comb2d || decoder == ntsc_decoder::comb3d;
    const split_rows s = adaptive ? split_frame(in, f) : split_rows{};
    const bool frame_comb = decoder == ntsc_decoder::comb3d && previous && previous->width == w &&
                            previous->height == in.height;
    const split_rows before = frame_comb ? split_frame(*previous, f) : split_rows{};
    std::vector<double> chroma(w), u(w), v(w), u_f(w), v_f(w);
    for (int32_t row = 0; row < in.height; ++row) {
        const size_t at = static_cast<size_t>(row) * w;
        const double *c = &in.samples[at];
        if (decoder == ntsc_decoder::comb) {
            const int32_t above = row >= 2 ? row - 2 : std::min(row + 2, in.height - 1);
            const double *a = &in.samples[static_cast<size_t>(above) * w];
            for (int32_t x = 0; x < w; ++x)
                chroma[x] = 0.5 * (c[x] - a[x]);
        } else if (frame_comb) {
            comb_3d(in, s, before, row, chroma.data());
        } else if (adaptive) {
            comb_2d(in, s, row, chroma.data());
        } else {
            filter_row(f.ws, f.bandpass, c, chroma.data());
        }
        const double gain = 2.0 * in.chroma_gain[static_cast<size_t>(row)];
        for (int32_t x = 0; x < w; ++x) {
            const double th = in.phase[at + x];
            u[x] = gain * chroma[x] * std::sin(th);
            v[x] = gain * chroma[x] * std::cos(th);
            p.y[at + x] = to_code(16.0 + 219.0 * (c[x] - chroma[x]));
        }
        const row_filter &lpf = adaptive ? f.wide_demod_lpf : f.demod_lpf;
        filter_rows(f.ws, lpf, u.data(), u_f.data(), lpf, v.data(), v_f.data());
        for (int32_t j = 0; j < cw; ++j) {
            const size_t to = static_cast<size_t>(row) * cw + j;
            p.cb[to] = to_code(128.0 + u_f[2 * j] / ntsc_u_per_cb);
            p.cr[to] = to_code(128.0 + v_f[2 * j] / ntsc_v_per_cr);
        }
    }
    return p;
}
