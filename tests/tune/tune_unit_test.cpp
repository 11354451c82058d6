// The estimator's pieces: settings <-> correction, the 4x4 solve, the frame choice, the cross-colour's
// turn and the colour without it (from two frames, and from one where the luma shows none), the
// working lines of every layout and depth.
#include <cmath>
#include <complex>
#include <vector>

#include <gtest/gtest.h>

#include "cli/tune/fit.h"
#include "cli/tune/separation.h"
#include "cli/tune/settings_map.h"
#include "cli/tune/still_colour.h"
#include "cli/tune/tune_input.h"
#include "cli/tune/window_stats.h"

TEST(TuneSettings, CorrectionOfSettingsGivesTheSettingsBack)
{
    // Both forms of the same rotation are normalised to |strength0| >= |strength1|, phase in (-90, 90].
    const struct {
        int32_t phase;
        double s0, s1;
        double want_phase, want_s0, want_s1;
    } cases[] = {
        {33, 64, 0, 33, 64, 0},    {-20, -40, 12, -20, -40, 12}, {85, -80, -50, 85, -80, -50},
        {0, 100, 0, 0, 100, 0},    {-55, 48, 40, -55, 48, 40},   {90, 30, 10, 90, 30, 10},
        {10, 5, -60, -80, 60, -5}, // |strength1| larger: the other form
        {-89, -120, 90, -89, -120, 90},
    };
    for (const auto &c : cases) {
        for (const bool uv : {true, false}) {
            const tune_angles a = settings_from_correction(correction_from_settings(c.s0, c.s1, c.phase, uv), uv);
            EXPECT_NEAR(phase_difference(a.phase, c.want_phase), 0.0, 0.05) << c.phase << " uv " << uv;
            EXPECT_GT(a.phase, -90.0);
            EXPECT_LE(a.phase, 90.0);
            EXPECT_NEAR(a.strength0, c.want_s0, 0.1) << c.phase << " uv " << uv;
            EXPECT_NEAR(a.strength1, c.want_s1, 0.1) << c.phase << " uv " << uv;
        }
    }
}

TEST(TuneSettings, NearestFormFollowsTheReferencePhase)
{
    const tune_angles a{80.0, 50.0, 10.0};
    const tune_angles near = nearest_form(a, -20.0);
    EXPECT_NEAR(phase_difference(near.phase, -10.0), 0.0, 1e-9); // 170 = -10 on the 180-degree circle
    EXPECT_DOUBLE_EQ(near.strength0, -10.0);
    EXPECT_DOUBLE_EQ(near.strength1, -50.0);
    EXPECT_DOUBLE_EQ(nearest_form(a, 70.0).phase, 80.0);
}

TEST(TuneFit, SolvesAndRefusesSingularSystems)
{
    const double a[4][4] = {{4, 1, 0, 2}, {1, 3, 1, 0}, {0, 1, 5, 1}, {2, 0, 1, 6}};
    const double want[4] = {1, -2, 0.5, 3};
    double b[4] = {};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            b[i] += a[i][j] * want[j];
    double x[4];
    ASSERT_TRUE(solve4(a, b, x));
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(x[i], want[i], 1e-12);
    const double singular[4][4] = {{1, 2, 3, 4}, {2, 4, 6, 8}, {0, 1, 0, 1}, {1, 0, 1, 0}};
    EXPECT_FALSE(solve4(singular, b, x));
    const double zero[4][4] = {};
    EXPECT_FALSE(solve4(zero, b, x));
    // Unknowns of very different scales (sums of squares of host values beside a constant term), as
    // the fit's normal equations have them: still solved.
    const double s[4] = {1e6, 3e5, 2e6, 1.0};
    double scaled[4][4], sb[4] = {};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            scaled[i][j] = a[i][j] * s[i] * s[j];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            sb[i] += scaled[i][j] * want[j] / s[j];
    ASSERT_TRUE(solve4(scaled, sb, x));
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(x[i] * s[i], want[i], 1e-9);
}

TEST(TuneFit, WindowsCountByHowStraightTheirTraceRuns)
{
    double kv, ku;
    uv_scale(kv, ku);
    // Gram matrices on the host's Cr, Cb scale of: a straight trace along V, one along a diagonal of
    // the V/U plane, an ellipse, and a circle (what cross-colour traces).
    const struct {
        double v, u, vu; // on the V/U plane
        double lo, hi;
    } cases[] = {
        {4.0, 0.0, 0.0, 1.0, 1.0}, {1.0, 1.0, 1.0, 1.0, 1.0}, {4.0, 1.0, 0.0, 0.3, 0.35}, {2.0, 2.0, 0.0, 0.0, 0.0},
    };
    for (const auto &c : cases) {
        const double w = shape_weight(c.v / (kv * kv), c.u / (ku * ku), c.vu / (kv * ku));
        EXPECT_GE(w, c.lo - 1e-9) << c.v << " " << c.u << " " << c.vu;
        EXPECT_LE(w, c.hi + 1e-9) << c.v << " " << c.u << " " << c.vu;
    }
}

