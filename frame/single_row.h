// The single-line path: one row at a time, 32-bit arithmetic, results stored as their low 16 bits.
#pragma once

#include <cstdint>

#include "frame/row_params.h"
#include "plugin/host_records.h"

// The four halves of the two line buffers, each We + 64 samples, as the single-line path uses them.
struct line_halves {
    int16_t *a_lo, *a_hi, *b_lo, *b_hi;
};
// The halves of two buffers of `bytes` bytes each: each split at its middle.
line_halves split_line_buffers(uint8_t *line_a, uint8_t *line_b, int32_t bytes);

// Where the stage sequence of one row left its result: the half-width lines (the even columns) and,
// when asked for, the full-width lines (every column 0 .. 2n - 1).
struct line_result {
    const int16_t *cr, *cb;           // data sample 0 of the rotated-back lines: column 2i = sample i
    const int16_t *full_cr, *full_cb; // the full-width lines, or null when not asked for
};

// The stage sequence of one row, from gathered working lines to the result. The Cr and Cb working
// lines (guard bands included) must already fill a_lo and b_lo from their first sample. With
// `full` clear the odd columns are not computed (no interpolation).
line_result run_line_stages(const line_halves &h, int32_t n, const row_params &p, bool full);

// One host row through the single-line path: gather, stages, scatter.
void filter_row(PIXEL_YC *row, int32_t n, const line_halves &h, const row_params &p);

// Single-line data movers. Working lines are passed at data sample 0 and carry 16 guard samples
// on each side.
void gather_chroma(const PIXEL_YC *row, int16_t *cr_line, int16_t *cb_line, int32_t n);
void mirror_ext(int16_t *line, int32_t n);
// Fills both guard bands of a working line whose n > 0 data samples are written: copies of the
// first and of the last data sample.
void fill_line_guards(int16_t *line, int32_t n);
void scatter_chroma(PIXEL_YC *row, const int16_t *full_cb, const int16_t *full_cr, int32_t n);
