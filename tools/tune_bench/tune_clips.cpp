/*
 * Draws small synthetic 4:2:2 clips from recipes, pairs each clean clip with a damaged copy, and
 * lists the recipes a tuning bench can run. make_clip is the way in: clean_frame picks the drawing
 * routine for the recipe's content, then either degrade adds a chroma leak and noise, or the whole
 * clip goes through the NTSC chain. The random drawing and the noise of degrade run on local state
 * started from the recipe's seed, so no generator state is shared between frames or calls.
 * filter_pictures and chroma_psnr then run filter settings over a clip and score the result, and
 * read_stored_best loads earlier results keyed by clip name.
 */
#include "tools/tune_bench/tune_clips.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

#include "cli/demo/metrics.h"
#include "cli/pictures/pictures.h"
#include "cli/direct/frame_planes.h"
#include "cli/tune/settings_map.h"

namespace {

constexpr double pi = 3.141592653589793;

// splitmix64 and a Box-Muller normal: the same clips on every machine.
uint64_t next(uint64_t &s)
{
    // Unsigned wrap-around is intended here. The odd step carries the state through all 2^64
    // values before it repeats, so every seed works, zero included.
    uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}
// Keeps the top 53 bits and scales them by 2^-53, which gives 0 <= result < 1. As 1 is never
// reached, a truncated uniform * n stays a valid index below n.
double uniform(uint64_t &s) { return static_cast<double>(next(s) >> 11) * (1.0 / 9007199254740992.0); }
double normal(uint64_t &s)
{
    // The floor keeps log(u) finite when the draw is exactly 0. Each call takes two draws, u
    // before v, so adding or dropping a call shifts every later value from the same state.
    const double u = std::max(uniform(s), 1e-300), v = uniform(s);
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * pi * v);
}

// Rounds halves up, then clamps: 127.5 gives 128, -3 gives 0 and 300 gives 255. The clamp has to
// come before the cast, since converting an out-of-range double to uint8_t is undefined.
uint8_t to_code(double v) { return static_cast<uint8_t>(std::clamp(std::floor(v + 0.5), 0.0, 255.0)); }

picture422 blank(int32_t w, int32_t h)
{
    picture422 p;
    // Widths are expected to be even. With an odd one, the row offsets that callers derive from
    // chroma_width no longer line up with the luma rows.
    p.width = w, p.height = h, p.chroma_width = w / 2;
    p.y.assign(static_cast<size_t>(w) * h, 128);
    p.cb.assign(static_cast<size_t>(p.chroma_width) * h, 128);
    p.cr.assign(static_cast<size_t>(p.chroma_width) * h, 128);
    return p;
}

// Chroma (centred code values) given per chroma sample, optionally band-limited along the rows.
template <typename F>
picture422 chroma_picture(int32_t w, int32_t h, bool band_limit, F colour)
{
    picture422 p = blank(w, h);
    const int32_t n = p.chroma_width;
    // These row buffers are reused for every row, so the colour callback has to set both values at
    // each sample or the previous row's would show through.
    std::vector<double> cr(n), cb(n), lo(n);
    for (int32_t row = 0; row < h; ++row) {
        for (int32_t x = 0; x < n; ++x)
            colour(x, row, cb[x], cr[x]);
        const size_t base = static_cast<size_t>(row) * n;
        for (std::vector<double> *line : {&cr, &cb}) {
            if (band_limit) {
                // The filter writes into a buffer of its own and the result is copied back.
                // Copying instead of swapping leaves lo at n entries for the next line.
                bandlimit_line(line->data(), lo.data(), n);
                *line = lo;
            }
        }
        for (int32_t x = 0; x < n; ++x) {
            p.cr[base + x] = to_code(128.0 + cr[x]);
            p.cb[base + x] = to_code(128.0 + cb[x]);
            // Luma is a diagonal ramp from 60 to 179 that ignores the colour, with both pixels of
            // a chroma pair alike. It repeats every 40 chroma samples, as 3 * 40 = 120. The offset
            // base * 2 is the luma row start only because w is 2 * n.
            p.y[base * 2 + 2 * x] = p.y[base * 2 + 2 * x + 1] = static_cast<uint8_t>(60 + (x * 3 + row) % 120);
        }
    }
    return p;
}

