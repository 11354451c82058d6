/*
 * Tells a scene's own colour from its cross-colour, using two frames. The frame size gives the
 * subcarrier cycles per luma sample, and these, with the picture's shift and the frames' distance,
 * give the angle the cross-colour turned by. The second frame's colour lines are then moved back
 * onto the first's and solved for the part that did not turn. The angle takes the shift in luma
 * samples, the lines take it in working samples.
 */
#include "cli/tune/separation.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "cli/tune/settings_map.h"

namespace {

constexpr double pi = 3.141592653589793;
constexpr double fsc_mhz = 315.0 / 88.0;
// A shift this close to none is a still scene.
constexpr double still_shift = 0.05;

double lanczos4(double x)
{
    if (std::fabs(x) < 1e-12)
        return 1.0;
    if (std::fabs(x) >= 4.0)
        return 0.0;
    const double a = pi * x;
    return 4.0 * std::sin(a) * std::sin(a / 4.0) / (a * a);
}

} // namespace

double subcarrier_cycles_per_sample(const y4m_format &f)
{
    if (f.height != 480 && f.height != 486)
        return std::nan("");
    if (f.width == 720 || f.width == 704)
        return fsc_mhz / 13.5;
    if (f.width >= 754 && f.width <= 768)
        return 0.25;
    if (f.width == 640)
        return fsc_mhz / (135.0 / 11.0);
    return std::nan("");
}

double cross_colour_turn(double cycles_per_sample, double shift, int32_t frames_apart)
{
    // The subcarrier turns over from frame to frame at one place, and runs `cycles_per_sample` a
    // sample along the row; the result is brought within half a turn either side of none.
    const double frames = pi * (frames_apart % 2);
    // Tested first, so a still picture has a turn even where cycles_per_sample is NaN.
    if (std::fabs(shift) < still_shift)
        return frames;
    // At 0.25 cycles a sample, one frame apart, a shift of 2 gives pi - pi = 0: the cross-colour
    // came back as it was.
    const double turn = frames - 2.0 * pi * cycles_per_sample * shift; // NaN stays NaN
    return turn - 2.0 * pi * std::round(turn / (2.0 * pi));
}

int32_t luma_samples_per_working_sample(const y4m_format &f) { return f.layout == y4m_411 ? 4 : 2; }

void shifted_line(const double *in, int32_t n, double shift, double *out)
{
    // Floor keeps frac in [0, 1) for leftward shifts too: -0.25 gives whole -1 and frac 0.75.
    const auto whole = static_cast<int32_t>(std::floor(shift));
    const double frac = shift - whole;
    const auto at = [&](int32_t i) { return in[std::clamp(i, 0, n - 1)]; };
    if (frac < 1e-9) {
        for (int32_t i = 0; i < n; ++i)
            out[i] = at(i + whole);
        return;
    }
    double w[8], sum = 0.0;
    for (int32_t k = -3; k <= 4; ++k)
        sum += w[k + 3] = lanczos4(k - frac);
    // Keeps a flat colour at its level whatever frac is.
    for (double &v : w)
        v /= sum;
    for (int32_t i = 0; i < n; ++i) {
        double acc = 0.0;
        for (int32_t k = -3; k <= 4; ++k)
            acc += w[k + 3] * at(i + whole + k);
        out[i] = acc;
    }
}

void separate_colour(const double *cr0, const double *cb0, const double *cr1, const double *cb1, int32_t n,
                     double shift_samples, double turn, double *cr, double *cb)
{
    double kv = 1.0, ku = 1.0;
    uv_scale(kv, ku);
    std::vector<double> cr1s(static_cast<size_t>(n)), cb1s(static_cast<size_t>(n));
    shifted_line(cr1, n, shift_samples, cr1s.data());
    shifted_line(cb1, n, shift_samples, cb1s.data());
    const std::complex<double> e = std::polar(1.0, turn), scale = 1.0 / (1.0 - e);
    for (int32_t i = 0; i < n; ++i) {
        const std::complex<double> z0(ku * cb0[i], kv * cr0[i]), z1(ku * cb1s[static_cast<size_t>(i)], kv * cr1s[static_cast<size_t>(i)]);
        // With z0 = c + x and z1 = c + e x, the cross-colour x cancels and c (1 - e) remains. The
        // scale grows without bound as turn nears 0, so callers must rule such turns out.
        const std::complex<double> c = (z1 - e * z0) * scale;
        cr[i] = c.imag() / kv;
        cb[i] = c.real() / ku;
    }
}
