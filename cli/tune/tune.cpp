#include "cli/tune/tune.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "cli/tune/fit.h"
#include "cli/tune/frame_pass.h"
#include "cli/tune/settings_map.h"
#include "cli/tune/tilt_fit.h"
#include "cli/tune/tune_input.h"
#include "cli/tune/window_stats.h"
#include "stages/rotate.h"

namespace {

// A window is part of a colour edge when its trace R is this many times what the noise alone gives.
constexpr double edge_factor = 50.0;
// Fewer edge windows than this: nothing to fit.
constexpr size_t min_edge_windows = 32;
// The noise slider per unit of estimated chroma noise (host units): 24 per 8-bit code value, the
// value that keeps the noise's quadrature response under the coring threshold without eating edges.
constexpr double noise_per_sigma = 24.0 * 256.0 / 4681.0;
// The crosstalk floor (strength units) below which nothing is worth correcting, and the error
// multiple it must exceed. The floor absorbs what each statistic reads on clean pictures: the
// difference form stays under 3 on the bench's clean clips. The level form reads up to 13 on a
// composite chain with nothing to correct: an NTSC encoder narrows Q to half of I's band, so a
// clean edge does not run quite straight on the vectorscope, and where edges crowd (fine
// texture) their bends no longer cancel. Its floor is 18.
constexpr double magnitude_floor_difference = 4.0, magnitude_floor_level = 18.0;
// Added to the noise slider with the level statistic: the noise the estimate sees is what lies
// above half the chroma band, but an analog decoder also leaves noise and cross-colour (luma
// detail read as colour) inside the band, which coring must hold back too. On the chain bench the
// best settings core 16 to 96 above the estimate; 24 more costs the clean clips nothing.
constexpr int32_t noise_in_band = 24;
// The I and Q axes, and the on-air leak (strength units) for which I's lost sideband is given back:
// from 12, below which there is too little to give back, to 32. Only I's detail between 0.62 and
// 1.3 MHz travels on one sideband, so on the chain bench every content's on-air leak measures 19
// to 21; a larger leak of I into Q alone is not an on-air channel's, and giving back what such a
// leak never took from I would add Q's response to I for nothing.
constexpr int32_t iq_phase = 33;
constexpr double sideband_floor = 12.0, sideband_ceiling = 32.0;
constexpr double significance = 3.0;
// Error allowed for a significant estimate: 10% of it plus 2 strength units.
constexpr double precision_share = 0.1, precision_floor = 2.0;

// Host units per code value of a depth, and the variance of rounding to it.
double host_step(int bits) { return bits == 8 ? 4681.0 / 256.0 : 2048.0 / (112.0 * std::ldexp(1.0, bits - 8)); }

// The trace R a window reaches from the noise alone, times edge_factor: a window above it is part of
// a colour edge. `gain` is what white noise of unit variance puts into a sample of g.
double edge_floor(double noise_sigma, int bits, double gain)
{
    const double q = host_step(bits);
    const double noise_var = noise_sigma * noise_sigma + q * q / 12.0;
    return edge_factor * 2.0 * tune_window_length * noise_var * gain;
}

size_t count_edge_windows(const std::vector<tune_window> &windows, double noise_sigma, int bits,
                          tune_statistic statistic)
{
    const double floor = edge_floor(noise_sigma, bits, window_signal_gain(statistic));
    size_t edges = 0;
    for (const tune_window &w : windows)
        edges += w.energy > floor;
    return edges;
}

// "411": the half-band low-pass helps when what it removes is noise, and harms when it removes
// detail of the chroma itself (clean full-band chroma) or the decoder's cross-colour, which a
// capture of the same scene through a perfect channel has too. What it removes is compared with
// what noise explains: where pairs of frames gave flat places (no cross-colour there), what the
// half-band removes from the two frames' difference there, whatever the noise's spectrum, held
// against the median of what it removes from each frame (rounding to the code values included).
// Samples of flat places the pairs must give for their noise to decide.
constexpr size_t min_pair_noise_samples = 20000;

void decide_411(tune_pass &pass, int bits, tune_result &r)
{
    const double q = host_step(bits);
    noise_411_evidence e;
    e.removed = median_of(pass.frame_reject);
    e.frame_noise = median_of(pass.frame_reject_robust);
    e.pair_known = pass.pair_noise_samples >= min_pair_noise_samples;
    if (e.pair_known)
        e.pair_noise = pass.pair_noise / static_cast<double>(pass.pair_noise_samples);
    // Rounding to the code values is noise the median sees too; a frame without any keeps a floor.
    e.rounding = q * q / 24.0;
    const verdict_411 v = suggest_411(e);
    r.suggestion.check[check_mode_411] = v == verdict_411::on ? 1 : 0;
    r.ratio_411 = std::sqrt(e.removed / std::max(e.pair_known ? e.pair_noise : e.frame_noise, e.rounding));
    r.reason_411 = v == verdict_411::on ? "above half the chroma band there is only noise, which \"411\" removes"
                   : v == verdict_411::detail
                       ? "the chroma has real detail above half its band, which \"411\" would blur"
                       : "the noise above half the chroma band cannot be told from the picture's fine colour detail, "
                         "which \"411\" would blur";
}

// What the decoder's cross-colour is, in the words of the reasons that decline on it.
constexpr const char *cross_colour_words =
    "the decoder's cross-colour (luma detail read as colour, which changes from frame to frame)";
constexpr const char *try_more = "try more frames (--frames) or a part of the capture with strong, sharp colour edges";

// Where the frames' colour is mostly the decoder's cross-colour, what the half-band low-pass takes
// above half the band is mostly that cross-colour, which a capture of the same scene through a
// perfect channel has too: "411" stays off there, whatever the noise.
void keep_411_off_for_cross_colour(tune_result &r)
{
    r.suggestion.check[check_mode_411] = 0;
    r.reason_411 = "much of the chroma above half its band is the decoder's cross-colour, which \"411\" would "
                   "take along with the noise";
}

void decide_status(const tune_fit &fit, tune_result &r)
{
    const double magnitude_floor =
        r.statistic == tune_statistic::level ? magnitude_floor_level : magnitude_floor_difference;
    const bool significant = r.magnitude > std::max(magnitude_floor, significance * r.se_magnitude);
    const bool precise = r.se_magnitude < precision_share * r.magnitude + precision_floor;
    r.magnitude_floor = magnitude_floor;
    if (!fit.solvable || !fit.jackknife_ok) {
        r.status = tune_status::unreliable;
        r.reason = std::string("cannot tell: the colour edges run between too few different colours; ") + try_more;
    } else if (!fit.converged) {
        r.status = tune_status::unreliable;
        r.reason = std::string("cannot tell: the measurements disagree (fine texture or noise can cause this); ") +
                   try_more + ", or judge by eye with velmadra2 preview";
    } else if (significant && !precise) {
        r.status = tune_status::unreliable;
        r.reason = std::string("cannot tell: there seems to be crosstalk, but it measures differently across the "
                               "picture; ") + try_more;
    } else if (significant) {
        r.status = tune_status::correct;
        r.reason = "crosstalk found: these settings correct it";
    } else {
        r.status = tune_status::none;
        r.reason = "no crosstalk worth correcting";
    }
}

void suggest(tune_result &r)
{
    filter_settings &s = r.suggestion;
    s.check[check_uv_axes] = 1;
    s.check[check_use_mmx] = 1;
    s.track[track_phase] = s.track[track_strength0] = s.track[track_strength1] = s.track[track_noise] = 0;
    if (r.status != tune_status::correct)
        return;
    int32_t phase = static_cast<int32_t>(std::lround(r.estimate.phase));
    if (phase == -90) // the same rotation as 90
        phase = 90;
    s.track[track_phase] = phase;
    s.track[track_strength0] = static_cast<int32_t>(std::lround(std::clamp(r.estimate.strength0, -256.0, 256.0)));
    s.track[track_strength1] = static_cast<int32_t>(std::lround(std::clamp(r.estimate.strength1, -256.0, 256.0)));
    s.track[track_noise] = static_cast<int32_t>(std::lround(std::min(128.0, noise_per_sigma * r.noise_sigma)));
    if (r.statistic == tune_statistic::level)
        s.track[track_noise] = std::min(128, s.track[track_noise] + noise_in_band);
}

// One sideband is lost (an on-air channel above 0.62 MHz; a colour-under chroma band ending below the
// probes) when the ratio of the upper sideband's energy to the lower one's at the higher probe lies
// this many nepers below what a tilt gives, which runs on from the lower probe as a power of the
// frequency ratio: a tilt's sideband ratio at f is about ((1 - k f) / (1 + k f))^2, whose logarithm
// grows in proportion to f.
constexpr double lost_sideband_margin = 1.0;

// A channel's tilt bends the sidebands apart more the further they lie from the carrier: the
// logarithm of their ratio at the higher probe is tilt_probe_mhz[1] / tilt_probe_mhz[0] (1.9) times
// that at the lower one, whatever the picture. Where it grows less than min_tilt_growth times, the
// sidebands' imbalance is the picture's own (colours offset from each other, as a lens or a camera
// leaves them), which a capture of it through a perfect channel shows too: nothing to correct.
constexpr double min_tilt_growth = 1.3;

bool grows_as_a_tilt(const double sideband[2][2], double strength)
{
    const double low = sideband[0][1] / std::max(sideband[0][0], 1e-300);
    const double high = sideband[1][1] / std::max(sideband[1][0], 1e-300);
    if (!(low > 0.0) || !(high > 0.0))
        return false;
    const double sign = strength > 0.0 ? 1.0 : -1.0;
    return sign * std::log(low) > 0.0 && sign * std::log(high) >= min_tilt_growth * sign * std::log(low);
}

bool one_sideband_lost(const double sideband[2][2])
{
    const double low = sideband[0][1] / std::max(sideband[0][0], 1e-300);
    const double high = sideband[1][1] / std::max(sideband[1][0], 1e-300);
    if (!(low > 0.0) || !(high > 0.0))
        return false;
    const double runs_on = tilt_probe_mhz[1] / tilt_probe_mhz[0] * std::log(low);
    return std::log(high) < runs_on - lost_sideband_margin;
}

// Energies of the quadrature responses of the working lines at the I and Q axes (phase 33, "UV"
// on), over every sample of the rows as the filter sees them (cross-colour and noise included:
// all of Q's response is what giving I back adds).
void iq_energies(const tune_pass &pass, double &e_i, double &e_q)
{
    int16_t e[8];
    build_rot_coef(e, 1, iq_phase);
    const double q = 1.0 / 16384.0;
    const double a0 = e[0] * q, a1 = e[1] * q, b0 = e[2] * q, b1 = e[3] * q;
    const double *s = pass.quad_sums;
    e_i = a0 * a0 * s[0] + 2.0 * a0 * a1 * s[2] + a1 * a1 * s[1];
    e_q = b0 * b0 * s[0] + 2.0 * b0 * b1 * s[2] + b1 * b1 * s[1];
}

// On air, an NTSC channel keeps only about 0.6 MHz of the chroma's upper sideband: above that, I
// travels on one sideband, so the decoder gives half of it in I and a quadrature copy of the
// other half in Q. The fit finds that leak as a correction from I into Q (strength0 at the I/Q
// axes); a tape's tilt adds a leak of equal size both ways with opposite signs, so the on-air part
// is strength0 + strength1 there. What the leak took out of I, the filter can give back through
// strength1: Q's quadrature response carries the leaked copy turned back into I. Adding it also
// adds Q's own quadrature response to I, so the share is the leak's energy against all of Q's
// response: strength1 gains 128 x leak / (leak + rest of Q) = on-air part x E(I) / E(Q).
void restore_lost_sideband(const tune_result &r, double e_i, double e_q, filter_settings &s)
{
    double c[2][2];
    cross_terms_at(r.correction, iq_phase, true, c);
    const double s0 = 128.0 * c[1][0], s1 = 128.0 * c[0][1], on_air = s0 + s1;
    const double unexpressed = 128.0 * std::max(std::fabs(c[0][0]), std::fabs(c[1][1]));
    if (on_air < sideband_floor || on_air > sideband_ceiling || unexpressed > 0.25 * std::hypot(s0, s1) || !(e_q > 0.0))
        return;
    const double give_back = std::min(on_air * e_i / e_q, 128.0);
    s.track[track_phase] = iq_phase;
    s.track[track_strength0] = static_cast<int32_t>(std::lround(std::clamp(s0, -256.0, 256.0)));
    s.track[track_strength1] = static_cast<int32_t>(std::lround(std::clamp(s1 + give_back, -256.0, 256.0)));
}

} // namespace

