// The portable packed forms at their saturation points, with hand-computed numbers: where the
// packed path clamps, and what comes out of whole rows under neutral settings.
#include <gtest/gtest.h>

#include <vector>

#include "frame/line_buffers.h"
#include "stages/upsample.h"
#include "frame/frame_proc.h"
#include "plugin/parameter_block.h"
#include "stages/cross_mix.h"
#include "stages/halfband.h"
#include "stages/quad_fir.h"
#include "stages/rotate.h"

namespace {

constexpr int32_t guard = 16;

pair_sample all4(int16_t v) { return pair_sample{{v, v, v, v}}; }

// A packed working line of n data records, every record (guards included) holding v.
std::vector<pair_sample> constant_line(int32_t n, int16_t v)
{
    return std::vector<pair_sample>(n + 2 * guard, all4(v));
}

TEST(PackedNumbers, HalfbandConstantLinesClampTheirPairSums)
{
    struct {
        int16_t in, out;
    } cases[] = {{20000, 18193}, {32767, 24580},   {-32768, -24581}, {-20000, -18193},
                 {16384, 16384}, {-16385, -16385}, {1234, 1234},     {0, 0}};
    for (const auto &c : cases) {
        const int32_t n = 9;
        const std::vector<pair_sample> x = constant_line(n, c.in);
        std::vector<pair_sample> y(n, all4(7));
        halfband_lpf_mmx_c(x.data() + guard, y.data(), n);
        for (const pair_sample &r : y)
            for (int16_t w : r.w)
                EXPECT_EQ(w, c.out) << "constant " << c.in;
    }
}

TEST(PackedNumbers, UpsampleConstantLinesAboveHalfRangeGiveHalfRange)
{
    struct {
        int16_t in, out;
    } cases[] = {{20000, 16384}, {32767, 16384}, {-20000, -16384}, {-32768, -16384}, {16384, 16384}, {-16384, -16384}};
    for (const auto &c : cases) {
        const std::vector<pair_sample> x = constant_line(3, c.in);
        std::vector<pair_sample> y(3, all4(7));
        upsample_4tap_mmx_c(x.data() + guard, y.data(), 3);
        for (const pair_sample &r : y)
            for (int16_t w : r.w)
                EXPECT_EQ(w, c.out) << "constant " << c.in;
    }
}

TEST(PackedNumbers, QuadFirSaturatesItsDifferences)
{
    // Word 0 gets the +-32768/32767 case, word 1 the +-20000 case, words 2 and 3 stay 0.
    const int32_t n = 1;
    std::vector<pair_sample> x = constant_line(n, 0);
    pair_sample *c = x.data() + guard;
    c[1].w[0] = c[3].w[0] = 32767;
    c[-1].w[0] = c[-3].w[0] = -32768;
    c[1].w[1] = 20000;
    c[-1].w[1] = -20000;
    pair_sample y{};
    quad_fir_mmx_c(c, &y, n);
    EXPECT_EQ(y.w[0], 22296); // the single-line form wraps the exact 44593 to -20943
    EXPECT_EQ(y.w[1], 19315); // the single-line form gives 23579
    EXPECT_EQ(y.w[2], 0);
    EXPECT_EQ(y.w[3], 0);
}

TEST(PackedNumbers, CrossMixClampsTheSumAndTheScaledTerm)
{
    // Target 32000 plus (256 * 1000) / 128 = 2000 clamps to 32767 in every word.
    pair_sample t = all4(32000), s = all4(1000);
    cross_mix_mmx_c(&t, &s, 1, 256, 256, 0);
    for (int16_t w : t.w)
        EXPECT_EQ(w, 32767);

    // -32768 survives the coring whole and 256 * -32768 / 128 clamps to -32768 before it is added;
    // strength0 feeds words 1 and 3 only.
    pair_sample t2 = all4(100), s2 = all4(-32768);
    cross_mix_mmx_c(&t2, &s2, 1, 256, 0, 128);
    EXPECT_EQ(t2.w[0], 100);
    EXPECT_EQ(t2.w[1], -32668);
    EXPECT_EQ(t2.w[2], 100);
    EXPECT_EQ(t2.w[3], -32668);
}

TEST(PackedNumbers, CoringMatchesTheReferenceFunction)
{
    for (int32_t noise : {1, 10, 64, 128})
        for (int32_t x = -32768; x <= 32767; x += (x > -600 && x < 600) ? 1 : 97)
            ASSERT_EQ(core_word(static_cast<int16_t>(x), static_cast<uint16_t>(2 * noise)), core_value(x, 2 * noise))
                << "x " << x << " noise " << noise;
}

TEST(PackedNumbers, Phase180NegatesMinus32768To32767)
{
    int16_t coef[8];
    build_rot_coef(coef, 0, 180);
    pair_sample r{{-32768, 5, 32767, -32768}};
    rotate_chroma_mmx_c(coef, &r, 1);
    EXPECT_EQ(r.w[0], 32767);
    EXPECT_EQ(r.w[1], -5);
    EXPECT_EQ(r.w[2], -32767);
    EXPECT_EQ(r.w[3], 32767);
}

// Whole rows through the frame procedure with neutral settings (phase 0, "UV" clear, strengths
// and noise 0): a constant 20000 is beyond the packed range.
struct neutral_frame {
    int32_t track[track_count] = {0, 0, 0, 0};
    int32_t check[check_count] = {1, 0, 0};
    FILTER fp{};
    FILTER_PROC_INFO fpip{};
    std::vector<PIXEL_YC> px;

    neutral_frame(int32_t w, int32_t h, int16_t v, bool mmx, bool mode_411)
    {
        check[check_use_mmx] = mmx;
        check[check_mode_411] = mode_411;
        fp.track = track;
        fp.check = check;
        px.assign(static_cast<size_t>(w) * h, PIXEL_YC{77, v, v});
        fpip.ycp_edit = px.data();
        fpip.w = fpip.max_w = w;
        fpip.h = fpip.max_h = h;
        EXPECT_EQ(proc_frame(&fp, &fpip), 1);
    }
};

TEST(PackedNumbers, NeutralRowsOfConstantChroma)
{
    struct {
        int16_t v;
        bool mmx, mode_411;
        int16_t even, odd;
    } cases[] = {
        {20000, true, false, 20000, 16384}, {20000, true, true, 18193, 16384}, {20000, false, false, 20000, 20000},
        {20000, false, true, 20000, 20000}, {16384, true, true, 16384, 16384}, {-16384, true, false, -16384, -16384},
    };
    for (const auto &c : cases) {
        neutral_frame f(40, 2, c.v, c.mmx, c.mode_411);
        for (int32_t col = 0; col < 40; ++col) {
            const PIXEL_YC &p = f.px[static_cast<size_t>(40 + col)]; // the second row
            const int16_t want = col % 2 ? c.odd : c.even;
            EXPECT_EQ(p.cb, want) << "v " << c.v << " mmx " << c.mmx << " 411 " << c.mode_411 << " column " << col;
            EXPECT_EQ(p.cr, want) << "v " << c.v << " mmx " << c.mmx << " 411 " << c.mode_411 << " column " << col;
            EXPECT_EQ(p.y, 77);
        }
    }
    exit_filter(nullptr);
}

} // namespace