TEST(TuneFrames, ChoiceIsSpreadEvenly)
{
    EXPECT_EQ(tune_frame_choice(10, 4), (std::vector<int64_t>{0, 2, 5, 7}));
    EXPECT_EQ(tune_frame_choice(3, 16), (std::vector<int64_t>{0, 1, 2}));
    EXPECT_EQ(tune_frame_choice(1000, 1), (std::vector<int64_t>{0}));
    EXPECT_EQ(tune_frame_choice(1000, 1000).size(), 1000u);
}

TEST(TuneFrames, RowsStayWithinTheBudget)
{
    // 1080p 4:2:2 (58 windows a line) over 16 and 1000 frames; 720x480 fits whole.
    for (const int32_t frames : {16, 1000}) {
        const auto rows = tune_rows_to_use(1080, 58, frames);
        EXPECT_LE(rows.size() * 58 * frames, tune_window_budget + 58 * frames);
        EXPECT_GE(rows.size(), 1u);
        EXPECT_LT(rows.back(), 1080);
    }
    EXPECT_EQ(tune_rows_to_use(480, 21, 16).size(), 480u);
    EXPECT_TRUE(tune_rows_to_use(480, 0, 16).empty());
}

// Working lines: a frame whose U and V samples encode their column, at every layout and depth.
TEST(TuneFrames, WorkingLinesAreTheFiltersLinesOnTheHostScale)
{
    const struct {
        const char *tag;
        int32_t width;
    } cases[] = {{"420", 64}, {"422", 64}, {"411", 64}, {"444", 64}, {"444", 63}, {"422p10", 64}, {"420p16", 64}};
    for (const auto &c : cases) {
        y4m_format f;
        ASSERT_TRUE(y4m_format_for(c.width, 4, c.tag, f)) << c.tag;
        chroma_tables t;
        build_chroma_tables(t, f.bits);
        std::vector<uint8_t> frame(f.frame_bytes, 0);
        auto sample = [&](int plane, int32_t row, int32_t col) {
            return static_cast<uint32_t>((20 + 2 * col + 3 * row + 30 * plane) << (f.bits - 8));
        };
        for (int plane = 0; plane < 2; ++plane)
            for (int32_t row = 0; row < f.chroma_height; ++row)
                for (int32_t col = 0; col < f.chroma_width; ++col) {
                    const size_t i = f.luma_bytes + plane * f.chroma_plane_bytes +
                                     (static_cast<size_t>(row) * f.chroma_width + col) * f.sample_bytes;
                    const uint32_t v = sample(plane, row, col);
                    frame[i] = static_cast<uint8_t>(v);
                    if (f.sample_bytes == 2)
                        frame[i + 1] = static_cast<uint8_t>(v >> 8);
                }
        const int32_t n = tune_line_length(f);
        EXPECT_EQ(n, f.layout == y4m_444 ? (c.width + 1) / 2 : f.chroma_width) << c.tag;
        std::vector<double> cr(n), cb(n);
        std::vector<PIXEL_YC> scratch;
        const int32_t row = f.chroma_height - 1;
        tune_working_lines(f, t, frame.data(), row, scratch, cr.data(), cb.data());
        const int32_t step = f.layout == y4m_444 ? 2 : 1;
        for (int32_t i = 0; i < n; ++i) {
            ASSERT_EQ(cb[i], chroma_to_host(static_cast<int32_t>(sample(0, row, step * i)), f.bits)) << c.tag << " " << i;
            ASSERT_EQ(cr[i], chroma_to_host(static_cast<int32_t>(sample(1, row, step * i)), f.bits)) << c.tag << " " << i;
        }
    }
}

TEST(TuneFrames, EachChosenFrameBringsTheTwoAfterItUpToTheNextChosen)
{
    using list = std::vector<std::pair<int64_t, bool>>;
    EXPECT_EQ(tune_frames_with_successors({0, 5}, 7),
              (list{{0, true}, {1, false}, {2, false}, {5, true}, {6, false}}));
    EXPECT_EQ(tune_frames_with_successors({0, 2, 3}, 4), (list{{0, true}, {1, false}, {2, true}, {3, true}}));
    EXPECT_EQ(tune_frames_with_successors({0}, 1), (list{{0, true}}));
}

