#include "tools/tune_bench/tune_clips.h"

#include <algorithm>
#include <cmath>

#include "cli/demo/metrics.h"
#include "cli/frame_planes.h"
#include "cli/tune/settings_map.h"

namespace {

constexpr double pi = 3.141592653589793;

// splitmix64 and a Box-Muller normal: the same clips on every machine.
uint64_t next(uint64_t &s)
{
    uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}
double uniform(uint64_t &s) { return static_cast<double>(next(s) >> 11) * (1.0 / 9007199254740992.0); }
double normal(uint64_t &s)
{
    const double u = std::max(uniform(s), 1e-300), v = uniform(s);
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * pi * v);
}

uint8_t to_code(double v) { return static_cast<uint8_t>(std::clamp(std::floor(v + 0.5), 0.0, 255.0)); }

picture422 blank(int32_t w, int32_t h)
{
    picture422 p;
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
    std::vector<double> cr(n), cb(n), lo(n);
    for (int32_t row = 0; row < h; ++row) {
        for (int32_t x = 0; x < n; ++x)
            colour(x, row, cb[x], cr[x]);
        const size_t base = static_cast<size_t>(row) * n;
        for (std::vector<double> *line : {&cr, &cb}) {
            if (band_limit) {
                bandlimit_line(line->data(), lo.data(), n);
                *line = lo;
            }
        }
        for (int32_t x = 0; x < n; ++x) {
            p.cr[base + x] = to_code(128.0 + cr[x]);
            p.cb[base + x] = to_code(128.0 + cb[x]);
            p.y[base * 2 + 2 * x] = p.y[base * 2 + 2 * x + 1] = static_cast<uint8_t>(60 + (x * 3 + row) % 120);
        }
    }
    return p;
}

