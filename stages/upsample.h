// 4-tap (-1, 9, 9, -1)/16 interpolation of a half-width working line back to full width.
#pragma once

#include <cstdint>

#include "stages/packed.h"

// Reads L[-1] .. L[n+1] of the working line at `line` (data sample 0); writes the 2n samples of
// `full`: the kept samples on even columns, the interpolated ones on odd columns.
void upsample_4tap(const int16_t *line, int16_t *full, int32_t n);

// Packed form: writes only the interpolated (odd-column) records, dst[0] .. dst[n-1], from src
// records x[-1] .. x[n+1]; the pair sums and the result saturate to 16 bits.
void upsample_4tap_mmx_c(const pair_sample *src, pair_sample *dst, int32_t n);