const char *tune_statistic_name(tune_statistic s)
{
    return s == tune_statistic::level ? "level" : "difference";
}

const char *tune_status_name(tune_status s)
{
    switch (s) {
    case tune_status::correct: return "correct";
    case tune_status::none: return "none";
    case tune_status::unreliable: break;
    }
    return "unreliable";
}

namespace {

// Fits the correction to the measured windows and decides what to suggest.
void fit_and_decide(const tune_pass &pass, tune_result &r)
{
    const auto regions = static_cast<uint32_t>(r.frames * tune_regions_per_side * tune_regions_per_side);
    const bool level = r.statistic == tune_statistic::level;
    const tune_fit fit = fit_correction(pass.windows, regions, true, level);
    r.rounds = fit.rounds;
    r.converged = fit.converged;
    r.last_step = fit.last_step;
    r.estimate = settings_from_correction(fit.k, true);
    r.se_phase = fit.se_phase, r.se_strength0 = fit.se_strength0, r.se_strength1 = fit.se_strength1;
    double ss = 0.0;
    for (const auto &row : fit.k.m)
        for (double v : row)
            ss += v * v;
    r.magnitude = 128.0 * std::sqrt(ss);
    r.se_magnitude = fit.se_k;
    r.correction = fit.k;
    decide_status(fit, r);
    suggest(r);
    // Only a channel that lost the upper sideband took I's detail away to give back: the colour
    // without cross-colour tells, where pairs of frames gave it, else the frames as they are.
    const bool lost = one_sideband_lost(pass.tilt.empty() ? pass.frame_sideband : pass.sideband);
    if (r.status == tune_status::correct && level && lost) {
        double e_i = 0.0, e_q = 0.0;
        iq_energies(pass, e_i, e_q);
        restore_lost_sideband(r, e_i, e_q, r.suggestion);
    }
}

// The crosstalk of a channel's tilt below which the tilt path leaves the colour alone (strength
// units).
constexpr double tilt_floor = 12.0;
// A correction holds on the colour without cross-colour when it leaves its windows' typical bend at
// most this share of what it was.
constexpr double verified_share = 0.8;
// The frames' own estimate reads the decoder's cross-colour as crosstalk where it makes up more than
// this share of the frames' finer colour detail.
constexpr double own_estimate_cross_colour = 0.3;

// The frames' colour is all cross-colour where the separation takes out more than this share of its
// finer detail.
constexpr double all_cross_colour = 0.95;
// Colour edges sparser than this share of the windows of the colour without cross-colour are what
// the separation left of the cross-colour (where the scene did not move quite as one), not colour.
constexpr double min_tilt_edge_share = 0.02;
// Where there is little cross-colour, the frames' own estimate (any crosstalk the settings express,
// not only a tilt's) is taken when it leaves the colour without cross-colour bent at most this share
// of what the tilt's correction leaves.
constexpr double own_estimate_better = 0.7;

void set_tilt_estimate(const tilt_fit &fit, tune_result &r)
{
    r.from_tilt = true;
    r.tilt = fit.strength, r.se_tilt = fit.se;
    r.rounds = fit.rounds;
    r.converged = true;
    r.correction = tilt_correction(fit.strength);
    r.estimate = {static_cast<double>(iq_phase), -fit.strength, fit.strength};
    r.se_phase = 0.0, r.se_strength0 = r.se_strength1 = fit.se;
    r.magnitude = std::sqrt(2.0) * std::fabs(fit.strength), r.se_magnitude = std::sqrt(2.0) * fit.se;
}

// Each window's weight for typical_bend: 1 / (trace R + the median trace), R taken without
// correction.
std::vector<double> bend_weights(const std::vector<tune_window> &windows)
{
    window_statistics plain;
    statistics_for(windows, tune_matrix{}, false, plain);
    std::vector<double> w(windows.size());
    for (size_t i = 0; i < windows.size(); ++i)
        w[i] = plain.r00[i] + plain.r11[i];
    std::vector<double> scratch = w;
    const double lam = median_of(scratch);
    for (double &v : w)
        v = 1.0 / (v + lam + 1e-300);
    return w;
}

// How bent the windows remain under correction K: the root mean square of their c weighed as the
// fit weighs them (bend_weights), with the largest tenth left out (what no correction straightens).
double typical_bend(const std::vector<tune_window> &windows, const std::vector<double> &weights, const tune_matrix &k)
{
    window_statistics st;
    statistics_for(windows, k, false, st);
    std::vector<double> bend(windows.size());
    for (size_t i = 0; i < windows.size(); ++i) {
        const double c = st.c[i] * weights[i];
        bend[i] = c * c;
    }
    std::sort(bend.begin(), bend.end());
    const size_t keep = bend.size() - bend.size() / 10;
    double sum = 0.0;
    for (size_t i = 0; i < keep; ++i)
        sum += bend[i];
    return keep ? std::sqrt(sum / static_cast<double>(keep)) : 0.0;
}

double typical_bend(const std::vector<tune_window> &windows, const tune_matrix &k)
{
    return typical_bend(windows, bend_weights(windows), k);
}

// The fit weighs the windows with the strongest edges most. Where a picture's own colour fringes
// add to a channel's tilt on those (a lens's colours offset from each other bend its sharpest edges
// as a tilt would), the fit overshoots, and the typical window stays straighter at a smaller
// strength. The strength then is where the typical window is straightest, from `typical_steps`
// tenths of the fit up, when that leaves its bend `overshoot` times less than the whole fit does.
constexpr int typical_steps = 3;
constexpr double overshoot = 1.15;

double typical_strength(const std::vector<tune_window> &windows, double strength)
{
    const std::vector<double> weights = bend_weights(windows);
    const double whole = typical_bend(windows, weights, tilt_correction(strength));
    double best = whole, at = strength;
    for (int tenths = typical_steps; tenths < 10; ++tenths) {
        const double a = strength * tenths / 10.0, bend = typical_bend(windows, weights, tilt_correction(a));
        if (bend < best)
            best = bend, at = a;
    }
    return whole > overshoot * best ? at : strength;
}

// How the energy of the colour without cross-colour (in the tilt band) changes under correction K,
// as a share of that energy: a channel's crosstalk adds energy (a tilt lifts one sideband more
// than it lowers the other; a leak adds a copy), which its correction takes away again, while a
// correction of crosstalk that is not there adds a copy of its own.
// A tilt's correction that takes away less than this share of that energy corrects nothing.
constexpr double min_energy_drop = 0.01;

double energy_change(const tune_pass &pass, const tune_matrix &k)
{
    double change = 0.0;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            const double ktk = k.m[0][i] * k.m[0][j] + k.m[1][i] * k.m[1][j];
            change += 2.0 * k.m[i][j] * pass.tilt_zq[i][j] + ktk * pass.tilt_qq[i][j];
        }
    const double energy = pass.tilt_qq[0][0] + pass.tilt_qq[1][1];
    return energy > 0.0 ? change / energy : 0.0;
}

