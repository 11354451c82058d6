// The single-line chroma stages on their own, against known numbers.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "frame/single_row.h"
#include "stages/upsample.h"
#include "stages/cross_mix.h"
#include "stages/halfband.h"
#include "stages/quad_fir.h"
#include "stages/rotate.h"
#include "test_support.h"

namespace {

// A working line: 16 guard samples, n data samples, 16 guard samples, plus canaries beyond.
struct line {
    // mirror_ext fills the 16 guard samples on each side, so the 8 canaries beyond them catch a
    // write that runs past the guard band.
    static constexpr int guard = 16, canary = 8;
    static constexpr int16_t canary_value = 0x5a5a;
    int n;
    std::vector<int16_t> s;
    // v fills the data and the guard bands alike, so a line built with a constant is constant for
    // a filter reading past its ends too. The canaries are written afterwards. With n = 8 the
    // vector holds 56 samples and sample 0 is s[24].
    explicit line(int n_, int16_t v = 0) : n(n_), s(static_cast<size_t>(n_ + 2 * guard + 2 * canary), v)
    {
        for (int i = 0; i < canary; ++i)
            s[static_cast<size_t>(i)] = s[s.size() - 1 - static_cast<size_t>(i)] = canary_value;
    }
    int16_t *data() { return s.data() + canary + guard; }
    int16_t &operator[](int i) { return data()[i]; }
    // Every position outside [from, to) still holds `v`, canaries included.
    void expect_untouched_outside(int from, int to, int16_t v) const
    {
        // Positions count from the first data sample, so -24 maps to s[0]. Passing from == to
        // makes the excluded range empty, which checks the whole line.
        for (int i = -guard - canary; i < n + guard + canary; ++i) {
            if (i >= from && i < to)
                continue;
            const bool is_canary = i < -guard || i >= n + guard;
            EXPECT_EQ(s[static_cast<size_t>(i + canary + guard)], is_canary ? canary_value : v) << "sample " << i;
        }
    }
};

// ---- rotation ----

struct block_case {
    int32_t phase, uv;
    // Two 2x2 matrices stored row by row, in units of 1/16384: entries 0 to 3 turn (cr, cb) and
    // entries 4 to 7 turn it back. With uv 0 and phase 30, cos 30 x 16384 = 14189 and sin 30 x
    // 16384 = 8192, and the second matrix is the first one transposed.
    std::array<int16_t, 8> coef;
};

TEST(Rotation, CoefficientBlocks)
{
    // With uv non-zero, the forward columns are scaled by 20149/16384 and 14302/16384, the inverse
    // rows by 13322/16384 and 18769/16384. Each forward scale times its inverse scale is about 1
    // (1.2298 x 0.8131), so the second matrix still cancels the first.
    const block_case cases[] = {
        {0, 0, {16384, 0, 0, 16384, 16384, 0, 0, 16384}},
        {30, 0, {14189, -8192, 8192, 14189, 14189, 8192, -8192, 14189}},
        {90, 0, {0, -16384, 16384, 0, 0, 16384, -16384, 0}},
        {-90, 0, {0, 16384, -16384, 0, 0, -16384, 16384, 0}},
        {180, 0, {-16384, 0, 0, -16384, -16384, 0, 0, -16384}},
        {-180, 0, {-16384, 0, 0, -16384, -16384, 0, 0, -16384}},
        {0, 1, {20149, 0, 0, 14302, 13322, 0, 0, 18769}},
        {30, 1, {17450, -7151, 10075, 12386, 11537, 6661, -9385, 16255}},
        {90, 1, {0, -14302, 20149, 0, 0, 13322, -18769, 0}},
        {-90, 1, {0, 14302, -20149, 0, 0, -13322, 18769, 0}},
        {180, 1, {-20149, 0, 0, -14302, -13322, 0, 0, -18769}},
        {-180, 1, {-20149, 0, 0, -14302, -13322, 0, 0, -18769}},
        {33, 7, {}}, // any non-zero "UV" value selects the U/V scaling: checked below against uv = 1
    };
    for (const block_case &c : cases) {
        std::array<int16_t, 8> got{}, want = c.coef;
        build_rot_coef(got.data(), c.uv, c.phase);
        // This row carries no expected numbers, so the block built with uv 1 at the same phase
        // takes their place.
        if (c.uv == 7)
            build_rot_coef(want.data(), 1, c.phase);
        EXPECT_EQ(got, want) << "phase " << c.phase << " uv " << c.uv;
    }
}

// The largest entry is reached at phase 0 and at 180 either way. With this bound, two products of
// a 16-bit sample and an entry add up to at most 2 x 32768 x 20149, about 1.32e9, which fits a
// signed 32-bit sum.
TEST(Rotation, EveryPhaseStaysWithinTheEntryBound)
{
    for (int uv = 0; uv <= 1; ++uv)
        for (int phase = -180; phase <= 180; ++phase) {
            int16_t coef[8];
            build_rot_coef(coef, uv, phase);
            for (int16_t e : coef)
                ASSERT_LE(std::abs(int{e}), 20149) << phase;
        }
}

TEST(Rotation, CacheRebuildsOnlyWhenAKeyChanges)
{
    // The cache keys are globals shared with other tests. Without this reset, keys left at uv 0
    // and phase 0 would make the first step skip its rebuild.
    reset_filter_state();
    int16_t coef[8] = {};
    struct step {
        int32_t uv, phase;
        bool rebuilds;
    };
    // The first call always rebuilds (720 is outside every slider); then either key alone does.
    const step steps[] = {{0, 0, true}, {0, 0, false}, {1, 0, true}, {1, 0, false}, {1, 30, true},
                          {2, 30, true}, {2, 30, false}, {0, 30, true}};
    // The steps run in order, each judged against the keys the one before it left. Going from uv 1
    // to uv 2 must rebuild although both give the same coefficients, because the raw value is the
    // key.
    for (const step &s : steps) {
        for (int16_t &e : coef)
            e = 1234; // a sentinel that no rebuild leaves behind
        update_rot_coef(coef, s.uv, s.phase);
        EXPECT_EQ(coef[0] != 1234, s.rebuilds) << "uv " << s.uv << " phase " << s.phase;
        EXPECT_EQ(cached_uv, s.uv);
        EXPECT_EQ(cached_phase, s.phase);
    }
    reset_filter_state();
}

// An entry of 16384 stands for exactly 1, so at these three phases the rounding must not shift any
// sample, even at the ends of the 16-bit range.
TEST(Rotation, IdentityNegationAndQuarterTurn)
{
    const int16_t samples[] = {0, 1, -1, 16383, -16384, 32767, -32768, 12345};
    for (int32_t phase : {0, 180, 90}) {
        int16_t coef[8];
        build_rot_coef(coef, 0, phase);
        for (int16_t a : samples)
            for (int16_t b : samples) {
                int16_t cr = a, cb = b;
                rotate_chroma(&cr, &cb, 1, coef);
                if (phase == 0) {
                    EXPECT_EQ(cr, a);
                    EXPECT_EQ(cb, b);
                } else if (phase == 180) { // -(-32768) wraps to -32768
                    EXPECT_EQ(cr, static_cast<int16_t>(-a));
                    EXPECT_EQ(cb, static_cast<int16_t>(-b));
                } else { // (a, b) -> (-b, a), and back exactly unless b is -32768
                    EXPECT_EQ(cr, static_cast<int16_t>(-b));
                    EXPECT_EQ(cb, a);
                    rotate_chroma(&cr, &cb, 1, coef + 4);
                    if (b != -32768) {
                        EXPECT_EQ(cr, a);
                        EXPECT_EQ(cb, b);
                    }
                }
            }
    }
}

TEST(Rotation, TouchesExactlyTheCountedSamples)
{
    int16_t coef[8];
    build_rot_coef(coef, 1, 45);
    // A count of 7 in a line of 8 leaves one data sample that a routine rounding up to a block of
    // 8 would alter. The inputs are chosen so that the change shows: at phase 45 with uv 1, (1000,
    // -1000) turns cr into about 1487.
    for (int count : {-3, 0, 1, 7}) {
        line a(8, 1000), b(8, -1000);
        rotate_chroma(a.data(), b.data(), count, coef);
        const int changed = count > 0 ? count : 0;
        a.expect_untouched_outside(0, changed, 1000);
        b.expect_untouched_outside(0, changed, -1000);
        for (int i = 0; i < changed; ++i)
            EXPECT_NE(a[i], 1000);
    }
}

TEST(Rotation, ForwardThenInverseRestoresWithinRounding)
{
    for (int uv = 0; uv <= 1; ++uv)
        for (int phase = -180; phase <= 180; phase += 7) {
            int16_t coef[8];
            build_rot_coef(coef, uv, phase);
            // The limit of 12000 keeps the turned values clear of wrapping: the uv scales can
            // stretch a pair to at most about 1.51 x 12000, or 18100. The tolerance of 3 covers
            // the rounding of the coefficients and of both passes.
            for (int a = -12000; a <= 12000; a += 3001)
                for (int b = -12000; b <= 12000; b += 2999) {
                    int16_t cr = static_cast<int16_t>(a), cb = static_cast<int16_t>(b);
                    rotate_chroma(&cr, &cb, 1, coef);
                    rotate_chroma(&cr, &cb, 1, coef + 4);
                    EXPECT_NEAR(cr, a, 3) << phase;
                    EXPECT_NEAR(cb, b, 3) << phase;
                }
        }
}

// ---- quadrature filter ----

TEST(QuadratureFilter, ImpulseResponse)
{
    // The filter reaches 11 samples to each side, so an impulse at 20 keeps its whole response,
    // positions 9 to 31, inside the 40 outputs.
    const int n = 40, j = 20;
    line x(n), y(n, 7);
    x[j] = 1000;
    quad_fir(x.data(), y.data(), n);
    const int offsets[] = {-11, -9, -7, -5, -3, -1, 1, 3, 5, 7, 9, 11};
    // The response is antisymmetric and zero at the centre and at even offsets. Each output
    // therefore weighs differences: about 0.589 x (x[i+1] - x[i-1]), plus 0.091 x (x[i+3] -
    // x[i-3]), and so on outwards.
    const int16_t response[] = {-9, -28, -44, -23, 91, 589, -589, -91, 23, 44, 28, 9};
    for (int i = 0; i < n; ++i) {
        int16_t want = 0;
        for (int k = 0; k < 12; ++k)
            if (i - j == offsets[k])
                want = response[k];
        EXPECT_EQ(y[i], want) << "offset " << i - j;
    }
    y.expect_untouched_outside(0, n, 7);
}

TEST(QuadratureFilter, PatternsWithContinuedGuardBands)
{
    struct pattern {
        const char *name;
        int16_t (*input)(int i);
        int16_t (*output)(int i);
    };
    const pattern patterns[] = {
        {"constant", [](int) -> int16_t { return -4321; }, [](int) -> int16_t { return 0; }},
        {"quarter rate", [](int i) -> int16_t { return static_cast<int16_t>((i & 3) == 1 ? 1000 : (i & 3) == 3 ? -1000 : 0); },
         [](int i) -> int16_t { return static_cast<int16_t>((i & 3) == 0 ? 999 : (i & 3) == 2 ? -999 : 0); }},
        {"ramp", [](int i) -> int16_t { return static_cast<int16_t>(100 * i); }, [](int) -> int16_t { return 17; }},
    };
    // Differences cancel a constant, while a ramp of 100 per sample leaves a steady 17. At a
    // quarter of the sample rate the gain is about 1 and the output peaks one sample before the
    // input, which is a quarter of a cycle.
    for (const pattern &p : patterns) {
        const int n = 24;
        line x(n), y(n);
        // The pattern runs on through both guard bands. With zeros there, the outputs within 11
        // samples of either end would differ from those in the middle.
        for (int i = -16; i < n + 16; ++i)
            x[i] = p.input(i + 16); // +16 keeps i & 3 meaningful for negative positions
        quad_fir(x.data(), y.data(), n);
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(y[i], p.output(i + 16)) << p.name << " at " << i;
    }
}

TEST(QuadratureFilter, LargeInputsWrap)
{
    line x(1), y(1);
    // With n = 1 only sample 0 is computed, so these taps lie in the guard bands.
    x[1] = x[3] = 32767;
    x[-1] = x[-3] = -32768;
    quad_fir(x.data(), y.data(), 1);
    EXPECT_EQ(y[0], -20943); // 44593 stored as its low 16 bits

    // Here the result fits 16 bits but the difference, 20000 - (-20000) = 40000, does not. Cut to
    // 16 bits it would be -25536 and turn the output negative, so the difference has to be kept
    // wider.
    line u(1), v(1);
    u[1] = 20000;
    u[-1] = -20000;
    quad_fir(u.data(), v.data(), 1);
    EXPECT_EQ(v[0], 23579);
}

// ---- coring and cross-mix ----

TEST(CrossMix, CoringTable)
{
    struct core_case {
        int32_t x, c, want;
    };
    // Coring has three zones by size: up to c / 2 gives 0, from there to c gives 2|x| - c with the
    // sign of x, and from c on x passes unchanged. For c = 20, 15 gives 30 - 20 = 10. The zones
    // meet without a jump, at 0 and at c.
    const core_case cases[] = {
        {5, 20, 0},      {10, 20, 0},    {11, 20, 2},     {15, 20, 10},     {19, 20, 18},
        {20, 20, 20},    {300, 20, 300}, {-11, 20, -2},   {-25, 20, -25},   {0, 20, 0},
        {128, 256, 0},   {-128, 256, 0}, {200, 256, 144}, {-200, 256, -144}, {256, 256, 256},
        {-256, 256, -256}, {-32768, 256, -32768}, {32767, 2, 32767},
    };
    for (const core_case &c : cases)
        EXPECT_EQ(core_value(c.x, c.c), c.want) << "x " << c.x << " c " << c.c;
}

TEST(CrossMix, ScaledAddition)
{
    struct mix_case {
        const char *what;
        int16_t target, source;
        int32_t gain, noise;
        int16_t want;
    };
    // The source is cored with a threshold of twice the noise value, multiplied by the gain, then
    // rounded by (product + 64) >> 7, so 128 is a gain of 1. In the ramp row the threshold is 256,
    // 200 cores to 400 - 256 = 144, and 500 + 144 = 644.
    const mix_case cases[] = {
        {"gain 0", 1234, 32767, 0, 0, 1234},
        {"gain 0 with coring", 1234, -32768, 0, 50, 1234},
        {"gain 128 adds the response", 100, -250, 128, 0, -150},
        {"gain 256 doubles it", 100, 250, 256, 0, 600},
        {"+1 x 64 rounds up", 0, 64, 1, 0, 1},
        {"-1 x 64 rounds toward +inf", 0, 64, -1, 0, 0},
        {"-1 x 65", 0, 65, -1, 0, -1},
        {"cored away", 500, 128, 128, 128, 500},
        {"ramp", 500, 200, 128, 128, 644},
        {"-32768 kept whole", 0, -32768, 128, 128, -32768},
        {"sum wraps", 32000, 1000, 256, 0, -31536},
    };
    for (const mix_case &c : cases) {
        line t(1, c.target), s(1, c.source);
        cross_mix(t.data(), s.data(), 1, c.gain, c.noise);
        EXPECT_EQ(t[0], c.want) << c.what;
    }
}

TEST(CrossMix, TouchesExactlyTheCountedSamples)
{
    for (int count : {-1, 0, 3}) {
        line t(6, 10), s(6, 1000);
        // Every counted target becomes 10 + 1000, so a skipped sample would not look like a
        // processed one; the source must stay as it was for every count.
        cross_mix(t.data(), s.data(), count, 128, 0);
        t.expect_untouched_outside(0, count > 0 ? count : 0, 10);
        s.expect_untouched_outside(0, 0, 1000);
    }
}

TEST(CrossMix, OutOfRangeSlidersAreDefined)
{
    // Unclamped slider values wrap as two's-complement 32-bit arithmetic (the sanitizers check that
    // nothing overflows on the way), and each target keeps the low 16 bits. Worked by hand: with
    // gain 65535 and source -32768, (65535 x -32768 + 64) >> 7 = -16776960, and 5 - 16776960 leaves
    // 261 in 16 bits.
    const struct {
        int32_t gain, noise;
        int16_t want[3];
    } cases[] = {
        {INT32_MIN, 0, {5, 5, 5}},           // gain x source wraps to 0 or INT32_MIN: low 16 bits 0
        {65535, 0, {261, -763, 261}},
        {-65536, -257, {5, 517, 5}},         // a negative threshold keeps -32768 out of the ramp
        {257, 65535, {5, 5, 5}},             // threshold 131070: everything is cored away
        {INT32_MAX, INT32_MIN, {261, -251, 261}}, // threshold 2 x INT32_MIN wraps to 0: nothing cored
        {-257, 257, {261, -249, 261}},
        {65535, INT32_MAX, {261, -763, 261}}, // threshold wraps to -2: nothing cored
    };
    for (const auto &k : cases) {
        line t(3, 5), s(3, -32768);
        // The middle sample differs so that both ends of the input range are covered. At gain
        // 65535, (65535 x 32767 + 64) >> 7 = 16776448, whose low 16 bits read as -768, and 5 - 768
        // = -763.
        s[1] = 32767;
        cross_mix(t.data(), s.data(), 3, k.gain, k.noise);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(t[i], k.want[i]) << "gain " << k.gain << " noise " << k.noise << " sample " << i;
    }
    // The coring itself, at the ends of the threshold's range.
    EXPECT_EQ(core_value(-32768, INT32_MIN), 0); // -INT32_MIN wraps to itself: twice x lies above it
    EXPECT_EQ(core_value(-32768, INT32_MAX), 0); // inside the dead zone
    EXPECT_EQ(core_value(32767, -2), 32767);
    // gain 2^25 x 1 = 2^25, (2^25 + 64) >> 7 = 262144, low 16 bits 0: the target is unchanged.
    line t(1, 77), s(1, 1);
    cross_mix(t.data(), s.data(), 1, 1 << 25, 0);
    EXPECT_EQ(t[0], 77);
}

// ---- half-band low-pass ----

TEST(HalfBand, ConstantLinePassesForEveryValue)
{
    // The weights must add up to exactly 1 after rounding, and the sum must not wrap on the way,
    // or the values at the ends of the range would come back changed.
    for (int v : {-32768, -20000, -1, 0, 1, 16384, 20000, 32767}) {
        line x(12, static_cast<int16_t>(v)), y(12);
        halfband_lpf(x.data(), y.data(), 12);
        for (int i = 0; i < 12; ++i)
            ASSERT_EQ(y[i], v);
    }
}

TEST(HalfBand, ImpulseAndAlternation)
{
    const int n = 40, j = 20;
    line x(n), y(n, 3);
    x[j] = 1000;
    halfband_lpf(x.data(), y.data(), n);
    // Indexed by distance from the impulse, since the response is symmetric. Apart from the
    // centre, even distances give 0. The centre's 500 and twice the sum of the others, 2 x 250,
    // make 1000, hence a gain of 1 for constants.
    const int16_t response[] = {500, 313, 0, -91, 0, 41, 0, -17, 0, 4};
    for (int i = 0; i < n; ++i) {
        const int d = std::abs(i - j);
        EXPECT_EQ(y[i], d <= 9 ? response[d] : 0) << "offset " << i - j;
    }
    y.expect_untouched_outside(0, n, 3);

    line a(20), b(20);
    // The guard bands must alternate too, or the outputs near the ends would see zeros. The
    // centre's half and the neighbours' half cancel at this rate, leaving only a remainder of 1.
    for (int i = -16; i < 36; ++i)
        a[i] = static_cast<int16_t>((i & 1) ? -1000 : 1000);
    halfband_lpf(a.data(), b.data(), 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(b[i], (i & 1) ? -1 : 1);
}

// Neither filter writes anything for a count of 0 or less.
TEST(Filters, NonPositiveCountWritesNothing)
{
    void (*const filters[])(const int16_t *, int16_t *, int32_t) = {quad_fir, halfband_lpf};
    for (auto filter : filters)
        for (int32_t count : {0, -2, -5}) {
            line x(4, 300), y(4, 9);
            filter(x.data(), y.data(), count);
            y.expect_untouched_outside(0, 0, 9);
        }
}

// ---- data movers ----

TEST(Movers, MirrorOfAWideLine)
{
    line x(20);
    for (int i = 0; i < 20; ++i)
        x[i] = static_cast<int16_t>(100 + i);
    mirror_ext(x.data(), 20);
    EXPECT_EQ(x[-1], x[0]);
    EXPECT_EQ(x[-16], x[15]);
    EXPECT_EQ(x[20], x[19]);
    EXPECT_EQ(x[35], x[4]);
    // The range covers both guard bands, so what this checks is the canaries.
    x.expect_untouched_outside(-16, 36, 0);
}

TEST(Movers, MirrorOfANarrowLineFollowsTheCopyOrder)
{
    // n = 3: the left band first reads right-guard samples as they stand (here 9, 9, ...), then the
    // right band reads down into the left band just written.
    line x(3, 9);
    x[0] = 1;
    x[1] = 2;
    x[2] = 3;
    mirror_ext(x.data(), 3);
    // The 9 at x[-4] proves the order: it is copied from x[3] before the right band is written.
    // Filling the right band first would put 3 there.
    const int16_t left[16] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 3, 2, 1}; // x[-16] .. x[-1]
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(x[-16 + k], left[k]) << "left " << k;
    const int16_t right[16] = {3, 2, 1, 1, 2, 3, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}; // x[3] .. x[18]
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(x[3 + k], right[k]) << "right " << k;
}

TEST(Movers, InterpolationCases)
{
    struct four {
        int16_t before, a, b, after, want;
    };
    // Even outputs copy the input and odd ones are (9 x (a + b) - before - after + 8) >> 4. For
    // the last row that is (4500 - 500 + 8) >> 4 = 250.
    const four cases[] = {
        {5000, 5000, 5000, 5000, 5000},      // a constant stays constant
        {-7, -7, -7, -7, -7},
        {0, -1, 0, 0, -1},                   // (-9 + 8) >> 4 rounds toward -inf
        {-32768, 32767, 32767, -32768, -24577}, // 40959 stored as its low 16 bits
        {100, 200, 300, 400, 250},
    };
    for (const four &c : cases) {
        // One input sample is counted, yet its interpolated neighbour needs x[-1] to x[2], one
        // sample before it and two after.
        line x(2);
        x[-1] = c.before;
        x[0] = c.a;
        x[1] = c.b;
        x[2] = c.after;
        int16_t full[4] = {1, 1, 1, 1};
        upsample_4tap(x.data(), full, 1);
        EXPECT_EQ(full[0], c.a);
        EXPECT_EQ(full[1], c.want);
        EXPECT_EQ(full[2], 1); // only 2n samples are written
    }
}

TEST(Movers, InterpolationAtMirroredEnds)
{
    line x(5);
    const int16_t v[5] = {1000, -300, 2500, 40, -1700};
    for (int i = 0; i < 5; ++i)
        x[i] = v[i];
    mirror_ext(x.data(), 5);
    int16_t full[10];
    upsample_4tap(x.data(), full, 5);
    EXPECT_EQ(full[1], (9 * (v[0] + v[1]) - v[0] - v[2] + 8) >> 4);
    // Past the right end the mirror gives x[5] = v[4] and x[6] = v[3], so the four taps fold into
    // two: (18 x -1700 - 2 x 40 + 8) >> 4 = -1917.
    EXPECT_EQ(full[9], (18 * v[4] - 2 * v[3] + 8) >> 4);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(full[2 * i], v[i]);
}

} // namespace
