// The capture reader's sample gathers held against FFmpeg's own per-line reader: for every pixel
// form FFmpeg describes that the reader takes, a picture of random samples written through FFmpeg's
// own writer (odd sizes, so that the chroma rounds up) comes out of take_samples as FFmpeg reads
// it, sample for sample; and the forms it refuses are refused with why.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cli/capture/capture_planes.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace {

struct owned_frame {
    AVFrame *f = av_frame_alloc();
    ~owned_frame() { av_frame_free(&f); }
};

// Fills every component of `f` with random values of its depth, through FFmpeg's writer (which
// adds its bits to what is there: the buffers start zeroed, as a decoder leaves unused bits).
void fill_random(AVFrame &f, const AVPixFmtDescriptor &d, std::mt19937 &rng)
{
    for (AVBufferRef *b : f.buf)
        if (b)
            std::memset(b->data, 0, b->size);
    for (int c = 0; c < d.nb_components; ++c) {
        const int w = c == 1 || c == 2 ? AV_CEIL_RSHIFT(f.width, d.log2_chroma_w) : f.width;
        const int h = c == 1 || c == 2 ? AV_CEIL_RSHIFT(f.height, d.log2_chroma_h) : f.height;
        std::vector<uint16_t> line(static_cast<size_t>(w));
        for (int y = 0; y < h; ++y) {
            for (uint16_t &v : line)
                v = static_cast<uint16_t>(rng() & ((1u << d.comp[c].depth) - 1));
            av_write_image_line2(line.data(), f.data, f.linesize, &d, 0, y, c, w, 2);
        }
    }
}

// What FFmpeg's own reader gives for the planes take_samples writes.
std::vector<uint8_t> read_by_ffmpeg(const AVFrame &f, const sample_layout &l)
{
    sample_layout generic = l;
    generic.generic = true;
    const size_t sample = l.bits > 8 ? 2 : 1;
    const size_t cw = static_cast<size_t>(AV_CEIL_RSHIFT(f.width, l.shift_x));
    const size_t ch = static_cast<size_t>(AV_CEIL_RSHIFT(f.height, l.shift_y));
    const size_t luma = static_cast<size_t>(f.width) * static_cast<size_t>(f.height);
    std::vector<uint8_t> out((luma + (l.components == 3 ? 2 * cw * ch : 0)) * sample);
    take_samples(generic, f, out.data());
    return out;
}

} // namespace

TEST(CapturePlanes, EveryFormTakenAsFFmpegReadsIt)
{
    std::mt19937 rng(27);
    int taken = 0;
    for (const AVPixFmtDescriptor *d = av_pix_fmt_desc_next(nullptr); d; d = av_pix_fmt_desc_next(d)) {
        const AVPixelFormat format = av_pix_fmt_desc_get_id(d);
        sample_layout l;
        if (!sample_layout_for(format, "capture.avi", l).empty() || l.generic)
            continue;
        owned_frame frame;
        AVFrame &f = *frame.f;
        f.format = format;
        f.width = 37 + 4 * (1 << d->log2_chroma_w);
        f.height = 7;
        ASSERT_EQ(av_frame_get_buffer(&f, 0), 0) << d->name;
        fill_random(f, *d, rng);
        const std::vector<uint8_t> expected = read_by_ffmpeg(f, l);
        std::vector<uint8_t> got(expected.size());
        take_samples(l, f, got.data());
        EXPECT_EQ(got, expected) << d->name;
        ++taken;
    }
    // yuyv422, uyvy422, nv12, nv16, p010, p210, yuv422p, yuv422p10 and more.
    EXPECT_GE(taken, 30);
}

TEST(CapturePlanes, FormsThatAreRefusedSayWhy)
{
    const struct {
        AVPixelFormat format;
        const char *says;
    } cases[] = {
        {AV_PIX_FMT_RGB24, "its pictures are RGB (rgb24), and velmadra2 filters the colour-difference planes"},
        {AV_PIX_FMT_GBRP10LE, "ffmpeg -i capture.avi -pix_fmt yuv444p10le -strict -1 -f yuv4mpegpipe - | velmadra2"},
        {AV_PIX_FMT_PAL8, "its pictures are RGB (pal8)"},
        {AV_PIX_FMT_YUV410P, "a chroma layout velmadra2 does not read"},
        {AV_PIX_FMT_YUV440P, "a chroma layout velmadra2 does not read"},
        {AV_PIX_FMT_YUV411P, ""},
        {AV_PIX_FMT_YUVA422P, ""},
    };
    for (const auto &c : cases) {
        sample_layout l;
        const std::string why = sample_layout_for(c.format, "capture.avi", l);
        if (!*c.says)
            EXPECT_EQ(why, "") << av_get_pix_fmt_name(c.format);
        else
            EXPECT_NE(why.find(c.says), std::string::npos) << why;
    }
    sample_layout alpha;
    sample_layout_for(AV_PIX_FMT_YUVA422P, "x", alpha);
    EXPECT_TRUE(alpha.alpha);
    EXPECT_EQ(alpha.components, 3);
}