// K of a suggestion's settings ("UV" on).
tune_matrix correction_of(const filter_settings &s)
{
    return correction_from_settings(s.track[track_strength0], s.track[track_strength1], s.track[track_phase], true);
}

void set_status(tune_status status, tune_result &r)
{
    r.status = status;
    r.reason = status == tune_status::correct ? "crosstalk found: these settings correct it"
               : status == tune_status::none  ? "no crosstalk worth correcting"
                                              : std::string("cannot tell: there seems to be crosstalk, but it "
                                                            "measures differently across the picture; ") + try_more;
}

// An on-air channel with a tilt on top: the on-air leak at the I/Q axes with I's sideband given
// back, and the tilt told by the lower probe's sidebands (about 68 strength a neper of their ratio,
// the upper over the lower), taken from the leak's first strength and added to its second.
constexpr double air_leak = 20.0;
constexpr double air_tilt_per_neper = 68.0;
// The upper probe's surviving sideband keeps at least this share of the lower probe's: less is a
// colour-under band, not an on-air one.
constexpr double colour_under_share = 0.1;
// Where each holds at least this share of the energy, the windows whose Cr and Cb rise together and
// those where one falls as the other rises give the same sideband ratio within this many nepers: a
// picture's own fringes give a ratio of one colour alone.
constexpr double fringe_share = 0.1, fringe_nepers = 0.25;
// A dispersion turns sideband_turn below this many radians (-0.02 at 40 ns a MHz, -0.06 at 65); an
// on-air channel's own filter leaves it about +0.03, and a tilt does not turn it. On a dispersive
// channel the tilt's correction costs more than it gives on a band-pass decoder.
constexpr double dispersion_turn = -0.01;

