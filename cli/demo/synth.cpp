// The demo's synthetic capture and its analog-path degradation, all in double precision and
// deterministic: the same frames on every machine.
#include "cli/demo/synth.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double pi = 3.141592653589793;

// BT.601 weights of R and B in luma.
constexpr double kr = 0.299;
constexpr double kb = 0.114;

// The working axes of the demo's path: I and Q lie 33 degrees from V and U.
constexpr double iq_degrees = 33.0;

// Cr and Cb (centred, 8-bit code values) to the analog V and U proportions, and back.
constexpr double cr_to_v = 0.701 / 0.57;
constexpr double cb_to_u = 0.886 / 1.015;

struct ycc {
    double y, cb, cr; // 8-bit studio-range code values, unrounded
};

ycc from_rgb(double r, double g, double b)
{
    const double luma = kr * r + (1.0 - kr - kb) * g + kb * b;
    return {16.0 + 219.0 * luma, 128.0 + 112.0 * (b - luma) / (1.0 - kb), 128.0 + 112.0 * (r - luma) / (1.0 - kr)};
}

// A colour given by its luma (0..1) and its chroma offsets Pb, Pr (-0.5..0.5).
ycc from_ypbpr(double luma, double pb, double pr) { return {16.0 + 219.0 * luma, 128.0 + 224.0 * pb, 128.0 + 224.0 * pr}; }

uint8_t to_code(double v)
{
    const double r = std::floor(v + 0.5);
    return static_cast<uint8_t>(std::clamp(r, 0.0, 255.0));
}

// Mirror index for a line of `count` samples: x[-k] = x[k], x[count-1+k] = x[count-1-k].
int32_t mirror(int32_t i, int32_t count)
{
    while (i < 0 || i >= count) {
        if (i < 0)
            i = -i;
        if (i >= count)
            i = 2 * (count - 1) - i;
    }
    return i;
}

// The seven 75 % bars, left to right: grey, yellow, cyan, green, magenta, red, blue.
ycc bar_colour(int32_t bar)
{
    static const double rgb[7][3] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0}, {1, 0, 1}, {1, 0, 0}, {0, 0, 1}};
    return from_rgb(0.75 * rgb[bar][0], 0.75 * rgb[bar][1], 0.75 * rgb[bar][2]);
}

// Saturated patches chosen so that I jumps far across most edges (orange against teal, ...).
ycc patch_colour(int32_t x, int32_t width)
{
    static const double rgb[6][3] = {{0.95, 0.45, 0.05}, {0.05, 0.60, 0.80}, {0.90, 0.10, 0.10},
                                     {0.10, 0.75, 0.85}, {0.85, 0.55, 0.10}, {0.10, 0.30, 0.90}};
    static const int32_t widths[] = {70, 40, 90, 30, 60, 50, 80, 40, 60, 90, 50, 40}; // sums to 700
    const int32_t scaled = static_cast<int32_t>(static_cast<int64_t>(x) * 700 / width);
    int32_t start = 0;
    for (int32_t k = 0; k < 12; ++k) {
        start += widths[k];
        if (scaled < start) {
            const double *c = rgb[k % 6];
            return from_rgb(c[0], c[1], c[2]);
        }
    }
    const double *c = rgb[5];
    return from_rgb(c[0], c[1], c[2]);
}

ycc sweep_colour(int32_t x, int32_t width, int32_t index)
{
    const double hue = 2.0 * pi * x / width + index * (2.0 * pi / 48.0);
    return from_ypbpr(0.5, 0.25 * std::cos(hue), 0.25 * std::sin(hue));
}

// Five packets of chroma sine waves along one axis (unit vector (pb, pr)); x in chroma samples.
ycc burst_colour(int32_t j, int32_t chroma_width, double axis_pb, double axis_pr)
{
    static const double freqs[5] = {0.02, 0.045, 0.07, 0.095, 0.115}; // cycles per chroma sample
    const int32_t scaled = static_cast<int32_t>(static_cast<int64_t>(j) * 360 / chroma_width);
    const int32_t slot = scaled / 72, phase_pos = scaled % 72;
    double a = 0.0;
    if (slot < 5 && phase_pos >= 7 && phase_pos < 65) {
        // A packet of 58 samples whose first and last 8 fade in and out (sine-squared).
        const int32_t t = phase_pos - 7, edge = std::min(t, 57 - t);
        const double fade = edge >= 8 ? 1.0 : std::pow(std::sin(0.5 * pi * (edge + 0.5) / 8.0), 2.0);
        a = 0.18 * fade * std::sin(2.0 * pi * freqs[slot] * t);
    }
    return from_ypbpr(0.45, a * axis_pb, a * axis_pr);
}

