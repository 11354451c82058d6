/*
 * Measures the chroma error between two clips by pooling squared and largest differences over
 * every Cb and Cr sample, then turning the totals into one mean and one PSNR.
 */
#include "cli/demo/metrics.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

void accumulate_error(const uint8_t *ref, const uint8_t *test, size_t count, double &sum_sq, int32_t &max_error)
{
    for (size_t i = 0; i < count; ++i) {
        const int32_t d = int32_t{test[i]} - int32_t{ref[i]};
        sum_sq += static_cast<double>(d) * d;
        max_error = std::max(max_error, std::abs(d));
    }
}

chroma_error finish_error(double sum_sq, int32_t max_error, size_t samples)
{
    chroma_error e;
    e.samples = samples;
    e.max_error = max_error;
    e.mse = samples ? sum_sq / static_cast<double>(samples) : 0.0;
    // Identical clips have no finite PSNR, so they get the cap of 99 dB; a mean squared error of 1
    // gives about 48.13 dB.
    e.psnr_db = e.mse > 0.0 ? std::min(99.0, 10.0 * std::log10(255.0 * 255.0 / e.mse)) : 99.0;
    return e;
}

chroma_error clip_error(const std::vector<picture422> &ref, const std::vector<picture422> &test)
{
    double sum_sq = 0.0;
    int32_t max_error = 0;
    size_t samples = 0;
    // Frame count and plane sizes come from `ref`, so `test` must hold at least as much.
    for (size_t i = 0; i < ref.size(); ++i) {
        accumulate_error(ref[i].cb.data(), test[i].cb.data(), ref[i].cb.size(), sum_sq, max_error);
        accumulate_error(ref[i].cr.data(), test[i].cr.data(), ref[i].cr.size(), sum_sq, max_error);
        samples += ref[i].cb.size() + ref[i].cr.size();
    }
    return finish_error(sum_sq, max_error, samples);
}
