#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cli/filter_frame.h"
#include "frame/line_buffers.h"
#include "tests/call_proc_frame.h"

namespace {

y4m_format format_of(const char *line)
{
    y4m_stream_header h;
    std::string error;
    EXPECT_TRUE(y4m_parse_stream_header(line, h, error)) << error;
    return h.format;
}

// A frame of random samples within the format's depth (chroma near the edges of the range too, so
// that the filter saturates in places).
std::vector<uint8_t> random_frame(const y4m_format &f, uint32_t seed)
{
    std::vector<uint8_t> frame(f.frame_bytes);
    std::mt19937 rng(seed); // 32-bit results in a wider type
    auto next = [&] { return static_cast<uint32_t>(rng()); };
    const uint32_t top = (1u << f.bits) - 1;
    for (size_t i = 0; i < frame.size() / f.sample_bytes; ++i) {
        // Smooth-ish chroma with occasional jumps: the kind of content crosstalk filters react to.
        const uint32_t v = (next() % 8 == 0) ? next() % (top + 1) : (top / 2 + next() % (top / 4 + 1));
        if (f.sample_bytes == 2) {
            frame[2 * i] = static_cast<uint8_t>(v);
            frame[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        } else {
            frame[i] = static_cast<uint8_t>(v);
        }
    }
    return frame;
}

// The reference: every chroma row converted into one PIXEL_YC frame, one call of the host's frame
// procedure on it, and the rows converted back.
std::vector<uint8_t> through_proc_frame(const y4m_format &f, const filter_settings &s, std::vector<uint8_t> frame)
{
    chroma_tables t;
    build_chroma_tables(t, f.bits);
    const int32_t w = yc_row_width(f);
    std::vector<PIXEL_YC> pixels(static_cast<size_t>(w) * f.chroma_height);
    uint8_t *u = frame.data() + f.luma_bytes;
    uint8_t *v = u + f.chroma_plane_bytes;
    for (int32_t r = 0; r < f.chroma_height; ++r)
        chroma_row_to_yc(f, t, u, v, r, pixels.data() + static_cast<size_t>(r) * w);
    int32_t track[track_count], check[check_count];
    std::copy(s.track, s.track + track_count, track);
    std::copy(s.check, s.check + check_count, check);
    EXPECT_EQ(call_proc_frame(pixels.data(), w, f.chroma_height, w, track, check), 1);
    for (int32_t r = 0; r < f.chroma_height; ++r)
        yc_row_to_chroma(f, t, pixels.data() + static_cast<size_t>(r) * w, u, v, r);
    return frame;
}

std::vector<uint8_t> through_pool(const y4m_format &f, const filter_settings &s, std::vector<uint8_t> frame,
                                  int threads)
{
    frame_filter_ptr ff = create_frame_filter(f, s, threads);
    filter_frame(*ff, frame.data());
    return frame;
}

filter_settings settings_of(int32_t s0, int32_t s1, int32_t noise, int32_t phase, int32_t mmx, int32_t uv,
                            int32_t m411)
{
    return filter_settings{{s0, s1, noise, phase}, {mmx, uv, m411}};
}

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
    frame_filter_ptr ff = create_frame_filter(f, s, 2);
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        std::vector<uint8_t> frame = random_frame(f, seed);
        const std::vector<uint8_t> want = through_pool(f, s, frame, 1);
        filter_frame_start(*ff, frame.data());
        filter_frame_wait(*ff);
        ASSERT_EQ(frame, want) << "frame " << seed;
    }
}

} // namespace
