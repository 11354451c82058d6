// NTSC composite decoders of the kinds capture cards and software decoders use, in floating point,
// on line-locked samples at 13.5 MHz (858 a line) or at four times the subcarrier (910 a line):
// they separate the chroma from the composite, demodulate it against the subcarrier's phase and
// give 8-bit 4:2:2 pictures. Luma comes out as the composite less the separated chroma.
#pragma once

#include <cstdint>
#include <vector>

#include "cli/pictures/picture.h"

enum class ntsc_decoder {
    bandpass, // band-pass around the subcarrier (+-1.4 MHz), then synchronous demodulation
    comb,     // half the difference of a row and the row two above it (same field), then the same
    comb2d,   // adaptive three-line comb of a field: it leans on the line above, below or both,
              // whichever matches in luma, and falls back to a band-pass where neither does; its
              // chroma runs flat to 1.3 MHz and out to 2 MHz (the others' to 1.3 MHz at half)
    comb3d,   // a frame apart (the subcarrier turns over from frame to frame) on the still parts of
              // the picture; the adaptive 2D comb where it moves
};

// Line-locked sampling: samples a line and their rate.
struct ntsc_sampling {
    int32_t line_samples = 858;
    double sample_mhz = 13.5;
};
inline constexpr ntsc_sampling ntsc_13m5{858, 13.5};
inline constexpr ntsc_sampling ntsc_4fsc{910, 4.0 * 315.0 / 88.0};

inline constexpr double ntsc_fsc_mhz = 315.0 / 88.0; // the colour subcarrier: 227.5 cycles a line
inline constexpr double ntsc_u_per_cb = 0.872 / 224.0;  // U per centred Cb code value
inline constexpr double ntsc_v_per_cr = 1.2296 / 224.0; // V per centred Cr code value

// One frame of composite as a decoder gets it: the active rows in frame order (the two fields'
// rows interleaved), black 0 and white 1; the subcarrier's phase at each sample as the decoder's
// burst lock has it (the chroma there is u sin(phase) + v cos(phase)); and each row's colour gain
// (1, or what the burst's amplitude asks for).
struct composite_frame {
    int32_t width = 0, height = 0;
    std::vector<double> samples;     // height x width
    std::vector<double> phase;       // height x width, radians
    std::vector<double> chroma_gain; // height
};

composite_frame make_composite_frame(int32_t width, int32_t height);

// Decodes `frame` at `sample_mhz` into a 4:2:2 picture of its size (an even width). `previous`,
// the frame before it or null, serves the 3D comb; without it the 3D comb combs in two dimensions.
picture422 decode_composite(const composite_frame &frame, const composite_frame *previous, ntsc_decoder decoder,
                            double sample_mhz);