// Random rectangles of random colours over a random background.
picture422 patches_frame(const clip_recipe &s, int32_t index, bool band_limit)
{
    // Each frame starts from a state of its own, so successive frames show unrelated rectangles.
    // band_limit plays no part in it: the patches and sharp contents draw the same rectangles for
    // the same seed.
    uint64_t state = s.seed * 7919 + static_cast<uint64_t>(index);
    struct rect {
        int32_t x0, x1, y0, y1;
        double cb, cr;
    };
    std::vector<rect> rects;
    const int32_t n = s.width / 2;
    auto colour = [&](double &cb, double &cr) {
        // A random hue at a distance of 20 to 90 from neutral. The codes lie between 38 and 218
        // before any band limiting, so to_code has nothing to clip.
        const double a = 2 * pi * uniform(state), r = 20.0 + 70.0 * uniform(state);
        cb = r * std::cos(a), cr = r * std::sin(a);
    };
    // The background covers the full picture, so the search below finds a colour for every sample.
    // It is stored first and therefore searched last.
    rect bg{0, n, 0, s.height, 0, 0};
    colour(bg.cb, bg.cr);
    rects.push_back(bg);
    for (int k = 0; k < 24; ++k) {
        rect r{};
        // Horizontal positions count chroma samples, vertical ones rows. For a 480 x 160 clip n is
        // 240, so a rectangle is 6 to 85 samples wide and 4 to 83 rows high before it is cut at
        // the edges.
        r.x0 = static_cast<int32_t>(uniform(state) * n);
        r.x1 = std::min(n, r.x0 + 6 + static_cast<int32_t>(uniform(state) * n / 3));
        r.y0 = static_cast<int32_t>(uniform(state) * s.height);
        r.y1 = std::min(s.height, r.y0 + 4 + static_cast<int32_t>(uniform(state) * s.height / 2));
        colour(r.cb, r.cr);
        rects.push_back(r);
    }
    return chroma_picture(s.width, s.height, band_limit, [&](int32_t x, int32_t y, double &cb, double &cr) {
        // Searching from the back lets the rectangle added last win, as if they had been painted
        // in order.
        for (auto it = rects.rbegin(); it != rects.rend(); ++it)
            if (x >= it->x0 && x < it->x1 && y >= it->y0 && y < it->y1) {
                cb = it->cb, cr = it->cr;
                return;
            }
    });
}

// A Mandelbrot set's outside coloured by its smooth escape count: the hue cycles every few samples.
picture422 fractal_frame(const clip_recipe &s, int32_t index)
{
    // Frame 0 shows the full window and each later one zooms in by a further 5% of that scale. The
    // seed is not used, so with this content it affects only the noise.
    const double zoom = 1.0 + 0.05 * index;
    return chroma_picture(s.width, s.height, true, [&](int32_t x, int32_t y, double &cb, double &cr) {
        // x counts chroma samples, so 2 * x turns it into a luma column. The quotient runs from
        // -0.5 to just under 0.5, which makes the window 0.08 / zoom wide.
        const double re0 = -0.745 + (2.0 * x - s.width / 2.0) / s.width * 0.08 / zoom;
        const double im0 = 0.11 + (y - s.height / 2.0) / s.height * 0.05 / zoom;
        double re = 0, im = 0;
        int it = 0;
        // The loop runs on to a radius of 16 instead of the usual 2, because the smooth count
        // below gets more exact the further out the point is.
        while (it < 400 && re * re + im * im < 256.0) {
            const double t = re * re - im * im + re0;
            im = 2 * re * im + im0;
            re = t;
            ++it;
        }
        // The double logarithm removes the jumps between whole counts: leaving at count 10 with
        // radius 16 gives 10 + 1 - 2 = 9, and count 11 with radius 256 gives 11 + 1 - 3 = 9 as
        // well. Points that use up all 400 steps get 0, which also keeps the logarithms away from
        // small radii.
        const double mu = it >= 400 ? 0.0 : it + 1 - std::log2(std::log2(std::sqrt(re * re + im * im)));
        // At 0.9 radians a count, the hue goes once round in about 7 counts.
        const double hue = 0.9 * mu;
        cb = 60.0 * std::cos(hue), cr = 60.0 * std::sin(hue);
    });
}

// An RGB picture (0..1 per component, BT.601 studio range) as 4:2:2 codes; chroma taken at the even
// columns as it stands (co-sited, full band).
template <typename Rgb>
picture422 from_rgb_function(int32_t w, int32_t h, Rgb rgb)
{
    picture422 p = blank(w, h);
    for (int32_t row = 0; row < h; ++row)
        for (int32_t x = 0; x < w; ++x) {
            double r, g, b;
            rgb(x, row, r, g, b);
            const double luma = 0.299 * r + 0.587 * g + 0.114 * b;
            p.y[static_cast<size_t>(row) * w + x] = to_code(16.0 + 219.0 * luma);
            // Odd columns give luma only. With an odd width the last even column would index one
            // past its chroma row, so w has to be even.
            if (x % 2 == 0) {
                const size_t at = static_cast<size_t>(row) * p.chroma_width + x / 2;
                // The divisors are 1 - 0.114 and 1 - 0.299, the largest differences blue and red
                // can reach, so full colours land 112 from neutral. Pure blue has luma 0.114,
                // which gives Y 41 and Cb 240.
                p.cb[at] = to_code(128.0 + 112.0 * (b - luma) / 0.886);
                p.cr[at] = to_code(128.0 + 112.0 * (r - luma) / 0.701);
            }
        }
    return p;
}

