#include "cli/pictures/scope.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cli/pictures/pictures.h"
#include "cli/pictures/text.h"

namespace {

constexpr double pi = 3.141592653589793;
constexpr double centre = scope_size / 2.0;
constexpr double pixels_per_code = (scope_size / 2.0 - 16.0) / 128.0;

void put(rgb_image &img, int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b)
{
    if (x < 0 || y < 0 || x >= img.width || y >= img.height)
        return;
    uint8_t *d = img.rgb.data() + (static_cast<size_t>(y) * img.width + x) * 3;
    d[0] = r, d[1] = g, d[2] = b;
}

void line(rgb_image &img, double x0, double y0, double x1, double y1, uint8_t r, uint8_t g, uint8_t b)
{
    const int32_t steps = static_cast<int32_t>(std::ceil(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0)))) + 1;
    for (int32_t i = 0; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        put(img, static_cast<int32_t>(std::lround(x0 + t * (x1 - x0))),
                  static_cast<int32_t>(std::lround(y0 + t * (y1 - y0))), r, g, b);
    }
}

// A line through the centre along the chroma direction (dcb, dcr), `reach` code values each way.
void axis(rgb_image &img, double gain, double dcb, double dcr, double reach, uint8_t r, uint8_t g, uint8_t b)
{
    const double n = std::hypot(dcb, dcr);
    double x0, y0, x1, y1;
    scope_position(128.0 - reach * dcb / n, 128.0 - reach * dcr / n, x0, y0, gain);
    scope_position(128.0 + reach * dcb / n, 128.0 + reach * dcr / n, x1, y1, gain);
    line(img, x0, y0, x1, y1, r, g, b);
}

// Drawn over the trace, so that the targets and the axes stay in sight however much of the plane
// the trace covers (a weak colour magnified 8 times covers most of it).
void graticule(rgb_image &img, double gain)
{
    // At a gain above 1 the whole plane is magnified about neutral, the graticule with the trace, so
    // that a weak colour still reads against its target; what falls outside is left out.
    // The axes reach the edge at any gain.
    const uint8_t dim = 70;
    // The Cb and Cr axes and the circle of the largest nominal excursion (112 code values).
    const double edge = 124.0 / gain;
    axis(img, gain, 1.0, 0.0, edge, dim, dim, dim);
    axis(img, gain, 0.0, 1.0, edge, dim, dim, dim);
    for (int32_t i = 0; i < 1440; ++i) {
        const double a = 2.0 * pi * i / 1440.0;
        double x, y;
        scope_position(128.0 + 112.0 * std::cos(a), 128.0 + 112.0 * std::sin(a), x, y, gain);
        put(img, static_cast<int32_t>(std::lround(x)), static_cast<int32_t>(std::lround(y)), dim, dim, dim);
    }
    // The I and Q axes: 123 and 33 degrees on the U/V plane, drawn on the Cb/Cr plane
    // (U = Cb x 0.886/1.015, V = Cr x 0.701/0.57).
    const double t = 33.0 * pi / 180.0, to_cb = 1.015 / 0.886, to_cr = 0.57 / 0.701;
    const double i_cb = -std::sin(t) * to_cb, i_cr = std::cos(t) * to_cr;
    const double q_cb = std::cos(t) * to_cb, q_cr = std::sin(t) * to_cr;
    axis(img, gain, i_cb, i_cr, 118.0 / gain, 150, 100, 40);
    axis(img, gain, q_cb, q_cr, 118.0 / gain, 110, 70, 150);
    const double ni = std::hypot(i_cb, i_cr), nq = std::hypot(q_cb, q_cr);
    double x, y;
    scope_position(128.0 + 120.0 / gain * i_cb / ni, 128.0 + 120.0 / gain * i_cr / ni, x, y, gain);
    draw_text(img, static_cast<int32_t>(x) - 16, static_cast<int32_t>(y) - 12, "I", text_size::large, 190, 130, 60);
    scope_position(128.0 + 120.0 / gain * q_cb / nq, 128.0 + 120.0 / gain * q_cr / nq, x, y, gain);
    draw_text(img, static_cast<int32_t>(x) + 2, static_cast<int32_t>(y) - 12, "Q", text_size::large, 150, 100, 200);
    // The target boxes of the 75 % bars, with their labels outside the box, away from the centre.
    for (const bars_target &tg : bars_targets()) {
        double x0, y0, x1, y1;
        scope_position(tg.cb - scope_box_half, tg.cr + scope_box_half, x0, y0, gain);
        scope_position(tg.cb + scope_box_half, tg.cr - scope_box_half, x1, y1, gain);
        const uint8_t br = 120, bg = 110, bb = 60;
        line(img, x0, y0, x1, y0, br, bg, bb);
        line(img, x0, y1, x1, y1, br, bg, bb);
        line(img, x0, y0, x0, y1, br, bg, bb);
        line(img, x1, y0, x1, y1, br, bg, bb);
        double cx, cy;
        scope_position(tg.cb, tg.cr, cx, cy, gain);
        const double dx = cx - centre, dy = cy - centre, d = std::hypot(dx, dy);
        // Large, so that they still read where the page shows the scope smaller.
        const int32_t lx = static_cast<int32_t>(cx + dx / d * 28.0) - text_width(tg.label, text_size::large) / 2;
        const int32_t ly = static_cast<int32_t>(cy + dy / d * 28.0) - text_height(text_size::large) / 2;
        draw_text(img, lx, ly, tg.label, text_size::large, 150, 140, 90);
    }
}

