/*
 * Decides whether a decoded FFmpeg picture can be carried at its own depth, and copies its
 * components into consecutive planes. sample_layout_for has to run first: it either returns a
 * reason for refusal with a conversion command, or fills the layout that take_samples follows.
 * take_samples then works out the plane sizes, and take_component chooses for each row between the
 * byte gather, the 16-bit gather and FFmpeg's line reader. No size is checked while copying, so
 * the caller's buffer must hold the full planes.
 */
#include "cli/capture/capture_planes.h"

#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/common.h>
#include <libavutil/intreadwrite.h>
}

// ffmpeg's YUV4MPEG2 writer wants -strict -1 for samples deeper than 8 bits. This is told from a
// "10" in the format name: yuv422p10le gets the option, yuv422p does not.
std::string convert_advice(const std::string &word, const char *pix_fmt)
{
    return "convert it with ffmpeg first: ffmpeg -i " + word + " -pix_fmt " + pix_fmt +
           (std::strstr(pix_fmt, "10") ? " -strict -1" : "") + " -f yuv4mpegpipe - | velmadra2 ...";
}

namespace {

// Looks only at the first `components` entries, so an alpha channel left out of that number cannot
// cause a refusal. A single component passes without a comparison.
bool same_depth(const AVPixFmtDescriptor &d, int components)
{
    for (int c = 1; c < components; ++c)
        if (d.comp[c].depth != d.comp[0].depth)
            return false;
    return true;
}

// The chroma subsampling YUV4MPEG2 carries: 4:4:4, 4:2:2, 4:2:0 and 4:1:1 (8-bit only).
bool carried_subsampling(int x, int y, int bits)
{
    // The shifts are powers of two: x = 2, y = 0 means one chroma sample per four columns on every
    // row, which is 4:1:1.
    return (x == 0 && y == 0) || (x == 1 && y == 0) || (x == 1 && y == 1) || (x == 2 && y == 0 && bits == 8);
}

// One component's samples, `step` bytes apart from `offset` on; the step a constant, so that the
// compiler unrolls and vectorises the gather of the usual packed forms.
template <int Step> void gather8(const uint8_t *src, uint8_t *dst, int n)
{
    // src already points at the component's first sample. In YUY2, luma has step 2 and offset 0,
    // while Cb has step 4 and offset 1, so it takes bytes 1, 5, 9.
    for (int x = 0; x < n; ++x)
        dst[x] = src[x * Step];
}

// Reads the sample as little-endian and shifts out the padding below it. With 10 bits held at the
// top of the word the shift is 6, so 0xFFC0 becomes 1023.
template <int Step> void gather16(const uint8_t *src, int shift, uint16_t *dst, int n)
{
    for (int x = 0; x < n; ++x)
        dst[x] = static_cast<uint16_t>(AV_RL16(src + x * Step) >> shift);
}

void gather_row8(const uint8_t *src, int step, uint8_t *dst, int n)
{
    switch (step) {
    case 1: std::memcpy(dst, src, static_cast<size_t>(n)); return;
    case 2: return gather8<2>(src, dst, n);
    case 3: return gather8<3>(src, dst, n);
    case 4: return gather8<4>(src, dst, n);
    default:
        for (int x = 0; x < n; ++x)
            dst[x] = src[x * step];
    }
}

void gather_row16(const uint8_t *src, int step, int shift, uint16_t *dst, int n)
{
    // Adjacent samples without padding bits are already in output form. P210 luma also has step 2
    // but a shift of 6, so it must go through gather16.
    if (step == 2 && shift == 0)
        return void(std::memcpy(dst, src, static_cast<size_t>(n) * 2));
    switch (step) {
    case 2: return gather16<2>(src, shift, dst, n);
    case 4: return gather16<4>(src, shift, dst, n);
    case 8: return gather16<8>(src, shift, dst, n);
    default:
        for (int x = 0; x < n; ++x)
            dst[x] = static_cast<uint16_t>(AV_RL16(src + x * step) >> shift);
    }
}

// FFmpeg's own reader of one line of a component, for the forms the gathers do not take.
void generic_row(const sample_layout &l, const AVFrame &f, int c, int y, uint8_t *dst, int n,
                 std::vector<uint16_t> &line)
{
    line.resize(static_cast<size_t>(n));
    // FFmpeg's reader takes an array of pointers to const, to which the frame's own array does not
    // convert in C++.
    const uint8_t *data[4] = {f.data[0], f.data[1], f.data[2], f.data[3]};
    // The reader applies the component's offset and shift itself, so it gets the planes and the
    // row number instead of a row pointer. The last argument asks for 2-byte elements at any
    // depth.
    av_read_image_line2(line.data(), data, f.linesize, l.desc, 0, y, c, n, 0, 2);
    if (l.bits > 8)
        return void(std::memcpy(dst, line.data(), static_cast<size_t>(n) * 2));
    // Samples of 8 bits arrive widened to 16, so narrowing them loses nothing.
    for (int x = 0; x < n; ++x)
        dst[x] = static_cast<uint8_t>(line[static_cast<size_t>(x)]);
}

// Component `c` of the frame, `w` x `h` samples, into its plane at `dst`.
void take_component(const sample_layout &l, const AVFrame &f, int c, int w, int h, uint8_t *dst)
{
    const AVComponentDescriptor &k = l.desc->comp[c];
    const size_t row_bytes = static_cast<size_t>(w) * (l.bits > 8 ? 2 : 1);
    // Declared outside the loop so that the rows share one allocation.
    std::vector<uint16_t> line;
    for (int y = 0; y < h; ++y, dst += row_bytes) {
        // The source advances by linesize, which may include padding or be negative, hence the
        // signed multiplication; dst advances by the bare row size.
        const uint8_t *src = f.data[k.plane] + static_cast<ptrdiff_t>(y) * f.linesize[k.plane] + k.offset;
        if (l.generic)
            generic_row(l, f, c, y, dst, w, line);
        else if (l.bits > 8)
            gather_row16(src, k.step, k.shift, reinterpret_cast<uint16_t *>(dst), w);
        else
            gather_row8(src, k.step, dst, w);
    }
}

} // namespace

