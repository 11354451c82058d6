// The demo's synthetic capture: its quadrature filter and the filter's agree on sign and gain, its
// chroma lies inside the band that "411" passes, and the degradation leaks I into Q only.
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "cli/demo/synth.h"
#include "cli/direct/filter_frame.h"
#include "stages/quad_fir.h"

namespace {

constexpr double pi = 3.141592653589793;

// Gain of hilbert_line at frequency f (cycles per sample): a cosine in, gain x sine out, measured
// in the middle of a long line.
double hilbert_gain(const std::vector<double> &taps, double f)
{
    const int32_t n = 2048;
    std::vector<double> x(n), y(n);
    for (int32_t i = 0; i < n; ++i)
        x[i] = std::cos(2.0 * pi * f * i);
    hilbert_line(x.data(), y.data(), n, taps);
    double num = 0.0, den = 0.0;
    for (int32_t i = 512; i < n - 512; ++i) {
        const double s = std::sin(2.0 * pi * f * i);
        num += y[i] * s, den += s * s;
    }
    return num / den;
}

TEST(DemoHilbert, TurnsCosineIntoSineWhereTheMaskIsOpen)
{
    struct gain_case {
        double edge_low, edge_high, f, gain, tolerance;
    } cases[] = {
        {0.0, 0.0, 0.02, 1.0, 0.02},     // the full-band Hilbert transform
        {0.0, 0.0, 0.10, 1.0, 0.005},
        {0.0, 0.0, 0.25, 1.0, 0.005},
        {0.0, 0.0, 0.45, 1.0, 0.01},
        {0.037, 0.089, 0.01, 0.0, 0.01}, // below the single-sideband region nothing leaks
        {0.037, 0.089, 0.063, 0.5, 0.02}, // half way up the raised-cosine edge
        {0.037, 0.089, 0.12, 1.0, 0.005},
    };
    for (const gain_case &c : cases) {
        const std::vector<double> taps = hilbert_taps(128, c.edge_low, c.edge_high);
        EXPECT_NEAR(hilbert_gain(taps, c.f), c.gain, c.tolerance)
            << "edges " << c.edge_low << ".." << c.edge_high << " at " << c.f;
    }
}

// The demo's strength0 of +64 rests on this: the filter's quadrature FIR gives minus the Hilbert
// transform (a sine in, +cosine out) with a gain close to 1 inside the chroma band.
TEST(DemoHilbert, FilterQuadratureIsMinusTheHilbertTransform)
{
    const std::vector<double> taps = hilbert_taps(128, 0.0, 0.0);
    for (double f : {0.1, 0.12, 0.15, 0.25}) {
        const int32_t n = 512, guard = 16;
        std::vector<int16_t> line(n + 2 * guard), response(n + 2 * guard, 0);
        std::vector<double> x(n + 2 * guard), h(n + 2 * guard);
        for (int32_t i = 0; i < n + 2 * guard; ++i) {
            x[i] = 4000.0 * std::sin(2.0 * pi * f * (i - guard) + 0.3);
            line[i] = static_cast<int16_t>(std::lround(x[i]));
        }
        quad_fir(line.data() + guard, response.data() + guard, n);
        hilbert_line(x.data(), h.data(), n + 2 * guard, taps);
        for (int32_t i = guard + 128; i < n + guard - 128; ++i)
            ASSERT_NEAR(response[i], -h[i], 4000.0 * 0.03) << "frequency " << f << ", sample " << i;
    }
}

// Luma and chroma of one demo frame as a Y4M payload of 4:2:2 8-bit.
std::vector<uint8_t> payload(const picture422 &p)
{
    std::vector<uint8_t> d(p.y);
    d.insert(d.end(), p.cb.begin(), p.cb.end());
    d.insert(d.end(), p.cr.begin(), p.cr.end());
    return d;
}

// "411" alone (phase 0, "UV" off, strengths 0) leaves the reference's chroma within one code
// value: nothing of the clean picture lies above the band the half-band stage passes.
TEST(DemoReference, ChromaLiesInsideTheBandThat411Passes)
{
    y4m_format f;
    ASSERT_TRUE(y4m_format_for(demo_width, demo_height, "422", f));
    filter_settings s = default_filter_settings();
    s.check[check_uv_axes] = 0;
    s.check[check_mode_411] = 1;
    frame_filter_ptr ff = create_frame_filter(f, s, 1, best_packed_stages());
    for (int32_t index : {0, 3}) {
        const picture422 ref = make_reference_frame(index);
        std::vector<uint8_t> data = payload(ref);
        filter_frame(*ff, data.data());
        const std::vector<uint8_t> before = payload(ref);
        int worst = 0;
        for (size_t i = f.luma_bytes; i < data.size(); ++i)
            worst = std::max(worst, std::abs(int{data[i]} - int{before[i]}));
        EXPECT_LE(worst, 1) << "frame " << index;
    }
}

// The degradation works on the I/Q axes of the V/U scale: with no noise, what changes is Q only;
// with no leak either, nothing changes; luma never changes.
TEST(DemoDegradation, LeaksIntoQOnly)
{
    const picture422 ref = make_reference_frame(0);
    crosstalk_model quiet;
    quiet.noise_sigma = 0.0;
    const picture422 leaked = degrade_frame(ref, quiet, 0);
    quiet.leak = 0.0;
    const picture422 clean = degrade_frame(ref, quiet, 0);
    EXPECT_EQ(clean.cb, ref.cb);
    EXPECT_EQ(clean.cr, ref.cr);
    EXPECT_EQ(leaked.y, ref.y);

    const double t = 33.0 * pi / 180.0, kv = 0.701 / 0.57, ku = 0.886 / 1.015;
    double worst_i = 0.0, worst_q = 0.0;
    for (size_t k = 0; k < ref.cb.size(); ++k) {
        const double dv = (leaked.cr[k] - ref.cr[k]) * kv, du = (leaked.cb[k] - ref.cb[k]) * ku;
        worst_i = std::max(worst_i, std::fabs(dv * std::cos(t) - du * std::sin(t)));
        worst_q = std::max(worst_q, std::fabs(dv * std::sin(t) + du * std::cos(t)));
    }
    EXPECT_LE(worst_i, 1.2); // rounding to whole code values only
    EXPECT_GT(worst_q, 10.0);
}

} // namespace