void deposit(scope_plot &plot, double x, double y, float w)
{
    // Rounded to the nearest pixel; the offset keeps the truncation a floor for the few points that
    // fall left of or above the picture.
    const int32_t px = static_cast<int32_t>(x + 0.5 + scope_size) - scope_size;
    const int32_t py = static_cast<int32_t>(y + 0.5 + scope_size) - scope_size;
    if (px >= 0 && py >= 0 && px < scope_size && py < scope_size)
        plot.weight[static_cast<size_t>(py) * scope_size + px] += w;
}

template <typename T>
void add_samples(scope_plot &plot, const T *cb, const T *cr, int32_t row_length, int32_t rows, double to_8bit)
{
    const double gain = plot.gain;
    for (int32_t row = 0; row < rows; ++row) {
        const size_t base = static_cast<size_t>(row) * row_length;
        double x0 = 0.0, y0 = 0.0;
        for (int32_t i = 0; i < row_length; ++i) {
            double x1, y1;
            scope_position(cb[base + i] * to_8bit, cr[base + i] * to_8bit, x1, y1, gain);
            if (i == 0 || row_length == 1) {
                deposit(plot, x1, y1, 1.0f);
            } else {
                // The step from the previous sample to this one, one deposit per pixel of the way.
                const int32_t steps =
                    std::max(1, static_cast<int32_t>(std::ceil(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0)))));
                const float w = 1.0f / static_cast<float>(steps);
                const double dx = (x1 - x0) / steps, dy = (y1 - y0) / steps;
                for (int32_t k = 1; k < steps; ++k)
                    deposit(plot, x0 + k * dx, y0 + k * dy, w);
                deposit(plot, x1, y1, w);
            }
            x0 = x1, y0 = y1;
        }
    }
}

} // namespace

void scope_position(double cb, double cr, double &x, double &y, double gain)
{
    x = centre + (cb - 128.0) * pixels_per_code * gain;
    y = centre - (cr - 128.0) * pixels_per_code * gain;
}

std::vector<bars_target> bars_targets()
{
    static const struct {
        const char *label;
        double r, g, b;
    } bars[6] = {{"YL", 1, 1, 0}, {"CY", 0, 1, 1}, {"G", 0, 1, 0}, {"MG", 1, 0, 1}, {"R", 1, 0, 0}, {"B", 0, 0, 1}};
    std::vector<bars_target> out;
    for (const auto &bar : bars) {
        const double r = 0.75 * bar.r, g = 0.75 * bar.g, b = 0.75 * bar.b;
        const double luma = 0.299 * r + 0.587 * g + 0.114 * b;
        out.push_back({bar.label, 128.0 + 112.0 * (b - luma) / 0.886, 128.0 + 112.0 * (r - luma) / 0.701});
    }
    return out;
}

void scope_add(scope_plot &plot, const uint16_t *cb, const uint16_t *cr, int32_t row_length, int32_t rows,
               int32_t bits)
{
    add_samples(plot, cb, cr, row_length, rows, 1.0 / static_cast<double>(1 << (bits - 8)));
}

void scope_add(scope_plot &plot, const uint8_t *cb, const uint8_t *cr, int32_t row_length, int32_t rows)
{
    add_samples(plot, cb, cr, row_length, rows, 1.0);
}

