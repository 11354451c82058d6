// Frames of every layout and depth become the RGB pictures people look at: the planes are found
// where the layout puts them, deep samples are scaled to 8 bits, and chroma rows and columns land
// on the luma pixels they belong to.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cli/pictures/pictures.h"
#include "cli/io/y4m.h"

namespace {

// A frame of format f with every luma sample `y` and every chroma sample (cb, cr), given as 8-bit
// values and stored at the format's depth.
std::vector<uint8_t> uniform_frame(const y4m_format &f, int y, int cb, int cr)
{
    std::vector<uint8_t> data(f.frame_bytes);
    auto fill = [&](size_t from, size_t bytes, int value) {
        const int v = value << (f.bits - 8);
        for (size_t i = from; i < from + bytes; i += f.sample_bytes) {
            data[i] = static_cast<uint8_t>(v & 255);
            if (f.sample_bytes == 2)
                data[i + 1] = static_cast<uint8_t>(v >> 8);
        }
    };
    fill(0, f.luma_bytes, y);
    fill(f.luma_bytes, f.chroma_plane_bytes, cb);
    fill(f.luma_bytes + f.chroma_plane_bytes, f.chroma_plane_bytes, cr);
    return data;
}

// BT.601 studio range to RGB, rounded.
void expected_rgb(int y, int cb, int cr, uint8_t rgb[3])
{
    const double l = (y - 16.0) / 219.0, pb = (cb - 128.0) / 224.0, pr = (cr - 128.0) / 224.0;
    const double r = l + 1.402 * pr, b = l + 1.772 * pb, g = (l - 0.299 * r - 0.114 * b) / 0.587;
    for (int i = 0; i < 3; ++i) {
        const double v = std::floor((i == 0 ? r : i == 1 ? g : b) * 255.0 + 0.5);
        rgb[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

TEST(FrameToRgb, UniformColourInEveryLayoutAndDepth)
{
    for (const char *tag : {"420jpeg", "422", "444", "411", "mono", "420p10", "422p16", "444p12", "mono10"}) {
        y4m_format f;
        ASSERT_TRUE(y4m_format_for(16, 4, tag, f)) << tag;
        const bool mono = f.layout == y4m_mono;
        const std::vector<uint8_t> frame = uniform_frame(f, 150, 90, 170);
        const rgb_image img = frame_to_rgb(f, frame.data());
        ASSERT_EQ(img.width, 16);
        ASSERT_EQ(img.height, 4);
        uint8_t want[3];
        expected_rgb(150, mono ? 128 : 90, mono ? 128 : 170, want);
        for (size_t p = 0; p < img.rgb.size(); p += 3)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(img.rgb[p + c], want[c]) << tag << ", pixel " << p / 3 << ", channel " << c;
    }
}

// 4:2:0: chroma row 1 belongs to luma rows 2 and 3. 4:1:1: chroma column 1 lies on luma column 4,
// and the colour fades from column 0's to column 1's over luma columns 1 to 3.
TEST(FrameToRgb, ChromaLandsOnItsPixels)
{
    y4m_format f;
    ASSERT_TRUE(y4m_format_for(8, 4, "420jpeg", f));
    std::vector<uint8_t> frame = uniform_frame(f, 120, 128, 128);
    for (int32_t x = 0; x < f.chroma_width; ++x)
        frame[f.luma_bytes + f.chroma_plane_bytes + f.chroma_width + x] = 200; // Cr, chroma row 1
    rgb_image img = frame_to_rgb(f, frame.data());
    auto red = [&](int32_t x, int32_t y) { return img.rgb[(static_cast<size_t>(y) * img.width + x) * 3]; };
    EXPECT_EQ(red(3, 0), red(3, 1));
    EXPECT_EQ(red(3, 2), red(3, 3));
    EXPECT_GT(red(3, 2), red(3, 1) + 50);

    ASSERT_TRUE(y4m_format_for(16, 1, "411", f));
    frame = uniform_frame(f, 120, 128, 128);
    frame[f.luma_bytes + f.chroma_plane_bytes + 1] = 200; // Cr, chroma column 1
    img = frame_to_rgb(f, frame.data());
    uint8_t grey[3], reddest[3];
    expected_rgb(120, 128, 128, grey);
    expected_rgb(120, 128, 200, reddest);
    EXPECT_EQ(red(0, 0), grey[0]);
    EXPECT_EQ(red(4, 0), reddest[0]);
    EXPECT_LT(red(1, 0), red(2, 0));
    EXPECT_LT(red(2, 0), red(3, 0));
    EXPECT_LT(red(3, 0), red(4, 0));
}

} // namespace
