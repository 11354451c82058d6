// The settings of one frame as the row sequences take them: the host's sliders and check boxes,
// with the coefficient block already built, and the packed stages to run them with.
#pragma once

#include <cstdint>

struct packed_stage_table;

// Samples (single-line path) or records (packed path) of guard band on each side of a working line:
// copies of its ends, so that the filters can read past them without a test per sample.
inline constexpr int32_t line_guard = 16;

struct row_params {
    const int16_t *rot_coef; // forward block at [0..3], inverse at [4..7]
    int32_t strength0;       // gain of the Cb-side line's share of the Cr-side response
    int32_t strength1;       // gain of the Cr-side line's share of the Cb-side response
    int32_t noise;           // coring threshold is 2 x noise
    bool mode_411;           // add the half-band low-pass
    // The form of the packed stages (rows in pairs), chosen once by whoever runs the rows: the
    // host's frame procedure from the CPU's report, the command from --cpu.
    const packed_stage_table *stages;
};
