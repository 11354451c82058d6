/*
 * Sums weighted differences between the samples equally far after and before each position, so a
 * constant line gives 0; both forms still read eleven entries back, so input and output must be
 * separate.
 */
#include "stages/quad_fir.h"

void quad_fir(const int16_t *x, int16_t *y, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        // |acc| <= 65535 * 25732 + 16384 < 2^31: exact in 32 bits for every input.
        int32_t acc = 16384;
        for (int k = 0; k < 6; ++k) {
            const int d = 2 * k + 1;
            acc += quad_fir_taps[k] * (int32_t{x[i + d]} - x[i - d]);
        }
        // A lone x[i + 1] = 1000 gives (19316000 + 16384) >> 15 = 589.
        y[i] = static_cast<int16_t>(acc >> 15);
    }
}

void quad_fir_mmx_c(const pair_sample *x, pair_sample *y, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        for (int j = 0; j < 4; ++j) {
            // PSUBSW for each distance, then PMADDWD on the pairs (9, 11), (5, 7), (1, 3).
            int16_t d[6];
            // Clipping each difference keeps the final magnitude within 25732, whereas the result
            // in quad_fir can pass 16 bits and wrap.
            for (int k = 0; k < 6; ++k)
                d[k] = subs16(x[i + 2 * k + 1].w[j], x[i - 2 * k - 1].w[j]);
            const int32_t far = madd16(d[4], d[5], quad_fir_taps[4], quad_fir_taps[5]);
            const int32_t mid = madd16(d[2], d[3], quad_fir_taps[2], quad_fir_taps[3]);
            const int32_t near = madd16(d[0], d[1], quad_fir_taps[0], quad_fir_taps[1]);
            // With |d| <= 32768 the sum stays below 2^31.
            y[i].w[j] = sat16((far + mid + near + 16384) >> 15);
        }
    }
}
