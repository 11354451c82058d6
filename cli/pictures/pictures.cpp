/*
 * Converts planar YCbCr frames to 8-bit RGB and composes the resulting images into larger ones.
 * Both public converters end in one template, which reads samples through a view that hides their
 * width and then works in floating point until the final clamp to bytes. The composing functions
 * allocate a new image and leave their inputs alone, except for pasting, which writes into the
 * caller's image and does the clipping that the strip and the stack rely on for placing pictures.
 */
#include "cli/pictures/pictures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cli/pictures/text.h"

namespace {

// Rounded to the nearest code and clamped; truncation is the floor once the value is positive.
uint8_t to_byte(double v)
{
    // The clamp comes before the cast because saturated YCbCr can land outside 0 to 1, and
    // converting an out-of-range double to uint8_t is undefined. For example, 0.5 gives 128.0 and
    // so 128.
    const double x = v * 255.0 + 0.5;
    return x <= 0.0 ? 0 : x >= 255.0 ? 255 : static_cast<uint8_t>(x);
}

// One plane's sample: 8-bit, or (Wide) 16-bit little-endian scaled to the 8-bit range.
template <bool Wide>
struct plane_view {
    const uint8_t *data;
    int32_t stride; // samples a row
    // At 10 bits this is 1/4, so code 940 reads as 235.0 and the fraction of finer codes is kept.
    // The 8-bit view ignores it.
    double scale;   // 1 / 2^(bits - 8)
    double at(int32_t row, int32_t col) const
    {
        const size_t i = static_cast<size_t>(row) * stride + col;
        if constexpr (Wide)
            return (data[2 * i] | data[2 * i + 1] << 8) * scale;
        else
            return data[i];
    }
};

// Luma columns per chroma sample across a row, by layout.
int32_t chroma_step(y4m_layout layout)
{
    return layout == y4m_444 ? 1 : layout == y4m_411 ? 4 : 2;
}

template <bool Wide>
rgb_image planes_to_rgb(const y4m_format &f, const uint8_t *y, const uint8_t *u, const uint8_t *v)
{
    rgb_image img = make_image(f.width, f.height, 0, 0, 0);
    const double scale = 1.0 / static_cast<double>(1 << (f.bits - 8));
    const plane_view<Wide> luma{y, f.width, scale};
    const plane_view<Wide> cbp{u, f.chroma_width, scale}, crp{v, f.chroma_width, scale};
    const bool mono = f.layout == y4m_mono;
    const int32_t step = chroma_step(f.layout), n = f.chroma_width;
    for (int32_t row = 0; row < f.height; ++row) {
        // In 4:2:0, rows 0 and 1 both read chroma row 0; the min keeps the last luma row inside
        // the chroma plane.
        const int32_t crow = f.layout == y4m_420 ? std::min(row / 2, f.chroma_height - 1) : row;
        for (int32_t x = 0; x < f.width; ++x) {
            // Neutral chroma: mono keeps these values, so both colour differences are zero and the
            // pixel comes out grey.
            double cbv = 128.0, crv = 128.0;
            if (!mono) {
                // Between two chroma samples, the colour fades linearly from one to the next.
                const int32_t j = std::min(x / step, n - 1), k = std::min(j + 1, n - 1);
                // In 4:1:1, column 6 gives j = 1 and t = 0.5, halfway between samples 1 and 2.
                // Past the last sample k equals j, so that sample is held to the row's end.
                const double t = k == j ? 0.0 : static_cast<double>(x % step) / step;
                cbv = t == 0.0 ? cbp.at(crow, j) : (1.0 - t) * cbp.at(crow, j) + t * cbp.at(crow, k);
                crv = t == 0.0 ? crp.at(crow, j) : (1.0 - t) * crp.at(crow, j) + t * crp.at(crow, k);
            }
            // Luma codes 16 to 235 map to 0 to 1, and chroma codes 16 to 240 to -0.5 to 0.5.
            const double lv = (luma.at(row, x) - 16.0) / 219.0;
            const double pb = (cbv - 128.0) / 224.0, pr = (crv - 128.0) / 224.0;
            const double r = lv + 1.402 * pr;
            const double b = lv + 1.772 * pb;
            // Green is what remains of luma once red and blue are taken out, so it needs both of
            // them unclamped.
            const double g = (lv - 0.299 * r - 0.114 * b) / 0.587;
            uint8_t *px = img.rgb.data() + (static_cast<size_t>(row) * f.width + x) * 3;
            px[0] = to_byte(r), px[1] = to_byte(g), px[2] = to_byte(b);
        }
    }
    return img;
}

rgb_image planes_to_rgb(const y4m_format &f, const uint8_t *y, const uint8_t *u, const uint8_t *v)
{
    return f.sample_bytes == 2 ? planes_to_rgb<true>(f, y, u, v) : planes_to_rgb<false>(f, y, u, v);
}

} // namespace

