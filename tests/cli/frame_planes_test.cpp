// The direct path against the host's: planes -> host rows -> frame procedure -> planes, byte for
// byte, for every layout and depth, odd sizes, both paths, random and extreme settings and
// samples, every packed form this CPU runs, one thread and many.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cli/direct/frame_planes.h"
#include "frame/line_buffers.h"
#include "stages/dispatch.h"
#include "tests/cli/frame_test_support.h"
#include "tests/packed_forms.h"

namespace {

const char *const formats[] = {
    "YUV4MPEG2 W163 H93 C420jpeg",  // odd width and height: chroma 82 x 47
    "YUV4MPEG2 W35 H7 C420mpeg2",
    "YUV4MPEG2 W90 H37 C411",
    "YUV4MPEG2 W130 H5 C422",
    "YUV4MPEG2 W61 H20 C444",       // the odd last column is outside the filter: a round trip only
    "YUV4MPEG2 W1 H4 C444",         // no column pair at all
    "YUV4MPEG2 W2 H1 C444",         // one pair of columns, one row (the single-line path only)
    "YUV4MPEG2 W3 H3 C420p12",      // one chroma column pair
    "YUV4MPEG2 W64 H31 C422p9",
    "YUV4MPEG2 W66 H12 C422p10",
    "YUV4MPEG2 W17 H9 C420p14",
    "YUV4MPEG2 W40 H22 C444p16",
    "YUV4MPEG2 W33 H3 C444p11",
    "YUV4MPEG2 W41 H5 C444p14",     // odd width where the round trip itself is lossy
    "YUV4MPEG2 W70 H6 C420p16",
    "YUV4MPEG2 W262 H4 C422",
    "YUV4MPEG2 W400 H5 C422p10",
    "YUV4MPEG2 W333 H4 C444",
    "YUV4MPEG2 W514 H3 C420p16",    // rows of two tiles, the last of one record
    "YUV4MPEG2 W1300 H3 C422",      // rows of several tiles
    "YUV4MPEG2 W1540 H2 C444p10",
    "YUV4MPEG2 W24 H4 Cmono",       // nothing to filter: unchanged
};

// A frame of code values at the ends of the range only: the host values saturate the packed path.
std::vector<uint8_t> extreme_frame(const y4m_format &f, uint32_t seed)
{
    std::vector<uint8_t> frame = random_frame(f, seed);
    std::mt19937 rng(seed);
    const uint32_t top = (1u << f.bits) - 1;
    const uint32_t picks[] = {0, 1, top, top - 1, top / 2};
    for (size_t i = 0; i < frame.size() / f.sample_bytes; ++i) {
        store_sample(frame, f, i, picks[rng() % 5]);
    }
    return frame;
}

std::vector<filter_settings> settings_cases()
{
    std::vector<filter_settings> cases = {
        default_filter_settings(),
        settings_of(0, 0, 0, 0, 1, 0, 0),
        settings_of(256, -256, 0, 180, 1, 1, 1),
        settings_of(-256, 256, 128, -180, 0, 0, 1),
        settings_of(256, 256, 1, 90, 1, 0, 0),
    };
    std::mt19937 rng(77);
    for (int i = 0; i < 6; ++i)
        cases.push_back(settings_of(static_cast<int32_t>(rng() % 513) - 256, static_cast<int32_t>(rng() % 513) - 256,
                                    static_cast<int32_t>(rng() % 129), static_cast<int32_t>(rng() % 361) - 180,
                                    static_cast<int32_t>(rng() & 1), static_cast<int32_t>((rng() >> 1) & 1),
                                    static_cast<int32_t>((rng() >> 2) & 1)));
    return cases;
}

std::string describe(const char *line, const filter_settings &s)
{
    return std::string(line) + " strengths " + std::to_string(s.track[0]) + "," + std::to_string(s.track[1]) +
           " noise " + std::to_string(s.track[2]) + " phase " + std::to_string(s.track[3]) + " mmx " +
           std::to_string(s.check[0]) + " uv " + std::to_string(s.check[1]) + " 411 " + std::to_string(s.check[2]);
}

class FramePlanes : public ::testing::TestWithParam<packed_isa> {
protected:
    void SetUp() override
    {
        stages = packed_stages_for(GetParam());
        if (!stages)
            GTEST_SKIP() << "skipped: this CPU or build lacks the " << packed_isa_names[GetParam()] << " form";
    }
    void TearDown() override { exit_filter(nullptr); }
    const packed_stage_table *stages = nullptr; // the form under test
};

TEST_P(FramePlanes, EqualsTheHostPathByteForByte)
{
    const std::vector<filter_settings> cases = settings_cases();
    for (const char *line : formats) {
        const y4m_format f = format_of(line);
        for (uint32_t seed : {1u, 2u}) {
            const std::vector<uint8_t> src = seed == 1 ? random_frame(f, seed) : extreme_frame(f, seed);
            for (const filter_settings &s : cases) {
                SCOPED_TRACE(describe(line, s) + (seed == 1 ? ", random samples" : ", extreme samples"));
                const std::vector<uint8_t> want = f.layout == y4m_mono ? src : through_proc_frame(f, s, src, *stages);
                std::vector<uint8_t> got = src;
                filter_frame_planes(f, s, got.data(), *stages);
                ASSERT_EQ(got, want);
            }
        }
    }
}

// The pool splits frames into blocks of rows for its workers; any number of them gives the bytes of
// the one-call function.
TEST_P(FramePlanes, PoolOfAnySizeEqualsTheOneFrameFunction)
{
    const filter_settings s = settings_of(180, -120, 4, 33, 1, 1, 1);
    const filter_settings single = settings_of(180, -120, 4, 33, 0, 1, 0);
    for (const char *line : {"YUV4MPEG2 W100 H91 C420jpeg", "YUV4MPEG2 W36 H67 C444p10", "YUV4MPEG2 W64 H33 C411"}) {
        const y4m_format f = format_of(line);
        const std::vector<uint8_t> src = extreme_frame(f, 5);
        for (const filter_settings &k : {s, single}) {
            std::vector<uint8_t> want = src;
            filter_frame_planes(f, k, want.data(), *stages);
            for (int threads : {1, 2, 3, 8, 64})
                ASSERT_EQ(through_pool(f, k, src, threads, *stages), want) << describe(line, k) << ", " << threads << " threads";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, FramePlanes, ::testing::ValuesIn(packed_forms_from(packed_isa_portable)),
                         packed_form_name);

// The pool keeps several frames in flight; each comes back as the one-frame function makes it, in
// whatever order the workers finish them.
TEST(FramePool, FramesInFlightComeBackWhole)
{
    const y4m_format f = format_of("YUV4MPEG2 W96 H70 C422");
    const filter_settings s = settings_of(90, 40, 2, -60, 1, 0, 1);
    frame_filter_ptr ff = create_frame_filter(f, s, 3, best_packed_stages());
    std::vector<std::vector<uint8_t>> frames, want;
    for (uint32_t seed = 0; seed < 6; ++seed) {
        frames.push_back(random_frame(f, 100 + seed));
        want.push_back(frames.back());
        filter_frame_planes(f, s, want.back().data());
    }
    std::vector<uint64_t> tickets;
    for (std::vector<uint8_t> &frame : frames)
        tickets.push_back(filter_frame_submit(*ff, frame.data()));
    for (size_t i = tickets.size(); i-- > 0;) {
        filter_frame_wait_for(*ff, tickets[i]);
        EXPECT_EQ(frames[i], want[i]) << "frame " << i;
    }
}

} // namespace
