#include "cli/direct/frame_planes.h"

#include <new>

#include "cli/direct/host_rows.h"
#include "cli/direct/pair_pass.h"
#include "cli/direct/plane_movers.h"
#include "frame/line_buffers.h"
#include "frame/pair_rows.h"
#include "frame/single_row.h"
#include "stages/rotate.h"

static constexpr int32_t guard = line_guard;

void prepare_plane_setup(plane_setup &setup, const y4m_format &f, const filter_settings &s,
                         const packed_stage_table &stages)
{
    setup.format = f;
    if (f.sample_bytes == 2)
        build_chroma_tables(setup.tables, f.bits);
    build_rot_coef(setup.coef, s.check[check_uv_axes], s.track[track_phase]);
    setup.params = row_params{setup.coef, s.track[track_strength0], s.track[track_strength1], s.track[track_noise],
                              s.check[check_mode_411] != 0, &stages};
    setup.scale = mover_scale{setup.tables.to_host.data(), f.bits};
    setup.use_mmx = s.check[check_use_mmx] != 0;
    setup.full = f.layout == y4m_444;
    const int32_t row_width = yc_row_width(f);
    setup.n = row_width / 2;
    setup.line_bytes = line_buffer_size(row_width);
    if (setup.line_bytes == 0)
        throw std::bad_alloc();
    // The stages' form runs here, so its movers exist; the portable ones stand in all the same.
    setup.movers = portable_plane_movers(f);
    plane_movers_for(stages.isa, f, setup.movers);
}

plane_workspace::~plane_workspace()
{
    free_line_buffer(line_a);
    free_line_buffer(line_b);
    free_line_buffer(line_c);
}

void prepare_plane_workspace(plane_workspace &w, const plane_setup &setup)
{
    free_line_buffer(w.line_a);
    free_line_buffer(w.line_b);
    free_line_buffer(w.line_c);
    w.line_a = alloc_line_buffer(setup.line_bytes);
    w.line_b = alloc_line_buffer(setup.line_bytes);
    w.line_c = alloc_line_buffer(setup.line_bytes);
    if (!w.line_a || !w.line_b || !w.line_c)
        throw std::bad_alloc();
}

namespace {

// Row r of both chroma planes of a frame, as read and as written (the same rows: the frame is
// filtered in place; the movers and the pass take them apart).
struct plane_row {
    const uint8_t *u, *v;
    uint8_t *out_u, *out_v;
};

plane_row row_of(const y4m_format &f, uint8_t *frame, int32_t r)
{
    const size_t row_bytes = static_cast<size_t>(f.chroma_width) * f.sample_bytes;
    uint8_t *const u = frame + f.luma_bytes + static_cast<size_t>(r) * row_bytes;
    return {u, u + f.chroma_plane_bytes, u, u + f.chroma_plane_bytes};
}

// Rows r and r + 1 through the packed path: in one pass, tile by tile, where the rows are wide
// enough; else planes into a line of records, the row sequence, records into planes.
void filter_plane_pair(const plane_setup &s, const plane_movers &m, plane_workspace &w, plane_row upper,
                       plane_row lower)
{
    pair_sample *const la = reinterpret_cast<pair_sample *>(w.line_a);
    pair_sample *const lb = reinterpret_cast<pair_sample *>(w.line_b);
    if (s.n >= pair_pass_min_records) {
        pair_sample *const lc = reinterpret_cast<pair_sample *>(w.line_c);
        const pair_pass p{s.scale,     &s.params,   s.full,      s.n,         upper.u,    upper.v,
                          lower.u,     lower.v,     upper.out_u, upper.out_v, lower.out_u, lower.out_v,
                          la + guard,  lb + guard,  lc + guard};
        m.pair_pass(p);
        return;
    }
    m.planes_to_records(s.scale, upper.u, upper.v, lower.u, lower.v, la + guard, s.n);
    fill_pair_guards(la, s.n);
    const pair_result r = run_pair_stages(la, lb, s.n, s.params, s.full);
    m.records_to_planes(s.scale, r.even, r.odd, upper.out_u, upper.out_v, lower.out_u, lower.out_v, s.n);
}

// One row through the single-line path.
void filter_plane_row(const plane_setup &s, const plane_movers &m, plane_workspace &w, plane_row row)
{
    const line_halves h = split_line_buffers(w.line_a, w.line_b, s.line_bytes);
    int16_t *const cr = h.a_lo + guard, *const cb = h.b_lo + guard;
    m.plane_to_line(s.scale, row.v, cr, s.n);
    m.plane_to_line(s.scale, row.u, cb, s.n);
    fill_line_guards(cr, s.n);
    fill_line_guards(cb, s.n);
    const line_result r = run_line_stages(h, s.n, s.params, s.full);
    // At 4:4:4 every column 0 .. 2n - 1 is a sample; otherwise column 2i is sample i.
    const int32_t count = s.full ? 2 * s.n : s.n;
    m.line_to_plane(s.scale, s.full ? r.full_cr : r.cr, row.out_v, count);
    m.line_to_plane(s.scale, s.full ? r.full_cb : r.cb, row.out_u, count);
}

} // namespace

void filter_plane_rows(const plane_setup &s, plane_workspace &w, uint8_t *frame, int32_t first, int32_t last)
{
    const y4m_format &f = s.format;
    const plane_movers &m = s.movers;
    // Columns the rows never write (the last of an odd 4:4:4 width, or every column of a row too
    // narrow to filter) still take the round trip to the host's scale and back.
    const int32_t written = s.full ? 2 * s.n : f.chroma_width;
    for (int32_t r = first; r < last && written < f.chroma_width; ++r) {
        const plane_row row = row_of(f, frame, r);
        round_trip_samples(s.scale, f.sample_bytes == 2, row.u, row.out_u, written, f.chroma_width);
        round_trip_samples(s.scale, f.sample_bytes == 2, row.v, row.out_v, written, f.chroma_width);
    }
    if (s.n == 0)
        return;

    int32_t r = first;
    if (s.use_mmx) {
        for (; last - r > 1; r += 2)
            filter_plane_pair(s, m, w, row_of(f, frame, r), row_of(f, frame, r + 1));
        leave_mmx_state();
    }
    for (; r < last; ++r)
        filter_plane_row(s, m, w, row_of(f, frame, r));
}

void filter_frame_planes(const y4m_format &f, const filter_settings &s, uint8_t *frame,
                         const packed_stage_table &stages)
{
    if (f.layout == y4m_mono)
        return;
    plane_setup setup;
    prepare_plane_setup(setup, f, s, stages);
    plane_workspace w;
    prepare_plane_workspace(w, setup);
    filter_plane_rows(setup, w, frame, 0, f.chroma_height);
}