// Dead leaves: discs with radii spread as in natural scenes (many small, few large), each with a
// colour and a luma grating of its own (some near the subcarrier, where a decoder reads luma as
// colour), drifting a little from frame to frame. `colour` false keeps the luma alone.
picture422 leaves_frame(const clip_recipe &s, int32_t index, bool colour)
{
    // The frame index is left out of the state on purpose: every frame has to draw the same discs,
    // and only the drift terms below may depend on index. Mixing it in would give unrelated
    // pictures instead of motion.
    uint64_t state = s.seed * 6151 + 3;
    const int32_t w = s.width, h = s.height;
    std::vector<float> lum(static_cast<size_t>(w) * h, 0.5f), pb(lum.size(), 0.0f), pr(lum.size(), 0.0f);
    // The number of discs follows the area: 720 x 480 gets 5760. That many overlapping discs hide
    // nearly all of the grey the buffers start with.
    const int leaves = w * h / 60;
    for (int k = 0; k < leaves; ++k) {
        const double u = uniform(state);
        // Picks 1 / radius^2 evenly between its values for radii 110 and 3. u = 0 gives 110, u =
        // 0.5 about 4.2, and u near 1 almost 3, so small discs dominate.
        const double radius = 1.0 / std::sqrt(1.0 / (110.0 * 110.0) + u * (1.0 / 9.0 - 1.0 / (110.0 * 110.0)));
        // The drift is a fixed speed for each disc, at most 2 pixels a frame sideways and 1 up or
        // down, multiplied by index. Frame 0 is therefore the undrifted scene.
        const double cx = uniform(state) * w + index * (uniform(state) * 4.0 - 2.0);
        const double cy = uniform(state) * h + index * (uniform(state) * 2.0 - 1.0);
        const double base = 0.2 + 0.6 * uniform(state), hue = 2 * pi * uniform(state);
        const double sat = 0.05 + 0.3 * uniform(state);
        // The range ends at 0.30 cycles a pixel. At 13.5 MHz sampling, 3.58 MHz is about 0.265, so
        // some gratings fall right around the subcarrier.
        const double freq = 0.04 + 0.26 * uniform(state), angle = pi * uniform(state); // cycles a pixel
        // About 30% of the discs stay plain. For those the second amplitude draw is skipped, so
        // the number of draws differs from disc to disc, and changing the 0.3 alters every disc
        // that follows.
        const double amp = uniform(state) < 0.3 ? 0.0 : 0.04 + 0.12 * uniform(state), ph = 2 * pi * uniform(state);
        const double fx = freq * std::cos(angle), fy = freq * std::sin(angle);
        // The box is cut to the picture. A disc that lies wholly outside ends up with its last
        // column or row before its first, and the loops simply do not run.
        const int32_t x0 = std::max(0, static_cast<int32_t>(cx - radius)), x1 = std::min(w - 1, static_cast<int32_t>(cx + radius));
        const int32_t y0 = std::max(0, static_cast<int32_t>(cy - radius)), y1 = std::min(h - 1, static_cast<int32_t>(cy + radius));
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x) {
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > radius * radius)
                    continue;
                const size_t at = static_cast<size_t>(y) * w + x;
                // Later discs overwrite earlier ones. The grating's phase is measured from the
                // disc's centre, so the stripes travel with the disc instead of staying fixed
                // while its outline moves.
                lum[at] = static_cast<float>(base + amp * std::sin(2 * pi * (fx * (x - cx) + fy * (y - cy)) + ph));
                pb[at] = static_cast<float>(sat * std::cos(hue)), pr[at] = static_cast<float>(sat * std::sin(hue));
            }
    }
    picture422 p = blank(w, h);
    for (size_t at = 0; at < lum.size(); ++at) {
        p.y[at] = to_code(16.0 + 219.0 * std::clamp<double>(lum[at], 0.0, 1.0));
        const size_t x = at % static_cast<size_t>(w);
        // Without colour the planes keep the neutral 128 from blank. The colour draws above are
        // still made, so the luma matches that of a coloured clip with the same seed and size.
        if (colour && x % 2 == 0) {
            // The flat index is split into row and column. For w = 720, index 1450 is row 2,
            // column 10, which goes to chroma index 2 * 360 + 5 = 725.
            const size_t c = at / static_cast<size_t>(w) * static_cast<size_t>(p.chroma_width) + x / 2;
            p.cb[c] = to_code(128.0 + 224.0 * pb[at]);
            p.cr[c] = to_code(128.0 + 224.0 * pr[at]);
        }
    }
    return p;
}

picture422 full_bars_frame(const clip_recipe &s)
{
    static const double bars[7][3] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0}, {1, 0, 1}, {1, 0, 0}, {0, 0, 1}};
    return from_rgb_function(s.width, s.height, [&](int32_t x, int32_t, double &r, double &g, double &b) {
        // Spreads seven bars over a width that need not divide by 7. At 720, x = 102 gives 714 /
        // 720 = 0 and x = 103 gives 721 / 720 = 1, so the first bar is 103 pixels wide.
        const double *c = bars[static_cast<int64_t>(x) * 7 / s.width];
        r = 0.75 * c[0], g = 0.75 * c[1], b = 0.75 * c[2];
    });
}

