/*
 * Picks the table of row movers and the pair pass for a stream's sample size and chroma layout.
 * Four portable tables are built at compile time; a form's table starts as a copy of one and has
 * entries overwritten by that form's init function. The last function converts samples directly,
 * without a table.
 */
#include "cli/direct/plane_movers.h"

#include "cli/direct/pair_pass.h"
#include "cli/direct/portable_movers.h"
#include "stages/dispatch.h"

namespace {

// The portable stages need no target attribute, so plain inline is enough for this namespace's
// copy of the schedule.
#define PASS_FN inline
#include "cli/direct/pair_tiles.h"
#undef PASS_FN

template <bool wide, size_t step>
void portable_pair_pass(const pair_pass &p)
{
    run_pair_tiles<portable_pass_stages<wide, step>>(p);
}

template <bool wide, size_t step>
constexpr plane_movers portable_table = {
    portable_movers<wide, step>::planes_to_records, portable_movers<wide, step>::records_to_planes,
    portable_movers<wide, step>::plane_to_line,     portable_movers<wide, step>::line_to_plane,
    portable_pair_pass<wide, step>,
};

} // namespace

const plane_movers &portable_plane_movers(const y4m_format &f)
{
    // [wide][4:4:4]
    static constexpr const plane_movers *tables[2][2] = {
        {&portable_table<false, 1>, &portable_table<false, 2>},
        {&portable_table<true, 1>, &portable_table<true, 2>},
    };
    // The comparisons index as 0 or 1: 2-byte 4:4:4 gives tables[1][1], the movers with wide
    // samples and step 2.
    return *tables[f.sample_bytes == 2][f.layout == y4m_444];
}

bool plane_movers_for(packed_isa isa, const y4m_format &f, plane_movers &out)
{
    // The form exists in this build and this CPU runs it (asking the CPU here, not per row).
    if (!packed_stages_for(isa))
        return false;
    // Starting from the full portable table keeps every entry callable: for 8-bit 4:4:4, AVX2
    // replaces only line_to_plane and pair_pass.
    plane_movers m = portable_plane_movers(f);
    // A form this build does not offer is not even named here: its movers need not exist.
#define VELMADRA2_FORM_CASE(name, built, needs)                                                                  \
    if constexpr (built) {                                                                                       \
        if (isa == packed_isa_##name)                                                                            \
            plane_movers_init_##name(m, f);                                                                      \
    }
    VELMADRA2_FORMS(VELMADRA2_FORM_CASE)
#undef VELMADRA2_FORM_CASE
    out = m;
    return true;
}

void round_trip_samples(const mover_scale &s, bool wide_samples, const uint8_t *in, uint8_t *out, int32_t from,
                        int32_t to)
{
    using wide = portable_movers<true, 1>;
    using narrow = portable_movers<false, 1>;
    const int16_t *lut = s.to_host;
    const int bits = s.bits;
    // Step 1 makes i a plane sample index at every layout, 4:4:4 included. Each sample is read
    // before its own bytes are written, so in-place use works.
    for (size_t i = static_cast<size_t>(from); i < static_cast<size_t>(to); ++i) {
        if (wide_samples)
            wide::store_host(out, i, wide::to_host(lut, in, i), bits);
        else
            narrow::store_host(out, i, narrow::to_host(lut, in, i), bits);
    }
}
