// Whole frames through the frame procedure: with values that keep every stored sample within
// -16384..16383 the packed path ("MMX" on) writes exactly what the single-line path writes, for
// every form; pairs go from the top and an odd last row goes through the single-line path.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "frame/pair_rows.h"
#include "frame/single_row.h"
#include "frame/line_buffers.h"
#include "stages/dispatch.h"
#include "tests/packed_forms.h"
#include "stages/rotate.h"
#include "tests/call_proc_frame.h"

namespace {

struct settings {
    int32_t track[track_count];
    int32_t check[check_count];
};

std::string describe(const settings &s, int32_t w, int32_t h)
{
    return "w " + std::to_string(w) + " h " + std::to_string(h) + " strength0 " + std::to_string(s.track[0]) +
           " strength1 " + std::to_string(s.track[1]) + " noise " + std::to_string(s.track[2]) + " phase " +
           std::to_string(s.track[3]) + " uv " + std::to_string(s.check[check_uv_axes]) + " 411 " +
           std::to_string(s.check[check_mode_411]);
}

// A frame of w x h pixels in rows of `stride` pixels; the padding past w is filled too, so a write
// there shows.
std::vector<PIXEL_YC> random_frame(std::mt19937 &rng, int32_t stride, int32_t h, int32_t chroma_limit)
{
    // A limit of 32767 or more means the whole 16-bit range.
    const int32_t hi = chroma_limit < 32767 ? chroma_limit : 32767;
    std::uniform_int_distribution<int32_t> chroma(hi == 32767 ? -32768 : -hi, hi), luma(-32768, 32767);
    std::vector<PIXEL_YC> px(static_cast<size_t>(stride) * h);
    for (PIXEL_YC &p : px)
        p = PIXEL_YC{static_cast<int16_t>(luma(rng)), static_cast<int16_t>(chroma(rng)),
                     static_cast<int16_t>(chroma(rng))};
    return px;
}

// Runs the frame procedure with the packed stages of `stages` on a copy of `px` with the given
// settings and "MMX" box.
std::vector<PIXEL_YC> run(const packed_stage_table &stages, std::vector<PIXEL_YC> px, int32_t w, int32_t h,
                          int32_t stride, settings s, bool mmx)
{
    s.check[check_use_mmx] = mmx ? 1 : 0;
    EXPECT_EQ(call_proc_frame(stages, px.data(), w, h, stride, s.track, s.check), 1);
    return px;
}

bool same(const std::vector<PIXEL_YC> &a, const std::vector<PIXEL_YC> &b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(PIXEL_YC)) == 0);
}

std::string first_difference(const std::vector<PIXEL_YC> &want, const std::vector<PIXEL_YC> &got, int32_t stride)
{
    for (size_t i = 0; i < want.size(); ++i)
        if (std::memcmp(&want[i], &got[i], sizeof(PIXEL_YC)) != 0)
            return "row " + std::to_string(i / stride) + " column " + std::to_string(i % stride) + ": single-line (" +
                   std::to_string(want[i].y) + ", " + std::to_string(want[i].cb) + ", " + std::to_string(want[i].cr) +
                   "), packed (" + std::to_string(got[i].y) + ", " + std::to_string(got[i].cb) + ", " +
                   std::to_string(got[i].cr) + ")";
    return "none";
}

class PackedFrames : public ::testing::TestWithParam<packed_isa> {
protected:
    void SetUp() override
    {
        stages = packed_stages_for(GetParam());
        if (!stages)
            GTEST_SKIP() << "skipped: this CPU or build lacks the " << packed_isa_names[GetParam()] << " form";
    }
    void TearDown() override { exit_filter(nullptr); }
    const packed_stage_table *stages = nullptr; // the form under test
    std::mt19937 rng{4242};

    // Random sliders within `max_strength` and the slider ranges, random boxes.
    settings random_settings(int32_t max_strength, bool mode_411)
    {
        std::uniform_int_distribution<int32_t> strength(-max_strength, max_strength), noise(0, 128), phase(-180, 180),
            box(0, 1);
        settings s{};
        s.track[track_strength0] = strength(rng);
        s.track[track_strength1] = strength(rng);
        s.track[track_noise] = box(rng) ? noise(rng) : 0;
        s.track[track_phase] = phase(rng);
        s.check[check_uv_axes] = box(rng);
        s.check[check_mode_411] = mode_411 ? 1 : 0;
        return s;
    }