std::string sample_layout_for(AVPixelFormat format, const std::string &word, sample_layout &out)
{
    // Clears what an earlier call left. After a refusal the layout may be partly filled, so it is
    // usable only when the result is "".
    out = sample_layout{};
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(format);
    if (!d)
        return "its pictures are in a form FFmpeg does not describe";
    const std::string name = d->name;
    // Tested ahead of the general check so that RGB sources get their own explanation and a 4:4:4
    // target, which keeps the full chroma resolution.
    if (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BAYER))
        return "its pictures are RGB (" + name + "), and velmadra2 filters the colour-difference planes of YUV "
               "pictures; " + convert_advice(word, d->comp[0].depth > 8 ? "yuv444p10le" : "yuv444p");
    out.desc = d;
    out.alpha = (d->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
    // FFmpeg counts alpha among the components, as the last one: yuva422p has four and leaves
    // three, gray with alpha has two and leaves one.
    out.components = d->nb_components - (out.alpha ? 1 : 0);
    out.bits = d->comp[0].depth;
    out.shift_x = d->log2_chroma_w;
    out.shift_y = d->log2_chroma_h;
    const bool plain = out.components == 1 || out.components == 3;
    if ((d->flags & (AV_PIX_FMT_FLAG_FLOAT | AV_PIX_FMT_FLAG_HWACCEL)) || !plain || out.bits < 8 || out.bits > 16 ||
        !same_depth(*d, out.components))
        return "its pictures are " + name + ", a form velmadra2 does not read; " +
               convert_advice(word, out.bits > 8 ? "yuv422p10le" : "yuv422p");
    if (out.components == 3 && !carried_subsampling(out.shift_x, out.shift_y, out.bits))
        return "its pictures are " + name + ", a chroma layout velmadra2 does not read (it reads 4:4:4, 4:2:2, "
               "4:2:0 and 8-bit 4:1:1); " + convert_advice(word, out.bits > 8 ? "yuv422p10le" : "yuv422p");
    // Bit-packed samples do not start on byte boundaries, and the 16-bit gather reads
    // little-endian. Byte order does not matter at 8 bits.
    out.generic = (d->flags & AV_PIX_FMT_FLAG_BITSTREAM) || (out.bits > 8 && (d->flags & AV_PIX_FMT_FLAG_BE));
    out.planar = (d->flags & AV_PIX_FMT_FLAG_PLANAR) != 0;
    for (int c = 0; c < out.components; ++c) {
        out.generic = out.generic || (out.bits > 8 && d->comp[c].step < 2);
        // NV12 carries FFmpeg's planar flag, yet its Cb and Cr share plane 1 at step 2, so this
        // clears planar for it.
        out.planar = out.planar && d->comp[c].step == (out.bits > 8 ? 2 : 1) && d->comp[c].plane == c;
    }
    return "";
}

void take_samples(const sample_layout &l, const AVFrame &f, uint8_t *planes)
{
    const size_t sample = l.bits > 8 ? 2 : 1;
    take_component(l, f, 0, f.width, f.height, planes);
    if (l.components == 1)
        return;
    // Chroma sizes round up, so an odd edge keeps its sample: width 721 with shift 1 gives 361,
    // not 360.
    const int cw = AV_CEIL_RSHIFT(f.width, l.shift_x), ch = AV_CEIL_RSHIFT(f.height, l.shift_y);
    // For 1920x1080 4:2:2 at 8 bits, Cb starts at byte 2073600 and Cr 960 * 1080 = 1036800 bytes
    // later. Above 8 bits the distances double.
    uint8_t *cb = planes + static_cast<size_t>(f.width) * static_cast<size_t>(f.height) * sample;
    take_component(l, f, 1, cw, ch, cb);
    take_component(l, f, 2, cw, ch, cb + static_cast<size_t>(cw) * static_cast<size_t>(ch) * sample);
}