// The cross-colour's turn at one place in the scene between two frames (radians, within half a
// turn of none) against what the subcarrier does: half a turn a frame, and the cycles it runs over
// the distance the scene moved.
TEST(TuneSeparation, CrossColourTurnsWithTheFramesAndThePan)
{
    const double pi = 3.141592653589793, c720 = 315.0 / 88.0 / 13.5;
    struct turn_case {
        double cycles, shift;
        int32_t apart;
        double turn;
    } cases[] = {
        {0.25, 0.0, 1, pi},                               // still: half a turn a frame
        {0.25, 0.0, 2, 0.0},                              // two frames apart: a whole turn
        {0.25, 2.0, 1, 0.0},                              // 4 x fsc, two samples a frame: never turns
        {0.25, 4.0, 2, 0.0},
        {0.25, 1.0, 1, pi / 2},
        {0.25, 1.5, 1, pi / 4},                           // 1.5 samples a frame: an eighth of a turn a frame
        {0.25, 3.0, 2, pi / 2},
        {c720, 2.8, 2, -2.0 * pi * c720 * 2.8 + 2.0 * pi} // 13.5 MHz, 1.4 samples a frame, two frames on
    };
    for (const turn_case &t : cases)
        EXPECT_NEAR(cross_colour_turn(t.cycles, t.shift, t.apart), t.turn, 1e-9) << t.cycles << " " << t.shift;
    EXPECT_TRUE(std::isnan(cross_colour_turn(std::nan(""), 2.0, 1)));
}

// Two frames of one colour with cross-colour that turned by `turn` between them, the second read a
// sample and a half further on: the separation gives the colour back.
TEST(TuneSeparation, TwoFramesGiveTheColourWithoutTheCrossColour)
{
    const int32_t n = 96;
    const double shift = 1.5;
    for (const double turn : {3.141592653589793, 1.2, -2.0}) {
        double kv = 1.0, ku = 1.0;
        uv_scale(kv, ku);
        std::vector<double> cr0(n), cb0(n), cr1(n), cb1(n), cr(n), cb(n);
        const auto colour = [](double x) { return std::complex<double>(300.0 * std::sin(0.05 * x), 200.0); };
        const auto cross = [](double x) { return std::polar(150.0, 0.9 * x); };
        for (int32_t i = 0; i < n; ++i) {
            const std::complex<double> z0 = colour(i) + cross(i);
            const std::complex<double> z1 = colour(i - shift) + std::polar(1.0, turn) * cross(i - shift);
            cb0[i] = z0.real() / ku, cr0[i] = z0.imag() / kv, cb1[i] = z1.real() / ku, cr1[i] = z1.imag() / kv;
        }
        separate_colour(cr0.data(), cb0.data(), cr1.data(), cb1.data(), n, shift, turn, cr.data(), cb.data());
        for (int32_t i = 8; i < n - 8; ++i) {
            EXPECT_NEAR(cb[i] * ku, colour(i).real(), 2.0) << turn << " " << i;
            EXPECT_NEAR(cr[i] * kv, colour(i).imag(), 2.0) << turn << " " << i;
        }
    }
}

// One frame's colour blended with its field neighbours is free of cross-colour where the luma is
// flat, or where its detail runs on from one line of the field to the next (the subcarrier turns
// over between them, and the blend cancels what the decoder read as colour); not where that
// detail is strong, turns over with the lines, or lies two field lines apart (4:2:0's chroma rows).
TEST(TuneSeparation, OneFrameIsFreeOfCrossColourWhereTheLumaIsFlatAndItsRowsAgree)
{
    const struct {
        const char *what, *tag;
        double amplitude; // 8-bit code values of a sine of 0.3 cycles a luma sample
        bool turns_with_the_lines;
        bool clean;
    } cases[] = {
        {"flat luma", "422", 0.0, false, true},
        {"faint detail that runs on", "422", 3.0, false, true},
        {"strong detail that runs on", "422", 9.0, false, false},
        {"faint detail that turns over from line to line", "422", 3.0, true, false},
        {"faint detail that runs on, rows two field lines apart", "420", 3.0, false, false},
    };
    for (const auto &c : cases) {
        y4m_format f;
        ASSERT_TRUE(y4m_format_for(160, 12, c.tag, f)) << c.tag;
        std::vector<uint8_t> frame(f.frame_bytes, 128);
        for (int32_t row = 0; row < f.height; ++row) {
            const double sign = c.turns_with_the_lines && (row / 2) % 2 ? -1.0 : 1.0;
            for (int32_t x = 0; x < f.width; ++x)
                frame[static_cast<size_t>(row * f.width + x)] =
                    static_cast<uint8_t>(std::lround(128.0 + sign * c.amplitude * std::sin(2.0 * 3.141592653589793 * 0.3 * x)));
        }
        const int32_t n = tune_line_length(f);
        luma_detail detail;
        start_luma_detail(detail, f, frame.data());
        const std::vector<uint8_t> use = still_clean_windows(detail, 0, 2, n);
        ASSERT_EQ(use.size(), static_cast<size_t>(tune_windows_per_line(n))) << c.what;
        for (const uint8_t u : use)
            EXPECT_EQ(u != 0, c.clean) << c.what;
    }
}