// Random rectangles of random colours over a random background.
picture422 patches_frame(const clip_recipe &s, int32_t index, bool band_limit)
{
    uint64_t state = s.seed * 7919 + static_cast<uint64_t>(index);
    struct rect {
        int32_t x0, x1, y0, y1;
        double cb, cr;
    };
    std::vector<rect> rects;
    const int32_t n = s.width / 2;
    auto colour = [&](double &cb, double &cr) {
        const double a = 2 * pi * uniform(state), r = 20.0 + 70.0 * uniform(state);
        cb = r * std::cos(a), cr = r * std::sin(a);
    };
    rect bg{0, n, 0, s.height, 0, 0};
    colour(bg.cb, bg.cr);
    rects.push_back(bg);
    for (int k = 0; k < 24; ++k) {
        rect r{};
        r.x0 = static_cast<int32_t>(uniform(state) * n);
        r.x1 = std::min(n, r.x0 + 6 + static_cast<int32_t>(uniform(state) * n / 3));
        r.y0 = static_cast<int32_t>(uniform(state) * s.height);
        r.y1 = std::min(s.height, r.y0 + 4 + static_cast<int32_t>(uniform(state) * s.height / 2));
        colour(r.cb, r.cr);
        rects.push_back(r);
    }
    return chroma_picture(s.width, s.height, band_limit, [&](int32_t x, int32_t y, double &cb, double &cr) {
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
    const double zoom = 1.0 + 0.05 * index;
    return chroma_picture(s.width, s.height, true, [&](int32_t x, int32_t y, double &cb, double &cr) {
        const double re0 = -0.745 + (2.0 * x - s.width / 2.0) / s.width * 0.08 / zoom;
        const double im0 = 0.11 + (y - s.height / 2.0) / s.height * 0.05 / zoom;
        double re = 0, im = 0;
        int it = 0;
        while (it < 400 && re * re + im * im < 256.0) {
            const double t = re * re - im * im + re0;
            im = 2 * re * im + im0;
            re = t;
            ++it;
        }
        const double mu = it >= 400 ? 0.0 : it + 1 - std::log2(std::log2(std::sqrt(re * re + im * im)));
        const double hue = 0.9 * mu;
        cb = 60.0 * std::cos(hue), cr = 60.0 * std::sin(hue);
    });
}

picture422 clean_frame(const clip_recipe &s, int32_t index)
{
    switch (s.content) {
    case clip_content::demo: return make_reference_frame(index);
    case clip_content::patches: return patches_frame(s, index, true);
    case clip_content::sharp: return patches_frame(s, index, false);
    case clip_content::bars: return make_bars_frame(s.width, s.height);
    case clip_content::fractal: return fractal_frame(s, index);
    case clip_content::flat: break;
    }
    return chroma_picture(s.width, s.height, false, [](int32_t, int32_t, double &cb, double &cr) { cb = 30, cr = -20; });
}

// z + K H z (H: the Hilbert transform, whole or above the double-sideband part), then noise.
picture422 degrade(const picture422 &ref, const clip_recipe &s, int32_t index)
{
    picture422 out = ref;
    const tune_matrix k = correction_from_settings(s.strength0, s.strength1, s.phase, true);
    const std::vector<double> taps = s.full_band_leak ? hilbert_taps(128, 0.0, 0.0) : hilbert_taps(128, 0.037, 0.089);
    uint64_t state = s.seed * 104729 + static_cast<uint64_t>(index) + 17;
    const int32_t n = ref.chroma_width;
    std::vector<double> z[2], hz[2];
    for (int i = 0; i < 2; ++i)
        z[i].resize(n), hz[i].resize(n);
    for (int32_t row = 0; row < ref.height; ++row) {
        const size_t base = static_cast<size_t>(row) * n;
        for (int32_t x = 0; x < n; ++x) {
            z[0][x] = ref.cr[base + x] - 128.0;
            z[1][x] = ref.cb[base + x] - 128.0;
        }
        for (int i = 0; i < 2; ++i)
            hilbert_line(z[i].data(), hz[i].data(), n, taps);
        for (int32_t x = 0; x < n; ++x) {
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
    if (s.content == clip_content::demo)
        s.width = demo_width, s.height = demo_height;
    for (int32_t i = 0; i < s.frames; ++i) {
        c.reference.push_back(clean_frame(s, i));
        c.degraded.push_back(degrade(c.reference.back(), s, i));
    }
    return c;
}

std::vector<picture422> filter_pictures(const std::vector<picture422> &pictures, const filter_settings &s)
{
    y4m_format f;
    y4m_format_for(pictures[0].width, pictures[0].height, "422", f);
    std::vector<picture422> out;
    std::vector<uint8_t> frame(f.frame_bytes);
    for (const picture422 &p : pictures) {
        std::copy(p.y.begin(), p.y.end(), frame.begin());
        std::copy(p.cb.begin(), p.cb.end(), frame.begin() + static_cast<ptrdiff_t>(f.luma_bytes));
        std::copy(p.cr.begin(), p.cr.end(), frame.begin() + static_cast<ptrdiff_t>(f.luma_bytes + f.chroma_plane_bytes));
        filter_frame_planes(f, s, frame.data());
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
    uint64_t seed = 11;
    for (const auto &c : contents) {
        int k = 0;
        for (const leak &l : leaks) {
            for (int variant = 0; variant < 2; ++variant) {
                clip_recipe s;
                s.content = c.content, s.width = c.w, s.height = c.h;
                s.frames = c.content == clip_content::demo ? 1 : 2;
                s.phase = l.phase, s.strength0 = l.s0, s.strength1 = l.s1;
                s.full_band_leak = (k + variant) % 2 == 1;
                s.noise_sigma = variant == 0 ? 0.7 : 2.0;
                s.seed = seed++;
                s.name = std::string(c.name) + "-p" + std::to_string(l.phase) + "-s" + std::to_string(int(l.s0)) + "_" +
                         std::to_string(int(l.s1)) + (s.full_band_leak ? "-full" : "-band") + "-n" +
                         (variant == 0 ? "0.7" : "2");
                v.push_back(s);
            }
            ++k;
        }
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
    flat.content = clip_content::flat, flat.width = 480, flat.height = 96, flat.seed = seed++, flat.name = "flat-n1";
    v.push_back(flat);
    return v;
}
