// The row-level filter shared by the host's frame procedure and the CLI's worker threads: it takes
// everything explicitly and keeps nothing between calls.
#pragma once

#include <cstdint>

#include "plugin/host_records.h"
#include "stages/packed.h"

// The settings of one frame, as the host's sliders and check boxes give them.
struct row_params {
    const int16_t *rot_coef; // forward block at [0..3], inverse at [4..7]
    int32_t strength0;       // gain of the Cb-side line's share of the Cr-side response
    int32_t strength1;       // gain of the Cr-side line's share of the Cb-side response
    int32_t noise;           // coring threshold is 2 x noise
    bool mode_411;           // add the half-band low-pass
};

// Filters `rows` rows starting at `top` (row stride `stride` pixels, half width n). With use_mmx,
// rows go in pairs from the top through the packed path while two remain, then the MMX state is
// cleared once; any row left goes through the single-line path. line_a and line_b are two
// 16-byte-aligned buffers of `bytes` >= line_buffer_size(2n) bytes each.
void filter_rows(PIXEL_YC *top, int32_t stride, int32_t rows, int32_t n, bool use_mmx, uint8_t *line_a,
                 uint8_t *line_b, int32_t bytes, const row_params &p);

// One row through the single-line path; the four halves of the buffers hold We + 64 samples each.
void filter_row(PIXEL_YC *row, int32_t n, int16_t *a_lo, int16_t *a_hi, int16_t *b_lo, int16_t *b_hi,
                const row_params &p);

// Rows r and r + 1 (starting at `row` and `row + stride`) through the packed path; line_a and
// line_b are packed working lines of at least n + 32 records.
void filter_row_pair(PIXEL_YC *row, int32_t stride, int32_t n, pair_sample *line_a, pair_sample *line_b,
                     const row_params &p);

// Single-line data movers. Working lines are passed at data sample 0 and carry 16 guard samples
// on each side.
void gather_chroma(const PIXEL_YC *row, int16_t *cr_line, int16_t *cb_line, int32_t n);
void mirror_ext(int16_t *line, int32_t n);
void scatter_chroma(PIXEL_YC *row, const int16_t *full_cb, const int16_t *full_cr, int32_t n);

// Packed data movers. `line` is a packed working line from its record 0 (the first guard record).
void gather_chroma_mmx(pair_sample *line, const PIXEL_YC *row, int32_t stride, int32_t n);
// The portable data loop of the gather: data[i] = the record of column 2i of `upper` and `lower`.
void gather_columns_mmx_c(pair_sample *data, const PIXEL_YC *upper, const PIXEL_YC *lower, int32_t n);
void mirror_ext_mmx(pair_sample *line, int32_t n);
void scatter_chroma_mmx(const pair_sample *even, const pair_sample *odd, int32_t stride, PIXEL_YC *row, int32_t n);
