// Phase rotation of the (Cr, Cb) pair into the working axes and back.
#pragma once

#include <cstdint>

#include "stages/packed.h"

// Q14 coefficient block: forward 2x2 matrix row by row (acting on the column (Cr, Cb)), then the
// inverse laid out the same way. Rebuilt only when the phase or the "UV" value changes.
extern int16_t rot_coef[8];
extern int32_t cached_phase; // phase rot_coef was built for; 720 (outside every slider) at load
extern int32_t cached_uv;    // "UV" value rot_coef was built for, as passed; -1 at load

// Fills coef from the phase (degrees) and the "UV" flag (non-zero: work on the analog V/U scale).
void build_rot_coef(int16_t coef[8], int32_t uv, int32_t phase);

// build_rot_coef into coef unless (phase, uv) equals the cached key; clears the MMX state first.
void update_rot_coef(int16_t coef[8], int32_t uv, int32_t phase);

// Rotates samples 0..count-1 of the two lines in place with the 4-entry block.
void rotate_chroma(int16_t *cr_side, int16_t *cb_side, int32_t count, const int16_t *block);

// Packed form: rotates records 0..count-1 in place; results saturate instead of wrapping.
void rotate_chroma_mmx_c(const int16_t *block, pair_sample *records, int32_t count);

// Leaves the MMX state (EMMS) on x86, so that x87 floating point can run again.
void leave_mmx_state();
