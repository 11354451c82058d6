// Every form of the direct path's movers and of its pass over a pair of rows against the portable
// ones, bit for bit, as checkasm_test.cpp holds the packed stages: every layout and sample size, random and extreme
// samples and words, widths with and without a tail, unaligned starts, and canaries around every
// output, so that a store past the last sample (or a missed one) shows. A form that has no mover
// of its own for a layout keeps the portable one, and the test says the same of it.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cli/direct/pair_pass.h"
#include "cli/direct/plane_movers.h"
#include "cli/io/chroma_scale.h"
#include "stages/dispatch.h"
#include "tests/packed_forms.h"

namespace {

constexpr size_t guard = 64; // bytes of canary before and after every output
constexpr uint8_t canary = 0xa5;

const int32_t widths[] = {0, 1, 2, 3, 7, 8, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 127, 128, 129, 200};
const size_t offsets[] = {0, 1, 3}; // samples, records or words past a 64-byte aligned start

// Every layout and sample size a stream may have (mono has no chroma to move).
const char *const colourspaces[] = {"420jpeg", "422", "411", "444", "420p10", "422p12", "422p16", "444p16"};

// Host words around the ends of the code range (where the write-back clamps) and the int16 ends.
const int16_t extreme_words[] = {-32768, -32767, -4096, -2351, -2350, -2349, -2048, -1,   0,
                                 1,      2047,   2048,  2312,  2313,  2314,  4096,  32766, 32767};

// Random codes, codes at the ends of the range, or (for samples of 2 bytes) any 16 bits, codes past
// the depth's top among them, as a damaged stream holds.
enum class fill { random, extreme, damaged };

struct data_source {
    std::mt19937 rng{4242};
    int bits = 8;
    // A plane sample: any code, or one at an end or the middle of the range.
    uint32_t sample(fill f)
    {
        const uint32_t top = (1u << bits) - 1, mid = 1u << (bits - 1);
        const uint32_t ends[] = {0, 1, 15, 16, 17, mid - 1, mid, mid + 1, top - 15, top - 1, top};
        if (f == fill::damaged)
            return rng() % 8 == 0 ? static_cast<uint32_t>(rng()) & 0xffff : static_cast<uint32_t>(rng()) & top;
        return f == fill::random ? static_cast<uint32_t>(rng()) & top : ends[rng() % std::size(ends)];
    }
    int16_t word(fill f)
    {
        if (f != fill::random)
            return extreme_words[rng() % std::size(extreme_words)];
        return static_cast<int16_t>(static_cast<int32_t>(rng() & 0xffff) - 32768);
    }
};

// `bytes` bytes that start `offset` bytes in, with `pad` canary bytes on either side: `guard` for an
// output, so that a stray store shows; none for an input, which then holds exactly what a mover may
// read, so that the sanitizer build reports a read past its end.
struct guarded {
    std::vector<uint8_t> all;
    size_t at;
    guarded(size_t bytes, size_t offset, size_t pad = guard) : all(bytes + offset + 2 * pad, canary), at(pad + offset)
    {
    }
    uint8_t *data() { return all.data() + at; }
    template <typename T>
    T *as() { return reinterpret_cast<T *>(data()); }
};

void fill_samples(guarded &g, size_t samples, size_t sample_bytes, data_source &src, fill f)
{
    for (size_t i = 0; i < samples; ++i) {
        const uint32_t v = src.sample(f);
        g.data()[i * sample_bytes] = static_cast<uint8_t>(v);
        if (sample_bytes == 2)
            g.data()[i * sample_bytes + 1] = static_cast<uint8_t>(v >> 8);
    }
}

void fill_words(guarded &g, size_t words, data_source &src, fill f)
{
    for (size_t i = 0; i < words; ++i) {
        const int16_t w = src.word(f);
        std::memcpy(g.data() + 2 * i, &w, 2);
    }
}

// The first differing byte of two buffers, for the failure message ("none" when equal).
std::string first_difference(const guarded &want, const guarded &got)
{
    for (size_t i = 0; i < want.all.size(); ++i)
        if (want.all[i] != got.all[i])
            return "byte " + std::to_string(static_cast<long>(i) - static_cast<long>(want.at)) + ": portable " +
                   std::to_string(want.all[i]) + ", form " + std::to_string(got.all[i]);
    return "none";
}

// One colourspace's samples as the movers see them.
struct mover_case {
    y4m_format format;
    chroma_tables tables;
    mover_scale scale;
};

class CheckAsmMovers : public ::testing::TestWithParam<packed_isa> {
protected:
    // The portable and the tested movers for one colourspace; false when this CPU lacks the form.
    bool prepare(const char *colourspace)
    {
        setup = mover_case{};
        if (!y4m_format_for(64, 2, colourspace, setup.format))
            return false;
        if (setup.format.sample_bytes == 2)
            build_chroma_tables(setup.tables, setup.format.bits);
        setup.scale = mover_scale{setup.tables.to_host.data(), setup.format.bits};
        src.bits = setup.format.bits;
        ref = portable_plane_movers(setup.format);
        return plane_movers_for(GetParam(), setup.format, form);
    }
    size_t bytes() const { return setup.format.sample_bytes; }
    size_t step() const { return setup.format.layout == y4m_444 ? 2 : 1; }

