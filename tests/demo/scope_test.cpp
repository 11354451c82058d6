// The vectorscope puts colours where they belong: the 75 % bars' six colours land in their target
// boxes, from our own bars and from ffmpeg's in every chroma layout and depth, on the frame asked
// for; and the scope command refuses what it cannot draw, with the input's name.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "cli/pictures/pictures.h"
#include "cli/pictures/png_io.h"
#include "cli/pictures/scope.h"
#include "cli/pictures/text.h"
#include "cli/demo/synth.h"
#include "demo_test_support.h"

namespace {

using namespace demo_test;

// The scope's layout: 512 pixels square, neutral in the middle, Cb growing to the right and Cr
// upwards, 1.875 pixels per 8-bit code value (so +-128 spans all but 16 pixels at each side).
void layout_position(double cb, double cr, double &x, double &y)
{
    x = 256.0 + (cb - 128.0) * 1.875;
    y = 256.0 - (cr - 128.0) * 1.875;
}

// BT.601 (Cb, Cr) of the 75 % bars, as every generator of bars writes them.
struct known_target {
    const char *label;
    double cb, cr;
};
const known_target known_targets[6] = {{"YL", 44, 142},  {"CY", 156, 44},  {"G", 72, 58},
                                       {"MG", 184, 198}, {"R", 100, 212}, {"B", 212, 114}};

// A target box (5 code values each way), as a pixel rectangle.
struct box {
    double x0, y0, x1, y1;
    bool contains(int32_t x, int32_t y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

box box_around(double cb, double cr)
{
    box b;
    layout_position(cb - 5.0, cr + 5.0, b.x0, b.y0);
    layout_position(cb + 5.0, cr - 5.0, b.x1, b.y1);
    return b;
}

std::vector<box> target_boxes()
{
    std::vector<box> boxes;
    for (const known_target &t : known_targets)
        boxes.push_back(box_around(t.cb, t.cr));
    return boxes;
}

box centre_box() { return box_around(128.0, 128.0); }

TEST(Scope, GraticuleTargetsAndLayoutAreTheBars)
{
    const std::vector<bars_target> drawn = bars_targets();
    ASSERT_EQ(drawn.size(), 6u);
    for (size_t k = 0; k < drawn.size(); ++k) {
        EXPECT_STREQ(drawn[k].label, known_targets[k].label);
        EXPECT_NEAR(drawn[k].cb, known_targets[k].cb, 0.5) << drawn[k].label;
        EXPECT_NEAR(drawn[k].cr, known_targets[k].cr, 0.5) << drawn[k].label;
        double x, y, ex, ey;
        scope_position(drawn[k].cb, drawn[k].cr, x, y);
        layout_position(drawn[k].cb, drawn[k].cr, ex, ey);
        EXPECT_NEAR(x, ex, 1e-9);
        EXPECT_NEAR(y, ey, 1e-9);
    }
}

// Checks that every pixel within 20 % of the brightest green lies in a target box or the centre
// box, and that each of the six target boxes holds at least one of them.
void expect_bars_on_targets(const rgb_image &img, const std::string &what)
{
    ASSERT_EQ(img.width, scope_size) << what;
    ASSERT_EQ(img.height, scope_size) << what;
    int peak = 0;
    for (size_t i = 1; i < img.rgb.size(); i += 3)
        peak = std::max(peak, int{img.rgb[i]});
    const std::vector<box> boxes = target_boxes();
    const box centre = centre_box();
    std::vector<int> hits(boxes.size(), 0);
    int stray = 0;
    for (int32_t y = 0; y < img.height; ++y)
        for (int32_t x = 0; x < img.width; ++x) {
            if (img.rgb[(static_cast<size_t>(y) * img.width + x) * 3 + 1] < 0.8 * peak)
                continue;
            bool inside = centre.contains(x, y);
            for (size_t k = 0; k < boxes.size(); ++k)
                if (boxes[k].contains(x, y))
                    ++hits[k], inside = true;
            stray += inside ? 0 : 1;
        }
    EXPECT_EQ(stray, 0) << what << ": bright pixels outside every target box";
    for (size_t k = 0; k < boxes.size(); ++k)
        EXPECT_GT(hits[k], 0) << what << ": nothing bright in the box of " << known_targets[k].label;
}

// The scope part of a picture of the scope command: below the title band.
rgb_image scope_area(const rgb_image &png)
{
    EXPECT_EQ(png.width, scope_size);
    EXPECT_EQ(png.height, scope_title_band + scope_size);
    rgb_image out = make_image(scope_size, scope_size, 0, 0, 0);
    const size_t row = static_cast<size_t>(scope_size) * 3, skip = static_cast<size_t>(scope_title_band) * row;
    if (png.rgb.size() >= skip + out.rgb.size())
        std::copy(png.rgb.begin() + static_cast<ptrdiff_t>(skip),
                  png.rgb.begin() + static_cast<ptrdiff_t>(skip + out.rgb.size()), out.rgb.begin());
    return out;
}

// At gain 8 a weak colour's trace covers most of the plane: the targets, the axes and their labels
// are drawn over it and stay as they are on an empty scope.
TEST(Scope, GraticuleStaysInSightOverATraceThatCoversThePlane)
{
    scope_plot empty, covered;
    empty.gain = covered.gain = 8.0;
    std::fill(covered.weight.begin(), covered.weight.end(), 1.0f);
    const rgb_image bare = render_scope(empty, ""), full = render_scope(covered, "");
    const rgb_image background = make_image(1, 1, 8, 10, 8);
    size_t graticule = 0, kept = 0;
    for (size_t i = 0; i < bare.rgb.size(); i += 3) {
        if (std::equal(bare.rgb.begin() + static_cast<ptrdiff_t>(i), bare.rgb.begin() + static_cast<ptrdiff_t>(i + 3),
                       background.rgb.begin()))
            continue;
        ++graticule;
        kept += std::equal(bare.rgb.begin() + static_cast<ptrdiff_t>(i),
                           bare.rgb.begin() + static_cast<ptrdiff_t>(i + 3), full.rgb.begin() + static_cast<ptrdiff_t>(i));
    }
    EXPECT_GT(graticule, 2000u) << "the graticule at gain 8 is missing";
    EXPECT_EQ(kept, graticule) << "the trace hides part of the graticule";
}

TEST(Scope, BarsLandOnTheirTargets)
{
    const picture422 bars = make_bars_frame(720, 480);
    scope_plot plot;
    scope_add(plot, bars.cb.data(), bars.cr.data(), bars.chroma_width, bars.height);
    expect_bars_on_targets(render_scope(plot, ""), "our bars");
}

// A Y4M stream of the given pictures, 8-bit 4:2:2.
std::string write_y4m(const temp_dir &dir, const std::string &name, const std::vector<picture422> &pictures)
{
    const std::string path = dir / name;
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fprintf(f, "YUV4MPEG2 W%d H%d F25:1 Ip A1:1 C422\n", pictures[0].width, pictures[0].height);
    for (const picture422 &p : pictures) {
        std::fputs("FRAME\n", f);
        std::fwrite(p.y.data(), 1, p.y.size(), f);
        std::fwrite(p.cb.data(), 1, p.cb.size(), f);
        std::fwrite(p.cr.data(), 1, p.cr.size(), f);
    }
    std::fclose(f);
    return path;
}

TEST(ScopeCommand, FfmpegBarsLandOnTheirTargetsInEveryLayout)
{
    temp_dir dir;
    for (const char *pix_fmt : {"yuv422p", "yuv420p", "yuv444p", "yuv411p", "yuv422p10le", "yuv420p12le"}) {
        const std::string y4m = dir / (std::string(pix_fmt) + ".y4m"), png = dir / (std::string(pix_fmt) + ".png");
        const run_result made =
            run("ffmpeg -v error -nostdin -f lavfi -i pal75bars=size=720x576:rate=25 -frames:v 1 -pix_fmt " +
                    std::string(pix_fmt) + " -strict -1 -f yuv4mpegpipe -y " + shell_quoted(y4m),
                dir);
        ASSERT_EQ(made.code, 0) << made.err;
        const run_result r = run(exe() + " scope " + shell_quoted(y4m) + " -o " + shell_quoted(png), dir);
        ASSERT_EQ(r.code, 0) << pix_fmt << ": " << r.err;
        EXPECT_NE(r.out.find(png), std::string::npos) << r.out;
        rgb_image img;
        ASSERT_EQ(read_png(png, img), "");
        expect_bars_on_targets(scope_area(img), pix_fmt);
    }
}

TEST(ScopeCommand, DrawsTheFrameAskedFor)
{
    temp_dir dir;
    picture422 grey = make_bars_frame(720, 480);
    std::fill(grey.cb.begin(), grey.cb.end(), 128);
    std::fill(grey.cr.begin(), grey.cr.end(), 128);
    const std::string y4m = write_y4m(dir, "two.y4m", {make_bars_frame(720, 480), grey});

    const run_result first = run(exe() + " scope " + shell_quoted(y4m) + " -o " + shell_quoted(dir / "1.png"), dir);
    ASSERT_EQ(first.code, 0) << first.err;
    rgb_image img;
    ASSERT_EQ(read_png(dir / "1.png", img), "");
    expect_bars_on_targets(scope_area(img), "frame 1");

    // Frame 2, read from standard input: all neutral, so only the centre holds any trace at all.
    const run_result second =
        run("cat " + shell_quoted(y4m) + " | " + exe() + " scope - --frame 2 -o " + shell_quoted(dir / "2.png"), dir);
    ASSERT_EQ(second.code, 0) << second.err;
    ASSERT_EQ(read_png(dir / "2.png", img), "");
    img = scope_area(img);
    const box centre = centre_box();
    int bright_outside = 0;
    for (int32_t y = 0; y < img.height; ++y)
        for (int32_t x = 0; x < img.width; ++x)
            if (img.rgb[(static_cast<size_t>(y) * img.width + x) * 3 + 1] >= 200 && !centre.contains(x, y))
                ++bright_outside;
    EXPECT_EQ(bright_outside, 0);
}

TEST(ScopeCommand, RefusesWhatItCannotDraw)
{
    temp_dir dir;
    const std::string y4m = write_y4m(dir, "one.y4m", {make_bars_frame(64, 16)});
    {
        std::FILE *f = std::fopen((dir / "text.y4m").c_str(), "wb");
        std::fputs("not a video\n", f);
        std::fclose(f);
    }
    {
        std::FILE *f = std::fopen((dir / "mono.y4m").c_str(), "wb");
        std::fputs("YUV4MPEG2 W4 H2 F25:1 Cmono\nFRAME\n12345678", f);
        std::fclose(f);
    }
    const std::string png = dir / "out.png";
    struct refusal {
        std::string args;
        int code;
        std::string says;
    } cases[] = {
        {shell_quoted(y4m) + " --frame 2", 1, "--frame 2 is past its end"},
        {shell_quoted(y4m) + " --frame 0", 2, "--frame"},
        {shell_quoted(y4m) + " --frame x", 2, "--frame"},
        {shell_quoted(dir / "text.y4m"), 1, dir / "text.y4m"},
        {shell_quoted(dir / "missing.y4m"), 1, "cannot open"},
        {shell_quoted(y4m) + " -o " + shell_quoted((dir.path / "no-such-folder" / "x.png").string()), 1, "cannot create"},
        {"", 2, "INPUT"},
        {shell_quoted(dir / "mono.y4m"), 1, "no chroma"},
        {shell_quoted(y4m) + " -o " + shell_quoted(dir / "out.jpg"), 2, "must be a file name ending in .png"},
        {shell_quoted(y4m) + " -o " + shell_quoted(dir / "png"), 2, ".png"},
        {shell_quoted(y4m) + " --gain 9", 2, "--gain takes a whole number from 1 to 8"},
        {shell_quoted(y4m) + " --gain 0", 2, "--gain"},
        {shell_quoted(y4m) + " --gain 1.5", 2, "--gain"},
        {shell_quoted(y4m) + " --strength0 257", 2, "--strength0 takes a whole number from -256 to 256"},
        {shell_quoted(y4m) + " --phase x", 2, "--phase"},
    };
    for (const refusal &c : cases) {
        const std::string out = c.args.find(" -o ") == std::string::npos ? " -o " + shell_quoted(png) : "";
        const run_result r = run(exe() + " scope " + c.args + out, dir);
        EXPECT_EQ(r.code, c.code) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
        EXPECT_FALSE(std::filesystem::exists(png)) << c.args;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.jpg")) << c.args;
    }
}

// A faint colour, all of one chroma value 8 code values from neutral: at gain 4 its trace lies four
// times as far out, and the gain is written in the corner.
TEST(ScopeCommand, GainMagnifiesAboutNeutral)
{
    temp_dir dir;
    picture422 faint = make_bars_frame(64, 16);
    std::fill(faint.cb.begin(), faint.cb.end(), 136);
    std::fill(faint.cr.begin(), faint.cr.end(), 128);
    const std::string y4m = write_y4m(dir, "faint.y4m", {faint});
    for (const int gain : {1, 4}) {
        const std::string png = dir / ("gain" + std::to_string(gain) + ".png");
        const run_result r = run(exe() + " scope " + shell_quoted(y4m) + " --gain " + std::to_string(gain) +
                                     " --strength0 0 -o " + shell_quoted(png), dir);
        ASSERT_EQ(r.code, 0) << r.err;
        rgb_image img;
        ASSERT_EQ(read_png(png, img), "");
        img = scope_area(img);
        // The brightest pixel of the trace: right of the centre by 8 x 1.875 x gain pixels.
        int32_t best = -1, best_x = 0, best_y = 0;
        for (int32_t y = 64; y < img.height - 64; ++y)
            for (int32_t x = 64; x < img.width - 64; ++x) {
                const int32_t g = img.rgb[(static_cast<size_t>(y) * img.width + x) * 3 + 1];
                if (g > best)
                    best = g, best_x = x, best_y = y;
            }
        EXPECT_NEAR(best_x, 256.0 + 8.0 * 1.875 * gain, 1.5) << "gain " << gain;
        EXPECT_NEAR(best_y, 256.0, 1.5) << "gain " << gain;
        // "GAIN 4X" in the bottom-left corner, nothing there at gain 1.
        int32_t label = 0;
        for (int32_t y = img.height - 24; y < img.height - 8; ++y)
            for (int32_t x = 8; x < 100; ++x)
                label += img.rgb[(static_cast<size_t>(y) * img.width + x) * 3] >= 150;
        EXPECT_EQ(label > 0, gain != 1) << "gain " << gain;
    }
}

// The scope draws the filtered frame, and titles it with the settings: two settings, two
// pictures that differ in the trace and in the title, and the settings on standard output.
TEST(ScopeCommand, DrawsTheFilteredFrameTitledWithTheSettings)
{
    temp_dir dir;
    const std::string y4m = write_y4m(dir, "bars.y4m", {make_bars_frame(720, 480)});
    rgb_image img[2];
    const char *const options[2] = {"--strength0 0", "--strength0 200 --phase 40 --noise 0"};
    for (int i = 0; i < 2; ++i) {
        const std::string png = dir / (std::to_string(i) + ".png");
        const run_result r = run(exe() + " scope " + shell_quoted(y4m) + " " + options[i] + " -o " + shell_quoted(png), dir);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find(i ? "--phase 40 --uv --strength0 200 --strength1 0 --noise 0 --411 --mmx"
                               : "--phase 0 --uv --strength0 0 --strength1 0 --noise 0 --411 --mmx"),
                  std::string::npos)
            << r.out;
        ASSERT_EQ(read_png(png, img[i]), "");
    }
    auto differs = [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = 0; x < img[0].width; ++x)
                for (int c = 0; c < 3; ++c) {
                    const size_t at = (static_cast<size_t>(y) * img[0].width + x) * 3 + c;
                    if (img[0].rgb[at] != img[1].rgb[at])
                        return true;
                }
        return false;
    };
    EXPECT_TRUE(differs(0, scope_title_band)) << "the title does not show the settings";
    EXPECT_TRUE(differs(scope_title_band + 60, scope_title_band + 480)) << "the trace is the same with the filter at work";
    // The first one, filtered at strength 0, still puts the bars on their targets.
    expect_bars_on_targets(scope_area(img[0]), "strength 0");
}

// The title, in a band of its own above the scope, says the frame was filtered and gives the
// options as they are typed (lower case, ready to paste back) and the file's name as it is, whatever
// its characters: the band is exactly the three lines drawn alone, at any gain.
TEST(ScopeCommand, TitleBandShowsTheOptionsAsTyped)
{
    for (const std::string name : {"bars.y4m", "テープ (1) [NTSC].y4m"}) {
        temp_dir dir;
        const std::string y4m = write_y4m(dir, name, {make_bars_frame(720, 480)});
        const std::string png = dir / "titled.png";
        const run_result r = run(exe() + " scope " + shell_quoted(y4m) + " --gain 2 --phase 33 --strength0 64 -o " +
                                     shell_quoted(png), dir);
        ASSERT_EQ(r.code, 0) << r.err;
        rgb_image img;
        ASSERT_EQ(read_png(png, img), "");
        ASSERT_EQ(img.height, scope_title_band + scope_size);
        rgb_image band = make_image(scope_size, scope_title_band, 8, 10, 8);
        draw_text(band, 8, 2, "Frame 1, filtered", text_size::large, 170, 170, 170);
        draw_text(band, 8, 26, name, text_size::small, 170, 170, 170);
        draw_text(band, 8, 38, "--phase 33 --uv --strength0 64 --strength1 0 --noise 0 --411 --mmx", text_size::small,
                  170, 170, 170);
        EXPECT_TRUE(std::equal(band.rgb.begin(), band.rgb.end(), img.rgb.begin())) << name << ": the title band differs";
    }
}

// Without filter options the scope draws the frame as it is, and says so; any filter option (here
// --411, the default's own value) draws it filtered. Chroma that swings between two colours from one
// sample to the next tells them apart: as it is, the trace runs from one colour to the other;
// filtered, the 411 low-pass draws the swing in towards neutral.
TEST(ScopeCommand, DrawsTheFrameAsItIsUnlessGivenFilterOptions)
{
    temp_dir dir;
    picture422 frame = make_bars_frame(64, 16);
    for (size_t i = 0; i < frame.cb.size(); ++i) {
        frame.cb[i] = i % 2 ? 184 : 72;
        frame.cr[i] = 128;
    }
    const std::string y4m = write_y4m(dir, "alternating.y4m", {frame});
    const struct {
        const char *options;
        bool filtered;
        const char *said, *title, *settings;
    } cases[] = {
        {"", false, "frame 1, not filtered: ", "Frame 1, not filtered", ""},
        {"--411", true, "frame 1, filtered with --phase 0 --uv --strength0 0 --strength1 0 --noise 0 --411 --mmx: ",
         "Frame 1, filtered", "--phase 0 --uv --strength0 0 --strength1 0 --noise 0 --411 --mmx"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        const std::string png = dir / "scope.png";
        const run_result r =
            run(exe() + " scope " + shell_quoted(y4m) + " " + c.options + " -o " + shell_quoted(png), dir);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
        rgb_image img;
        ASSERT_EQ(read_png(png, img), "");
        rgb_image band = make_image(scope_size, scope_title_band, 8, 10, 8);
        draw_text(band, 8, 2, c.title, text_size::large, 170, 170, 170);
        draw_text(band, 8, 26, "alternating.y4m", text_size::small, 170, 170, 170);
        draw_text(band, 8, 38, c.settings, text_size::small, 170, 170, 170);
        EXPECT_TRUE(std::equal(band.rgb.begin(), band.rgb.end(), img.rgb.begin())) << "the title band differs";
        // How far the trace (green, where the graticule is grey, orange or violet) reaches along Cb.
        const rgb_image scope = scope_area(img);
        int32_t left = scope_size, right = -1;
        for (int32_t y = 0; y < scope_size; ++y)
            for (int32_t x = 0; x < scope_size; ++x) {
                const uint8_t *p = &scope.rgb[(static_cast<size_t>(y) * scope_size + x) * 3];
                if (p[1] > p[0] + 40)
                    left = std::min(left, x), right = std::max(right, x);
            }
        double reach72, reach184, y;
        layout_position(74.0, 128.0, reach72, y);
        layout_position(182.0, 128.0, reach184, y);
        double inner_left, inner_right;
        layout_position(96.0, 128.0, inner_left, y);
        layout_position(160.0, 128.0, inner_right, y);
        if (c.filtered) {
            EXPECT_GT(left, inner_left);
            EXPECT_LT(right, inner_right);
        } else {
            EXPECT_LE(left, reach72);
            EXPECT_GE(right, reach184);
        }
    }
}

} // namespace
