#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cli/direct/filter_frame.h"
#include "frame/line_buffers.h"
#include "tests/cli/frame_test_support.h"

namespace {

const char *const formats[] = {
    "YUV4MPEG2 W163 H93 C420jpeg",  // odd width and height: chroma 82 x 47
    "YUV4MPEG2 W90 H37 C411",
    "YUV4MPEG2 W64 H31 C422p10",
    "YUV4MPEG2 W61 H20 C444",        // every column; the odd last column is outside the filter
    "YUV4MPEG2 W40 H22 C444p16",
    "YUV4MPEG2 W3 H3 C420p12",       // one chroma column pair
};

TEST(FilterFrame, EqualsOneProcFrameCallOnTheSameRows)
{
    const filter_settings cases[] = {
        default_filter_settings(),
        settings_of(0, 0, 0, 0, 0, 0, 0),
        settings_of(200, -150, 5, 33, 1, 1, 1),
        settings_of(200, -150, 5, 33, 0, 1, 1),
        settings_of(-256, 256, 0, -180, 1, 0, 0),
        settings_of(-256, 256, 0, -180, 0, 0, 0),
        settings_of(90, 90, 128, 180, 1, 1, 0),
    };
    for (const char *line : formats) {
        const y4m_format f = format_of(line);
        const std::vector<uint8_t> src = random_frame(f, 3);
        for (const filter_settings &s : cases) {
            SCOPED_TRACE(std::string(line) + " strengths " + std::to_string(s.track[0]) + "," +
                         std::to_string(s.track[1]) + " noise " + std::to_string(s.track[2]) + " phase " +
                         std::to_string(s.track[3]) + " mmx " + std::to_string(s.check[0]) + " uv " +
                         std::to_string(s.check[1]) + " 411 " + std::to_string(s.check[2]));
            const std::vector<uint8_t> want = through_proc_frame(f, s, src);
            // One thread takes several blocks of rows in turn; three split the rows into bands.
            const std::vector<uint8_t> got = through_pool(f, s, src, 3);
            ASSERT_EQ(got, want);
            ASSERT_EQ(through_pool(f, s, src, 1), want);
            // Luma is never touched.
            ASSERT_TRUE(std::equal(src.begin(), src.begin() + static_cast<ptrdiff_t>(f.luma_bytes), got.begin()));
        }
    }
    exit_filter(nullptr);
}

// Bands start on even rows, so any number of threads pairs the rows as one thread does.
TEST(FilterFrame, AnyThreadCountGivesTheBytesOfOne)
{
    for (const char *line : {"YUV4MPEG2 W100 H91 C420jpeg", "YUV4MPEG2 W100 H75 C422", "YUV4MPEG2 W50 H2 C444"}) {
        const y4m_format f = format_of(line);
        const std::vector<uint8_t> src = random_frame(f, 9);
        for (int32_t mmx : {0, 1}) {
            const filter_settings s = settings_of(120, -80, 3, 20, mmx, 1, 1);
            const std::vector<uint8_t> one = through_pool(f, s, src, 1);
            ASSERT_NE(one, src);
            for (int threads : {2, 3, 5, 8, 64})
                ASSERT_EQ(through_pool(f, s, src, threads), one) << line << ", " << threads << " threads";
        }
    }
}

// One pool runs frame after frame with the same result as fresh ones, frames of differing content.
TEST(FilterFrame, PoolReusedAcrossFrames)
{
    const y4m_format f = format_of("YUV4MPEG2 W64 H48 C422p10");
    const filter_settings s = settings_of(60, 60, 0, -30, 1, 1, 1);
    frame_filter_ptr ff = create_frame_filter(f, s, 2, best_packed_stages());
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        std::vector<uint8_t> frame = random_frame(f, seed);
        const std::vector<uint8_t> want = through_pool(f, s, frame, 1);
        filter_frame_start(*ff, frame.data());
        filter_frame_wait(*ff);
        ASSERT_EQ(frame, want) << "frame " << seed;
    }
}

} // namespace