// Unit vectors of the I and Q axes on the Pb/Pr plane (I = V cos33 - U sin33, Q = V sin33 + U cos33).
void iq_axes(double &i_pb, double &i_pr, double &q_pb, double &q_pr)
{
    const double t = iq_degrees * pi / 180.0;
    // I direction on (U, V) is (-sin t, cos t); Q direction is (cos t, sin t); Cb = U / cb_to_u, Cr = V / cr_to_v.
    i_pb = -std::sin(t) / cb_to_u, i_pr = std::cos(t) / cr_to_v;
    q_pb = std::cos(t) / cb_to_u, q_pr = std::sin(t) / cr_to_v;
    const double ni = std::hypot(i_pb, i_pr), nq = std::hypot(q_pb, q_pr);
    i_pb /= ni, i_pr /= ni, q_pb /= nq, q_pr /= nq;
}

// y = x through the symmetric FIR whose centre and one-sided taps are `taps`, the line mirrored
// about its end samples.
void apply_symmetric(const std::vector<double> &taps, const double *x, double *y, int32_t count)
{
    const int32_t half = static_cast<int32_t>(taps.size()) - 1;
    for (int32_t i = 0; i < count; ++i) {
        double acc = taps[0] * x[i];
        for (int32_t k = 1; k <= half; ++k)
            acc += taps[k] * (x[mirror(i - k, count)] + x[mirror(i + k, count)]);
        y[i] = acc;
    }
}

// Turns the sharp chroma steps of a line into sine-squared edges of about 0.75 us (a Hann kernel
// of 9 samples), as an analog chroma path shapes them; the band limit that follows then leaves
// only a faint ringing instead of the overshoot of a bare step.
void soften_line(const double *x, double *y, int32_t count)
{
    constexpr int32_t half = 4;
    static const std::vector<double> taps = [] {
        std::vector<double> t(half + 1);
        double sum = 0.0;
        for (int32_t k = 0; k <= half; ++k) {
            t[k] = 0.5 + 0.5 * std::cos(pi * k / (half + 1));
            sum += k == 0 ? t[k] : 2.0 * t[k];
        }
        for (double &v : t)
            v /= sum;
        return t;
    }();
    apply_symmetric(taps, x, y, count);
}

// Builds a picture from a colour function of (luma column or chroma sample, row): luma from the
// colour at every column, chroma from the colour at each even column, shaped (rows for which
// `sharp` is true, which hold steps) and band-limited per line.
template <typename Colour, typename Sharp>
picture422 build(int32_t width, int32_t height, Colour colour, Sharp sharp, bool band_limit = true)
{
    picture422 p;
    p.width = width, p.height = height, p.chroma_width = width / 2;
    p.y.resize(static_cast<size_t>(width) * height);
    p.cb.resize(static_cast<size_t>(p.chroma_width) * height);
    p.cr.resize(p.cb.size());
    std::vector<double> cb(p.chroma_width), cr(p.chroma_width), cb_f(p.chroma_width), cr_f(p.chroma_width);
    std::vector<double> cb_s(p.chroma_width), cr_s(p.chroma_width);
    for (int32_t row = 0; row < height; ++row) {
        for (int32_t x = 0; x < width; ++x)
            p.y[static_cast<size_t>(row) * width + x] = to_code(colour(x, row).y);
        for (int32_t j = 0; j < p.chroma_width; ++j) {
            const ycc c = colour(2 * j, row);
            cb[j] = c.cb - 128.0, cr[j] = c.cr - 128.0;
        }
        if (!band_limit) {
            cb_f = cb, cr_f = cr;
        } else {
            if (sharp(row)) {
                soften_line(cb.data(), cb_s.data(), p.chroma_width);
                soften_line(cr.data(), cr_s.data(), p.chroma_width);
                cb.swap(cb_s), cr.swap(cr_s);
            }
            bandlimit_line(cb.data(), cb_f.data(), p.chroma_width);
            bandlimit_line(cr.data(), cr_f.data(), p.chroma_width);
        }
        for (int32_t j = 0; j < p.chroma_width; ++j) {
            p.cb[static_cast<size_t>(row) * p.chroma_width + j] = to_code(128.0 + cb_f[j]);
            p.cr[static_cast<size_t>(row) * p.chroma_width + j] = to_code(128.0 + cr_f[j]);
        }
    }
    return p;
}

// splitmix64: a small, portable generator, so the noise is the same everywhere.
uint64_t next_random(uint64_t &state)
{
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

} // namespace

double gaussian_sample(uint64_t &state)
{
    const double u1 = (static_cast<double>(next_random(state) >> 11) + 1.0) / 9007199254740993.0;
    const double u2 = static_cast<double>(next_random(state) >> 11) / 9007199254740992.0;
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * pi * u2);
}

void bandlimit_line(const double *x, double *y, int32_t count)
{
    // Blackman-windowed sinc, 201 taps, cut-off 0.13 cycles per sample: flat to about 0.115 and
    // more than 70 dB down from about 0.145, inside the band that the "411" stage passes whole.
    constexpr int32_t half = 100;
    constexpr double fc = 0.13;
    static const std::vector<double> taps = [] {
        std::vector<double> t(half + 1);
        double sum = 0.0;
        for (int32_t k = 0; k <= half; ++k) {
            const double w = 0.42 + 0.5 * std::cos(pi * k / (half + 1)) + 0.08 * std::cos(2.0 * pi * k / (half + 1));
            const double s = k == 0 ? 2.0 * fc : std::sin(2.0 * pi * fc * k) / (pi * k);
            t[k] = w * s;
            sum += k == 0 ? t[k] : 2.0 * t[k];
        }
        for (double &v : t)
            v /= sum;
        return t;
    }();
    apply_symmetric(taps, x, y, count);
}

