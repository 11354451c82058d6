// Fuzz target: the host's frame procedure on any geometry, any slider and check-box values and any
// pixels, on a pixel array of exactly h x max_w pixels so that any access outside it is caught.
//
// Checked for every input:
// - the result is 1 (0 for a negative width, with nothing changed);
// - luma, the columns from 2n on and the stride's padding never change, on either path;
// - every packed form this CPU runs gives the same bytes as the portable one;
// - the single-line path gives what its stages give when called one by one in their order.
// And when the sliders are in their ranges and every value any stage stores lies within
// -16384..16383 (found by running the stages one by one on each row), the packed and the
// single-line paths give the same rows.
//
// Input layout (missing bytes read as 0): flags, width, height, stride padding, four sliders
// (each in its range or any int), three check-box values, a chroma shift, then the pixels
// (6 bytes each: y, cb, cr, repeated cyclically when the input is short).
#include <algorithm>
#include <memory>
#include <vector>

#include "frame/single_row.h"
#include "frame/line_buffers.h"
#include "stages/upsample.h"
#include "fuzz_support.h"
#include "frame/frame_proc.h"
#include "plugin/parameter_block.h"
#include "stages/cross_mix.h"
#include "stages/dispatch.h"
#include "stages/halfband.h"
#include "stages/quad_fir.h"
#include "stages/rotate.h"

