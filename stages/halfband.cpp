/*
 * Smooths a line by symmetric weighted sums, over plain samples or over four independent words per
 * record; the output must not overwrite the input, because later positions still read up to nine
 * entries back.
 */
#include "stages/halfband.h"

void halfband_lpf(const int16_t *x, int16_t *y, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        // |acc| < 46904 * 32768 + 16384 < 2^31: exact in 32 bits.
        int32_t acc = halfband_centre * x[i] + 16384;
        for (int k = 0; k < 5; ++k) {
            const int d = 2 * k + 1;
            acc += halfband_taps[k] * (int32_t{x[i - d]} + x[i + d]);
        }
        // The cast wraps: with worst-case signs the shifted sum can reach 46904, beyond 16 bits.
        y[i] = static_cast<int16_t>(acc >> 15);
    }
}

void halfband_lpf_mmx_c(const pair_sample *x, pair_sample *y, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        for (int j = 0; j < 4; ++j) {
            // PADDSW for each symmetric pair, then PMADDWD on (centre, P1), (P3, P5), (P7, P9).
            int16_t p[5];
            // 30000 + 10000 becomes 32767 here, so loud input can give other results than
            // halfband_lpf.
            for (int k = 0; k < 5; ++k)
                p[k] = adds16(x[i + 2 * k + 1].w[j], x[i - 2 * k - 1].w[j]);
            const int32_t near = madd16(x[i].w[j], p[0], halfband_centre, halfband_taps[0]);
            const int32_t mid = madd16(p[1], p[2], halfband_taps[1], halfband_taps[2]);
            const int32_t far = madd16(p[3], p[4], halfband_taps[3], halfband_taps[4]);
            y[i].w[j] = sat16((near + mid + far + 16384) >> 15);
        }
    }
}
