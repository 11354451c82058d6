// Every vector form of every packed stage against the portable form, bit for bit: random and
// extreme words, many counts, unaligned starts, and canary records around everything a stage may
// write, so that a store past the last record (or a missed one) shows.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "stages/dispatch.h"
#include "tests/packed_forms.h"
#include "stages/rotate.h"

namespace {

constexpr int32_t guard = 16; // records of input before and after, as a packed working line has
constexpr int16_t canary = 0x5a3c;

const int32_t counts[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 257, 300};
const int32_t offsets[] = {0, 1, 2, 3}; // records of 8 bytes: 0, 8, 16 and 24 bytes past a 32-byte line

// Words that make the pair sums, differences, products and results saturate.
const int16_t extremes[] = {-32768, -32767, -32766, -16385, -16384, -20000, -1,
                            0,      1,      16383,  16384,  20000,  32766,  32767};

enum class fill { random, extreme, mixed };

struct words {
    std::mt19937 rng{12345};
    int16_t next(fill f)
    {
        const bool pick_extreme = f == fill::extreme || (f == fill::mixed && (rng() & 1));
        if (pick_extreme)
            return extremes[rng() % std::size(extremes)];
        return static_cast<int16_t>(static_cast<int32_t>(rng() & 0xffff) - 32768);
    }
    void fill_records(std::vector<pair_sample> &v, fill f)
    {
        for (pair_sample &r : v)
            for (int16_t &w : r.w)
                w = next(f);
    }
};

std::vector<pair_sample> canaries(size_t n)
{
    return std::vector<pair_sample>(n, pair_sample{{canary, canary, canary, canary}});
}

bool same(const std::vector<pair_sample> &a, const std::vector<pair_sample> &b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(pair_sample)) == 0;
}

bool same_pixels(const std::vector<PIXEL_YC> &a, const std::vector<PIXEL_YC> &b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(PIXEL_YC)) == 0);
}

// The first differing record and word, for the failure message.
std::string first_difference(const std::vector<pair_sample> &want, const std::vector<pair_sample> &got, int32_t base)
{
    for (size_t i = 0; i < want.size(); ++i)
        for (int j = 0; j < 4; ++j)
            if (want[i].w[j] != got[i].w[j])
                return "record " + std::to_string(static_cast<int32_t>(i) - base) + " word " + std::to_string(j) +
                       ": portable " + std::to_string(want[i].w[j]) + ", vector " + std::to_string(got[i].w[j]);
    return "none";
}

// The first record outside [from, from + count) that differs from `before`, or -1.
int32_t written_outside(const std::vector<pair_sample> &got, const std::vector<pair_sample> &before, size_t from,
                        int32_t count)
{
    const size_t to = from + static_cast<size_t>(count > 0 ? count : 0);
    for (size_t i = 0; i < got.size(); ++i)
        if ((i < from || i >= to) && std::memcmp(&got[i], &before[i], sizeof(pair_sample)) != 0)
            return static_cast<int32_t>(i);
    return -1;
}

const char *fill_name(fill f) { return f == fill::random ? "random" : f == fill::extreme ? "extreme" : "mixed"; }

class CheckAsm : public ::testing::TestWithParam<packed_isa> {
protected:
    void SetUp() override
    {
        ref = packed_stages_for(packed_isa_portable);
        form = packed_stages_for(GetParam());
        if (!form)
            GTEST_SKIP() << "skipped: this CPU or build lacks the " << packed_isa_names[GetParam()] << " form";
    }
    const packed_stage_table *ref = nullptr;
    const packed_stage_table *form = nullptr;
    words gen;
};