bool ratio_alike_in_both_colours(const tune_pass &pass)
{
    const double (&g)[2][2] = pass.low_sideband_by_colour;
    const double all = pass.sideband[0][0] + pass.sideband[0][1];
    const double together = (g[0][0] + g[0][1]) / all, apart = (g[1][0] + g[1][1]) / all;
    if (std::min(together, apart) < fringe_share)
        return true;
    return std::fabs(std::log(g[0][1] / g[0][0]) - std::log(g[1][1] / g[1][0])) <= fringe_nepers;
}

bool try_air_tilt(const tune_pass &pass, tune_result &r)
{
    const double(&s)[2][2] = pass.sideband;
    if (!(s[0][0] > 0.0 && s[0][1] > 0.0) || s[1][0] < colour_under_share * s[0][0] ||
        !ratio_alike_in_both_colours(pass) || std::arg(pass.sideband_turn) < dispersion_turn)
        return false;
    double e_i = 0.0, e_q = 0.0;
    iq_energies(pass, e_i, e_q);
    const double a = air_tilt_per_neper * std::log(s[0][1] / s[0][0]);
    if (std::fabs(a) < tilt_floor || !(e_q > 0.0))
        return false;
    const double g = std::min(air_leak * e_i / e_q, 128.0);
    set_status(tune_status::correct, r);
    suggest(r);
    r.suggestion.track[track_phase] = iq_phase;
    r.suggestion.track[track_strength0] = static_cast<int32_t>(std::lround(std::clamp(air_leak - a, -256.0, 256.0)));
    r.suggestion.track[track_strength1] = static_cast<int32_t>(std::lround(std::clamp(g + a, -256.0, 256.0)));
    return true;
}