// The test pattern's lettering: 5x7 glyphs magnified `scale` times, capitals, digits and the few
// signs its lines use. The pattern keeps these letters of its own, not the pictures' font: the
// stored best settings of the clips drawn with it hold only while its pixels stay the same.
struct pattern_glyph {
    char c;
    uint8_t rows[7]; // one byte a row, bit 4 the leftmost pixel
};

const pattern_glyph pattern_glyphs[] = {
    {'A', {14, 17, 17, 31, 17, 17, 17}}, {'B', {30, 17, 17, 30, 17, 17, 30}}, {'C', {14, 17, 16, 16, 16, 17, 14}},
    {'D', {30, 17, 17, 17, 17, 17, 30}}, {'E', {31, 16, 16, 30, 16, 16, 31}}, {'F', {31, 16, 16, 30, 16, 16, 16}},
    {'G', {14, 17, 16, 23, 17, 17, 15}}, {'H', {17, 17, 17, 31, 17, 17, 17}}, {'I', {14, 4, 4, 4, 4, 4, 14}},
    {'J', {7, 2, 2, 2, 2, 18, 12}},      {'K', {17, 18, 20, 24, 20, 18, 17}}, {'L', {16, 16, 16, 16, 16, 16, 31}},
    {'M', {17, 27, 21, 21, 17, 17, 17}}, {'N', {17, 25, 21, 19, 17, 17, 17}}, {'O', {14, 17, 17, 17, 17, 17, 14}},
    {'P', {30, 17, 17, 30, 16, 16, 16}}, {'Q', {14, 17, 17, 17, 21, 18, 13}}, {'R', {30, 17, 17, 30, 20, 18, 17}},
    {'S', {15, 16, 16, 14, 1, 1, 30}},   {'T', {31, 4, 4, 4, 4, 4, 4}},       {'U', {17, 17, 17, 17, 17, 17, 14}},
    {'V', {17, 17, 17, 17, 17, 10, 4}},  {'W', {17, 17, 17, 21, 21, 21, 10}}, {'X', {17, 17, 10, 4, 10, 17, 17}},
    {'Y', {17, 17, 10, 4, 4, 4, 4}},     {'Z', {31, 1, 2, 4, 8, 16, 31}},     {'0', {14, 17, 19, 21, 25, 17, 14}},
    {'1', {4, 12, 4, 4, 4, 4, 14}},      {'2', {14, 17, 1, 2, 4, 8, 31}},     {'3', {31, 2, 4, 2, 1, 17, 14}},
    {'4', {2, 6, 10, 18, 31, 2, 2}},     {'5', {31, 16, 30, 1, 1, 17, 14}},   {'6', {6, 8, 16, 30, 17, 17, 14}},
    {'7', {31, 1, 2, 4, 8, 8, 8}},       {'8', {14, 17, 17, 14, 17, 17, 14}}, {'9', {14, 17, 17, 15, 1, 2, 12}},
    {'%', {24, 25, 2, 4, 8, 19, 3}},     {'-', {0, 0, 0, 31, 0, 0, 0}},       {'/', {1, 1, 2, 4, 8, 16, 16}},
    {':', {0, 12, 12, 0, 12, 12, 0}},    {'+', {0, 4, 4, 31, 4, 4, 0}},
};

// Draws `text` from (x, y), each glyph 6 x `scale` pixels after the last; a space or a character
// without a glyph leaves its place empty.
void draw_pattern_text(rgb_image &img, int32_t x, int32_t y, const std::string &text, int32_t scale, const uint8_t c[3])
{
    for (size_t i = 0; i < text.size(); ++i) {
        const pattern_glyph *gl = std::find_if(std::begin(pattern_glyphs), std::end(pattern_glyphs),
                                               [&](const pattern_glyph &g) { return g.c == text[i]; });
        if (gl == std::end(pattern_glyphs))
            continue;
        // Five glyph columns and one empty column make the step of six. At scale 3 a character
        // takes 18 pixels, so the pattern's 33-character first line needs 594. The step follows
        // the position in the text, so skipped characters still take up room.
        const int32_t left = x + static_cast<int32_t>(i) * 6 * scale;
        for (int32_t gy = 0; gy < 7 * scale; ++gy)
            for (int32_t gx = 0; gx < 5 * scale; ++gx) {
                const int32_t px = left + gx, py = y + gy;
                // Dividing by scale maps each output pixel back to its glyph cell. The bounds are
                // checked per pixel, so text that drifts over an edge is cut there instead of
                // wrapping into the next row.
                if (!((gl->rows[gy / scale] >> (4 - gx / scale)) & 1) || px < 0 || py < 0 || px >= img.width ||
                    py >= img.height)
                    continue;
                uint8_t *d = img.rgb.data() + (static_cast<size_t>(py) * img.width + px) * 3;
                d[0] = c[0], d[1] = c[1], d[2] = c[2];
            }
    }
}

