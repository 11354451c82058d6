// Chroma error of a picture against its clean reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cli/demo/synth.h"

struct chroma_error {
    double psnr_db = 0.0;   // 10 log10(255^2 / mean squared error) over every Cb and Cr sample
    int32_t max_error = 0;  // largest absolute difference of one sample, in 8-bit code values
    double mse = 0.0;       // mean squared error
    size_t samples = 0;     // samples compared
};

// Accumulates the squared error of `count` samples of `test` against `ref` into `sum_sq` and the
// largest error into `max_error`.
void accumulate_error(const uint8_t *ref, const uint8_t *test, size_t count, double &sum_sq, int32_t &max_error);

// Finishes the figures from the accumulated sums; a zero error gives a PSNR of 99 dB (the cap).
chroma_error finish_error(double sum_sq, int32_t max_error, size_t samples);

// The error of a whole clip: every Cb and Cr sample of `test` against the same picture of `ref`.
chroma_error clip_error(const std::vector<picture422> &ref, const std::vector<picture422> &test);