    mover_case setup;
    plane_movers ref{}, form{};
    data_source src;
};

// Two rows of each chroma plane into records: the records and the canaries around them.
void check_planes_to_records(const mover_case &s, const plane_movers &ref, const plane_movers &form,
                             data_source &src, int32_t n, size_t off, fill f)
{
    const size_t samples = static_cast<size_t>(n) * (s.format.layout == y4m_444 ? 2 : 1);
    std::vector<guarded> planes(4, guarded(samples * s.format.sample_bytes, off, 0));
    for (guarded &p : planes)
        fill_samples(p, samples, s.format.sample_bytes, src, f);
    const std::vector<guarded> before = planes;
    guarded want(static_cast<size_t>(n) * sizeof(pair_sample), off * sizeof(pair_sample)), got = want;
    ref.planes_to_records(s.scale, planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data(),
                          want.as<pair_sample>(), n);
    form.planes_to_records(s.scale, planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data(),
                           got.as<pair_sample>(), n);
    EXPECT_TRUE(want.all == got.all) << first_difference(want, got);
    for (size_t k = 0; k < planes.size(); ++k)
        EXPECT_TRUE(planes[k].all == before[k].all) << "plane " << k << " was written";
}

// Records back into two rows of each plane: the planes and the canaries around them.
void check_records_to_planes(const mover_case &s, const plane_movers &ref, const plane_movers &form,
                             data_source &src, int32_t n, size_t off, fill f)
{
    const size_t record_bytes = static_cast<size_t>(n) * sizeof(pair_sample);
    guarded even(record_bytes, off * sizeof(pair_sample), 0), odd(record_bytes, 0, 0);
    fill_words(even, 4 * static_cast<size_t>(n), src, f);
    fill_words(odd, 4 * static_cast<size_t>(n), src, f);
    const guarded even_before = even, odd_before = odd;
    const size_t plane_bytes = static_cast<size_t>(n) * (s.format.layout == y4m_444 ? 2 : 1) * s.format.sample_bytes;
    std::vector<guarded> want(4, guarded(plane_bytes, off)), got = want;
    ref.records_to_planes(s.scale, even.as<pair_sample>(), odd.as<pair_sample>(), want[0].data(), want[1].data(),
                          want[2].data(), want[3].data(), n);
    form.records_to_planes(s.scale, even.as<pair_sample>(), odd.as<pair_sample>(), got[0].data(), got[1].data(),
                           got[2].data(), got[3].data(), n);
    for (size_t k = 0; k < want.size(); ++k)
        EXPECT_TRUE(want[k].all == got[k].all) << "plane " << k << ": " << first_difference(want[k], got[k]);
    EXPECT_TRUE(even.all == even_before.all && odd.all == odd_before.all) << "the records were written";
}

// One plane row into a single line, and a line back into a plane row.
void check_line_movers(const mover_case &s, const plane_movers &ref, const plane_movers &form, data_source &src,
                       int32_t n, size_t off, fill f)
{
    const size_t sb = s.format.sample_bytes, step = s.format.layout == y4m_444 ? 2 : 1;
    guarded plane(static_cast<size_t>(n) * step * sb, off, 0);
    fill_samples(plane, static_cast<size_t>(n) * step, sb, src, f);
    guarded want(static_cast<size_t>(n) * 2, off * 2), got = want;
    ref.plane_to_line(s.scale, plane.data(), want.as<int16_t>(), n);
    form.plane_to_line(s.scale, plane.data(), got.as<int16_t>(), n);
    EXPECT_TRUE(want.all == got.all) << "plane_to_line: " << first_difference(want, got);

    // The write-back takes every sample of the row: 2n at 4:4:4.
    const int32_t count = n * static_cast<int32_t>(step);
    guarded line(static_cast<size_t>(count) * 2, off * 2, 0);
    fill_words(line, static_cast<size_t>(count), src, f);
    guarded want_plane(static_cast<size_t>(count) * sb, off), got_plane = want_plane;
    ref.line_to_plane(s.scale, line.as<int16_t>(), want_plane.data(), count);
    form.line_to_plane(s.scale, line.as<int16_t>(), got_plane.data(), count);
    EXPECT_TRUE(want_plane.all == got_plane.all) << "line_to_plane: " << first_difference(want_plane, got_plane);
}

TEST_P(CheckAsmMovers, EveryLayoutWidthAndStartAsThePortableMovers)
{
    int32_t layouts_run = 0;
    for (const char *cs : colourspaces) {
        if (!prepare(cs))
            GTEST_SKIP() << "skipped: this CPU or build lacks the " << packed_isa_names[GetParam()] << " form";
        ++layouts_run;
        for (fill f : {fill::random, fill::extreme, fill::damaged})
            for (int32_t n : widths)
                for (size_t off : offsets) {
                    if (f == fill::damaged && setup.format.sample_bytes == 1)
                        continue;
                    const char *how = f == fill::random ? " random" : f == fill::extreme ? " extreme" : " damaged";
                    SCOPED_TRACE(std::string(cs) + how + " width " +
                                 std::to_string(n) + " offset " + std::to_string(off));
                    check_planes_to_records(setup, ref, form, src, n, off, f);
                    check_records_to_planes(setup, ref, form, src, n, off, f);
                    check_line_movers(setup, ref, form, src, n, off, f);
                }
    }
    EXPECT_EQ(layouts_run, static_cast<int32_t>(std::size(colourspaces)));
}

// Every 8-bit code in every one of a register's places, through the movers into records: the
// vector forms convert a code with one multiply that matches the host's formula code by code.
TEST_P(CheckAsmMovers, EveryEightBitCodeAsThePortableMovers)
{
    if (!prepare("422"))
        GTEST_SKIP() << "skipped: this CPU or build lacks the " << packed_isa_names[GetParam()] << " form";
    constexpr int32_t n = 256;
    for (int32_t shift = 0; shift < 64; ++shift) {
        SCOPED_TRACE("codes shifted by " + std::to_string(shift));
        std::vector<guarded> planes(4, guarded(n, 0, 0));
        for (size_t k = 0; k < planes.size(); ++k)
            for (int32_t i = 0; i < n; ++i)
                planes[k].data()[i] = static_cast<uint8_t>(i * (k % 2 ? 1 : 255) + shift + 64 * k);
        guarded want(n * sizeof(pair_sample), 0), got = want;
        ref.planes_to_records(setup.scale, planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data(),
                              want.as<pair_sample>(), n);
        form.planes_to_records(setup.scale, planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data(),
                               got.as<pair_sample>(), n);
        EXPECT_TRUE(want.all == got.all) << first_difference(want, got);
    }
}

// Every host word back into an 8-bit code, the records' movers and the line's: the codes' formula
// at both ends of its range and far past them.
TEST_P(CheckAsmMovers, EveryHostWordAsThePortableMovers)
{
    if (!prepare("422"))
        GTEST_SKIP() << "skipped: this CPU or build lacks the " << packed_isa_names[GetParam()] << " form";
    constexpr int32_t words = 65536, n = words / 4;
    guarded line(words * 2, 0, 0);
    for (int32_t i = 0; i < words; ++i) {
        const int16_t w = static_cast<int16_t>(i - 32768);
        std::memcpy(line.data() + 2 * i, &w, 2);
    }
    std::vector<guarded> want(4, guarded(n, 0)), got = want;
    ref.records_to_planes(setup.scale, line.as<pair_sample>(), nullptr, want[0].data(), want[1].data(), want[2].data(),
                          want[3].data(), n);
    form.records_to_planes(setup.scale, line.as<pair_sample>(), nullptr, got[0].data(), got[1].data(), got[2].data(),
                           got[3].data(), n);
    for (size_t k = 0; k < want.size(); ++k)
        EXPECT_TRUE(want[k].all == got[k].all) << "plane " << k << ": " << first_difference(want[k], got[k]);
    guarded want_plane(words, 0), got_plane = want_plane;
    ref.line_to_plane(setup.scale, line.as<int16_t>(), want_plane.data(), words);
    form.line_to_plane(setup.scale, line.as<int16_t>(), got_plane.data(), words);
    EXPECT_TRUE(want_plane.all == got_plane.all) << "line_to_plane: " << first_difference(want_plane, got_plane);
}

// The vector forms bring movers of their own for 8-bit samples (all four where the planes hold only
// the even columns, the line's write-back at 4:4:4 too) and for wider ones (the records' movers
// where the planes hold only the even columns), and keep the portable ones elsewhere: the test
// above compares what it should.
TEST_P(CheckAsmMovers, ReplacesOnlyTheMoversItHas)
{
    const struct {
        const char *colourspace;
        bool own_records, own_line_in, own_line_out;
    } cases[] = {
        {"420jpeg", true, true, true},  {"422", true, true, true},     {"411", true, true, true},
        {"444", false, false, true},    {"420p10", true, false, false}, {"444p16", false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.colourspace);
        if (!prepare(c.colourspace))
            GTEST_SKIP() << "skipped: this CPU or build lacks the " << packed_isa_names[GetParam()] << " form";
        EXPECT_EQ(form.planes_to_records != ref.planes_to_records, c.own_records);
        EXPECT_EQ(form.records_to_planes != ref.records_to_planes, c.own_records);
        EXPECT_EQ(form.plane_to_line != ref.plane_to_line, c.own_line_in);
        EXPECT_EQ(form.line_to_plane != ref.line_to_plane, c.own_line_out);
    }
}

// One pair of rows through the form's pass and the portable pass: the output rows and the canaries
// around them, from input rows apart from them, for rows of one to several tiles with and without a
// tail, with the interpolated columns or without, every stage's options.
void check_pair_pass(const mover_case &s, const plane_movers &ref, const plane_movers &form, data_source &src,
                     int32_t n, const row_params &params, fill f)
{
    const bool full = s.format.layout == y4m_444;
    const size_t plane_bytes = static_cast<size_t>(n) * (full ? 2 : 1) * s.format.sample_bytes;
    std::vector<guarded> in(4, guarded(plane_bytes, 0, 0));
    for (guarded &p : in)
        fill_samples(p, plane_bytes / s.format.sample_bytes, s.format.sample_bytes, src, f);
    std::vector<guarded> want(4, guarded(plane_bytes, 1)), got = want;
    const size_t line = static_cast<size_t>(n) + 2 * line_guard;
    std::vector<pair_sample> a(line), b(line), c(line);
    const auto run = [&](const plane_movers &m, std::vector<guarded> &out) {
        const pair_pass p{s.scale,        &params,        full,           n,
                          in[0].data(),   in[1].data(),   in[2].data(),   in[3].data(),
                          out[0].data(),  out[1].data(),  out[2].data(),  out[3].data(),
                          a.data() + line_guard, b.data() + line_guard, c.data() + line_guard};
        m.pair_pass(p);
    };
    run(ref, want);
    run(form, got);
    for (size_t k = 0; k < want.size(); ++k)
        EXPECT_TRUE(want[k].all == got[k].all) << "plane " << k << ": " << first_difference(want[k], got[k]);
}

TEST_P(CheckAsmMovers, PairPassAsThePortablePass)
{
    int16_t coef[8], widest[8];
    build_rot_coef(coef, 1, 33);
    build_rot_coef(widest, 1, -35); // the rotation that makes the largest records of all
    // A block that is no rotation: records twice as large as any slider makes, whose response
    // would wrap where the 8-bit mix takes it in one multiply.
    const int16_t stretched[8] = {32767, 32767, -32767, 32767, 8192, -8192, 8192, 8192};
    const row_params cases[] = {
        {coef, 64, 0, 32, true, nullptr},   // the benchmark's settings: cored, low-passed
        {coef, 64, 0, 0, false, nullptr},   // neither
        {coef, 256, -256, 1, false, nullptr},
        {coef, -256, 256, 128, true, nullptr},
        {widest, 256, 256, 0, false, nullptr},
        {widest, 127, -127, 0, false, nullptr}, // the largest strengths the 8-bit mix takes unscaled
        {widest, 128, 127, 0, false, nullptr},  // and one past them
        {stretched, 256, -256, 0, false, nullptr},
    };
    const int32_t pass_widths[] = {16, 17, 63, 64, 65, 129, 131, 255, 256, 257, 600, 777};
    for (const char *cs : colourspaces) {
        if (!prepare(cs))
            GTEST_SKIP() << "skipped: this CPU or build lacks the " << packed_isa_names[GetParam()] << " form";
        for (fill f : {fill::random, fill::extreme, fill::damaged})
            for (int32_t n : pass_widths)
                for (const row_params &params : cases) {
                    if (f == fill::damaged && setup.format.sample_bytes == 1)
                        continue;
                    SCOPED_TRACE(std::string(cs) + " width " + std::to_string(n) + " 411 " +
                                 std::to_string(params.mode_411) + " noise " + std::to_string(params.noise));
                    check_pair_pass(setup, ref, form, src, n, params, f);
                }
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, CheckAsmMovers, ::testing::ValuesIn(packed_forms_from(packed_isa_sse2)),
                         packed_form_name);

// The portable form's movers are the portable movers, and a form this CPU lacks gives none.
TEST(MoversDispatch, PortableFormAndMissingForms)
{
    y4m_format f;
    ASSERT_TRUE(y4m_format_for(16, 2, "422", f));
    plane_movers m{};
    ASSERT_TRUE(plane_movers_for(packed_isa_portable, f, m));
    EXPECT_EQ(m.planes_to_records, portable_plane_movers(f).planes_to_records);
    EXPECT_EQ(m.line_to_plane, portable_plane_movers(f).line_to_plane);
    EXPECT_FALSE(plane_movers_for(packed_isa_count, f, m));
    for (int isa = 0; isa < packed_isa_count; ++isa) {
        plane_movers any{};
        EXPECT_EQ(plane_movers_for(static_cast<packed_isa>(isa), f, any),
                  packed_stages_for(static_cast<packed_isa>(isa)) != nullptr)
            << packed_isa_names[isa];
    }
}

} // namespace
