// The command's direct path per form on one 1920x1080 4:2:2 frame of 8 and of 10 bits (settings of
// tools/bench_cli.sh: phase 33, strength0 64, noise 32, "MMX", "UV" and "411" on), against a copy
// of the frame's chroma planes; and its plane movers alone, to show what moving data costs.
//
//   build/release/bench/velmadra2_direct_bench [--benchmark_repetitions=5]
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cli/direct/frame_planes.h"
#include "cli/direct/plane_movers.h"
#include "stages/dispatch.h"

namespace {

// 1920x1080 4:2:2 of 8 bits, or of `bits` (9 to 16).
y4m_format hd422(int bits = 8)
{
    y4m_format f;
    y4m_format_for(1920, 1080, bits == 8 ? "422" : ("422p" + std::to_string(bits)).c_str(), f);
    return f;
}

std::vector<uint8_t> test_frame(const y4m_format &f)
{
    std::vector<uint8_t> frame(f.frame_bytes);
    std::mt19937 rng(5);
    const uint32_t shift = static_cast<uint32_t>(f.bits - 8);
    for (size_t i = 0; i < frame.size() / f.sample_bytes; ++i) {
        const uint32_t v = static_cast<uint32_t>(96 + (i / 7 + rng() % 24) % 64) << shift;
        frame[i * f.sample_bytes] = static_cast<uint8_t>(v);
        if (f.sample_bytes == 2)
            frame[i * 2 + 1] = static_cast<uint8_t>(v >> 8);
    }
    return frame;
}

filter_settings bench_settings()
{
    filter_settings s = default_filter_settings();
    s.track[track_phase] = 33;
    s.track[track_strength0] = 64;
    s.track[track_noise] = 32;
    return s;
}

// The packed stages of the benchmark's form, or null (the benchmark skipped) when this CPU or
// build lacks it.
const packed_stage_table *use_form(benchmark::State &state)
{
    const packed_isa isa = static_cast<packed_isa>(state.range(0));
    const packed_stage_table *stages = packed_stages_for(isa);
    if (!stages) {
        state.SkipWithError("form not available on this CPU or build");
        return nullptr;
    }
    state.SetLabel(packed_isa_names[isa]);
    return stages;
}

// The whole frame through the direct path on one thread, setup and buffers made once; samples of
// the benchmark's depth (8 or 10 bits).
void BM_direct_frame(benchmark::State &state)
{
    const packed_stage_table *stages = use_form(state);
    if (!stages)
        return;
    const y4m_format f = hd422(static_cast<int>(state.range(1)));
    std::vector<uint8_t> frame = test_frame(f);
    plane_setup setup;
    prepare_plane_setup(setup, f, bench_settings(), *stages);
    plane_workspace w;
    prepare_plane_workspace(w, setup);
    for (auto _ : state) {
        filter_plane_rows(setup, w, frame.data(), 0, f.chroma_height);
        benchmark::ClobberMemory();
    }
}

// Only the movers of the packed path: every pair of rows into records and back.
void BM_direct_movers(benchmark::State &state)
{
    const packed_stage_table *stages = use_form(state);
    if (!stages)
        return;
    const y4m_format f = hd422();
    std::vector<uint8_t> frame = test_frame(f);
    plane_setup setup;
    prepare_plane_setup(setup, f, bench_settings(), *stages);
    const plane_movers &m = setup.movers;
    std::vector<pair_sample> line(static_cast<size_t>(setup.n));
    const size_t row = static_cast<size_t>(f.chroma_width);
    uint8_t *u = frame.data() + f.luma_bytes, *v = u + f.chroma_plane_bytes;
    for (auto _ : state) {
        for (int32_t r = 0; r + 1 < f.chroma_height; r += 2) {
            uint8_t *u0 = u + r * row, *v0 = v + r * row;
            m.planes_to_records(setup.scale, u0, v0, u0 + row, v0 + row, line.data(), setup.n);
            m.records_to_planes(setup.scale, line.data(), nullptr, u0, v0, u0 + row, v0 + row, setup.n);
        }
        benchmark::ClobberMemory();
    }
}

// The baseline: a copy of the frame's two chroma planes.
void BM_chroma_memcpy(benchmark::State &state)
{
    const y4m_format f = hd422();
    const std::vector<uint8_t> src = test_frame(f);
    std::vector<uint8_t> dst(2 * f.chroma_plane_bytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data() + f.luma_bytes, dst.size());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_chroma_memcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_direct_frame)
    ->Unit(benchmark::kMicrosecond)
    ->ArgsProduct({benchmark::CreateDenseRange(0, packed_isa_count - 1, 1), {8, 10}})
    ->ArgNames({"form", "bits"});
BENCHMARK(BM_direct_movers)->Unit(benchmark::kMicrosecond)->DenseRange(0, packed_isa_count - 1)->ArgName("form");

} // namespace