// A filter stage (quad_fir, halfband, upsample): reads src[-before .. count-1+after], writes
// dst[0..count-1]. Both forms run on the same input into canary-filled outputs; the outputs must
// match entirely, the canaries outside the count must survive, and the input must stay untouched.
// The input holds exactly the records the stage may read (after `off` spare ones), so that the
// sanitizer build reports a read past its end.
void check_filter(words &gen, filter_mmx_fn ref_fn, filter_mmx_fn new_fn, const char *name, int32_t before,
                  int32_t after)
{
    for (fill f : {fill::random, fill::extreme, fill::mixed})
        for (int32_t count : counts)
            for (int32_t off : offsets) {
                SCOPED_TRACE(std::string(name) + " " + fill_name(f) + " count " + std::to_string(count) + " offset " +
                             std::to_string(off));
                std::vector<pair_sample> src(static_cast<size_t>(off + before + count + after));
                gen.fill_records(src, f);
                const std::vector<pair_sample> src_before = src;
                // Output: canaries before and after the written records.
                const size_t out_size = static_cast<size_t>(off + count + 2 * guard);
                std::vector<pair_sample> want = canaries(out_size), got = canaries(out_size);
                ref_fn(src.data() + off + before, want.data() + off + guard, count);
                new_fn(src.data() + off + before, got.data() + off + guard, count);
                EXPECT_TRUE(same(want, got)) << first_difference(want, got, off + guard);
                EXPECT_TRUE(same(src, src_before)) << "the input was written";
                EXPECT_EQ(written_outside(got, canaries(out_size), static_cast<size_t>(off + guard), count), -1)
                    << "a record outside the count was written";
            }
}

TEST_P(CheckAsm, QuadFir) { check_filter(gen, ref->quad_fir_mmx, form->quad_fir_mmx, "quad_fir_mmx", 11, 11); }
TEST_P(CheckAsm, HalfbandLpf)
{
    check_filter(gen, ref->halfband_lpf_mmx, form->halfband_lpf_mmx, "halfband_lpf_mmx", 9, 9);
}
TEST_P(CheckAsm, Upsample4tap)
{
    check_filter(gen, ref->upsample_4tap_mmx, form->upsample_4tap_mmx, "upsample_4tap_mmx", 1, 2);
}

// Rotation blocks: the real ones for a few phases, and arbitrary words up to -32768 (where the
// multiply-add wraps, the forms must wrap alike).
std::vector<std::vector<int16_t>> rotation_blocks(words &gen)
{
    std::vector<std::vector<int16_t>> blocks;
    for (int32_t uv : {0, 1})
        for (int32_t phase : {0, 30, 90, -90, 180, -137}) {
            int16_t coef[8];
            build_rot_coef(coef, uv, phase);
            blocks.emplace_back(coef, coef + 4);
            blocks.emplace_back(coef + 4, coef + 8);
        }
    blocks.push_back({-32768, -32768, -32768, -32768});
    blocks.push_back({32767, -32768, -32768, 32767});
    for (int k = 0; k < 6; ++k)
        blocks.push_back({gen.next(fill::mixed), gen.next(fill::mixed), gen.next(fill::mixed), gen.next(fill::mixed)});
    return blocks;
}

TEST_P(CheckAsm, RotateChroma)
{
    for (const std::vector<int16_t> &block : rotation_blocks(gen))
        for (fill f : {fill::random, fill::extreme, fill::mixed})
            for (int32_t count : counts)
                for (int32_t off : offsets) {
                    SCOPED_TRACE(std::string(fill_name(f)) + " block " + std::to_string(block[0]) + "," +
                                 std::to_string(block[1]) + "," + std::to_string(block[2]) + "," +
                                 std::to_string(block[3]) + " count " + std::to_string(count) + " offset " +
                                 std::to_string(off));
                    // In place: the records around the count must come back as they were.
                    std::vector<pair_sample> want(static_cast<size_t>(off + count + guard));
                    gen.fill_records(want, f);
                    const std::vector<pair_sample> before = want;
                    std::vector<pair_sample> got = want;
                    ref->rotate_chroma_mmx(block.data(), want.data() + off + guard, count);
                    form->rotate_chroma_mmx(block.data(), got.data() + off + guard, count);
                    EXPECT_TRUE(same(want, got)) << first_difference(want, got, off + guard);
                    EXPECT_EQ(written_outside(got, before, static_cast<size_t>(off + guard), count), -1)
                        << "a record outside the count was written";
                }
}

