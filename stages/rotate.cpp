/*
 * Turns a phase and a scale flag into a fixed-point matrix and its inverse, then applies either
 * half of that block to chroma in place. The trigonometry runs only when the cached key changes;
 * the per-sample loops use integers alone. A caller updates the block first, then passes its first
 * four entries to rotate forward or the last four to rotate back.
 */
#include "stages/rotate.h"

#include <cmath>

int16_t rot_coef[8] = {0, 0, 0, 0, 0, 0, 0, 0};
int32_t cached_phase = 720;
int32_t cached_uv = -1;

// Cr/Cb (ITU-R BT.601) to V/U (analog composite) proportions and back, in Q14.
static constexpr double pi = 3.141592653589793;
static constexpr double one_180th = 0.005555555555555556;
static constexpr double unit = 16384.0;
static constexpr double cr_to_v = 16384.0 * 0.701 / 0.57;
static constexpr double cb_to_u = 16384.0 * 0.886 / 1.015;
static constexpr double v_to_cr = 16384.0 * 0.57 / 0.701;
static constexpr double u_to_cb = 16384.0 * 1.015 / 0.886;

void leave_mmx_state()
{
#if defined(__i386__) || defined(__x86_64__)
    __asm__ volatile("emms" ::: "memory");
#endif
}

// floor(v + 0.5): halves go toward +infinity for negative values too. Every entry is within
// +-20150, so the conversion is exact.
static int16_t round_q14(double v) { return static_cast<int16_t>(static_cast<int32_t>(std::floor(v + 0.5))); }

void build_rot_coef(int16_t coef[8], int32_t uv, int32_t phase)
{
    const double theta = (phase * pi) * one_180th;
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    const double kv = uv ? cr_to_v : unit;
    const double ku = uv ? cb_to_u : unit;
    const double kv_inv = uv ? v_to_cr : unit;
    const double ku_inv = uv ? u_to_cb : unit;
    // The scale acts before the rotation here and is undone after it in the inverse. With uv 0 and
    // phase 90 the forward half is (0, -16384, 16384, 0) and the inverse (0, 16384, -16384, 0).
    coef[0] = round_q14(kv * c);
    coef[1] = round_q14(-ku * s);
    coef[2] = round_q14(kv * s);
    coef[3] = round_q14(ku * c);
    coef[4] = round_q14(kv_inv * c);
    coef[5] = round_q14(kv_inv * s);
    coef[6] = round_q14(-ku_inv * s);
    coef[7] = round_q14(ku_inv * c);
}

void update_rot_coef(int16_t coef[8], int32_t uv, int32_t phase)
{
    // The key does not record which array was filled, so callers must keep passing the same coef;
    // another array would be left untouched on a match.
    if (phase == cached_phase && uv == cached_uv)
        return;
    // MMX and x87 share registers, so the state is cleared before any floating-point work.
    leave_mmx_state();
    build_rot_coef(coef, uv, phase);
    cached_uv = uv;
    cached_phase = phase;
}

// (m0*a + m1*b + 8192) >> 14 with 32-bit wrap-around; exact for every block the rebuild makes.
static int32_t rotate_term(int32_t m0, int32_t a, int32_t m1, int32_t b)
{
    return add32(add32(m0 * a, m1 * b), 8192) >> 14;
}

void rotate_chroma(int16_t *cr_side, int16_t *cb_side, int32_t count, const int16_t *block)
{
    const int32_t m0 = block[0], m1 = block[1], m2 = block[2], m3 = block[3];
    for (int32_t i = 0; i < count; ++i) {
        // Both inputs are read before either line is overwritten, because each output needs both.
        const int32_t a = cr_side[i], b = cb_side[i];
        // The cast keeps the low 16 bits: at phase -45 with uv 0, the pair (30000, 30000) gives
        // 42426, stored as -23110, where the packed form stores 32767.
        cr_side[i] = static_cast<int16_t>(rotate_term(m0, a, m1, b));
        cb_side[i] = static_cast<int16_t>(rotate_term(m2, a, m3, b));
    }
}

void rotate_chroma_mmx_c(const int16_t *block, pair_sample *records, int32_t count)
{
    const int16_t m0 = block[0], m1 = block[1], m2 = block[2], m3 = block[3];
    for (int32_t i = 0; i < count; ++i) {
        int16_t *w = records[i].w;
        // PMADDWD with (m0, m1, m0, m1) and (m2, m3, m2, m3), +8192, PSRAD 14, PACKSSDW.
        const int32_t cr0 = add32(madd16(w[0], w[1], m0, m1), 8192) >> 14;
        const int32_t cb0 = add32(madd16(w[0], w[1], m2, m3), 8192) >> 14;
        const int32_t cr1 = add32(madd16(w[2], w[3], m0, m1), 8192) >> 14;
        const int32_t cb1 = add32(madd16(w[2], w[3], m2, m3), 8192) >> 14;
        w[0] = sat16(cr0);
        w[1] = sat16(cb0);
        w[2] = sat16(cr1);
        w[3] = sat16(cb1);
    }
}
