// Speed of `velmadra2 tune`: the whole estimator (reading, the statistics pass, the rounds, the
// jackknife) on 16 frames of 720x480 and of 1920x1080 4:2:2 with a known crosstalk, from a file.
// Run from a Release build: build/release/bench/velmadra2_tune_speed
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <unistd.h>

#include "cli/tune/tune.h"
#include "tools/tune_bench/tune_clips.h"

namespace {

// 16 frames: two distinct degraded frames, repeated (the estimator reads and analyses each).
std::string make_file(int32_t width, int32_t height)
{
    clip_recipe s;
    s.content = clip_content::patches, s.width = width, s.height = height, s.frames = 2;
    s.phase = 33, s.strength0 = 64, s.noise_sigma = 1.0;
    const clip_pair c = make_clip(s);
    std::vector<picture422> frames;
    for (int i = 0; i < 16; ++i)
        frames.push_back(c.degraded[static_cast<size_t>(i % 2)]);
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("velmadra2-tune-speed-" + std::to_string(getpid()) + "-" + std::to_string(width) + ".y4m"))
                                 .string();
    if (!write_clip(path, frames).empty())
        return "";
    return path;
}

void tune_16_frames(benchmark::State &state)
{
    const auto width = static_cast<int32_t>(state.range(0)), height = static_cast<int32_t>(state.range(1));
    const std::string path = make_file(width, height);
    if (path.empty()) {
        state.SkipWithError("cannot write the clip");
        return;
    }
    std::ostringstream err;
    for (auto _ : state) {
        tune_result r;
        if (tune_estimate(path, 16, r, err) != 0 || r.status != tune_status::correct) {
            state.SkipWithError("the estimator failed");
            break;
        }
        state.counters["windows"] = static_cast<double>(r.windows);
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * 16);
}

} // namespace

BENCHMARK(tune_16_frames)->Args({720, 480})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();
