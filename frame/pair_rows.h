// The packed path: two rows at a time in one line of pair_sample records, with the saturating
// lane arithmetic of the packed stages in the form the row parameters carry.
#pragma once

#include <cstdint>

#include "frame/row_params.h"
#include "plugin/host_records.h"
#include "stages/packed.h"


// Where the stage sequence of one pair left its result: n records each, data record i holding
// column 2i (even) and, when asked for, the interpolated column 2i + 1 (odd).
struct pair_result {
    const pair_sample *even;
    const pair_sample *odd; // null when not asked for
};

// Fills the guard records of a packed working line (from its record 0) whose data records are
// already written: 16 copies of the first data record before, 16 of the last after.
void fill_pair_guards(pair_sample *line, int32_t n);

// The stage sequence of one pair, from a gathered line_a (all n + 32 records) to the result; line_b
// is scratch. With `odd` clear the odd columns are not computed (no interpolation). n > 0.
pair_result run_pair_stages(pair_sample *line_a, pair_sample *line_b, int32_t n, const row_params &p, bool odd);

// Rows r and r + 1 (starting at `row` and `row + stride`) through the packed path; line_a and
// line_b are packed working lines of at least n + 32 records.
void filter_row_pair(PIXEL_YC *row, int32_t stride, int32_t n, pair_sample *line_a, pair_sample *line_b,
                     const row_params &p);

// Packed data movers. `line` is a packed working line from its record 0 (the first guard record).
void gather_chroma_mmx(const packed_stage_table &stages, pair_sample *line, const PIXEL_YC *row, int32_t stride,
                       int32_t n);
void mirror_ext_mmx(pair_sample *line, int32_t n);
