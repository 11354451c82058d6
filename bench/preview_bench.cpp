// One update of `velmadra2 preview`: filter a copy of the frame, draw the pictures before and after
// and their vectorscopes, encode the four PNG files; at 720x480 and 1920x1080 (8-bit 4:2:2, the
// colour bars with noise), as a whole and step by step. Settings: phase 33, strength0 64, noise 32,
// the boxes on, gain 2. Run from a Release build:
//   build/release/bench/velmadra2_preview_bench
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "cli/pictures/pictures.h"
#include "cli/pictures/png_io.h"
#include "cli/pictures/scope.h"
#include "cli/demo/synth.h"
#include "cli/direct/frame_planes.h"
#include "cli/preview/render.h"

namespace {

// One frame in planar layout: all of Y, then Cb, then Cr, in a single buffer described by format.
struct test_frame {
    y4m_format format;
    std::vector<uint8_t> data;
};

test_frame make_frame(int32_t width, int32_t height)
{
    test_frame t;
    y4m_format_for(width, height, "422", t.format);
    const picture422 bars = make_bars_frame(width, height);
    t.data = bars.y;
    t.data.insert(t.data.end(), bars.cb.begin(), bars.cb.end());
    t.data.insert(t.data.end(), bars.cr.begin(), bars.cr.end());
    std::mt19937 noise(7);
    // Starting at luma_bytes leaves the luma untouched. The noise is -3..3, and the cast to int
    // comes before the subtraction because 0 - 3 would wrap around in unsigned arithmetic. The
    // clamp keeps chroma in 16..240: 239 + 3 becomes 240.
    for (size_t i = t.format.luma_bytes; i < t.data.size(); ++i)
        t.data[i] = static_cast<uint8_t>(std::clamp(t.data[i] + static_cast<int>(noise() % 7) - 3, 16, 240));
    return t;
}

filter_settings bench_settings()
{
    filter_settings s = default_filter_settings();
    s.track[track_phase] = 33, s.track[track_strength0] = 64, s.track[track_noise] = 32;
    return s;
}

// Tells the sizes apart by width alone, and anything but 720 is labelled 1920x1080, so a size
// added to SIZES needs a case here as well.
void set_label(benchmark::State &state)
{
    state.SetLabel(state.range(0) == 720 ? "720x480" : "1920x1080");
}

void Update(benchmark::State &state)
{
    const test_frame t = make_frame(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    const filter_settings s = bench_settings();
    for (auto _ : state) {
        // Made anew in each iteration, so the allocation of the pictures is part of the measured
        // time.
        view_pictures v;
        render_view(t.format, t.data.data(), s, 2, v);
        benchmark::DoNotOptimize(v.after.data());
    }
    set_label(state);
}

void FilterOnly(benchmark::State &state)
{
    const test_frame t = make_frame(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    const filter_settings s = bench_settings();
    std::vector<uint8_t> copy;
    for (auto _ : state) {
        // The filter overwrites its input, so each iteration needs a fresh copy, and the time
        // includes making it. The vector lives outside the loop so that its memory is reused after
        // the first pass.
        copy = t.data;
        filter_frame_planes(t.format, s, copy.data());
        benchmark::DoNotOptimize(copy.data());
    }
    set_label(state);
}

void PicturesOnly(benchmark::State &state) // both RGB pictures
{
    // Both passes draw the same unfiltered frame, so the time is that of two conversions with no
    // filtering in it.
    const test_frame t = make_frame(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    for (auto _ : state)
        for (int i = 0; i < 2; ++i)
            benchmark::DoNotOptimize(frame_to_rgb(t.format, t.data.data()).rgb.data());
    set_label(state);
}

void ScopesOnly(benchmark::State &state) // both vectorscopes, drawn
{
    const test_frame t = make_frame(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    for (auto _ : state)
        for (int i = 0; i < 2; ++i) {
            // A new plot for each scope, so that points from earlier passes do not add up in it.
            scope_plot plot;
            plot.gain = 2;
            scope_add_frame(plot, t.format, t.data.data());
            benchmark::DoNotOptimize(render_scope(plot, "AFTER").rgb.data());
        }
    set_label(state);
}

void PngOnly(benchmark::State &state) // the four PNG files
{
    const test_frame t = make_frame(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    // The picture and the scope are drawn before the loop, so only the encoding is timed; encoding
    // each of them twice stands for the four files.
    const rgb_image picture = frame_to_rgb(t.format, t.data.data());
    scope_plot plot;
    scope_add_frame(plot, t.format, t.data.data());
    const rgb_image scope = render_scope(plot, "AFTER");
    std::string bytes;
    for (auto _ : state)
        for (int i = 0; i < 2; ++i) {
            encode_png(picture, preview_png_level, bytes);
            encode_png(scope, preview_png_level, bytes);
            benchmark::DoNotOptimize(bytes.data());
        }
    set_label(state);
}

// Begins with "->" because it continues the expression that BENCHMARK(...) opens. Giving all five
// the same sizes and unit lets the steps be compared with the whole Update.
#define SIZES ->Args({720, 480})->Args({1920, 1080})->Unit(benchmark::kMillisecond)
BENCHMARK(Update) SIZES;
BENCHMARK(FilterOnly) SIZES;
BENCHMARK(PicturesOnly) SIZES;
BENCHMARK(ScopesOnly) SIZES;
BENCHMARK(PngOnly) SIZES;

} // namespace
