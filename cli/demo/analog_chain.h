// A physically modelled NTSC chain, in floating point, for damage that comes about the way a real
// capture's does: a composite encoder, a channel (on air, a tape deck's playback equaliser,
// dispersion, noise) and a decoder (band-pass or 1H comb), at 13.5 MHz on the 720 active samples
// of an 858-sample line, with the subcarrier's phase running on from line to line, field to field
// and frame to frame as on air. Every filter works along the rows, mirrored at the row ends.
//
// Clean 4:2:2 pictures go in; the decoder's 4:2:2 pictures come out. The reference for a damaged
// clip is the same chain with a perfect channel and no noise, so that the two differ only by what
// the channel did (the decoder's cross-colour is in both).
#pragma once

#include <cstdint>
#include <vector>

#include "cli/demo/synth.h"

enum class ntsc_decoder {
    bandpass, // band-pass around the subcarrier (+-1.4 MHz), then synchronous demodulation
    comb,     // half the difference of a row and the row two above it (same field), then the same
};

struct ntsc_channel {
    bool on_air = false;      // the composite cut sharply at 4.2 MHz (I's upper sideband above ~0.62 MHz lost)
    double tilt = 0.0;        // playback equaliser: gain 1 + tilt (f - fsc) / 1 MHz where |f - fsc| < 1.5 MHz
    double delay_ramp = 0.0;  // dispersion: group delay (f - fsc) x this many ns per MHz across the chroma band
    double noise_rms = 0.0;   // white noise on the composite, black to white being 0 to 1
};

struct ntsc_chain {
    ntsc_channel channel;
    ntsc_decoder decoder = ntsc_decoder::bandpass;
    bool q_wide = false;      // Q low-passed to 1.3 MHz like I (else 0.6 MHz)
    uint64_t seed = 1;        // the noise's
    int32_t first_frame = 0;  // frame number of the first picture (the subcarrier's phase runs on)
};

// The pictures (8-bit 4:2:2, any size; 720 wide is the real scale) through the chain. Luma comes out
// as the composite less the separated chroma.
std::vector<picture422> ntsc_chain_pictures(const std::vector<picture422> &clean, const ntsc_chain &chain);

// The same chain with a perfect channel and no noise: the reference for a clip made with `chain`.
ntsc_chain ntsc_reference_chain(const ntsc_chain &chain);