TEST_P(CheckAsm, CrossMix)
{
    // Sliders in range and out of it: the forms truncate gains and threshold to 16 bits alike.
    const int32_t gains[] = {0, 1, -1, 64, 128, -128, 255, 256, -256, 32767, -32768, 65536 + 300, -70000};
    const int32_t noises[] = {0, 1, 10, 100, 128, 16383, 16384, 32767, 32768, 40000, 65536, -5};
    std::mt19937 pick(777);
    for (fill f : {fill::random, fill::extreme, fill::mixed})
        for (int32_t count : counts)
            for (int32_t off : offsets)
                for (int trial = 0; trial < 4; ++trial) {
                    const int32_t s0 = gains[pick() % std::size(gains)];
                    const int32_t s1 = gains[pick() % std::size(gains)];
                    const int32_t noise = trial == 0 ? 0 : noises[pick() % std::size(noises)];
                    SCOPED_TRACE(std::string(fill_name(f)) + " count " + std::to_string(count) + " offset " +
                                 std::to_string(off) + " strength0 " + std::to_string(s0) + " strength1 " +
                                 std::to_string(s1) + " noise " + std::to_string(noise));
                    std::vector<pair_sample> source(static_cast<size_t>(off + count + guard));
                    std::vector<pair_sample> want(source.size());
                    gen.fill_records(source, f);
                    gen.fill_records(want, f);
                    const std::vector<pair_sample> source_before = source, target_before = want;
                    std::vector<pair_sample> got = want;
                    const size_t at = static_cast<size_t>(off + guard);
                    ref->cross_mix_mmx(want.data() + at, source.data() + at, count, s0, s1, noise);
                    form->cross_mix_mmx(got.data() + at, source.data() + at, count, s0, s1, noise);
                    EXPECT_TRUE(same(want, got)) << first_difference(want, got, off + guard);
                    EXPECT_TRUE(same(source, source_before)) << "the source was written";
                    EXPECT_EQ(written_outside(got, target_before, at, count), -1)
                        << "a record outside the count was written";
                }
}

// The gather's data loop: the records of the even columns of two rows, read from rows whose every
// word is random; nothing outside the n records is written, nothing of the rows changes.
TEST_P(CheckAsm, GatherColumns)
{
    for (fill f : {fill::random, fill::extreme})
        for (int32_t count : counts)
            for (int32_t off : offsets) {
                SCOPED_TRACE(std::string(fill_name(f)) + " count " + std::to_string(count) + " offset " +
                             std::to_string(off));
                // Each row holds exactly the pixels up to column 2n - 2, the last one read.
                const size_t row_size = static_cast<size_t>(count > 0 ? 2 * count - 1 : 0);
                std::vector<PIXEL_YC> upper(row_size), lower(row_size);
                for (std::vector<PIXEL_YC> *row : {&upper, &lower})
                    for (PIXEL_YC &px : *row)
                        px = PIXEL_YC{gen.next(f), gen.next(f), gen.next(f)};
                const std::vector<PIXEL_YC> upper_before = upper, lower_before = lower;
                const size_t out_size = static_cast<size_t>(off + count + 2 * guard);
                std::vector<pair_sample> want = canaries(out_size), got = canaries(out_size);
                const size_t at = static_cast<size_t>(off + guard);
                ref->gather_columns_mmx(want.data() + at, upper.data(), lower.data(), count);
                form->gather_columns_mmx(got.data() + at, upper.data(), lower.data(), count);
                EXPECT_TRUE(same(want, got)) << first_difference(want, got, off + guard);
                EXPECT_EQ(written_outside(got, canaries(out_size), at, count), -1)
                    << "a record outside the count was written";
                EXPECT_TRUE(same_pixels(upper, upper_before) && same_pixels(lower, lower_before))
                    << "the rows were written";
                if (count > 0) {
                    const PIXEL_YC &u = upper.back(), &l = lower.back();
                    const pair_sample last = got[at + static_cast<size_t>(count) - 1];
                    EXPECT_EQ(last.w[0], u.cr);
                    EXPECT_EQ(last.w[1], u.cb);
                    EXPECT_EQ(last.w[2], l.cr);
                    EXPECT_EQ(last.w[3], l.cb);
                }
            }
}