void scope_add_frame(scope_plot &plot, const y4m_format &f, const uint8_t *frame)
{
    if (f.layout == y4m_mono)
        return;
    const uint8_t *u = frame + f.luma_bytes, *v = u + f.chroma_plane_bytes;
    if (f.bits == 8) {
        scope_add(plot, u, v, f.chroma_width, f.chroma_height);
        return;
    }
    const size_t count = f.chroma_plane_bytes / f.sample_bytes;
    std::vector<uint16_t> cb(count), cr(count);
    for (size_t i = 0; i < count; ++i) {
        cb[i] = static_cast<uint16_t>(u[2 * i] | u[2 * i + 1] << 8);
        cr[i] = static_cast<uint16_t>(v[2 * i] | v[2 * i + 1] << 8);
    }
    scope_add(plot, cb.data(), cr.data(), f.chroma_width, f.chroma_height, f.bits);
}

namespace {

// The trace: each point glows a little into its neighbours (weights 1/2 beside it, 1/4 on the
// diagonals), so that a colour held still shows as a dot rather than a lone pixel.
void draw_trace(rgb_image &img, const scope_plot &plot)
{
    std::vector<float> glow(plot.weight.size(), 0.0f);
    for (int32_t y = 0; y < scope_size; ++y)
        for (int32_t x = 0; x < scope_size; ++x) {
            float sum = 0.0f;
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    const int32_t sx = x + dx, sy = y + dy;
                    if (sx < 0 || sy < 0 || sx >= scope_size || sy >= scope_size)
                        continue;
                    const float k = dx == 0 && dy == 0 ? 1.0f : (dx == 0 || dy == 0 ? 0.5f : 0.25f);
                    sum += k * plot.weight[static_cast<size_t>(sy) * scope_size + sx];
                }
            glow[static_cast<size_t>(y) * scope_size + x] = sum;
        }
    const float peak = *std::max_element(glow.begin(), glow.end());
    if (peak > 0.0f) {
        // Brightness grows with the logarithm of the time spent, from a faint trace (a step of a
        // fast transition) to white (the densest point), through green.
        const double floor_weight = 0.02, norm = 1.0 / std::log(peak / floor_weight);
        for (int32_t y = 0; y < scope_size; ++y)
            for (int32_t x = 0; x < scope_size; ++x) {
                const double c = glow[static_cast<size_t>(y) * scope_size + x];
                if (c <= 0.0)
                    continue;
                const double t = std::clamp(std::log(std::max(c, floor_weight) / floor_weight) * norm, 0.0, 1.0);
                const double v = 0.08 + 0.92 * t * std::sqrt(t);
                const double w = v * v * v;
                uint8_t *d = img.rgb.data() + (static_cast<size_t>(y) * scope_size + x) * 3;
                d[0] = static_cast<uint8_t>(std::lround(255.0 * w));
                d[1] = static_cast<uint8_t>(std::lround(255.0 * v));
                d[2] = static_cast<uint8_t>(std::lround(255.0 * w));
            }
    }
}

// The lines of `text`, the first large and the others small below it, from 8 pixels in and 2 down:
// the glyphs' cells leave room above their letters and below them.
void draw_lines(rgb_image &img, const std::string &text)
{
    int32_t y = 2;
    for (size_t start = 0, line_no = 0; start <= text.size(); ++line_no) {
        const size_t end = std::min(text.find('\n', start), text.size());
        const text_size size = line_no == 0 ? text_size::large : text_size::small;
        draw_text(img, 8, y, std::string_view(text).substr(start, end - start), size, 170, 170, 170);
        y += text_height(size);
        start = end + 1;
    }
}

} // namespace

rgb_image render_scope(const scope_plot &plot, const std::string &label)
{
    rgb_image img = make_image(scope_size, scope_size, 8, 10, 8);
    draw_trace(img, plot);
    graticule(img, plot.gain);
    draw_lines(img, label);
    if (plot.gain != 1.0) {
        char gain_text[32];
        std::snprintf(gain_text, sizeof gain_text, "GAIN %gX", plot.gain);
        draw_text(img, 8, scope_size - 4 - text_height(text_size::large), gain_text, text_size::large, 200, 160, 60);
    }
    return img;
}

rgb_image render_titled_scope(const scope_plot &plot, const std::string &title)
{
    rgb_image img = make_image(scope_size, scope_title_band + scope_size, 8, 10, 8);
    draw_lines(img, title);
    paste(img, render_scope(plot, ""), 0, scope_title_band);
    return img;
}
