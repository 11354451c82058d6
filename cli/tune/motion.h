// How far the picture moved along the rows from one frame to the next, found from the luma: the
// estimator compares a frame with the one after it at the same place in the scene, where a
// decoder's cross-colour has turned but the colour itself has not.
#pragma once

#include <cstdint>
#include <vector>

#include "cli/io/y4m.h"

// The most the picture may move between two frames (luma samples) for the match to find it.
inline constexpr int32_t motion_reach = 24;
// The luma is compared in blocks of this many samples along a row.
inline constexpr int32_t motion_block = 32;

// Luma row `row` of a frame as doubles on one scale (0 to 255 for every depth), with its neighbours
// in the same field as (1 2 1) / 4 and low-passed along the row to about a twentieth of the sampling
// rate (band_above_line_f's binomial, twice): what a decoder leaves of the colour in the luma turns
// over from one line of a field to the next and from frame to frame, and must not steer the match.
void motion_luma_row(const y4m_format &f, const uint8_t *frame, int32_t row, std::vector<double> &out);
// The same row as it is (0 to 255 for every depth).
void luma_row(const y4m_format &f, const uint8_t *frame, int32_t row, std::vector<double> &out);
// The luma row of a chroma row (4:2:0's chroma rows each span two luma rows: the first).
int32_t luma_row_of(const y4m_format &f, int32_t chroma_row);

struct frame_motion {
    bool found = false;  // the rows match well at one shift and clearly worse at the others
    double shift = 0.0;  // luma samples the picture moved to the right from the first frame to the second
    double residual = 0.0; // mean square difference left at that shift (per sample)
    // Per row and block of motion_block samples (at the first frame's place): whether the block
    // moved with the rest (its difference at the shift is like the rest's), row by row.
    int32_t blocks_per_row = 0;
    std::vector<uint8_t> block_moves;
};

// Compares the rows `a` and `b` (the same luma rows of two frames, motion_luma_row's form, all of
// one length) at every whole shift within motion_reach and refines the best one to a fraction.
frame_motion find_motion(const std::vector<std::vector<double>> &a, const std::vector<std::vector<double>> &b);

// Whether samples [from, to) of a row at the first frame's place lie in blocks that moved with the
// rest (false outside the row).
bool motion_span_moves(const frame_motion &m, int32_t row_index, int32_t from, int32_t to, int32_t width);