std::vector<double> hilbert_taps(int32_t half, double edge_low, double edge_high)
{
    // t[k] = (1/pi) x integral over 0..pi of M(w) sin(k w) dw, the sine series of the wanted
    // magnitude M, which is 0 below edge_low, 1 above edge_high, a raised cosine between.
    std::vector<double> t(half + 1, 0.0);
    const double wl = 2.0 * pi * edge_low, wh = 2.0 * pi * edge_high;
    for (int32_t k = 1; k <= half; ++k) {
        double v = (std::cos(k * wh) - std::cos(k * pi)) / k; // the part where M = 1
        if (wh > wl) {
            constexpr int32_t steps = 2000; // Simpson's rule over the raised-cosine edge
            const double h = (wh - wl) / steps;
            double s = 0.0;
            for (int32_t m = 0; m <= steps; ++m) {
                const double w = wl + m * h;
                const double mask = 0.5 - 0.5 * std::cos(pi * (w - wl) / (wh - wl));
                const double f = mask * std::sin(k * w);
                s += (m == 0 || m == steps ? 1.0 : (m % 2 ? 4.0 : 2.0)) * f;
            }
            v += s * h / 3.0;
        }
        const double window = 0.42 + 0.5 * std::cos(pi * k / (half + 1)) + 0.08 * std::cos(2.0 * pi * k / (half + 1));
        t[k] = window * v / pi;
    }
    return t;
}

void hilbert_line(const double *x, double *y, int32_t count, const std::vector<double> &taps)
{
    const int32_t half = static_cast<int32_t>(taps.size()) - 1;
    for (int32_t i = 0; i < count; ++i) {
        double acc = 0.0;
        for (int32_t k = 1; k <= half; ++k)
            acc += taps[k] * (x[mirror(i - k, count)] - x[mirror(i + k, count)]);
        y[i] = acc;
    }
}

picture422 make_reference_frame(int32_t index, bool band_limit)
{
    double i_pb, i_pr, q_pb, q_pr;
    iq_axes(i_pb, i_pr, q_pb, q_pr);
    const int32_t w = demo_width;
    return build(w, demo_height, [&](int32_t x, int32_t row) {
        if (row < bars_rows_end)
            return bar_colour(static_cast<int32_t>(static_cast<int64_t>(x) * 7 / w));
        if (row < patches_rows_end)
            return patch_colour(x, w);
        if (row < sweep_rows_end)
            return sweep_colour(x, w, index);
        const bool i_axis = row < (sweep_rows_end + demo_height) / 2;
        return burst_colour(x / 2, w / 2, i_axis ? i_pb : q_pb, i_axis ? i_pr : q_pr);
    }, [](int32_t row) { return row < patches_rows_end; }, band_limit);
}

picture422 make_bars_frame(int32_t width, int32_t height)
{
    return build(width, height, [&](int32_t x, int32_t) {
        return bar_colour(static_cast<int32_t>(static_cast<int64_t>(x) * 7 / width));
    }, [](int32_t) { return true; });
}

picture422 degrade_frame(const picture422 &ref, const crosstalk_model &model, int32_t index)
{
    picture422 out = ref;
    const int32_t n = ref.chroma_width;
    static thread_local std::vector<double> taps;
    static thread_local double taps_low = -1.0, taps_high = -1.0;
    if (taps.empty() || taps_low != model.edge_low || taps_high != model.edge_high) {
        taps = hilbert_taps(128, model.edge_low, model.edge_high);
        taps_low = model.edge_low, taps_high = model.edge_high;
    }
    const double t = iq_degrees * pi / 180.0, c = std::cos(t), s = std::sin(t);
    uint64_t state = model.seed + 0x1000193ULL * static_cast<uint64_t>(index + 1);
    std::vector<double> iline(n), qline(n), hq(n);
    for (int32_t row = 0; row < ref.height; ++row) {
        const size_t base = static_cast<size_t>(row) * n;
        for (int32_t j = 0; j < n; ++j) {
            const double v = (ref.cr[base + j] - 128.0) * cr_to_v, u = (ref.cb[base + j] - 128.0) * cb_to_u;
            iline[j] = v * c - u * s;
            qline[j] = v * s + u * c;
        }
        hilbert_line(iline.data(), hq.data(), n, taps);
        for (int32_t j = 0; j < n; ++j) {
            const double q = qline[j] + model.leak * hq[j];
            const double v = iline[j] * c + q * s, u = -iline[j] * s + q * c;
            const double cr = v / cr_to_v + model.noise_sigma * gaussian_sample(state);
            const double cb = u / cb_to_u + model.noise_sigma * gaussian_sample(state);
            out.cr[base + j] = to_code(128.0 + cr);
            out.cb[base + j] = to_code(128.0 + cb);
        }
    }
    return out;
}
