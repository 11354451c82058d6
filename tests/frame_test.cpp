// Whole frames through the host's frame procedure: what it may change, what it must not, and the
// neutral setting's interpolation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "stages/quad_fir.h"
#include "test_support.h"

namespace {

class Frames : public ::testing::Test {
  protected:
    void SetUp() override { reset_filter_state(); }
    void TearDown() override { reset_filter_state(); }
};

struct geometry {
    int32_t w, h, max_w;
};

const geometry geometries[] = {
    {0, 3, 4},  {1, 3, 3},  {2, 2, 2},   {3, 5, 3},    {31, 5, 31}, {33, 1, 40},
    {33, 5, 33}, {721, 5, 721}, {721, 2, 730}, {64, 0, 64}, {40, 6, 41},
};

// Luma, the columns from 2n on, the stride's padding and the rows past h never change.
TEST_F(Frames, OnlyTheChromaOfColumnsBelowTwoNChanges)
{
    uint32_t seed = 1;
    for (const geometry &g : geometries)
        for (int32_t mmx : {0, 1})
            for (int32_t m411 : {0, 1}) {
                test_frame f(g.w, g.h, g.max_w);
                f.fill_random(seed++, -20000, 20000);
                const auto before = f.pixels;
                settings s;
                s.use_mmx = mmx;
                s.mode_411 = m411;
                s.strength0 = -90;
                s.strength1 = 77;
                s.noise = 12;
                s.phase = 33;
                ASSERT_EQ(f.run(s), 1);
                const int32_t n = g.w / 2;
                int changed = 0;
                for (int32_t r = 0; r < g.h + 2; ++r)
                    for (int32_t c = 0; c < g.max_w; ++c) {
                        const PIXEL_YC &now = f.pixels[static_cast<size_t>(r) * g.max_w + c];
                        const PIXEL_YC &was = before[static_cast<size_t>(r) * g.max_w + c];
                        ASSERT_EQ(now.y, was.y) << "luma at " << r << "," << c;
                        if (r >= g.h || c >= 2 * n) {
                            ASSERT_TRUE(same_pixel(now, was)) << g.w << "x" << g.h << " at " << r << "," << c;
                        } else {
                            changed += now.cb != was.cb || now.cr != was.cr;
                        }
                    }
                if (n > 0 && g.h > 0) {
                    EXPECT_GT(changed, 0) << g.w << "x" << g.h;
                }
            }
}

// With phase 0, "UV" off, no mixing and no low-pass, the even columns come back as they were and
// each odd column is the 4-tap interpolation of its even neighbours, the line ends mirrored.
TEST_F(Frames, NeutralSettingKeepsEvenColumnsAndInterpolatesOddOnes)
{
    for (const geometry &g : geometries)
        for (int32_t mmx : {0, 1}) {
            test_frame f(g.w, g.h, g.max_w);
            f.fill_random(99, -16000, 16000);
            const auto before = f.pixels;
            ASSERT_EQ(f.run(neutral(mmx)), 1);
            const int32_t n = g.w / 2;
            for (int32_t r = 0; r < g.h; ++r) {
                auto even = [&](int32_t i, bool cb) {
                    while (i < 0 || i >= n) // mirror about the edge samples (twice for n = 1)
                        i = i < 0 ? -1 - i : 2 * n - 1 - i;
                    const PIXEL_YC &p = before[static_cast<size_t>(r) * g.max_w + 2 * i];
                    return int32_t{cb ? p.cb : p.cr};
                };
                for (int32_t i = 0; i < n; ++i)
                    for (bool cb : {false, true}) {
                        const PIXEL_YC &e = f.at(r, 2 * i), &o = f.at(r, 2 * i + 1);
                        ASSERT_EQ(cb ? e.cb : e.cr, even(i, cb)) << "even column " << 2 * i << " row " << r;
                        const int32_t odd =
                            (9 * (even(i, cb) + even(i + 1, cb)) - even(i - 1, cb) - even(i + 2, cb) + 8) >> 4;
                        ASSERT_EQ(cb ? o.cb : o.cr, odd) << "odd column " << 2 * i + 1 << " row " << r;
                    }
            }
        }
}

// A pure rotation (no mixing, no low-pass) turns the chroma into the working axes and back: the
// even columns return within the rounding of two Q14 passes, whatever the phase and scaling.
TEST_F(Frames, RotationAloneRoundTrips)
{
    for (int32_t mmx : {0, 1})
        for (int32_t uv : {0, 1})
            for (int32_t phase : {-180, -123, 33, 90, 179}) {
                test_frame f(50, 3, 50);
                f.fill_random(5, -12000, 12000);
                const auto before = f.pixels;
                settings s = neutral(mmx);
                s.uv_axes = uv;
                s.phase = phase;
                ASSERT_EQ(f.run(s), 1);
                for (int32_t r = 0; r < 3; ++r)
                    for (int32_t c = 0; c < 50; c += 2) {
                        const PIXEL_YC &was = before[static_cast<size_t>(r) * 50 + c];
                        EXPECT_NEAR(f.at(r, c).cb, was.cb, 3);
                        EXPECT_NEAR(f.at(r, c).cr, was.cr, 3);
                    }
            }
}

// The mix cancels a quadrature leak: if the Cb line carries k x (quadrature response of the Cr
// line), strength0 = -128 k removes it (phase 0, "UV" off: the working axes are Cr and Cb).
TEST_F(Frames, CrossMixCancelsAQuadratureLeak)
{
    const int32_t w = 400, n = w / 2;
    test_frame clean(w, 1, w), leaky(w, 1, w);
    std::vector<int16_t> cr(n + 32), resp(n + 32);
    for (int32_t i = 0; i < n + 32; ++i)
        cr[static_cast<size_t>(i)] = static_cast<int16_t>(3000 * std::sin(0.5 * (i - 16)) * std::sin(0.01 * i));
    // The response of the Cr line over its data, with the gathered line's edge copies as guards.
    std::vector<int16_t> line(n + 32);
    for (int32_t i = 0; i < n + 32; ++i)
        line[static_cast<size_t>(i)] = cr[static_cast<size_t>(std::clamp(i, 16, n + 15))];
    quad_fir(line.data() + 16, resp.data() + 16, n);
    for (int32_t i = 0; i < n; ++i) {
        const int16_t v = cr[static_cast<size_t>(std::clamp(i + 16, 16, n + 15))];
        clean.at(0, 2 * i) = leaky.at(0, 2 * i) = {0, 0, v};
        leaky.at(0, 2 * i).cb = static_cast<int16_t>(resp[static_cast<size_t>(i + 16)] / 2); // k = 1/2
    }
    settings s = neutral(0);
    s.strength0 = -64;
    ASSERT_EQ(leaky.run(s), 1);
    ASSERT_EQ(clean.run(neutral(0)), 1);
    for (int32_t c = 0; c < w; c += 2)
        EXPECT_NEAR(leaky.at(0, c).cb, clean.at(0, c).cb, 1) << "column " << c;
}

TEST_F(Frames, NegativeWidthFailsAndChangesNothing)
{
    test_frame f(8, 2, 8);
    f.fill_random(3, -100, 100);
    const auto before = f.pixels;
    f.w = -1;
    EXPECT_EQ(f.run(settings{}), 0);
    for (size_t i = 0; i < before.size(); ++i)
        ASSERT_TRUE(same_pixel(f.pixels[i], before[i]));
}

TEST_F(Frames, HeightZeroStillPreparesBuffersAndCoefficients)
{
    test_frame f(100, 0, 100);
    settings s;
    s.phase = 45;
    EXPECT_EQ(f.run(s), 1);
    EXPECT_EQ(line_bytes, 656);
    EXPECT_EQ(cached_phase, 45);
}

} // namespace