// A test pattern: saturated blocks, luma bursts from 0.5 MHz to past the subcarrier, and text in
// colours on grey and on colour.
picture422 pattern_frame(const clip_recipe &s, int32_t index)
{
    const int32_t w = s.width, h = s.height;
    rgb_image img = make_image(w, h, 110, 110, 110);
    // The end coordinates are exclusive and the rectangle is clipped to the image, so neighbours
    // can share an edge value without a gap or an overlap.
    auto fill = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t r, uint8_t g, uint8_t b) {
        for (int32_t y = std::max(0, y0); y < std::min(h, y1); ++y)
            for (int32_t x = std::max(0, x0); x < std::min(w, x1); ++x) {
                uint8_t *px = &img.rgb[(static_cast<size_t>(y) * w + x) * 3];
                px[0] = r, px[1] = g, px[2] = b;
            }
    };
    static const uint8_t blocks[8][3] = {{230, 40, 30},  {30, 170, 60},  {40, 60, 220},  {230, 210, 30},
                                         {200, 40, 200}, {30, 200, 210}, {240, 130, 20}, {120, 40, 160}};
    for (int k = 0; k < 8; ++k)
        fill(k * w / 8, 0, (k + 1) * w / 8, h / 4, blocks[k][0], blocks[k][1], blocks[k][2]);
    static const double mhz[6] = {0.5, 1.0, 2.0, 3.0, 3.58, 4.2};
    for (int32_t y = h / 4; y < h / 2; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const int slot = static_cast<int>(static_cast<int64_t>(x) * 6 / w);
            // Dividing by 13.5 turns MHz into cycles a pixel: 0.5 MHz repeats every 27 pixels, 4.2
            // MHz about every 3.2. The value stays within 0.15 to 0.85, codes 38 to 217, so the
            // bursts are not clipped and gain no harmonics that way.
            const double v = 0.5 + 0.35 * std::sin(2 * pi * mhz[slot] / 13.5 * x);
            uint8_t *px = &img.rgb[(static_cast<size_t>(y) * w + x) * 3];
            px[0] = px[1] = px[2] = to_code(255.0 * v);
        }
    const char *lines[] = {"VELMADRA2 TEST PATTERN 0123456789", "THE QUICK BROWN FOX JUMPS OVER", "COLOUR / LUMA 75% : +-"};
    for (int k = 0; k < 3; ++k) {
        // For h = 480 the three lines start at rows 252, 332 and 412. Each gets a strip of 28
        // rows, enough for the 21 rows of lettering at scale 3.
        const int32_t y = h / 2 + 12 + k * (h / 2) / 3;
        fill(0, y - 6, w, y + 22, k == 1 ? 30 : 110, k == 1 ? 40 : 110, k == 1 ? 120 : 110);
        // The colour moves on by one block a frame and the text by 2 pixels. In frame 0 the second
        // line uses block 3 and the third block 6. The first line stays white.
        const uint8_t *c = blocks[(k * 3 + static_cast<int>(index)) % 8];
        const uint8_t white[3] = {250, 250, 250};
        draw_pattern_text(img, 8 + 2 * index, y, lines[k], 3, k == 0 ? white : c);
    }
    return from_rgb_function(w, h, [&](int32_t x, int32_t y, double &r, double &g, double &b) {
        const uint8_t *px = &img.rgb[(static_cast<size_t>(y) * w + x) * 3];
        r = px[0] / 255.0, g = px[1] / 255.0, b = px[2] / 255.0;
    });
}

picture422 clean_frame(const clip_recipe &s, int32_t index)
{
    // The two bar contents ignore index, so all their frames are alike. The demo contents take no
    // size from the recipe, which is why make_clip sets it beforehand.
    switch (s.content) {
    case clip_content::demo: return make_reference_frame(index);
    case clip_content::patches: return patches_frame(s, index, true);
    case clip_content::sharp: return patches_frame(s, index, false);
    case clip_content::bars: return make_bars_frame(s.width, s.height);
    case clip_content::fractal: return fractal_frame(s, index);
    case clip_content::leaves: return leaves_frame(s, index, true);
    case clip_content::grey: return leaves_frame(s, index, false);
    case clip_content::full_bars: return full_bars_frame(s);
    case clip_content::pattern: return pattern_frame(s, index);
    case clip_content::demo_full: return make_reference_frame(index, false);
    case clip_content::flat: break;
    }
    // Flat colour, also the fallback for a value the switch does not list: Cb 158 and Cr 108
    // everywhere. Luma still carries the ramp from chroma_picture.
    return chroma_picture(s.width, s.height, false, [](int32_t, int32_t, double &cb, double &cr) { cb = 30, cr = -20; });
}

