// The bench's best settings for a clip, found with the clean reference in hand: every phase
// (3-degree steps, then 1-degree steps around the best), NOISE 0..128 and "411" off and on; for
// each, the filter's output is linear in strength0 and strength1 (up to rounding), so the best
// strengths follow by least squares on a floating-point model of the filter. The best few of each
// "411" setting are then filtered for real and the best real PSNR kept.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/tune_bench/tune_clips.h"

struct grid_result {
    filter_settings best = default_filter_settings();
    double best_psnr = 0.0;
    double best_psnr_411[2] = {0.0, 0.0}; // the best with "411" off, and on
};

// The settings of the bench's grid: "UV" and "MMX" on.
filter_settings bench_settings(int32_t phase, int32_t strength0, int32_t strength1, int32_t noise, int32_t mode_411);

// Searches the grid on `jobs` threads; `extra` settings are filtered for real beside the model's
// best (the estimator's suggestion, no filtering at all).
grid_result grid_search(const clip_pair &c, const std::vector<filter_settings> &extra, int32_t jobs);