// A sideband is lost: a tilt's correction cannot give it back (it would take the other away), but
// the frames' own estimate may, where it holds on the colour without cross-colour, and so may an
// on-air channel's correction with the tilt on top of it.
void decide_lost_sideband(const tune_pass &pass, tune_result &r)
{
    tune_result own = r;
    own.from_tilt = false;
    fit_and_decide(pass, own);
    const tune_matrix k = correction_of(own.suggestion);
    // An on-air channel's leak, at the I/Q axes with I's sideband given back, is what a lost
    // sideband gives; the colour without cross-colour checks any other: the correction must
    // straighten its edges and, as every correction of a channel's crosstalk does, take energy out
    // of it.
    const bool on_air = own.suggestion.track[track_phase] == iq_phase;
    const bool holds = typical_bend(pass.tilt, k) < verified_share * typical_bend(pass.tilt, tune_matrix{}) &&
                       energy_change(pass, k) < -min_energy_drop;
    if (own.status == tune_status::correct && r.cross_colour_share < own_estimate_cross_colour && (on_air || holds)) {
        own.from_tilt = false;
        r = own;
        return;
    }
    if (try_air_tilt(pass, r))
        return;
    set_status(tune_status::none, r);
    suggest(r);
}

// The frames' own estimate, when they hold little cross-colour and it explains the colour without
// cross-colour clearly better than a tilt (crosstalk of the filter's own kind at some pair of axes,
// which no channel's tilt gives): true after taking it.
bool prefer_own_estimate(const tune_pass &pass, tune_result &r)
{
    if (r.cross_colour_share >= own_estimate_cross_colour)
        return false;
    tune_result own = r;
    fit_and_decide(pass, own);
    if (own.status != tune_status::correct ||
        typical_bend(pass.tilt, correction_of(own.suggestion)) >= own_estimate_better * typical_bend(pass.tilt, r.correction))
        return false;
    own.from_tilt = false;
    r = own;
    return true;
}