    // Packed and single-line frames must be identical, padding and luma included.
    void expect_paths_agree(int32_t w, int32_t h, int32_t chroma_limit, int32_t max_strength, bool mode_411)
    {
        const int32_t stride = w + static_cast<int32_t>(rng() % 3);
        const settings s = random_settings(max_strength, mode_411);
        const std::vector<PIXEL_YC> px = random_frame(rng, stride, h, chroma_limit);
        const std::vector<PIXEL_YC> single = run(*stages, px, w, h, stride, s, false);
        const std::vector<PIXEL_YC> packed = run(*stages, px, w, h, stride, s, true);
        ASSERT_TRUE(same(single, packed)) << describe(s, w, h) << ": " << first_difference(single, packed, stride);
    }
};

// Worst-case gains along the row sequence (rotation 1.51, quadrature filter 1.57, mix up to 2x the
// response, half-band 1.43, inverse rotation 1.15, interpolation 1.25) keep every stored value
// within -16384..16383 for input chroma up to 900 with any slider setting, and up to 2800 with
// strengths within +-32.
struct range_case {
    int32_t chroma_limit, max_strength;
};
const range_case range_cases[] = {{900, 256}, {2800, 32}};

TEST_P(PackedFrames, SmallFramesMatchTheSingleLinePath)
{
    for (const range_case &rc : range_cases)
        for (bool mode_411 : {false, true})
            for (int32_t w = 0; w <= 40; ++w)
                for (int32_t h = 0; h <= 6; ++h)
                    expect_paths_agree(w, h, rc.chroma_limit, rc.max_strength, mode_411);
}

TEST_P(PackedFrames, LargeFramesMatchTheSingleLinePath)
{
    for (const range_case &rc : range_cases)
        for (bool mode_411 : {false, true})
            for (int32_t w : {721, 1920})
                for (int32_t h : {2, 3})
                    expect_paths_agree(w, h, rc.chroma_limit, rc.max_strength, mode_411);
}

// Height 5 with "MMX": rows 0-1 and 2-3 are packed pairs, row 4 a single-line row. Full-range
// chroma makes the two paths differ, so each row shows which path made it.
TEST_P(PackedFrames, OddHeightEndsWithASingleLineRow)
{
    for (bool mode_411 : {false, true}) {
        const int32_t w = 37, h = 5, stride = 40, n = w / 2;
        const settings s = random_settings(256, mode_411);
        const std::vector<PIXEL_YC> px = random_frame(rng, stride, h, 32767);
        const std::vector<PIXEL_YC> got = run(*stages, px, w, h, stride, s, true);

        // Expected rows, computed with the row functions on buffers of our own.
        int16_t coef[8];
        build_rot_coef(coef, s.check[check_uv_axes], s.track[track_phase]);
        const row_params p = {coef, s.track[track_strength0], s.track[track_strength1], s.track[track_noise], mode_411,
                              stages};
        const int bytes = line_buffer_size(w);
        uint8_t *la = alloc_line_buffer(bytes), *lb = alloc_line_buffer(bytes);
        ASSERT_TRUE(la && lb);
        std::vector<PIXEL_YC> want = px, single_rows = px;
        filter_row_pair(&want[0], stride, n, reinterpret_cast<pair_sample *>(la), reinterpret_cast<pair_sample *>(lb),
                        p);
        filter_row_pair(&want[2 * stride], stride, n, reinterpret_cast<pair_sample *>(la),
                        reinterpret_cast<pair_sample *>(lb), p);
        for (int32_t r = 0; r < h; ++r) {
            std::vector<PIXEL_YC> &dst = r == 4 ? want : single_rows;
            filter_row(&dst[static_cast<size_t>(r) * stride], n, split_line_buffers(la, lb, bytes), p);
        }
        free_line_buffer(la);
        free_line_buffer(lb);

        EXPECT_TRUE(same(want, got)) << describe(s, w, h) << ": " << first_difference(want, got, stride);
        // The data is extreme enough that a single-line pair would have differed.
        EXPECT_NE(std::memcmp(&want[0], &single_rows[0], 4 * stride * sizeof(PIXEL_YC)), 0);
    }
}

// Heights 0 and 1 with "MMX": no pair; a single row goes through the single-line path, even with
// chroma where the packed path would saturate.
TEST_P(PackedFrames, HeightsZeroAndOneUseNoPair)
{
    for (bool mode_411 : {false, true})
        for (int32_t h : {0, 1}) {
            const int32_t w = 33;
            const settings s = random_settings(256, mode_411);
            const std::vector<PIXEL_YC> px = random_frame(rng, w, h, 32767);
            const std::vector<PIXEL_YC> single = run(*stages, px, w, h, w, s, false);
            const std::vector<PIXEL_YC> packed = run(*stages, px, w, h, w, s, true);
            EXPECT_TRUE(same(single, packed)) << describe(s, w, h) << ": " << first_difference(single, packed, w);
            if (h == 0) {
                EXPECT_TRUE(same(packed, px));
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Forms, PackedFrames, ::testing::ValuesIn(packed_forms_from(packed_isa_portable)), packed_form_name);

} // namespace
