#include "cli/demo/analog_chain.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace {

constexpr double pi = 3.141592653589793;
constexpr double sample_mhz = 13.5;          // luma sampling: 858 samples a line
constexpr double fsc_mhz = 315.0 / 88.0;     // the colour subcarrier: 227.5 cycles a line
constexpr int64_t line_samples = 858;
constexpr int64_t field_samples = 225225;    // 262.5 lines
constexpr int64_t frame_samples = 450450;    // 525 lines
constexpr double iq_degrees = 33.0;
constexpr double u_scale = 0.872 / 224.0;    // U per centred Cb code value
constexpr double v_scale = 1.2296 / 224.0;   // V per centred Cr code value

using cplx = std::complex<double>;

// In-place radix-2 FFT of a power-of-two length with the twiddles `w` (e^{-2 pi i k / n}, k < n / 2);
// `inverse` conjugates them and divides.
void fft(std::vector<cplx> &a, const std::vector<cplx> &w, bool inverse)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const size_t stride = n / len;
        for (size_t i = 0; i < n; i += len)
            for (size_t k = 0; k < len / 2; ++k) {
                const cplx t = inverse ? std::conj(w[k * stride]) : w[k * stride];
                const cplx u = a[i + k], v = a[i + k + len / 2] * t;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
    }
    if (inverse)
        for (cplx &v : a)
            v /= static_cast<double>(n);
}

// Raised-cosine edges: 1 below `from`, 0 above `to`.
double falling(double f, double from, double to)
{
    if (f <= from)
        return 1.0;
    if (f >= to)
        return 0.0;
    return 0.5 + 0.5 * std::cos(pi * (f - from) / (to - from));
}

// A row filter given by its response at positive frequencies (MHz); real impulse response.
struct row_filter {
    std::vector<cplx> response; // per FFT bin
};

// Rows run through an FFT of a power-of-two length with mirrored ends around them.
struct row_workspace {
    int32_t width = 0;
    size_t size = 0, pad = 0;
    std::vector<cplx> buffer, twiddles;
};

row_workspace make_workspace(int32_t width)
{
    row_workspace ws;
    ws.width = width;
    ws.size = 64;
    while (ws.size < 2 * static_cast<size_t>(width) + 256)
        ws.size <<= 1;
    ws.pad = (ws.size - static_cast<size_t>(width)) / 2;
    ws.buffer.resize(ws.size);
    for (size_t k = 0; k < ws.size / 2; ++k)
        ws.twiddles.push_back(std::polar(1.0, -2.0 * pi * static_cast<double>(k) / static_cast<double>(ws.size)));
    return ws;
}

template <typename Response>
row_filter make_filter(const row_workspace &ws, Response at)
{
    row_filter f;
    f.response.resize(ws.size);
    for (size_t k = 0; k < ws.size; ++k) {
        const bool negative = k > ws.size / 2;
        const double bin = negative ? static_cast<double>(ws.size - k) : static_cast<double>(k);
        const cplx h = at(bin * sample_mhz / static_cast<double>(ws.size));
        f.response[k] = negative ? std::conj(h) : h;
    }
    return f;
}

int32_t mirror(int64_t i, int32_t n)
{
    if (n == 1)
        return 0;
    const int64_t period = 2 * (int64_t{n} - 1);
    i %= period;
    if (i < 0)
        i += period;
    return static_cast<int32_t>(i < n ? i : period - i);
}

// Filters two real rows in one complex transform: x through fx into y, u through fu into v (both
// filters have real impulse responses, so the two results come back as the real and the imaginary
// part).
void filter_rows(row_workspace &ws, const row_filter &fx, const double *x, double *y, const row_filter &fu,
                 const double *u, double *v)
{
    const size_t n = ws.size;
    for (size_t i = 0; i < n; ++i) {
        const int32_t at = mirror(static_cast<int64_t>(i) - static_cast<int64_t>(ws.pad), ws.width);
        ws.buffer[i] = cplx(x[at], u[at]);
    }
    fft(ws.buffer, ws.twiddles, false);
    // Spectra of the two rows from the joint one: X(k) = (Z(k) + conj Z(-k)) / 2, U(k) = (Z(k) - conj Z(-k)) / 2i.
    std::vector<cplx> &z = ws.buffer;
    for (size_t k = 0; k <= n / 2; ++k) {
        const size_t m = (n - k) % n;
        const cplx zk = z[k], zm = z[m];
        const cplx xk = 0.5 * (zk + std::conj(zm)), uk = cplx(0.0, -0.5) * (zk - std::conj(zm));
        const cplx xm = std::conj(xk), um = std::conj(uk);
        z[k] = xk * fx.response[k] + cplx(0.0, 1.0) * uk * fu.response[k];
        z[m] = xm * fx.response[m] + cplx(0.0, 1.0) * um * fu.response[m];
    }
    fft(ws.buffer, ws.twiddles, true);
    for (int32_t i = 0; i < ws.width; ++i) {
        const cplx r = ws.buffer[ws.pad + static_cast<size_t>(i)];
        y[i] = r.real();
        if (v)
            v[i] = r.imag();
    }
}