TEST(TuneSettings, FourOneOneOnlyWhereTheNoiseIsClear)
{
    // Mean squares per sample: what the half-band removes, the frames' own noise, the pairs' noise.
    const struct {
        const char *what;
        noise_411_evidence e;
        verdict_411 want;
    } cases[] = {
        {"both estimates agree, only noise removed", {13.3, 14.9, 13.1, true, 0.1}, verdict_411::on},
        {"pairs above the frames by 1.4, still one estimate", {30.0, 27.1, 38.2, true, 0.1}, verdict_411::on},
        {"removes twice the noise: detail", {36.0, 21.0, 17.0, true, 0.1}, verdict_411::detail},
        {"pairs well above the frames (frames shared through the decoder)", {34.3, 30.2, 48.4, true, 0.1},
         verdict_411::unclear},
        {"pairs well below the frames", {20.0, 30.0, 18.0, true, 0.1}, verdict_411::unclear},
        {"no pairs: the frames alone decide", {20.0, 18.0, 0.0, false, 0.1}, verdict_411::on},
        {"no pairs, more than the frames' noise", {30.0, 18.0, 0.0, false, 0.1}, verdict_411::detail},
        {"noiseless clip: rounding is the floor of both", {0.05, 0.0, 0.0, true, 0.04}, verdict_411::on},
    };
    for (const auto &c : cases)
        EXPECT_EQ(suggest_411(c.e), c.want) << c.what;
}

// One line of colour along one hue (two tones at the turn's probes) through a channel `h` of the
// frequency from the subcarrier (cycles a sample, negative for the lower sideband).
template <class Channel> std::complex<double> turn_through(Channel h, double probe)
{
    double kv = 1.0, ku = 1.0;
    uv_scale(kv, ku);
    const int32_t n = 720;
    const std::complex<double> hue = std::polar(1.0, 1.0);
    std::vector<double> cr(n), cb(n);
    for (int32_t x = 0; x < n; ++x) {
        std::complex<double> z;
        for (double mhz : turn_probe_mhz) {
            const double f = probe * mhz / tilt_probe_mhz[1];
            z += 0.5 * hue * (h(f) * std::polar(1.0, 6.283185307179586 * f * x) + h(-f) * std::polar(1.0, -6.283185307179586 * f * x));
        }
        cb[static_cast<size_t>(x)] = z.real() / ku, cr[static_cast<size_t>(x)] = z.imag() / kv;
    }
    return sideband_turn(cr.data(), cb.data(), n, 0, n, probe);
}

TEST(TuneWindows, SidebandTurnTellsADispersionFromATilt)
{
    // A tilt, a hue error or a delay leave the turn's phase at zero; a dispersion (a phase growing
    // with the distance from the subcarrier, alike on both sides) turns it by twice its growth
    // between the two probes.
    const double probe = 0.2, top = probe * turn_probe_mhz[1] / tilt_probe_mhz[1];
    const double growth = 1.0 - std::pow(turn_probe_mhz[0] / turn_probe_mhz[1], 2.0);
    struct channel {
        const char *name;
        double tilt, hue, delay, dispersion, expected;
    } const cases[] = {
        {"clean", 0.0, 0.0, 0.0, 0.0, 0.0},
        {"tilt", 0.4, 0.0, 0.0, 0.0, 0.0},
        {"tilt the other way, a hue error and a delay", -0.4, 0.5, 3.0, 0.0, 0.0},
        {"dispersion", 0.0, 0.0, 0.0, -0.05, -0.1 * growth},
        {"dispersion under a tilt", 0.4, 0.0, 0.0, 0.08, 0.16 * growth},
    };
    for (const channel &c : cases) {
        const auto h = [&](double f) {
            const double d = f / top;
            return (1.0 + c.tilt * d) * std::polar(1.0, c.hue + c.delay * d + c.dispersion * d * d);
        };
        const std::complex<double> turn = turn_through(h, probe);
        EXPECT_GT(std::abs(turn), 0.0) << c.name;
        EXPECT_NEAR(std::arg(turn), c.expected, 0.003) << c.name;
    }
}
