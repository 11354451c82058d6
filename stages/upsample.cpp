/*
 * Doubles the sample rate by placing a rounded 4-tap midpoint between neighbours; a step 0, 0,
 * 100, 100 gives (900 - 100 + 8) >> 4 = 50.
 */
#include "stages/upsample.h"

void upsample_4tap(const int16_t *line, int16_t *full, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        const int32_t odd = (9 * (int32_t{line[i]} + line[i + 1]) - line[i - 1] - line[i + 2] + 8) >> 4;
        full[2 * i] = line[i];
        full[2 * i + 1] = static_cast<int16_t>(odd);
    }
}

void upsample_4tap_mmx_c(const pair_sample *x, pair_sample *y, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        for (int j = 0; j < 4; ++j) {
            // PADDSW for both pair sums, PMADDWD with (9, -1), +8, PSRAD 4, PACKSSDW.
            const int16_t s = adds16(x[i].w[j], x[i + 1].w[j]);
            const int16_t t = adds16(x[i - 1].w[j], x[i + 2].w[j]);
            // Clamped pair sums can lower loud results: on a flat 30000 both sums become 32767 and
            // this yields 16384, while the plain form yields 30000.
            y[i].w[j] = sat16((madd16(s, t, 9, -1) + 8) >> 4);
        }
    }
}
