#include "cli/demo/analog_chain.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "cli/demo/row_filter.h"

namespace {

constexpr double pi = 3.141592653589793;
constexpr double iq_degrees = 33.0;

// The encoder's filters for one width.
struct encoder_filters {
    row_filter luma, i_lpf, q_lpf;
};

// The channel's response at f MHz: a colour-under deck passes the luma to about 3 MHz and the chroma
// within about 0.5 MHz of the subcarrier, and its tilt acts on the chroma alone.
row_cplx channel_response(const ntsc_channel &c, double f)
{
    double gain = c.on_air ? falling_edge(f, 4.15, 4.25) : 1.0;
    const double d = f - ntsc_fsc_mhz;
    if (c.colour_under)
        gain *= falling_edge(f, 2.4, 3.0) + falling_edge(std::fabs(d), 0.4, 0.6) * (1.0 + c.tilt * d);
    else if (std::fabs(d) < 1.5)
        gain *= 1.0 + c.tilt * d;
    // Group delay tau(f) = ramp x d ns: phase -2 pi integral of tau, d held at the band's edges beyond.
    const double dc = std::clamp(d, -1.5, 1.5);
    const double phase = -2.0 * pi * 1e-3 * c.delay_ramp * (0.5 * dc * dc + 1.5 * (std::fabs(d) - std::fabs(dc)));
    return std::polar(gain, phase);
}

encoder_filters make_encoder_filters(const row_workspace &ws, const ntsc_chain &chain)
{
    encoder_filters f;
    f.luma = make_row_filter(ws, [](double mhz) { return row_cplx(falling_edge(mhz, 4.0, 4.4)); });
    // Chroma comes in at every second sample (zero-stuffed): the low-passes carry a gain of 2.
    f.i_lpf = make_row_filter(ws, [](double mhz) { return row_cplx(2.0 * falling_edge(mhz, 1.1, 1.5)); });
    const double q_top = chain.q_wide ? 1.3 : 0.6;
    f.q_lpf = make_row_filter(ws, [&](double mhz) { return row_cplx(2.0 * falling_edge(mhz, q_top - 0.2, q_top + 0.2)); });
    return f;
}

// The subcarrier's phase (radians) at sample `x` of frame row `row` of frame `frame`: the rows come
// from two interleaved fields, the top one first.
double subcarrier_phase(const ntsc_sampling &s, int32_t frame, int32_t row, int32_t x)
{
    const int64_t line = s.line_samples, two_lines = 2 * line;
    const int64_t t = int64_t{frame} * 525 * line + (row % 2) * (525 * line / 2) + (row / 2) * line + x;
    // 227.5 cycles a line: t x 455 / (2 x line) cycles, kept exact modulo one cycle.
    const int64_t num = (t % two_lines) * 455 % two_lines;
    return 2.0 * pi * static_cast<double>(num) / static_cast<double>(two_lines);
}

// The encoder: the frame's composite rows before the channel, and the subcarrier's phase at each
// sample (which the decoder's burst lock recovers exactly).
composite_frame encode(const picture422 &p, int32_t frame, const ntsc_chain &chain, const encoder_filters &f,
                       row_workspace &ws)
{
    const int32_t w = p.width, cw = p.chroma_width;
    const double t = iq_degrees * pi / 180.0, ct = std::cos(t), st = std::sin(t);
    std::vector<double> y(w), i_line(w), q_line(w), y_f(w), i_f(w), q_f(w);
    composite_frame out = make_composite_frame(w, p.height);
    for (int32_t row = 0; row < p.height; ++row) {
        for (int32_t x = 0; x < w; ++x) {
            y[x] = (p.y[static_cast<size_t>(row) * w + x] - 16.0) / 219.0;
            i_line[x] = q_line[x] = 0.0;
        }
        for (int32_t j = 0; j < cw && 2 * j < w; ++j) {
            const size_t at = static_cast<size_t>(row) * cw + j;
            const double u = (p.cb[at] - 128.0) * ntsc_u_per_cb, v = (p.cr[at] - 128.0) * ntsc_v_per_cr;
            i_line[2 * j] = v * ct - u * st;
            q_line[2 * j] = v * st + u * ct;
        }
        filter_rows(ws, f.luma, y.data(), y_f.data(), f.i_lpf, i_line.data(), i_f.data());
        filter_row(ws, f.q_lpf, q_line.data(), q_f.data());
        const size_t base = static_cast<size_t>(row) * w;
        for (int32_t x = 0; x < w; ++x) {
            const double u = -i_f[x] * st + q_f[x] * ct, v = i_f[x] * ct + q_f[x] * st;
            const double th = subcarrier_phase(chain.sampling, frame, row, x);
            out.phase[base + x] = th;
            out.samples[base + x] = y_f[x] + u * std::sin(th) + v * std::cos(th);
        }
    }
    return out;
}

} // namespace

void ntsc_transmit_rows(double *samples, int32_t width, int32_t rows, const ntsc_channel &channel, double sample_mhz,
                        double level, bool phase_from_dc, uint64_t &noise_state)
{
    row_workspace ws = make_row_workspace(width, sample_mhz);
    const row_cplx turn = phase_from_dc ? std::polar(1.0, -std::arg(channel_response(channel, 0.0))) : row_cplx(1.0);
    const row_filter response =
        make_row_filter(ws, [&](double mhz) { return phase_from_dc ? channel_response(channel, mhz) * turn : channel_response(channel, mhz); });
    const double noise = channel.noise_rms * level;
    for (int32_t row = 0; row < rows; ++row) {
        double *c = samples + static_cast<size_t>(row) * width;
        if (channel.colour_under && noise > 0.0)
            for (int32_t x = 0; x < width; ++x)
                c[x] += noise * gaussian_sample(noise_state);
        filter_row(ws, response, c, c);
        if (!channel.colour_under && noise > 0.0)
            for (int32_t x = 0; x < width; ++x)
                c[x] += noise * gaussian_sample(noise_state);
    }
}

std::vector<picture422> ntsc_chain_pictures(const std::vector<picture422> &clean, const ntsc_chain &chain)
{
    std::vector<picture422> out;
    if (clean.empty())
        return out;
    row_workspace ws = make_row_workspace(clean[0].width, chain.sampling.sample_mhz);
    const encoder_filters f = make_encoder_filters(ws, chain);
    uint64_t noise_state = chain.seed * 0x9e3779b97f4a7c15ULL + 0x243f6a8885a308d3ULL;
    composite_frame previous;
    for (size_t k = 0; k < clean.size(); ++k) {
        const int32_t frame = chain.first_frame + static_cast<int32_t>(k);
        composite_frame lines = encode(clean[k], frame, chain, f, ws);
        ntsc_transmit_rows(lines.samples.data(), lines.width, lines.height, chain.channel, chain.sampling.sample_mhz,
                           1.0, false, noise_state);
        out.push_back(decode_composite(lines, k > 0 ? &previous : nullptr, chain.decoder, chain.sampling.sample_mhz));
        previous = std::move(lines);
    }
    return out;
}

ntsc_chain ntsc_reference_chain(const ntsc_chain &chain)
{
    ntsc_chain r = chain;
    r.channel = ntsc_channel{};
    return r;
}