// The tilt fitted on the pass's tilt windows, their regions' spread judging its error.
tilt_fit fit_pass_tilt(const tune_pass &pass, const tune_result &r)
{
    return fit_tilt(pass.tilt, static_cast<uint32_t>(r.frames * tune_regions_per_side * tune_regions_per_side));
}

// A fitted tilt is significant where it stands clear of the floor and of its error, precise where
// its error is small beside it.
struct tilt_quality {
    bool significant, precise;
};
tilt_quality quality_of(const tilt_fit &fit)
{
    const double a = std::fabs(fit.strength);
    return {a > std::max(tilt_floor, significance * fit.se), fit.se < precision_share * a + precision_floor};
}

// The fitted tilt as the estimate, at the strength where the typical window is straightest.
void set_typical_estimate(const tune_pass &pass, const tilt_fit &fit, tune_result &r)
{
    tilt_fit typical = fit;
    typical.strength = typical_strength(pass.tilt, fit.strength);
    set_tilt_estimate(typical, r);
}

// Where no pair of frames separated the cross-colour (a steady pan at which it comes back as it
// was), the tilt measured on the frames' own colour where the luma shows none: "correct" only where
// the tilt is significant and precise, its sidebands part as a tilt's, no sideband is lost and its
// correction takes energy out of that colour. False otherwise: the decline on the pan stands.
// What cross-colour that colour still holds bends its edges as a tilt of negative strength: the
// luma's band ends 0.6 MHz above the subcarrier but runs on 1.3 MHz and more below it, so the
// decoder reads it mostly as the lower sideband (the bench's clips through a perfect channel measure
// -8 to -22 there, more than tilt_floor). A negative tilt measured there may be mostly that, and is
// left alone; a positive one is never more than the channel's.
bool decide_from_still_tilt(const tune_pass &pass, tune_result &r)
{
    // Sparse edges there are what the blend left of the cross-colour (a grey picture's), not colour.
    if (static_cast<double>(r.tilt_edge_windows) < min_tilt_edge_share * static_cast<double>(pass.tilt.size()))
        return false;
    const tilt_fit fit = fit_pass_tilt(pass, r);
    if (!fit.solvable || !fit.jackknife_ok || one_sideband_lost(pass.sideband))
        return false;
    const tilt_quality q = quality_of(fit);
    if (fit.strength < 0.0 || !q.significant || !q.precise || !grows_as_a_tilt(pass.sideband, fit.strength))
        return false;
    tune_result still = r;
    set_typical_estimate(pass, fit, still);
    if (energy_change(pass, still.correction) > -min_energy_drop)
        return false;
    still.magnitude_floor = tilt_floor;
    set_status(tune_status::correct, still);
    suggest(still);
    r = still;
    return true;
}

