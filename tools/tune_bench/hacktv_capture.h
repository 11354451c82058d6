// A real encoder for the estimator's bench, and the capture card's front end that reads what it
// writes. Debian's `hacktv` (an analog TV transmitter nobody here wrote) turns a clip into NTSC
// composite samples as they would run on a cable: sync, blanking, burst, 525 lines a frame, one
// float a sample (sync tip -40 IRE at -0.286, blanking 0, white 100 IRE at 0.714). The capture finds
// the lines from the sync pulses, the frames from the vertical sync, the black level and the gain
// from the blanking and the sync's depth, and the subcarrier's phase and the colour gain from the
// burst, as a line-locked capture card does; then it crops the active picture of each row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/demo/analog_chain.h"
#include "cli/demo/composite_decoder.h"

// hacktv's composite for `pictures` at the sampling's rate, starting at the top of the first
// frame: one frame of it per picture. For four times the subcarrier, hacktv runs at twice that and
// the card's anti-alias filter comes before every second sample is kept. hacktv keeps back its last two input frames, so the clip goes
// in with its last picture twice more. With a non-empty `cache_dir`, the samples are kept there
// under a name made from the clip's bytes and the rate, and taken from there the next time.
// Returns "" or what went wrong (hacktv missing is said so).
std::string hacktv_composite(const std::vector<picture422> &pictures, const ntsc_sampling &sampling,
                             const std::string &cache_dir, std::vector<float> &samples);

// hacktv's levels: black to white in its sample units (92.5 IRE of 140 = 1). The channel's noise is
// given in these terms.
inline constexpr double hacktv_black_to_white = 92.5 / 140.0;

// The channel on a whole stream of hacktv's lines (each line filtered on its own), noise included.
void transmit_stream(std::vector<float> &samples, const ntsc_sampling &sampling, const ntsc_channel &channel,
                     uint64_t noise_seed);

// The capture: `frames` frames of `width` active samples (720 at 13.5 MHz; 754 to 768 at four times
// the subcarrier) and 480 rows from the stream, the first from the first vertical sync of a first
// field. Returns "" or what in the signal it cannot lock to.
std::string capture_frames(const std::vector<float> &samples, const ntsc_sampling &sampling, int32_t width,
                           int32_t frames, std::vector<composite_frame> &out);
