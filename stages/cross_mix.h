// Cross-mix: each line receives the other line's quadrature response, cored by the "NOISE"
// threshold and scaled by its strength (Q7: 128 adds the response at weight 1).
#pragma once

#include <cstdint>

#include "stages/packed.h"

// Soft coring with threshold c > 0: |x| <= c/2 gives 0, a ramp of slope 2 up to |x| = c, then x.
int32_t core_value(int32_t x, int32_t c);

// target[i] += (gain * cored(source[i]) + 64) >> 7 for i < count, stored as the low 16 bits.
void cross_mix(int16_t *target, const int16_t *source, int32_t count, int32_t gain, int32_t noise);

// Packed form: Cr words (0, 2) receive the Cb words' response scaled by strength1, Cb words (1, 3)
// the Cr words' response scaled by strength0; scaled terms and sums saturate to 16 bits.
void cross_mix_mmx_c(pair_sample *target, const pair_sample *source, int32_t count, int32_t strength0,
                     int32_t strength1, int32_t noise);

// The packed coring of one word with the 16-bit threshold c16 (branch-free in the vector forms):
// |x| as an unsigned word, kept when |x| >= c16, else 2|x| - c16 floored at 0; the sign put back.
inline int16_t core_word(int16_t x, uint16_t c16)
{
    const uint16_t sign = x < 0 ? 0xffff : 0;
    const uint16_t mag = static_cast<uint16_t>((static_cast<uint16_t>(x) ^ sign) - sign);
    const uint16_t twice = static_cast<uint16_t>(mag << 1);
    const uint16_t ramp = twice > c16 ? static_cast<uint16_t>(twice - c16) : 0;
    const uint16_t kept = mag >= c16 ? mag : ramp;
    return static_cast<int16_t>(static_cast<uint16_t>((kept ^ sign) - sign));
}