// The write-back: both rows as the portable form leaves them; luma, the columns from 2n on and
// the padding past them keep what they had.
TEST_P(CheckAsm, ScatterChroma)
{
    for (int32_t count : counts) {
        SCOPED_TRACE("count " + std::to_string(count));
        const int32_t stride = 2 * count + 5; // an odd width's last column and padding follow
        std::vector<PIXEL_YC> before(static_cast<size_t>(2 * stride));
        for (PIXEL_YC &px : before)
            px = PIXEL_YC{gen.next(fill::random), gen.next(fill::random), gen.next(fill::random)};
        std::vector<pair_sample> even(static_cast<size_t>(count)), odd(static_cast<size_t>(count));
        gen.fill_records(even, fill::mixed);
        gen.fill_records(odd, fill::mixed);
        std::vector<PIXEL_YC> want = before, got = before;
        ref->scatter_chroma_mmx(even.data(), odd.data(), stride, want.data(), count);
        form->scatter_chroma_mmx(even.data(), odd.data(), stride, got.data(), count);
        ASSERT_EQ(std::memcmp(want.data(), got.data(), want.size() * sizeof(PIXEL_YC)), 0);
        for (size_t k = 0; k < got.size(); ++k) {
            const int32_t col = static_cast<int32_t>(k % static_cast<size_t>(stride));
            ASSERT_EQ(got[k].y, before[k].y) << "luma of column " << col << " was written";
            if (col >= 2 * count) {
                ASSERT_EQ(std::memcmp(&got[k], &before[k], sizeof(PIXEL_YC)), 0) << "column " << col << " was written";
            }
        }
        if (count > 0) {
            const PIXEL_YC &lower_odd = got[static_cast<size_t>(stride + 2 * count - 1)];
            EXPECT_EQ(lower_odd.cr, odd[static_cast<size_t>(count - 1)].w[2]);
            EXPECT_EQ(lower_odd.cb, odd[static_cast<size_t>(count - 1)].w[3]);
        }
    }
}

// A negative count writes nothing in any form.
TEST_P(CheckAsm, NegativeCountWritesNothing)
{
    std::vector<pair_sample> src(64), dst = canaries(64);
    gen.fill_records(src, fill::random);
    const std::vector<pair_sample> src_before = src, dst_before = dst;
    form->quad_fir_mmx(src.data() + 24, dst.data() + 24, -3);
    form->halfband_lpf_mmx(src.data() + 24, dst.data() + 24, -3);
    form->upsample_4tap_mmx(src.data() + 24, dst.data() + 24, -3);
    form->cross_mix_mmx(dst.data() + 24, src.data() + 24, -3, 128, 128, 5);
    const int16_t block[4] = {-16384, 0, 0, -16384};
    form->rotate_chroma_mmx(block, src.data() + 24, -3);
    EXPECT_TRUE(same(src, src_before));
    EXPECT_TRUE(same(dst, dst_before));
}

INSTANTIATE_TEST_SUITE_P(Forms, CheckAsm, ::testing::ValuesIn(packed_forms_from(packed_isa_sse2)), packed_form_name);

// The host's choice is the widest form this build and CPU run, the same on every call; a form
// outside the list has no table.
TEST(Dispatch, BestIsTheWidestAvailableForm)
{
    const packed_stage_table &chosen = best_packed_stages();
    int best = packed_isa_count - 1;
    while (!packed_stages_for(static_cast<packed_isa>(best)))
        --best;
    EXPECT_EQ(&chosen, packed_stages_for(static_cast<packed_isa>(best)));
    EXPECT_EQ(&best_packed_stages(), &chosen);
    EXPECT_EQ(packed_stages_for(packed_isa_count), nullptr);
    EXPECT_EQ(packed_stages_for(packed_isa_portable), &packed_portable_table);
#if defined(__x86_64__)
    EXPECT_NE(packed_stages_for(packed_isa_sse2), nullptr) << "every x86-64 CPU has SSE2";
#endif
}

} // namespace