namespace {

constexpr int32_t max_width = 1100;
constexpr int32_t max_height = 8;
constexpr int32_t max_padding = 31;
constexpr int32_t guard = 16;

struct frame_case {
    int32_t w = 0, h = 0, max_w = 0;
    int32_t track[track_count] = {};
    int32_t check[check_count] = {};
    bool sliders_in_range = true;
    std::vector<PIXEL_YC> pixels; // h x max_w
};

// The pixel array the procedure sees: its own allocation of exactly h x max_w pixels.
struct exact_frame {
    size_t count;
    std::unique_ptr<PIXEL_YC[]> p;
    explicit exact_frame(const std::vector<PIXEL_YC> &from)
        : count(from.size()), p(new PIXEL_YC[from.size()])
    {
        std::copy(from.begin(), from.end(), p.get());
    }
};

frame_case read_case(fuzz_bytes &in)
{
    frame_case fc;
    const uint8_t flags = in.u8();
    fc.w = in.range(0, max_width);
    // One input in 32 asks for a negative width: the procedure must refuse it untouched.
    if ((flags & 0x1f) == 0x1f)
        fc.w = -1 - fc.w;
    fc.h = in.range(-1, max_height);
    fc.max_w = std::max(fc.w, 0) + in.range(0, max_padding);
    for (int t = 0; t < track_count; ++t) {
        // Bit t of the second byte picks any int; otherwise a value in the slider's range.
        fc.track[t] = in.range(track_minimums[t], track_maximums[t]);
    }
    const uint8_t any = in.u8();
    for (int t = 0; t < track_count; ++t)
        if (any & (1u << t)) {
            fc.track[t] = in.i32();
            fc.sliders_in_range = fc.sliders_in_range && fc.track[t] >= track_minimums[t] &&
                                  fc.track[t] <= track_maximums[t];
        }
    // Check boxes: 0 or 1 mostly, any int when bit 4 of that byte is set.
    for (int c = 0; c < check_count; ++c)
        fc.check[c] = (any & 0x10) ? in.i32() : in.u8() & 1;
    const int shift = in.u8() % 16;

    const size_t count = fc.h > 0 ? static_cast<size_t>(fc.h) * static_cast<size_t>(fc.max_w) : 0;
    fc.pixels.resize(count);
    const uint8_t *src = in.rest();
    const size_t avail = in.left() / 6;
    for (size_t i = 0; i < count; ++i) {
        PIXEL_YC px{};
        if (avail > 0) {
            const uint8_t *b = src + (i % avail) * 6;
            auto word = [&](int k) { return static_cast<int16_t>(b[2 * k] | (b[2 * k + 1] << 8)); };
            px.y = word(0);
            px.cb = static_cast<int16_t>(word(1) >> shift);
            px.cr = static_cast<int16_t>(word(2) >> shift);
        }
        fc.pixels[i] = px;
    }
    return fc;
}

// One frame through the frame procedure (proc_frame itself, or with the packed stages of
// `stages`) with fresh buffers made for exactly this width.
int run_frame(const frame_case &fc, int32_t use_mmx, exact_frame &f, const packed_stage_table *stages = nullptr)
{
    exit_filter(nullptr);
    int32_t track[track_count];
    int32_t check[check_count];
    std::copy(fc.track, fc.track + track_count, track);
    std::copy(fc.check, fc.check + check_count, check);
    check[check_use_mmx] = use_mmx;
    FILTER fp{};
    fp.track = track;
    fp.check = check;
    FILTER_PROC_INFO fpip{};
    fpip.ycp_edit = f.p.get();
    fpip.w = fc.w;
    fpip.h = fc.h;
    fpip.max_w = fc.max_w;
    fpip.max_h = fc.h;
    const int result = stages ? filter_host_frame(&fp, &fpip, *stages) : proc_frame(&fp, &fpip);
    // The slider and check-box values are read, never written.
    FUZZ_CHECK(std::equal(track, track + track_count, fc.track), "a slider value was written");
    FUZZ_CHECK(std::equal(check + 1, check + check_count, fc.check + 1), "a check-box value was written");
    return result;
}

bool same(const PIXEL_YC &a, const PIXEL_YC &b) { return a.y == b.y && a.cb == b.cb && a.cr == b.cr; }

// What no path may change: luma everywhere, and the chroma of the columns from 2n on.
void check_untouched(const frame_case &fc, const exact_frame &f, const char *path)
{
    const int32_t n = std::max(fc.w, 0) / 2;
    for (int32_t r = 0; r < std::max(fc.h, 0); ++r)
        for (int32_t c = 0; c < fc.max_w; ++c) {
            const size_t i = static_cast<size_t>(r) * static_cast<size_t>(fc.max_w) + static_cast<size_t>(c);
            const PIXEL_YC &was = fc.pixels[i], &now = f.p[i];
            FUZZ_CHECK(now.y == was.y, "%s path changed luma at row %d column %d (w %d)", path, r, c, fc.w);
            if (c >= 2 * n)
                FUZZ_CHECK(same(now, was), "%s path changed column %d >= 2n of row %d (w %d)", path, c, r, fc.w);
        }
}

int first_difference(const exact_frame &a, const exact_frame &b)
{
    for (size_t i = 0; i < a.count; ++i)
        if (!same(a.p[i], b.p[i]))
            return static_cast<int>(i);
    return -1;
}

bool within_half(const int16_t *v, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        if (v[i] < -16384 || v[i] > 16383)
            return false;
    return true;
}

// One row through the single-line stages, called one by one in the driver's order on separate
// lines. Writes the row's expected result into `row` and tells whether every value a stage stored
// stayed within -16384..16383 (the condition under which both paths must agree).
bool single_row_by_stages(PIXEL_YC *row, int32_t n, const int16_t coef[8], const frame_case &fc)
{
    std::vector<int16_t> a(static_cast<size_t>(n) + 2 * guard), b(a.size()), ra(a.size()), rb(a.size());
    std::vector<int16_t> fa(2 * static_cast<size_t>(n)), fb(fa.size());
    int16_t *ca = a.data() + guard, *cb = b.data() + guard;
    int16_t *pa = ra.data() + guard, *pb = rb.data() + guard;
    const int32_t s0 = fc.track[track_strength0], s1 = fc.track[track_strength1], noise = fc.track[track_noise];
    bool ok = true;

    gather_chroma(row, ca, cb, n);
    ok = ok && within_half(a.data(), n + 2 * guard) && within_half(b.data(), n + 2 * guard);
    rotate_chroma(a.data(), b.data(), n + 2 * guard, coef);
    ok = ok && within_half(a.data(), n + 2 * guard) && within_half(b.data(), n + 2 * guard);
    quad_fir(ca, pa, n);
    quad_fir(cb, pb, n);
    ok = ok && within_half(pa, n) && within_half(pb, n);
    cross_mix(ca, pb, n, s1, noise);
    cross_mix(cb, pa, n, s0, noise);
    ok = ok && within_half(ca, n) && within_half(cb, n);
    int16_t *oa = ca, *ob = cb;
    if (fc.check[check_mode_411] == 0) {
        rotate_chroma(ca, cb, n, coef + 4);
    } else {
        mirror_ext(ca, n);
        mirror_ext(cb, n);
        halfband_lpf(ca, pa, n);
        halfband_lpf(cb, pb, n);
        ok = ok && within_half(pa, n) && within_half(pb, n);
        rotate_chroma(pa, pb, n, coef + 4);
        oa = pa;
        ob = pb;
    }
    ok = ok && within_half(oa, n) && within_half(ob, n);
    mirror_ext(oa, n);
    mirror_ext(ob, n);
    upsample_4tap(oa, fa.data(), n);
    upsample_4tap(ob, fb.data(), n);
    ok = ok && within_half(fa.data(), 2 * n) && within_half(fb.data(), 2 * n);
    scatter_chroma(row, fb.data(), fa.data(), n);
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_bytes in(data, size);
    const frame_case fc = read_case(in);
    const int32_t mmx_on = fc.check[check_use_mmx] != 0 ? fc.check[check_use_mmx] : 1;

    if (fc.w < 0) {
        exact_frame f(fc.pixels);
        FUZZ_CHECK(run_frame(fc, mmx_on, f) == 0, "width %d accepted", fc.w);
        FUZZ_CHECK(first_difference(f, exact_frame(fc.pixels)) < 0, "width %d changed a pixel", fc.w);
        exit_filter(nullptr);
        return 0;
    }

    // The single-line path, and the same rows through the stages called one by one.
    exact_frame single(fc.pixels);
    FUZZ_CHECK(run_frame(fc, 0, single) == 1, "single-line path returned 0 for w %d", fc.w);
    check_untouched(fc, single, "single-line");
    int16_t coef[8];
    build_rot_coef(coef, fc.check[check_uv_axes], fc.track[track_phase]);
    exact_frame staged(fc.pixels);
    const int32_t n = fc.w / 2;
    bool in_half_range = true;
    for (int32_t r = 0; r < fc.h && n > 0; ++r)
        in_half_range = single_row_by_stages(&staged.p[static_cast<size_t>(r) * fc.max_w], n, coef, fc) &&
                        in_half_range;
    const int d = first_difference(single, staged);
    FUZZ_CHECK(d < 0, "single-line path differs from its stages at pixel %d (w %d, h %d, max_w %d)", d, fc.w,
               fc.h, fc.max_w);

    // The packed path through every form this build and CPU can run, the portable one first.
    std::unique_ptr<exact_frame> reference;
    for (int isa = packed_isa_portable; isa < packed_isa_count; ++isa) {
        const packed_stage_table *stages = packed_stages_for(static_cast<packed_isa>(isa));
        if (!stages)
            continue;
        const char *name = stages->isa_name;
        auto packed = std::make_unique<exact_frame>(fc.pixels);
        FUZZ_CHECK(run_frame(fc, mmx_on, *packed, stages) == 1, "%s packed path returned 0 for w %d", name, fc.w);
        check_untouched(fc, *packed, name);
        if (!reference) {
            reference = std::move(packed);
            continue;
        }
        const int e = first_difference(*reference, *packed);
        FUZZ_CHECK(e < 0, "%s packed form differs from the portable one at pixel %d (w %d, h %d)", name, e, fc.w,
                   fc.h);
    }
    if (fc.sliders_in_range && in_half_range) {
        const int e = first_difference(*reference, single);
        FUZZ_CHECK(e < 0,
                   "packed and single-line paths differ at pixel %d (w %d, h %d, max_w %d; sliders %d %d %d %d;"
                   " checks %d %d %d)",
                   e, fc.w, fc.h, fc.max_w, fc.track[0], fc.track[1], fc.track[2], fc.track[3], fc.check[0],
                   fc.check[1], fc.check[2]);
    }
    exit_filter(nullptr);
    return 0;
}
