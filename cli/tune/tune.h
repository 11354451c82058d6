// The settings estimator: looks at frames of a capture and suggests the filter's settings, with
// how sure the suggestion is.
#pragma once

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>

#include "cli/settings/filter_settings.h"
#include "cli/tune/settings_map.h"
#include "cli/tune/window_stats.h"
#include "cli/io/y4m.h"

inline constexpr int32_t tune_min_frames = 1;
inline constexpr int32_t tune_max_frames = 1000;
inline constexpr int32_t tune_default_frames = 16;

enum class tune_status { correct, none, unreliable };
const char *tune_status_name(tune_status s);
const char *tune_statistic_name(tune_statistic s);

struct tune_result {
    tune_status status = tune_status::unreliable;
    tune_statistic statistic = tune_statistic::level; // how the windows were measured
    std::string reason;        // what was found and what to do, in plain words
    std::string reason_411;    // why "411" is suggested on or off, in plain words
    double ratio_411 = 0.0;    // what the half-band low-pass removes, as a multiple of the noise
    double magnitude_floor = 0.0; // crosstalk up to this (strength units) is left alone
    filter_settings suggestion = default_filter_settings();
    // The estimate, in slider units (phase in degrees) with jackknife standard errors.
    tune_angles estimate;
    double se_phase = 0.0, se_strength0 = 0.0, se_strength1 = 0.0;
    double magnitude = 0.0, se_magnitude = 0.0; // 128 x Frobenius norm of K
    tune_matrix correction;                     // K itself
    double noise_sigma = 0.0;                   // chroma noise, host units
    double noise_sigma_8bit = 0.0;              // the same in 8-bit code values
    int rounds = 0;
    bool converged = false;
    double last_step = 0.0;
    // What was looked at.
    y4m_format format;
    std::string input_name;
    int32_t frames = 0;               // frames used
    int64_t frames_in_input = -1;     // whole frames of a file; -1 from a pipe
    size_t windows = 0, edge_windows = 0;
    // The frames compared with the frame after them (frame_pass.h), and the tilt measured on their
    // colour without cross-colour, when there was enough of it.
    int32_t pairs = 0, pairs_matched = 0, pairs_separated = 0;
    size_t tilt_windows = 0, tilt_edge_windows = 0;
    bool from_tilt = false;          // the suggestion comes from the tilt
    double tilt = std::nan(""), se_tilt = std::nan("");
    bool lost_sideband = false; // one sideband of the colour without cross-colour is missing
    double sideband[2][2] = {{0, 0}, {0, 0}}, band_energy = 0, high_energy = 0;
    double cross_colour_share = 0; // of the finer colour detail, what the separation took out
};

// Runs the estimator on up to `frames` frames of `path` ("-": standard input; of a capture, its
// video stream `video_stream`). Returns 0, or 1 for
// input it cannot use (message on err). Warnings (a cut-off stream) go to err. `statistic`
// "difference" is the reference prototype's form (see window_stats.h).
int tune_estimate(const std::string &path, int32_t frames, tune_result &result, std::ostream &err,
                  tune_statistic statistic = tune_statistic::level, int video_stream = 0);
