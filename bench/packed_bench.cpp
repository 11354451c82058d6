// Throughput of the chroma stages and of whole frames, per form of the packed path, against a
// plain copy of the frame. Frames use the defaults a user starts from ("411" and "UV" on) with
// the sliders moved: phase 33, strength0 -40, strength1 0, noise 4.
//
// Counters: Mpx/s is megapixels per second of the frame (w x h); for a stage it is the pixels the
// stage's count covers in one call (a packed record is 2 columns x 2 rows, a single-line sample
// 2 columns x 1 row).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "frame/pair_rows.h"
#include "frame/line_buffers.h"
#include "stages/upsample.h"
#include "frame/frame_proc.h"
#include "plugin/parameter_block.h"
#include "stages/cross_mix.h"
#include "stages/dispatch.h"
#include "stages/halfband.h"
#include "stages/quad_fir.h"
#include "stages/rotate.h"

namespace {

// Elements kept on both sides of the bench_n that a filter covers, so that taps reaching past
// either end still land inside the vector. A guarded line holds 960 + 2 * 16 = 992 elements, and
// its first counted one is at index 16, which is why the filters are handed data() + guard.
constexpr int32_t guard = 16;
constexpr int32_t bench_n = 960; // the half width of a 1920-pixel row

// Must be called after the timing loop, when state.iterations() is the final count. The counter
// holds the megapixels of the whole run and kIsRate has the library divide them by the elapsed
// time: 3840 pixels over 1000 iterations give 3.84, and 3.84 in a millisecond reads as 3840 Mpx/s.
void set_mpx(benchmark::State &state, double pixels_per_iteration)
{
    state.counters["Mpx/s"] = benchmark::Counter(pixels_per_iteration * static_cast<double>(state.iterations()) / 1e6,
                                                 benchmark::Counter::kIsRate);
}

// The fixed seed gives the forms under comparison the same input, and keeps runs repeatable. The
// span of -3000 to 3000 fits int16_t, so the narrowing loses nothing.
std::vector<pair_sample> random_records(int32_t count, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> v(-3000, 3000);
    std::vector<pair_sample> r(static_cast<size_t>(count));
    for (pair_sample &p : r)
        for (int16_t &w : p.w)
            w = static_cast<int16_t>(v(rng));
    return r;
}

// The single-line counterpart of random_records: plain samples of the same span, again repeatable
// by seed.
std::vector<int16_t> random_samples(int32_t count, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> v(-3000, 3000);
    std::vector<int16_t> s(static_cast<size_t>(count));
    for (int16_t &x : s)
        x = static_cast<int16_t>(v(rng));
    return s;
}

// ---- packed stages, one call over a packed working line of bench_n records ----

const packed_stage_table *table_or_skip(benchmark::State &state)
{
    const packed_stage_table *t = packed_stages_for(static_cast<packed_isa>(state.range(0)));
    // SkipWithError marks the run as skipped but does not leave the function, so callers have to
    // test for null and return before they touch the table.
    if (!t)
        state.SkipWithError("form not available on this CPU or build");
    return t;
}

// One buffer is passed and it is not refilled, so an iteration starts from what the previous one
// left in it. The call covers the guards too, 992 records, while the rate counts the 960 of the
// row.
void BM_packed_rotate(benchmark::State &state)
{
    const packed_stage_table *t = table_or_skip(state);
    if (!t)
        return;
    std::vector<pair_sample> line = random_records(bench_n + 2 * guard, 1);
    int16_t coef[8];
    build_rot_coef(coef, 1, 33);
    for (auto _ : state) {
        t->rotate_chroma_mmx(coef, line.data(), bench_n + 2 * guard);
        // Makes the compiler treat memory as read and written here, so it cannot drop the stage's
        // stores as unused or move them out of the loop. The other loops rely on it in the same
        // way.
        benchmark::ClobberMemory();
    }
    set_mpx(state, 4.0 * bench_n);
}

// Source and destination are separate and the source is const, so the iterations filter identical
// input.
void BM_packed_quad_fir(benchmark::State &state)
{
    const packed_stage_table *t = table_or_skip(state);
    if (!t)
        return;
    const std::vector<pair_sample> src = random_records(bench_n + 2 * guard, 2);
    std::vector<pair_sample> dst(bench_n + 2 * guard);
    for (auto _ : state) {
        t->quad_fir_mmx(src.data() + guard, dst.data() + guard, bench_n);
        benchmark::ClobberMemory();
    }
    set_mpx(state, 4.0 * bench_n);
}

// Takes no guard on either buffer: the call is given exactly the bench_n records that exist, so a
// form that touched a record outside its count would leave the vector. The destination starts from
// random records and carries over from one iteration to the next. The trailing arguments are
// strength0, strength1 and noise.
void BM_packed_cross_mix(benchmark::State &state)
{
    const packed_stage_table *t = table_or_skip(state);
    if (!t)
        return;
    const std::vector<pair_sample> src = random_records(bench_n, 3);
    std::vector<pair_sample> dst = random_records(bench_n, 4);
    for (auto _ : state) {
        t->cross_mix_mmx(dst.data(), src.data(), bench_n, -40, 0, 4);
        benchmark::ClobberMemory();
    }
    set_mpx(state, 4.0 * bench_n);
}

void BM_packed_halfband(benchmark::State &state)
{
    const packed_stage_table *t = table_or_skip(state);
    if (!t)
        return;
    const std::vector<pair_sample> src = random_records(bench_n + 2 * guard, 5);
    std::vector<pair_sample> dst(bench_n + 2 * guard);
    for (auto _ : state) {
        t->halfband_lpf_mmx(src.data() + guard, dst.data() + guard, bench_n);
        benchmark::ClobberMemory();
    }
    set_mpx(state, 4.0 * bench_n);
}

// The packed form is given a destination as long as its source, 960 records between guards, unlike
// the single-line upsampler below, whose destination has twice the samples.
void BM_packed_upsample(benchmark::State &state)
{
    const packed_stage_table *t = table_or_skip(state);
    if (!t)
        return;
    const std::vector<pair_sample> src = random_records(bench_n + 2 * guard, 6);
    std::vector<pair_sample> dst(bench_n + 2 * guard);
    for (auto _ : state) {
        t->upsample_4tap_mmx(src.data() + guard, dst.data() + guard, bench_n);
        benchmark::ClobberMemory();
    }
    set_mpx(state, 4.0 * bench_n);
}

// Registers a run for each form number whether or not this CPU has it; table_or_skip sorts that
// out at run time, so a missing form shows up in the report as skipped and does not vanish from
// it.
void packed_forms(benchmark::internal::Benchmark *b)
{
    b->ArgName("form");
    for (int isa = 0; isa < packed_isa_count; ++isa)
        b->Arg(isa);
}

BENCHMARK(BM_packed_rotate)->Apply(packed_forms);
BENCHMARK(BM_packed_quad_fir)->Apply(packed_forms);
BENCHMARK(BM_packed_cross_mix)->Apply(packed_forms);
BENCHMARK(BM_packed_halfband)->Apply(packed_forms);
BENCHMARK(BM_packed_upsample)->Apply(packed_forms);

// ---- packed data movers, one pair of 1920-pixel rows ----

std::vector<PIXEL_YC> random_frame(int32_t w, int32_t h, uint32_t seed)
{
    // Widening w before the multiplication keeps the pixel count out of 32-bit arithmetic.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> v(-3000, 3000);
    std::vector<PIXEL_YC> px(static_cast<size_t>(w) * h);
    // The first member is moved up by 4000, to 1000 to 7000, and the other two stay within -3000
    // to 3000. Initialisers in braces are evaluated left to right, so the three draws reach the
    // same members whatever the compiler.
    for (PIXEL_YC &p : px)
        p = PIXEL_YC{static_cast<int16_t>(v(rng) + 4000), static_cast<int16_t>(v(rng)), static_cast<int16_t>(v(rng))};
    return px;
}

// The two rows lie back to back in one vector, so the second begins 2 * bench_n = 1920 pixels in.
// Records are written from index 16 on, behind the left guard.
void BM_packed_gather(benchmark::State &state)
{
    const packed_stage_table *t = table_or_skip(state);
    if (!t)
        return;
    std::vector<PIXEL_YC> rows = random_frame(2 * bench_n, 2, 7);
    std::vector<pair_sample> line(bench_n + 2 * guard);
    for (auto _ : state) {
        t->gather_columns_mmx(line.data() + guard, rows.data(), rows.data() + 2 * bench_n, bench_n);
        benchmark::ClobberMemory();
    }
    set_mpx(state, 4.0 * bench_n);
}

// Takes no form, as the function is called directly and not through a stage table. It is handed
// the start of the whole buffer, guard included, not the first counted record as the filters are.
void BM_packed_mirror(benchmark::State &state)
{
    std::vector<pair_sample> line = random_records(bench_n + 2 * guard, 8);
    for (auto _ : state) {
        mirror_ext_mmx(line.data(), bench_n);
        benchmark::ClobberMemory();
    }
    set_mpx(state, 4.0 * bench_n);
}

// Writes into the same two rows on each iteration, from two const record lines of bench_n without
// guards. The rows are contiguous, so 2 * bench_n is also the distance from one to the next.
void BM_packed_scatter(benchmark::State &state)
{
    const packed_stage_table *t = table_or_skip(state);
    if (!t)
        return;
    std::vector<PIXEL_YC> rows = random_frame(2 * bench_n, 2, 9);
    const std::vector<pair_sample> even = random_records(bench_n, 10), odd = random_records(bench_n, 11);
    for (auto _ : state) {
        t->scatter_chroma_mmx(even.data(), odd.data(), 2 * bench_n, rows.data(), bench_n);
        benchmark::ClobberMemory();
    }
    set_mpx(state, 4.0 * bench_n);
}

BENCHMARK(BM_packed_gather)->Apply(packed_forms);
BENCHMARK(BM_packed_mirror);
BENCHMARK(BM_packed_scatter)->Apply(packed_forms);

// ---- single-line stages, one line of bench_n samples (two per row: Cr side and Cb side) ----

void BM_single_rotate(benchmark::State &state)
{
    // One call takes both chroma lines of a row, where the other single-line stages take one line
    // per call. Keep this in mind when comparing their rates, since each call is counted as 1920
    // pixels.
    std::vector<int16_t> a = random_samples(bench_n + 2 * guard, 12), b = random_samples(bench_n + 2 * guard, 13);
    int16_t coef[8];
    build_rot_coef(coef, 1, 33);
    for (auto _ : state) {
        rotate_chroma(a.data(), b.data(), bench_n + 2 * guard, coef);
        benchmark::ClobberMemory();
    }
    set_mpx(state, 2.0 * bench_n);
}

void BM_single_quad_fir(benchmark::State &state)
{
    const std::vector<int16_t> src = random_samples(bench_n + 2 * guard, 14);
    std::vector<int16_t> dst(bench_n + 2 * guard);
    for (auto _ : state) {
        quad_fir(src.data() + guard, dst.data() + guard, bench_n);
        benchmark::ClobberMemory();
    }
    set_mpx(state, 2.0 * bench_n);
}

// Has one strength where the packed mix has two: -40 here is strength0 and 4 is the noise setting.
void BM_single_cross_mix(benchmark::State &state)
{
    const std::vector<int16_t> src = random_samples(bench_n, 15);
    std::vector<int16_t> dst = random_samples(bench_n, 16);
    for (auto _ : state) {
        cross_mix(dst.data(), src.data(), bench_n, -40, 4);
        benchmark::ClobberMemory();
    }
    set_mpx(state, 2.0 * bench_n);
}

void BM_single_halfband(benchmark::State &state)
{
    const std::vector<int16_t> src = random_samples(bench_n + 2 * guard, 17);
    std::vector<int16_t> dst(bench_n + 2 * guard);
    for (auto _ : state) {
        halfband_lpf(src.data() + guard, dst.data() + guard, bench_n);
        benchmark::ClobberMemory();
    }
    set_mpx(state, 2.0 * bench_n);
}

void BM_single_upsample(benchmark::State &state)
{
    const std::vector<int16_t> src = random_samples(bench_n + 2 * guard, 18);
    // Room for two output samples per input sample, 1920 in all, and no guard, so the output is
    // written from the start of the vector. The rate still counts the 960 input samples.
    std::vector<int16_t> dst(2 * bench_n);
    for (auto _ : state) {
        upsample_4tap(src.data() + guard, dst.data(), bench_n);
        benchmark::ClobberMemory();
    }
    set_mpx(state, 2.0 * bench_n);
}

BENCHMARK(BM_single_rotate);
BENCHMARK(BM_single_quad_fir);
BENCHMARK(BM_single_cross_mix);
BENCHMARK(BM_single_halfband);
BENCHMARK(BM_single_upsample);

// ---- one pair of 1920-pixel rows through the whole packed sequence, buffers in cache ----

void BM_pair(benchmark::State &state)
{
    const packed_stage_table *stages = packed_stages_for(static_cast<packed_isa>(state.range(0)));
    if (!stages) {
        state.SkipWithError("form not available on this CPU or build");
        return;
    }
    const bool mode_411 = state.range(1) != 0;
    // The rows are not refilled between iterations, so later passes work on already filtered
    // pixels. la and lb are the working lines, allocated once so that the loop does not time
    // allocation.
    std::vector<PIXEL_YC> rows = random_frame(2 * bench_n, 2, 21);
    std::vector<pair_sample> la(bench_n + 2 * guard), lb(bench_n + 2 * guard);
    int16_t coef[8];
    build_rot_coef(coef, 1, 33);
    // The initialisers are positional and must follow the member order of row_params. The struct
    // refers to coef and does not copy it, so the array has to outlive the loop.
    const row_params p = {coef, -40, 0, 4, mode_411, stages};
    for (auto _ : state) {
        filter_row_pair(rows.data(), 2 * bench_n, bench_n, la.data(), lb.data(), p);
        benchmark::ClobberMemory();
    }
    set_mpx(state, 4.0 * bench_n);
}

// Crosses each form with "411" off and on, so three forms would give six runs.
BENCHMARK(BM_pair)->ArgNames({"form", "411"})->ArgsProduct({benchmark::CreateDenseRange(0, packed_isa_count - 1, 1), {0, 1}});

// ---- whole frames ----

// Form argument of the frame benchmark: -1 is the single-line path ("MMX" off).
constexpr int64_t single_line = -1;

void BM_frame(benchmark::State &state)
{
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    const int64_t form = state.range(2);
    // filter_host_frame wants a table by reference even when "MMX" is off, so the single-line run
    // passes the best one; check[0] below is what selects the path.
    const packed_stage_table *stages = form == single_line ? &best_packed_stages()
                                                           : packed_stages_for(static_cast<packed_isa>(form));
    if (!stages) {
        state.SkipWithError("form not available on this CPU or build");
        return;
    }
    std::vector<PIXEL_YC> px = random_frame(w, h, 19);
    // In track order: strength0, strength1, noise, phase.
    int32_t track[track_count] = {-40, 0, 4, 33};
    // The first entry is "MMX", off for the single-line run; the other two switches stay on.
    int32_t check[check_count] = {form != single_line, 1, 1};
    FILTER fp{};
    fp.track = track;
    fp.check = check;
    FILTER_PROC_INFO fpip{};
    fpip.ycp_edit = px.data();
    // Setting the maximum size equal to the frame size describes rows without padding, which is
    // how random_frame lays out px.
    fpip.w = fpip.max_w = w;
    fpip.h = fpip.max_h = h;
    for (auto _ : state) {
        benchmark::DoNotOptimize(filter_host_frame(&fp, &fpip, *stages));
        benchmark::ClobberMemory();
    }
    set_mpx(state, double(w) * h);
    state.SetLabel(form == single_line ? "single-line" : packed_isa_names[form]);
    // Comes after the loop, so its cost stays out of the measured time.
    exit_filter(nullptr);
}

// The baseline: a copy of the same frame's PIXEL_YC array, nothing else.
void BM_frame_memcpy(benchmark::State &state)
{
    // Copies whole pixels, luma included, so it is the cost of moving the full frame once.
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    const std::vector<PIXEL_YC> src = random_frame(w, h, 20);
    std::vector<PIXEL_YC> dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size() * sizeof(PIXEL_YC));
        benchmark::ClobberMemory();
    }
    set_mpx(state, double(w) * h);
}

void frame_sizes(benchmark::internal::Benchmark *b, bool with_forms)
{
    b->Unit(benchmark::kMicrosecond);
    // Packs a size into one number as w * 10000 + h: 7200480 splits into 720 and 480. The height
    // must stay below 10000.
    for (int64_t wh : {720 * 10000 + 480, 1920 * 10000 + 1080}) {
        // The argument count has to match what the benchmark reads: two for the copy, three for
        // BM_frame, which reads the form from range(2).
        if (!with_forms) {
            b->Args({wh / 10000, wh % 10000});
            continue;
        }
        // Starts at -1, so the single-line path runs ahead of the packed forms at each size.
        for (int64_t form = single_line; form < packed_isa_count; ++form)
            b->Args({wh / 10000, wh % 10000, form});
    }
}

// Apply passes just the benchmark, so a small lambda supplies the with_forms argument.
BENCHMARK(BM_frame_memcpy)->ArgNames({"w", "h"})->Apply([](benchmark::internal::Benchmark *b) {
    frame_sizes(b, false);
});
BENCHMARK(BM_frame)->ArgNames({"w", "h", "form"})->Apply([](benchmark::internal::Benchmark *b) {
    frame_sizes(b, true);
});

} // namespace
