// The direct path's data movers: chroma plane rows straight into the working lines of the row
// sequences (packed records or single lines) on the host's scale, and back. Plane samples are 1
// byte, or 2 bytes little-endian; "column" means a column of the host row the planes stand for:
// column 2i is plane sample i, or sample 2i at 4:4:4, where column 2i + 1 is sample 2i + 1.
#pragma once

#include <cstdint>

#include "cli/direct/plane_setup.h"
#include "stages/dispatch.h"
#include "stages/packed.h"

struct plane_movers {
    // data[i] = (cr, cb of column 2i of the upper rows u0, v0; cr, cb of the lower rows u1, v1), i < n.
    void (*planes_to_records)(const plane_setup &s, const uint8_t *u0, const uint8_t *v0, const uint8_t *u1,
                              const uint8_t *v1, pair_sample *data, int32_t n);
    // The reverse for columns 2i from even[i] and, at 4:4:4, columns 2i + 1 from odd[i], i < n.
    void (*records_to_planes)(const plane_setup &s, const pair_sample *even, const pair_sample *odd, uint8_t *u0,
                              uint8_t *v0, uint8_t *u1, uint8_t *v1, int32_t n);
    // line[i] = column 2i of one plane row, i < n.
    void (*plane_to_line)(const plane_setup &s, const uint8_t *plane, int16_t *line, int32_t n);
    // Plane samples 0 .. count - 1 from line[0 .. count - 1].
    void (*line_to_plane)(const plane_setup &s, const int16_t *line, uint8_t *plane, int32_t count);
};

// The movers of one form for frames of format f (not mono), or null when this build or this CPU
// lacks the form.
const plane_movers *plane_movers_for(packed_isa isa, const y4m_format &f);
// The movers of the packed form in use.
const plane_movers &plane_movers_in_use(const y4m_format &f);

// Plane samples from .. to - 1 of one row to the host's scale and back, as the host path does
// for the columns the filter does not write.
void round_trip_samples(const plane_setup &s, uint8_t *plane, int32_t from, int32_t to);