// z + K H z (H: the Hilbert transform, whole or above the double-sideband part), then noise.
picture422 degrade(const picture422 &ref, const clip_recipe &s, int32_t index)
{
    // Starts as a full copy so that luma passes through unchanged; only the chroma planes are
    // overwritten.
    picture422 out = ref;
    const tune_matrix k = correction_from_settings(s.strength0, s.strength1, s.phase, true);
    const std::vector<double> taps = s.full_band_leak ? hilbert_taps(128, 0.0, 0.0) : hilbert_taps(128, 0.037, 0.089);
    // The noise runs on a state apart from the one that draws the picture, so changing noise_sigma
    // alters neither the content nor the noise pattern, only its strength. Adding index gives each
    // frame different noise.
    uint64_t state = s.seed * 104729 + static_cast<uint64_t>(index) + 17;
    const int32_t n = ref.chroma_width;
    std::vector<double> z[2], hz[2];
    for (int i = 0; i < 2; ++i)
        z[i].resize(n), hz[i].resize(n);
    for (int32_t row = 0; row < ref.height; ++row) {
        const size_t base = static_cast<size_t>(row) * n;
        for (int32_t x = 0; x < n; ++x) {
            // Index 0 is Cr and index 1 is Cb, in z, in hz and in the rows and columns of k.m. All
            // four uses have to agree, or the leak goes into the wrong component.
            z[0][x] = ref.cr[base + x] - 128.0;
            z[1][x] = ref.cb[base + x] - 128.0;
        }
        // Both transforms are finished before any output is formed, and they read the reference,
        // not out, so the leak into one component never feeds back into the other.
        for (int i = 0; i < 2; ++i)
            hilbert_line(z[i].data(), hz[i].data(), n, taps);
        for (int32_t x = 0; x < n; ++x) {
            // With Cr 20 above neutral, a transform value of 10, m[0][0] = 0.5, no cross term and
            // no noise, the result is 25, stored as 153. Rounding to 8 bits happens only after
            // everything is added.
            const double cr = z[0][x] + k.m[0][0] * hz[0][x] + k.m[0][1] * hz[1][x] + s.noise_sigma * normal(state);
            const double cb = z[1][x] + k.m[1][0] * hz[0][x] + k.m[1][1] * hz[1][x] + s.noise_sigma * normal(state);
            out.cr[base + x] = to_code(128.0 + cr);
            out.cb[base + x] = to_code(128.0 + cb);
        }
    }
    return out;
}

} // namespace

clip_pair make_clip(const clip_recipe &recipe)
{
    clip_pair c;
    clip_recipe s = recipe;
    // The demo frames come in one fixed size, so whatever size the recipe gives is replaced in
    // this local copy.
    if (s.content == clip_content::demo || s.content == clip_content::demo_full)
        s.width = demo_width, s.height = demo_height;
    if (s.through_chain) {
        std::vector<picture422> clean;
        for (int32_t i = 0; i < s.frames; ++i)
            clean.push_back(clean_frame(s, i));
        // The reference is sent through a chain as well, the one ntsc_reference_chain derives from
        // the recipe's, so the two sides are compared after that processing and not against the
        // drawn frames. The phase, strength and noise_sigma fields have no effect on this path.
        c.reference = ntsc_chain_pictures(clean, ntsc_reference_chain(s.chain));
        c.degraded = ntsc_chain_pictures(clean, s.chain);
        return c;
    }
    for (int32_t i = 0; i < s.frames; ++i) {
        c.reference.push_back(clean_frame(s, i));
        c.degraded.push_back(degrade(c.reference.back(), s, i));
    }
    return c;
}

std::vector<picture422> filter_pictures(const std::vector<picture422> &pictures, const filter_settings &s)
{
    // The layout is taken from the first picture, so the list must not be empty and all pictures
    // must share that size. One buffer then serves the whole clip.
    y4m_format f;
    y4m_format_for(pictures[0].width, pictures[0].height, "422", f);
    std::vector<picture422> out;
    std::vector<uint8_t> frame(f.frame_bytes);
    for (const picture422 &p : pictures) {
        std::copy(p.y.begin(), p.y.end(), frame.begin());
        std::copy(p.cb.begin(), p.cb.end(), frame.begin() + static_cast<ptrdiff_t>(f.luma_bytes));
        std::copy(p.cr.begin(), p.cr.end(), frame.begin() + static_cast<ptrdiff_t>(f.luma_bytes + f.chroma_plane_bytes));
        // Filters the buffer in place; the planes lie in it as Y, Cb, Cr, and the chroma is read
        // back from the same offsets.
        filter_frame_planes(f, s, frame.data());
        // Copying the input keeps its luma: only Cb and Cr are taken from the filtered buffer, and
        // whatever the filter did to Y is dropped.
        picture422 q = p;
        const auto *u = frame.data() + f.luma_bytes, *v = u + f.chroma_plane_bytes;
        q.cb.assign(u, u + f.chroma_plane_bytes);
        q.cr.assign(v, v + f.chroma_plane_bytes);
        out.push_back(std::move(q));
    }
    return out;
}

double chroma_psnr(const std::vector<picture422> &ref, const std::vector<picture422> &test)
{
    return clip_error(ref, test).psnr_db;
}

