// Chroma planes as the host's rows and back: the plain conversions that the settings estimator
// reads frames through and that the direct path is held against in the tests. Luma is never read
// or written.
#pragma once

#include <cstdint>

#include "cli/io/chroma_scale.h"
#include "cli/io/y4m.h"
#include "plugin/host_records.h"

// Width in PIXEL_YC of the rows a format's chroma becomes: 2 x chroma width (samples on even
// columns), or the luma width for 4:4:4 (every column).
int32_t yc_row_width(const y4m_format &f);

// Chroma row `r` of the U (Cb) and V (Cr) planes into `row` (yc_row_width pixels); y and unused
// columns are set to 0. Planes hold chroma_width samples a row, 1 or 2 bytes (little-endian) each.
void chroma_row_to_yc(const y4m_format &f, const chroma_tables &t, const uint8_t *u_plane, const uint8_t *v_plane,
                      int32_t r, PIXEL_YC *row);
// The reverse: the sample columns of `row` back into row `r` of the planes.
void yc_row_to_chroma(const y4m_format &f, const PIXEL_YC *row, uint8_t *u_plane, uint8_t *v_plane, int32_t r);
