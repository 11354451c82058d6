// The settings of one frame as the row sequences take them: the host's sliders and check boxes,
// with the coefficient block already built.
#pragma once

#include <cstdint>

struct row_params {
    const int16_t *rot_coef; // forward block at [0..3], inverse at [4..7]
    int32_t strength0;       // gain of the Cb-side line's share of the Cr-side response
    int32_t strength1;       // gain of the Cr-side line's share of the Cb-side response
    int32_t noise;           // coring threshold is 2 x noise
    bool mode_411;           // add the half-band low-pass
};