void filter_row(row_workspace &ws, const row_filter &f, const double *x, double *y)
{
    filter_rows(ws, f, x, y, f, x, nullptr);
}

// The chain's filters for one width.
struct chain_filters {
    row_filter luma, i_lpf, q_lpf, channel, bandpass, demod_lpf;
};

cplx channel_response(const ntsc_channel &c, double f)
{
    double gain = c.on_air ? falling(f, 4.15, 4.25) : 1.0;
    const double d = f - fsc_mhz;
    if (std::fabs(d) < 1.5)
        gain *= 1.0 + c.tilt * d;
    // Group delay tau(f) = ramp x d ns: phase -2 pi integral of tau, d held at the band's edges beyond.
    const double dc = std::clamp(d, -1.5, 1.5);
    const double phase = -2.0 * pi * 1e-3 * c.delay_ramp * (0.5 * dc * dc + 1.5 * (std::fabs(d) - std::fabs(dc)));
    return std::polar(gain, phase);
}

chain_filters make_filters(const row_workspace &ws, const ntsc_chain &chain)
{
    chain_filters f;
    f.luma = make_filter(ws, [](double mhz) { return cplx(falling(mhz, 4.0, 4.4)); });
    // Chroma comes in at every second sample (zero-stuffed): the low-passes carry a gain of 2.
    f.i_lpf = make_filter(ws, [](double mhz) { return cplx(2.0 * falling(mhz, 1.1, 1.5)); });
    const double q_top = chain.q_wide ? 1.3 : 0.6;
    f.q_lpf = make_filter(ws, [&](double mhz) { return cplx(2.0 * falling(mhz, q_top - 0.2, q_top + 0.2)); });
    f.channel = make_filter(ws, [&](double mhz) { return channel_response(chain.channel, mhz); });
    f.bandpass = make_filter(ws, [](double mhz) { return cplx(falling(std::fabs(mhz - fsc_mhz), 1.3, 1.5)); });
    // Demodulated U and V to 1.3 MHz, then to 3 MHz before every second sample is kept.
    f.demod_lpf = make_filter(ws, [](double mhz) { return cplx(falling(mhz, 1.1, 1.5) * falling(mhz, 2.8, 3.2)); });
    return f;
}

// The subcarrier's phase (radians) at sample `x` of frame row `row` of frame `frame`: the rows come
// from two interleaved fields, the top one first.
double subcarrier_phase(int32_t frame, int32_t row, int32_t x)
{
    const int64_t t = int64_t{frame} * frame_samples + (row % 2) * field_samples + (row / 2) * line_samples + x;
    // 227.5 cycles a line: t x 455 / 1716 cycles, kept exact modulo one cycle.
    const int64_t num = (t % 1716) * 455 % 1716;
    return 2.0 * pi * static_cast<double>(num) / 1716.0;
}

uint8_t to_code(double v) { return static_cast<uint8_t>(std::clamp(std::floor(v + 0.5), 0.0, 255.0)); }

struct frame_lines {
    std::vector<std::vector<double>> composite; // per row, after the channel and the noise
};