// The tilt path: where pairs of frames gave enough colour without cross-colour, the tilt measured
// there decides. False when there is too little of it (the frames' own windows decide then).
bool decide_from_tilt(const tune_pass &pass, int bits, tune_result &r)
{
    r.pairs = pass.pairs, r.pairs_matched = pass.pairs_matched, r.pairs_separated = pass.pairs_separated;
    r.tilt_windows = pass.tilt.size();
    for (int j = 0; j < 2; ++j)
        r.sideband[j][0] = pass.sideband[j][0], r.sideband[j][1] = pass.sideband[j][1];
    r.band_energy = pass.band_energy, r.high_energy = pass.high_energy;
    r.cross_colour_share = pass.taken_detail / std::max(pass.taken_detail + pass.kept_detail, 1e-300);
    const double floor = edge_floor(r.noise_sigma, bits, tilt_signal_gain());
    for (const tune_window &t : pass.tilt)
        r.tilt_edge_windows += t.energy > floor;
    if (r.tilt_edge_windows < min_edge_windows)
        return false;
    if (pass.tilt_from_one_frame)
        return decide_from_still_tilt(pass, r);
    if (r.cross_colour_share > all_cross_colour ||
        static_cast<double>(r.tilt_edge_windows) < min_tilt_edge_share * static_cast<double>(pass.tilt.size())) {
        // A picture without colour of its own (grey): what few edges the separation leaves are what
        // it could not take of the cross-colour.
        r.status = tune_status::unreliable;
        r.reason = std::string("cannot tell: the frames' colour is ") + cross_colour_words + ", with no colour edges "
                   "of its own to measure on; " + try_more;
        keep_411_off_for_cross_colour(r);
        return true;
    }
    const tilt_fit fit = fit_pass_tilt(pass, r);
    if (!fit.solvable || !fit.jackknife_ok)
        return false;
    set_typical_estimate(pass, fit, r);
    r.lost_sideband = one_sideband_lost(pass.sideband);
    if (r.lost_sideband) {
        decide_lost_sideband(pass, r);
        return true;
    }
    const auto [significant, precise] = quality_of(fit);
    // A tilt measured precisely is what the channel did; only where the colour without cross-colour
    // does not hold to one tilt may crosstalk of another kind explain it.
    if (!precise && prefer_own_estimate(pass, r))
        return true;
    r.magnitude_floor = tilt_floor;
    if (significant && (!grows_as_a_tilt(pass.sideband, fit.strength) ||
                        energy_change(pass, r.correction) > -min_energy_drop)) {
        set_status(tune_status::none, r);
        suggest(r);
        return true;
    }
    set_status(!significant ? tune_status::none : precise ? tune_status::correct : tune_status::unreliable, r);
    suggest(r);
    return true;
}

