// The demo's built-in capture: a clean 720x480 4:2:2 reference whose chroma is band-limited as
// analog chroma is, and the NTSC-like degradation that the filter is made to undo.
#pragma once

#include <cstdint>
#include <vector>

#include "cli/pictures/picture.h"

inline constexpr int32_t demo_width = 720;
inline constexpr int32_t demo_height = 480;
inline constexpr int32_t demo_frames = 4;

// Rows of the four bands of the test picture.
inline constexpr int32_t bars_rows_end = 160;     // 75 % colour bars
inline constexpr int32_t patches_rows_end = 240;  // saturated patches with sharp vertical edges
inline constexpr int32_t sweep_rows_end = 360;    // slow hue sweep
                                                  // chroma multiburst to the last row

// The crosstalk of the demo's analog path, on the V/U scale, at 33 degrees (the I and Q axes).
// An NTSC channel keeps only about 0.6 MHz of the chroma's upper sideband, so the part of I above
// that travels on one sideband and comes out of the decoder with a quadrature (Hilbert-shifted)
// copy of itself in Q; the double-sideband part below stays clean.
struct crosstalk_model {
    double leak = 0.5;           // fraction of the quadrature-shifted I that reaches Q
    double edge_low = 0.037;     // the leak fades in from here (cycles per chroma sample, 0.25 MHz) ...
    double edge_high = 0.089;    // ... and is whole from here on (0.6 MHz: the single-sideband part)
    double noise_sigma = 1.0;    // white chroma noise, 8-bit code values, on Cb and Cr
    uint64_t seed = 0x5eed0f0a11ULL;
};

// Frame `index` (0-based) of the clean reference: bars, patches, hue sweep (turning a little from
// frame to frame), multiburst along I (upper half) and Q (lower half). Steps have sine-squared
// edges and chroma is band-limited to at most 0.15 cycles per chroma sample (about 1 MHz); with
// `band_limit` false the steps stay sharp and the chroma full-band (as a camera or a generator
// gives it to a composite encoder).
picture422 make_reference_frame(int32_t index, bool band_limit = true);

// A 4:2:2 picture of 75 % colour bars over the whole height, band-limited like the reference.
picture422 make_bars_frame(int32_t width, int32_t height);

// The degraded copy of `ref`: Q receives `leak` x the quadrature-shifted single-sideband part of
// I, then white noise is added to Cb and Cr. `index` varies the noise from frame to frame.
picture422 degrade_frame(const picture422 &ref, const crosstalk_model &model, int32_t index);

// Taps t[0..half] of the quadrature filter used by the degradation: y[i] = sum over k of
// t[k] x (x[i-k] - x[i+k]), which turns cos into sin (the ideal Hilbert transform) above
// edge_high, passes nothing below edge_low, and fades in between (raised cosine); edges of 0 give
// the full-band transform. Designed from the wanted response (its sine series) and windowed
// (Blackman); independent of the filter's own taps.
std::vector<double> hilbert_taps(int32_t half, double edge_low, double edge_high);

// Applies taps from hilbert_taps to a line of `count` samples, mirroring at the ends.
void hilbert_line(const double *x, double *y, int32_t count, const std::vector<double> &taps);

// The band-limiting low-pass of the reference's chroma, applied to one line (mirrored ends).
void bandlimit_line(const double *x, double *y, int32_t count);

// A standard normal sample from a splitmix64 stream: the same sequence on every machine.
double gaussian_sample(uint64_t &state);