// Encoder and channel: the frame's composite rows.
frame_lines encode(const picture422 &p, int32_t frame, const ntsc_chain &chain, const chain_filters &f,
                   row_workspace &ws, uint64_t &noise_state)
{
    const int32_t w = p.width, cw = p.chroma_width;
    const double t = iq_degrees * pi / 180.0, ct = std::cos(t), st = std::sin(t);
    std::vector<double> y(w), i_line(w), q_line(w), y_f(w), i_f(w), q_f(w);
    frame_lines out;
    out.composite.assign(static_cast<size_t>(p.height), std::vector<double>(w));
    for (int32_t row = 0; row < p.height; ++row) {
        for (int32_t x = 0; x < w; ++x) {
            y[x] = (p.y[static_cast<size_t>(row) * w + x] - 16.0) / 219.0;
            i_line[x] = q_line[x] = 0.0;
        }
        for (int32_t j = 0; j < cw && 2 * j < w; ++j) {
            const size_t at = static_cast<size_t>(row) * cw + j;
            const double u = (p.cb[at] - 128.0) * u_scale, v = (p.cr[at] - 128.0) * v_scale;
            i_line[2 * j] = v * ct - u * st;
            q_line[2 * j] = v * st + u * ct;
        }
        filter_rows(ws, f.luma, y.data(), y_f.data(), f.i_lpf, i_line.data(), i_f.data());
        filter_row(ws, f.q_lpf, q_line.data(), q_f.data());
        std::vector<double> &c = out.composite[static_cast<size_t>(row)];
        for (int32_t x = 0; x < w; ++x) {
            const double u = -i_f[x] * st + q_f[x] * ct, v = i_f[x] * ct + q_f[x] * st;
            const double th = subcarrier_phase(frame, row, x);
            y[x] = y_f[x] + u * std::sin(th) + v * std::cos(th);
        }
        filter_row(ws, f.channel, y.data(), c.data());
        if (chain.channel.noise_rms > 0.0)
            for (double &s : c)
                s += chain.channel.noise_rms * gaussian_sample(noise_state);
    }
    return out;
}

// Decoder: separated chroma, demodulated, back to 4:2:2 codes; luma is what the chroma leaves.
picture422 decode(const frame_lines &in, const picture422 &shape, int32_t frame, const ntsc_chain &chain,
                  const chain_filters &f, row_workspace &ws)
{
    picture422 p = shape;
    const int32_t w = p.width, cw = p.chroma_width;
    std::vector<double> chroma(w), u(w), v(w), u_f(w), v_f(w);
    for (int32_t row = 0; row < p.height; ++row) {
        const std::vector<double> &c = in.composite[static_cast<size_t>(row)];
        if (chain.decoder == ntsc_decoder::comb) {
            const int32_t above = row >= 2 ? row - 2 : std::min(row + 2, p.height - 1);
            const std::vector<double> &a = in.composite[static_cast<size_t>(above)];
            for (int32_t x = 0; x < w; ++x)
                chroma[x] = 0.5 * (c[x] - a[x]);
        } else {
            filter_row(ws, f.bandpass, c.data(), chroma.data());
        }
        for (int32_t x = 0; x < w; ++x) {
            const double th = subcarrier_phase(frame, row, x);
            u[x] = 2.0 * chroma[x] * std::sin(th);
            v[x] = 2.0 * chroma[x] * std::cos(th);
            p.y[static_cast<size_t>(row) * w + x] = to_code(16.0 + 219.0 * (c[x] - chroma[x]));
        }
        filter_rows(ws, f.demod_lpf, u.data(), u_f.data(), f.demod_lpf, v.data(), v_f.data());
        for (int32_t j = 0; j < cw && 2 * j < w; ++j) {
            const size_t at = static_cast<size_t>(row) * cw + j;
            p.cb[at] = to_code(128.0 + u_f[2 * j] / u_scale);
            p.cr[at] = to_code(128.0 + v_f[2 * j] / v_scale);
        }
    }
    return p;
}

} // namespace

std::vector<picture422> ntsc_chain_pictures(const std::vector<picture422> &clean, const ntsc_chain &chain)
{
    std::vector<picture422> out;
    if (clean.empty())
        return out;
    row_workspace ws = make_workspace(clean[0].width);
    const chain_filters f = make_filters(ws, chain);
    uint64_t noise_state = chain.seed * 0x9e3779b97f4a7c15ULL + 0x243f6a8885a308d3ULL;
    for (size_t k = 0; k < clean.size(); ++k) {
        const int32_t frame = chain.first_frame + static_cast<int32_t>(k);
        const frame_lines lines = encode(clean[k], frame, chain, f, ws, noise_state);
        out.push_back(decode(lines, clean[k], frame, chain, f, ws));
    }
    return out;
}

ntsc_chain ntsc_reference_chain(const ntsc_chain &chain)
{
    ntsc_chain r = chain;
    r.channel = ntsc_channel{};
    return r;
}
