#include "cli/tune/tune.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "cli/tune/fit.h"
#include "cli/tune/tune_input.h"
#include "cli/tune/window_stats.h"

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
constexpr double significance = 3.0;
// Error allowed for a significant estimate: 10% of it plus 2 strength units.
constexpr double precision_share = 0.1, precision_floor = 2.0;

// Host units per code value of a depth, and the variance of rounding to it.
double host_step(int bits) { return bits == 8 ? 4681.0 / 256.0 : 2048.0 / (112.0 * std::ldexp(1.0, bits - 8)); }

size_t count_edge_windows(const std::vector<tune_window> &windows, double noise_sigma, int bits,
                          tune_statistic statistic)
{
    const double q = host_step(bits);
    const double noise_var = noise_sigma * noise_sigma + q * q / 12.0;
    const double floor = edge_factor * 2.0 * tune_window_length * noise_var * window_signal_gain(statistic);
    size_t edges = 0;
    for (const tune_window &w : windows)
        edges += w.energy > floor;
    return edges;
}

// "411": the half-band low-pass helps when what it removes is noise, and harms when it removes
// detail of the chroma itself (clean full-band chroma). What it removes is compared with what the
// noise alone explains (from its median); rounding to the code values is noise too.
// "411": the half-band low-pass helps when what it removes is noise, and harms when it removes
// detail of the chroma itself (clean full-band chroma). What it removes is compared with what the
// noise alone explains (from its median); rounding to the code values is noise too.
void decide_411(tune_pass &pass, int bits, tune_result &r)
{
    const double removed = median_of(pass.frame_reject), noise = median_of(pass.frame_reject_robust);
    const double q = host_step(bits);
    const double noise_floor = 2.0 * noise + q * q / 12.0;
    const bool on = removed <= noise_floor;
    r.suggestion.check[check_mode_411] = on ? 1 : 0;
    r.ratio_411 = std::sqrt(removed / std::max(noise + q * q / 24.0, 1e-12));
    r.reason_411 = on ? "above half the chroma band there is only noise, which \"411\" removes"
                      : "the chroma has real detail above half its band, which \"411\" would blur";
}

constexpr const char *try_more = "try more frames (--frames) or a part of the capture with strong, sharp colour edges";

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

int tune_estimate(const std::string &path, int32_t frames, tune_result &r, std::ostream &err,
                  tune_statistic statistic)
{
    r = tune_result{};
    r.statistic = statistic;
    r.input_name = path == "-" ? std::string("standard input") : path;
    frames = std::clamp(frames, tune_min_frames, tune_max_frames);
    tune_pass pass;
    pass.statistic = statistic;
    chroma_tables tables;
    std::vector<PIXEL_YC> scratch;
    std::vector<double> line_store[6];
    std::vector<int32_t> rows;
    tune_read_result got;
    int32_t index = 0;
    const auto take = [&](const uint8_t *data) {
        const y4m_format &f = got.header.format;
        const int32_t n = tune_line_length(f);
        if (index == 0) {
            build_chroma_tables(tables, f.bits);
            for (auto &l : line_store)
                l.resize(static_cast<size_t>(n));
            const int64_t expected = got.frames_in_input < 0 ? frames : std::min<int64_t>(frames, got.frames_in_input);
            rows = tune_rows_to_use(f.chroma_height, tune_windows_per_line(n), static_cast<int32_t>(expected));
            pass.windows.reserve(rows.size() * static_cast<size_t>(tune_windows_per_line(n)) *
                                 static_cast<size_t>(expected));
        }
        for (const int32_t row : rows) {
            tune_row_lines lines;
            const int32_t down = row + 4 < f.chroma_height ? 2 : -2; // the neighbours in the same field
            lines.lines = statistic == tune_statistic::level && f.chroma_height > 4 ? 3 : 1;
            for (int j = 0; j < lines.lines; ++j) {
                double *cr = line_store[2 * j].data(), *cb = line_store[2 * j + 1].data();
                tune_working_lines(f, tables, data, row + j * down, scratch, cr, cb);
                lines.cr[j] = cr, lines.cb[j] = cb;
            }
            tune_add_noise_line(pass, line_store[0].data(), line_store[1].data(), n);
            tune_add_line(pass, lines, n, index, row, f.chroma_height);
        }
        tune_end_frame(pass);
        ++index;
    };
    if (std::string e = read_tune_frames(path, frames, got, take, err); !e.empty()) {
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
    if (r.edge_windows < min_edge_windows) {
        r.status = tune_status::unreliable;
        r.reason = std::string("cannot tell: no colour edges to measure on; ") + try_more;
        return 0;
    }
    const auto regions = static_cast<uint32_t>(r.frames * tune_regions_per_side * tune_regions_per_side);
    const tune_fit fit = fit_correction(pass.windows, regions, true, statistic == tune_statistic::level);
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
    decide_status(fit, r);
    suggest(r);
    return 0;
}
