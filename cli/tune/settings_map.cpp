#include "cli/tune/settings_map.h"

#include <algorithm>
#include <cmath>

#include "stages/rotate.h"

namespace {

constexpr double q14 = 1.0 / 16384.0;

} // namespace

void uv_scale(double &kv, double &ku)
{
    int16_t c[8];
    build_rot_coef(c, 1, 0);
    kv = c[0] * q14;
    ku = c[3] * q14;
}

tune_matrix correction_from_settings(double strength0, double strength1, int32_t phase, bool uv)
{
    int16_t e[8];
    build_rot_coef(e, uv ? 1 : 0, phase);
    const double f[2][2] = {{e[0] * q14, e[1] * q14}, {e[2] * q14, e[3] * q14}};
    const double fi[2][2] = {{e[4] * q14, e[5] * q14}, {e[6] * q14, e[7] * q14}};
    const double c[2][2] = {{0.0, strength1 / 128.0}, {strength0 / 128.0, 0.0}};
    double cf[2][2];
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            cf[i][j] = c[i][0] * f[0][j] + c[i][1] * f[1][j];
    tune_matrix k;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            k.m[i][j] = fi[i][0] * cf[0][j] + fi[i][1] * cf[1][j];
    return k;
}

// Adding 90 before the remainder and taking it off afterwards centres the result: 80 against -80
// gives 250, then 70, then -20.
double phase_difference(double a, double b)
{
    double d = std::fmod(a - b + 90.0, 180.0);
    if (d < 0)
        d += 180.0;
    return d - 90.0;
}

tune_angles settings_from_correction(const tune_matrix &k, bool uv)
{
    double kv = 1.0, ku = 1.0;
    if (uv)
        uv_scale(kv, ku);
    // D K D^-1 with D = diag(kv, ku).
    const double p = 0.5 * (k.m[0][0] - k.m[1][1]);
    const double q = k.m[0][1] * kv / ku, r = k.m[1][0] * ku / kv;
    const double sym = 0.5 * (q + r), anti = 0.5 * (q - r);
    double theta = 0.5 * std::atan2(p, sym);
    const double size = std::hypot(p, sym);
    double s1 = size + anti, s0 = size - anti;
    // Both forms describe the same K, so the larger strength can go to s0. With uv off, a K
    // holding only m[0][1] = 0.25 arrives as theta 0, s1 = 0.25, s0 = 0 and leaves as phase 90,
    // strength0 -32, strength1 0.
    if (std::fabs(s1) > std::fabs(s0)) {
        theta += M_PI / 2;
        const double t = s0;
        s0 = -s1;
        s1 = -t;
    }
    double deg = theta * 180.0 / M_PI;
    while (deg > 90.0)
        deg -= 180.0;
    while (deg <= -90.0)
        deg += 180.0;
    return {deg, 128.0 * s0, 128.0 * s1};
}

tune_angles nearest_form(const tune_angles &a, double phase)
{
    // The phase is not folded back here, so 80 becomes 170; phase_difference copes with that.
    const tune_angles alt{a.phase + 90.0, -a.strength1, -a.strength0};
    return std::fabs(phase_difference(a.phase, phase)) <= std::fabs(phase_difference(alt.phase, phase)) ? a : alt;
}

void cross_terms_at(const tune_matrix &k, int32_t phase, bool uv, double c[2][2])
{
    int16_t e[8];
    build_rot_coef(e, uv ? 1 : 0, phase);
    const double f[2][2] = {{e[0] * q14, e[1] * q14}, {e[2] * q14, e[3] * q14}};
    const double fi[2][2] = {{e[4] * q14, e[5] * q14}, {e[6] * q14, e[7] * q14}};
    double kf[2][2];
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            kf[i][j] = k.m[i][0] * fi[0][j] + k.m[i][1] * fi[1][j];
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            c[i][j] = f[i][0] * kf[0][j] + f[i][1] * kf[1][j];
}

// The low-pass pays only while what it removes stays under this share above the noise: its
// transition band takes some of the colour's detail below the cut as well.
constexpr double noise_share_411 = 0.35;
// The pairs' noise and the frames' own may differ by this factor and still count as one estimate:
// they part by up to 1.4 on clips where "411" is right (the pairs see two frames' noise through
// the decoder and the motion, the frames the picture's faintest detail as well), and by 1.6 where
// a decoder that combs across frames puts the same noise into neighbouring frames and "411" takes
// the picture's colour detail.
constexpr double noise_agreement_411 = 1.5;

verdict_411 suggest_411(const noise_411_evidence &e)
{
    const double frames = std::max(e.frame_noise, e.rounding);
    const double noise = e.pair_known ? std::max(e.pair_noise, e.rounding) : frames;
    if (e.removed > (1.0 + noise_share_411) * noise)
        return verdict_411::detail;
    if (e.pair_known && std::max(noise, frames) > noise_agreement_411 * std::min(noise, frames))
        return verdict_411::unclear;
    return verdict_411::on;
}