std::vector<clip_recipe> bench_clips()
{
    std::vector<clip_recipe> v;
    struct leak {
        int32_t phase;
        double s0, s1;
    };
    const leak leaks[] = {{33, 64, 0}, {-20, -40, 12}, {60, 30, -24}, {0, 100, 0}, {85, -80, -50}, {-55, 48, 40}};
    const struct {
        const char *name;
        clip_content content;
        int32_t w, h;
    } contents[] = {{"patches", clip_content::patches, 480, 160},
                    {"sharp", clip_content::sharp, 480, 160},
                    {"bars", clip_content::bars, 480, 120},
                    {"demo", clip_content::demo, 720, 480}};
    // Seeds are handed out in list order, from 11 to 65 over the 55 clips. Inserting or moving a
    // clip gives all later ones new noise, and new content where the drawing is random, so results
    // kept for them no longer apply.
    uint64_t seed = 11;
    for (const auto &c : contents) {
        int k = 0;
        for (const leak &l : leaks) {
            for (int variant = 0; variant < 2; ++variant) {
                clip_recipe s;
                s.content = c.content, s.width = c.w, s.height = c.h;
                s.frames = c.content == clip_content::demo ? 1 : 2;
                s.phase = l.phase, s.strength0 = l.s0, s.strength1 = l.s1;
                // Alternates so that each leak is tried both ways, and neither way is tied to one
                // noise level: the first leak pairs band with 0.7 and full with 2.0, the next one
                // full with 0.7 and band with 2.0.
                s.full_band_leak = (k + variant) % 2 == 1;
                s.noise_sigma = variant == 0 ? 0.7 : 2.0;
                s.seed = seed++;
                // The first name comes out as patches-p33-s64_0-band-n0.7. The strengths are cut
                // to whole numbers, so two leaks that differ only in the fraction would share a
                // name.
                s.name = std::string(c.name) + "-p" + std::to_string(l.phase) + "-s" + std::to_string(int(l.s0)) + "_" +
                         std::to_string(int(l.s1)) + (s.full_band_leak ? "-full" : "-band") + "-n" +
                         (variant == 0 ? "0.7" : "2");
                v.push_back(s);
            }
            ++k;
        }
        // One clip for each content with no leak set: phase and strengths keep the clip_recipe
        // defaults, and only noise is chosen here.
        clip_recipe clean;
        clean.content = c.content, clean.width = c.w, clean.height = c.h, clean.frames = c.content == clip_content::demo ? 1 : 2;
        clean.noise_sigma = 1.0, clean.seed = seed++;
        clean.name = std::string(c.name) + "-clean";
        v.push_back(clean);
    }
    for (int with_leak = 0; with_leak < 2; ++with_leak) {
        clip_recipe f;
        f.content = clip_content::fractal, f.width = 480, f.height = 160, f.frames = 2, f.seed = seed++;
        f.noise_sigma = 1.0;
        if (with_leak)
            f.phase = 33, f.strength0 = 64;
        f.name = with_leak ? "fractal-p33-s64_0-band-n1" : "fractal-clean";
        v.push_back(f);
    }
    clip_recipe flat;
    // The frame count and noise_sigma are not set, so this clip follows the defaults of
    // clip_recipe and changes with them.
    flat.content = clip_content::flat, flat.width = 480, flat.height = 96, flat.seed = seed++, flat.name = "flat-n1";
    v.push_back(flat);
    return v;
}

std::vector<clip_recipe> chain_bench_clips()
{
    struct channel_case {
        const char *name;
        ntsc_channel channel;
        ntsc_decoder decoder;
        bool q_wide;
    };
    auto ch = [](bool on_air, double tilt, double ramp, double noise) {
        ntsc_channel c;
        c.on_air = on_air, c.tilt = tilt, c.delay_ramp = ramp, c.noise_rms = noise;
        return c;
    };
    // The order matters: the grey clips at the end pick rows 0, 2 and 4 by position, so new rows
    // belong at the end.
    const channel_case channels[] = {
        {"perfect-bp", ch(false, 0.0, 0.0, 0.003), ntsc_decoder::bandpass, false},
        {"air-bp", ch(true, 0.0, 0.0, 0.005), ntsc_decoder::bandpass, false},
        {"tilt+0.3-bp", ch(false, 0.3, 0.0, 0.003), ntsc_decoder::bandpass, false},
        {"tilt-0.3-comb", ch(false, -0.3, 0.0, 0.01), ntsc_decoder::comb, false},
        {"air+tilt0.2-comb", ch(true, 0.2, 0.0, 0.005), ntsc_decoder::comb, false},
        {"disp40-bp", ch(false, 0.0, 40.0, 0.005), ntsc_decoder::bandpass, false},
        {"tilt-0.2+disp30-bp-qwide", ch(false, -0.2, 30.0, 0.003), ntsc_decoder::bandpass, true},
    };
    const struct {
        const char *name;
        clip_content content;
    } contents[] = {{"leaves", clip_content::leaves},
                    {"bars", clip_content::full_bars},
                    {"pattern", clip_content::pattern},
                    {"demo", clip_content::demo_full}};
    std::vector<clip_recipe> v;
    uint64_t seed = 501;
    auto add = [&](const char *content_name, clip_content content, const channel_case &c) {
        clip_recipe r;
        // Every clip takes the next seed, and the chain gets the same one. The leaves content is
        // drawn from it, so its picture differs from channel to channel, while the bars and the
        // pattern stay the same.
        r.content = content, r.width = demo_width, r.height = demo_height, r.frames = 2, r.seed = seed++;
        r.through_chain = true;
        r.chain.channel = c.channel, r.chain.decoder = c.decoder, r.chain.q_wide = c.q_wide, r.chain.seed = r.seed;
        r.name = std::string("chain-") + content_name + "-" + c.name;
        v.push_back(r);
    };
    for (const auto &content : contents)
        for (const channel_case &c : channels)
            add(content.name, content.content, c);
    for (int k : {0, 2, 4})
        add("grey", clip_content::grey, channels[k]);
    return v;
}