rgb_image picture_to_rgb(const picture422 &p)
{
    // Only the fields the conversion reads are filled in; the plane pointers are passed directly,
    // so the byte sizes stay unset.
    y4m_format f;
    f.width = p.width, f.height = p.height, f.bits = 8, f.layout = y4m_422, f.sample_bytes = 1;
    f.chroma_width = p.chroma_width, f.chroma_height = p.height;
    return planes_to_rgb(f, p.y.data(), p.cb.data(), p.cr.data());
}

rgb_image frame_to_rgb(const y4m_format &f, const uint8_t *frame)
{
    const uint8_t *u = frame + f.luma_bytes;
    return planes_to_rgb(f, frame, u, u + f.chroma_plane_bytes);
}

void paste(rgb_image &dst, const rgb_image &src, int32_t x, int32_t y)
{
    for (int32_t row = 0; row < src.height; ++row) {
        const int32_t dy = y + row;
        if (dy < 0 || dy >= dst.height)
            continue;
        for (int32_t col = 0; col < src.width; ++col) {
            const int32_t dx = x + col;
            if (dx < 0 || dx >= dst.width)
                continue;
            std::memcpy(dst.rgb.data() + (static_cast<size_t>(dy) * dst.width + dx) * 3,
                        src.rgb.data() + (static_cast<size_t>(row) * src.width + col) * 3, 3);
        }
    }
}

rgb_image side_by_side(const std::vector<rgb_image> &pictures, const std::vector<std::string> &labels, int32_t gap)
{
    int32_t width = 0, height = 0;
    for (const rgb_image &p : pictures)
        width += p.width, height = std::max(height, p.height);
    // One gap before each picture and one after the last: two pictures 100 wide with a gap of 10
    // make 230.
    width += gap * (static_cast<int32_t>(pictures.size()) + 1);
    const text_size size = height >= 400 ? text_size::large : text_size::small;
    const int32_t band = text_height(size) + 2 * gap;
    rgb_image out = make_image(width, height + band + gap, 24, 24, 24);
    int32_t x = gap;
    for (size_t i = 0; i < pictures.size(); ++i) {
        // Labels may be fewer than pictures; the rest go unlabelled. A label wider than its
        // picture starts to the left of it.
        if (i < labels.size())
            draw_text(out, x + (pictures[i].width - text_width(labels[i], size)) / 2, gap, labels[i], size, 230, 230,
                      230);
        paste(out, pictures[i], x, band);
        x += pictures[i].width + gap;
    }
    return out;
}

rgb_image zoom(const rgb_image &img, int32_t x, int32_t y, int32_t w, int32_t h, int32_t factor)
{
    rgb_image out = make_image(w * factor, h * factor, 0, 0, 0);
    for (int32_t oy = 0; oy < out.height; ++oy)
        for (int32_t ox = 0; ox < out.width; ++ox) {
            // A rectangle reaching past the image repeats the edge pixels. The image must have at
            // least one pixel, or the clamp's bounds would cross.
            const int32_t sx = std::clamp(x + ox / factor, 0, img.width - 1);
            const int32_t sy = std::clamp(y + oy / factor, 0, img.height - 1);
            std::memcpy(out.rgb.data() + (static_cast<size_t>(oy) * out.width + ox) * 3,
                        img.rgb.data() + (static_cast<size_t>(sy) * img.width + sx) * 3, 3);
        }
    return out;
}

rgb_image stack(const rgb_image &top, const rgb_image &bottom, int32_t gap)
{
    rgb_image out = make_image(std::max(top.width, bottom.width), top.height + gap + bottom.height, 24, 24, 24);
    paste(out, top, 0, 0);
    paste(out, bottom, 0, top.height + gap);
    return out;
}
