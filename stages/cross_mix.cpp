#include "stages/cross_mix.h"

// Slider values reach the stage unclamped, so every product or sum of one that could leave 32 bits
// wraps explicitly (through unsigned arithmetic); in range the results are the exact ones.
static int32_t wrap_add(int32_t a, int32_t b) { return add32(a, b); }
static int32_t wrap_sub(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
static int32_t wrap_mul(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

int32_t core_value(int32_t x, int32_t c)
{
    const int32_t twice = wrap_add(x, x);
    if (x > 0) {
        if (x >= c)
            return x;
        if (twice <= c)
            return 0;
        return wrap_sub(twice, c);
    }
    if (x <= wrap_sub(0, c))
        return x;
    if (twice >= wrap_sub(0, c))
        return 0;
    return wrap_add(twice, c);
}

void cross_mix(int16_t *target, const int16_t *source, int32_t count, int32_t gain, int32_t noise)
{
    if (noise == 0) {
        for (int32_t i = 0; i < count; ++i) {
            const int32_t d = wrap_add(wrap_mul(gain, source[i]), 64) >> 7;
            target[i] = static_cast<int16_t>(wrap_add(target[i], d));
        }
        return;
    }
    const int32_t c = wrap_mul(2, noise);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t y = core_value(source[i], c);
        const int32_t d = wrap_add(wrap_mul(gain, y), 64) >> 7;
        target[i] = static_cast<int16_t>(wrap_add(target[i], d));
    }
}

void cross_mix_mmx_c(pair_sample *target, const pair_sample *source, int32_t count, int32_t strength0,
                     int32_t strength1, int32_t noise)
{
    // The gains and the threshold live in 16-bit words: exact over the sliders' ranges.
    const int16_t g0 = static_cast<int16_t>(strength0);
    const int16_t g1 = static_cast<int16_t>(strength1);
    const uint16_t c16 = static_cast<uint16_t>(wrap_mul(2, noise));
    for (int32_t i = 0; i < count; ++i) {
        int16_t y[4];
        for (int j = 0; j < 4; ++j)
            y[j] = noise != 0 ? core_word(source[i].w[j], c16) : source[i].w[j];
        // PMADDWD with (g0, 0, g0, 0) and (0, g1, 0, g1): exact 32-bit products; +64, PSRAD 7, and
        // PACKSSDW in crossed order, so each product lands in the other component's word.
        const int16_t r0 = sat16((int32_t{g0} * y[0] + 64) >> 7);
        const int16_t r1 = sat16((int32_t{g1} * y[1] + 64) >> 7);
        const int16_t r2 = sat16((int32_t{g0} * y[2] + 64) >> 7);
        const int16_t r3 = sat16((int32_t{g1} * y[3] + 64) >> 7);
        int16_t *t = target[i].w;
        t[0] = adds16(t[0], r1);
        t[1] = adds16(t[1], r0);
        t[2] = adds16(t[2], r3);
        t[3] = adds16(t[3], r2);
    }
}
