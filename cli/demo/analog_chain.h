// A physically modelled NTSC chain, in floating point, for damage that comes about the way a real
// capture's does: a composite encoder, a channel (on air, a tape deck's playback equaliser,
// dispersion, colour-under recording, noise) and a decoder (band-pass, 1H comb, adaptive 2D or 3D
// comb), at 13.5 MHz on the active samples of an 858-sample line (720 for a 720-wide picture) or at
// four times the subcarrier (910 a line), with the subcarrier's phase running on from line to line,
// field to field and frame to frame as on air. Every filter works along the rows, mirrored at the
// row ends.
//
// Clean 4:2:2 pictures go in; the decoder's 4:2:2 pictures come out. The reference for a damaged
// clip is the same chain with a perfect channel and no noise, so that the two differ only by what
// the channel did (the decoder's cross-colour is in both).
#pragma once

#include <cstdint>
#include <vector>

#include "cli/demo/composite_decoder.h"
#include "cli/demo/synth.h"

struct ntsc_channel {
    bool on_air = false;      // the composite cut sharply at 4.2 MHz (I's upper sideband above ~0.62 MHz lost)
    double tilt = 0.0;        // playback equaliser: gain 1 + tilt (f - fsc) / 1 MHz where |f - fsc| < 1.5 MHz
    double delay_ramp = 0.0;  // dispersion: group delay (f - fsc) x this many ns per MHz across the chroma band
    double noise_rms = 0.0;   // white noise on the composite, black to white being 1
    // Colour-under recording (VHS, Video8): the luma kept to about 3 MHz and the chroma to about
    // +-0.5 MHz around the subcarrier (the tilt acting on it alone); the noise then goes onto the
    // tape, before that band limit, rather than after the channel.
    bool colour_under = false;
};

struct ntsc_chain {
    ntsc_channel channel;
    ntsc_decoder decoder = ntsc_decoder::bandpass;
    bool q_wide = false;      // Q low-passed to 1.3 MHz like I (else 0.6 MHz)
    uint64_t seed = 1;        // the noise's
    int32_t first_frame = 0;  // frame number of the first picture (the subcarrier's phase runs on)
    ntsc_sampling sampling;   // 13.5 MHz, or four times the subcarrier
};

// The pictures (8-bit 4:2:2, any size; 720 wide is the real scale at 13.5 MHz) through the chain.
// Luma comes out as the composite less the separated chroma.
std::vector<picture422> ntsc_chain_pictures(const std::vector<picture422> &clean, const ntsc_chain &chain);

// The same chain with a perfect channel and no noise: the reference for a clip made with `chain`.
ntsc_chain ntsc_reference_chain(const ntsc_chain &chain);

// The channel on `rows` rows of `width` composite samples at `sample_mhz`, each row filtered on its
// own (mirrored at its ends); `level` is black to white in the samples' units (the noise's scale).
// The noise's state runs on from call to call. The chain's decoder knows the subcarrier's phase, so
// there the dispersion's phase is counted from the subcarrier (its turn there, which a decoder's
// burst lock takes out, left out). A signal with its sync and burst (`phase_from_dc`) keeps its
// level: the phase is counted from DC, as on a cable, and the subcarrier turns with the burst.
void ntsc_transmit_rows(double *samples, int32_t width, int32_t rows, const ntsc_channel &channel, double sample_mhz,
                        double level, bool phase_from_dc, uint64_t &noise_state);
