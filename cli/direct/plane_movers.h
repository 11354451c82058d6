// The direct path's data movers: chroma plane rows straight into the working lines of the row
// sequences (packed records or single lines) on the host's scale, and back. Plane samples are 1
// byte, or 2 bytes little-endian; "column" means a column of the host row the planes stand for:
// column 2i is plane sample i, or sample 2i at 4:4:4, where column 2i + 1 is sample 2i + 1.
#pragma once

#include <cstdint>

#include "cli/io/y4m.h"
#include "simd/forms.h"
#include "stages/packed.h"

// What the movers need of a stream besides its rows: the table from 2-byte code values to the
// host's scale (unused for 1-byte samples, which use the formula) and the depth.
struct mover_scale {
    const int16_t *to_host = nullptr;
    int bits = 8;
};

struct pair_pass;

struct plane_movers {
    // data[i] = (cr, cb of column 2i of the upper rows u0, v0; cr, cb of the lower rows u1, v1), i < n.
    void (*planes_to_records)(const mover_scale &s, const uint8_t *u0, const uint8_t *v0, const uint8_t *u1,
                              const uint8_t *v1, pair_sample *data, int32_t n);
    // The reverse for columns 2i from even[i] and, at 4:4:4, columns 2i + 1 from odd[i], i < n.
    void (*records_to_planes)(const mover_scale &s, const pair_sample *even, const pair_sample *odd, uint8_t *u0,
                              uint8_t *v0, uint8_t *u1, uint8_t *v1, int32_t n);
    // line[i] = column 2i of one plane row, i < n.
    void (*plane_to_line)(const mover_scale &s, const uint8_t *plane, int16_t *line, int32_t n);
    // Plane samples 0 .. count - 1 from line[0 .. count - 1].
    void (*line_to_plane)(const mover_scale &s, const int16_t *line, uint8_t *plane, int32_t count);
    // One pair of rows through every packed stage in one pass, tile by tile (cli/direct/pair_pass.h).
    void (*pair_pass)(const pair_pass &p);
};

// The portable movers for frames of format f (not mono): the definition every form is held to.
const plane_movers &portable_plane_movers(const y4m_format &f);

// The movers of form `isa` for frames of format f (not mono): the portable movers, with each one
// that the form has for f's sample size and layout in its place. False, and `out` unchanged, when
// this build or this CPU lacks the form. Chosen once per stream (plane_setup keeps them).
bool plane_movers_for(packed_isa isa, const y4m_format &f, plane_movers &out);

// Each listed form's movers file, cli/direct/x86/movers_NAME.cpp, puts the movers it has for
// format f in place of those in `m` and leaves the others.
#define VELMADRA2_FORM_MOVERS(name, built, needs) void plane_movers_init_##name(plane_movers &m, const y4m_format &f);
VELMADRA2_FORMS(VELMADRA2_FORM_MOVERS)
#undef VELMADRA2_FORM_MOVERS

// Plane samples from .. to - 1 of one row (2-byte samples when `wide_samples`) to the host's scale
// and back, as the host path does for the columns the filter does not write: from `in` into `out`
// (which may be `in`).
void round_trip_samples(const mover_scale &s, bool wide_samples, const uint8_t *in, uint8_t *out, int32_t from,
                        int32_t to);