// Declines where the pairs of frames leave the frames' own estimate unsafe: they could not tell
// the cross-colour from the colour, or showed much of the colour to be cross-colour with too few
// colour edges of its own. True after declining.
bool cross_colour_unresolved(const tune_pass &pass, tune_result &r)
{
    // Where the picture moved by a distance over which the cross-colour came back as it was, two
    // frames cannot tell it from the colour, and the frames' own estimate would read it as crosstalk.
    if (pass.pairs_separated == 0 && pass.pairs_unturned > 0) {
        r.status = tune_status::unreliable;
        r.reason = std::string("cannot tell: the picture moves at a speed at which the decoder's cross-colour (luma "
                               "detail read as colour) stays the same from frame to frame, so it cannot be told from "
                               "crosstalk; try more frames (--frames), or a part of the capture where the picture "
                               "stands still, with strong, sharp colour edges");
        return true;
    }
    if (pass.pairs_separated > 0 && r.tilt_edge_windows < min_edge_windows &&
        r.cross_colour_share >= own_estimate_cross_colour) {
        r.status = tune_status::unreliable;
        r.reason = std::string("cannot tell: much of the frames' colour is ") + cross_colour_words + ", with too few "
                   "colour edges of its own to measure on; " + try_more;
        keep_411_off_for_cross_colour(r);
        return true;
    }
    return false;
}

} // namespace

int tune_estimate(const std::string &path, int32_t frames, tune_result &r, std::ostream &err,
                  tune_statistic statistic, int video_stream)
{
    r = tune_result{};
    r.statistic = statistic;
    r.input_name = path == "-" ? std::string("standard input") : path;
    frames = std::clamp(frames, tune_min_frames, tune_max_frames);
    tune_pass pass;
    pass.statistic = statistic;
    tune_read_result got;
    if (std::string e = measure_frames(path, video_stream, frames, pass, got, err); !e.empty()) {
        err << "velmadra2 tune: " << e << "\n";
        return 1;
    }
    const y4m_format &f = got.header.format;
    r.format = f;
    r.frames = got.frames_used;
    r.frames_in_input = got.frames_in_input;
    r.windows = pass.windows.size();
    r.suggestion = default_filter_settings();
    suggest(r);
    r.suggestion.check[check_mode_411] = 0;
    // Nothing is estimated until the fit runs (null in the JSON object).
    const double unknown = std::nan("");
    r.estimate = {unknown, unknown, unknown};
    r.se_phase = r.se_strength0 = r.se_strength1 = r.magnitude = r.se_magnitude = unknown;
    const int32_t n = tune_line_length(f);
    if (tune_windows_per_line(n) == 0) {
        r.status = tune_status::unreliable;
        r.reason = "cannot tell: the picture is too narrow to measure (rows too short: " + std::to_string(n) +
                   " chroma samples; at least " + std::to_string(2 * tune_margin + tune_window_length) + " are needed)";
        r.reason_411 = "nothing was measured, so \"411\" stays off";
        r.noise_sigma = r.noise_sigma_8bit = unknown;
        return 0;
    }
    r.noise_sigma = median_of(pass.frame_sigma);
    r.noise_sigma_8bit = r.noise_sigma / host_step(8);
    decide_411(pass, f.bits, r);
    r.edge_windows = count_edge_windows(pass.windows, r.noise_sigma, f.bits, statistic);
    if (statistic == tune_statistic::level && decide_from_tilt(pass, f.bits, r))
        return 0;
    if (r.edge_windows < min_edge_windows) {
        r.status = tune_status::unreliable;
        r.reason = std::string("cannot tell: no colour edges to measure on; ") + try_more;
        return 0;
    }
    if (statistic == tune_statistic::level && cross_colour_unresolved(pass, r))
        return 0;
    fit_and_decide(pass, r);
    return 0;
}
