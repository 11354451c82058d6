// The "411" half-band low-pass: a 19-tap symmetric FIR in Q15 whose taps sum to exactly 32768.
#pragma once

#include <cstdint>

#include "stages/packed.h"

// Centre, then the weights of x[i-k] + x[i+k] for k = 1, 3, 5, 7, 9 (even distances are 0).
inline constexpr int32_t halfband_centre = 16394;
inline constexpr int32_t halfband_taps[5] = {10266, -2986, 1328, -548, 127};

// src points at data sample 0; reads src[-9] .. src[count+8]; writes dst[0] .. dst[count-1].
void halfband_lpf(const int16_t *src, int16_t *dst, int32_t count);

// Packed form on records: pair sums and results saturate to 16 bits.
void halfband_lpf_mmx_c(const pair_sample *src, pair_sample *dst, int32_t count);