std::map<std::string, stored_best> read_stored_best(const std::string &path)
{
    std::map<std::string, stored_best> m;
    std::ifstream in(path);
    std::string line;
    // A file that cannot be opened ends the loop at once and gives an empty map, the same as a
    // file with no entries.
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream l(line);
        std::string name;
        stored_best b;
        // These two switches are not stored in the file; each entry gets them as 1, so the stored
        // figures hold only for settings with both on.
        b.best.check[check_uv_axes] = b.best.check[check_use_mmx] = 1;
        // The fields are split at white space, so a clip name must not contain any. Their order is
        // the file format: name, phase, the two strengths, noise, 4:1:1 mode, best PSNR,
        // unfiltered PSNR.
        l >> name >> b.best.track[track_phase] >> b.best.track[track_strength0] >> b.best.track[track_strength1] >>
            b.best.track[track_noise] >> b.best.check[check_mode_411] >> b.best_psnr >> b.unfiltered_psnr;
        // A line with a missing or unreadable field is dropped whole, not kept half filled. If a
        // name occurs twice, the later line wins.
        if (l)
            m[name] = b;
    }
    return m;
}

std::vector<clip_recipe> chain_holdout_clips()
{
    auto ch = [](bool on_air, double tilt, double ramp, double noise) {
        ntsc_channel c;
        c.on_air = on_air, c.tilt = tilt, c.delay_ramp = ramp, c.noise_rms = noise;
        return c;
    };
    const struct {
        const char *name;
        ntsc_channel channel;
        ntsc_decoder decoder;
        // None of these channel settings occurs in chain_bench_clips, and the seeds start at 9001,
        // well away from that list's. Keep both apart, so that settings tuned on one list can be
        // checked on clips they were not fitted to.
        bool q_wide;
    } channels[] = {
        {"tilt+0.15-bp", ch(false, 0.15, 0.0, 0.006), ntsc_decoder::bandpass, false},
        {"tilt-0.4-bp", ch(false, -0.4, 0.0, 0.004), ntsc_decoder::bandpass, false},
        {"tilt+0.25-comb-qwide", ch(false, 0.25, 0.0, 0.008), ntsc_decoder::comb, true},
        {"air+disp20-comb", ch(true, 0.0, 20.0, 0.004), ntsc_decoder::comb, false},
        {"disp60-comb", ch(false, 0.0, 60.0, 0.006), ntsc_decoder::comb, false},
        {"perfect-comb", ch(false, 0.0, 0.0, 0.01), ntsc_decoder::comb, false},
    };
    const struct {
        const char *name;
        clip_content content;
    } contents[] = {{"leaves", clip_content::leaves}, {"bars", clip_content::full_bars},
                    {"pattern", clip_content::pattern}, {"demo", clip_content::demo_full}};
    std::vector<clip_recipe> v;
    uint64_t seed = 9001;
    for (const auto &content : contents)
        for (const auto &c : channels) {
            clip_recipe r;
            r.content = content.content, r.width = demo_width, r.height = demo_height, r.frames = 3, r.seed = seed++;
            r.through_chain = true;
            r.chain.channel = c.channel, r.chain.decoder = c.decoder, r.chain.q_wide = c.q_wide, r.chain.seed = r.seed;
            // Only the chain sees this start value; make_clip still draws the content from frame
            // 0.
            r.chain.first_frame = 7;
            r.name = std::string("holdout-") + content.name + "-" + c.name;
            v.push_back(r);
        }
    for (int k : {0, 3}) {
        // The first content fills v in channel order, so v[k] was made with channels[k] and the
        // name below matches. It has to be a copy: push_back may move the vector's storage and
        // leave a reference dangling.
        clip_recipe r = v[static_cast<size_t>(k)];
        // Both seeds are replaced together, as the copy still holds those of the leaves clip.
        r.content = clip_content::grey, r.seed = seed++, r.chain.seed = r.seed;
        r.name = std::string("holdout-grey-") + channels[k].name;
        v.push_back(r);
    }
    return v;
}
