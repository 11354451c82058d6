// Telling a decoder's cross-colour from the colour itself with two frames. NTSC's subcarrier turns
// over from one frame to the next at the same place, so where a scene stands still the luma detail a
// decoder reads as colour (cross-colour) changes sign from frame to frame, while the colour, and
// whatever the channel did to it, does not. Where the scene moved along the rows, the same place in
// the scene lies elsewhere in the next frame, and there its cross-colour has turned by half a turn
// less what the subcarrier runs over the distance. Knowing that turn, the two frames give the
// colour without cross-colour: with z0 the first frame's chroma and z1 the second's at the same
// place in the scene (both u + j v, the colour differences scaled to U and V), z0 = c + x and
// z1 = c + e x with e the turn, so c = (z1 - e z0) / (1 - e).
#pragma once

#include <cstdint>

#include "cli/io/y4m.h"

// Turns within this angle of a whole turn leave the cross-colour as it was (1 - e is small): the
// frames are not separated there.
inline constexpr double separation_min_gap = 1.0; // |1 - e| at least this (60 degrees from a whole turn)

// The colour subcarrier's cycles per luma sample of an NTSC capture of this format, from the
// sampling its width implies: 720 or 704 samples a line, 13.5 MHz (BT.601); 754 to 768, four times
// the subcarrier; 640, 12 3/11 MHz (square pixels). NaN for other widths, or heights other than
// 480 and 486 lines (not NTSC, or a scaled picture).
double subcarrier_cycles_per_sample(const y4m_format &f);

// How far the cross-colour turns (radians) between two frames `frames_apart` apart at the same place
// in a scene that moved `shift` luma samples to the right between them, at `cycles_per_sample` (NaN,
// unknown: only a still scene, shift 0, gives a known turn, half a turn a frame). At four times the
// subcarrier a pan of two samples a frame never turns it, however far apart the frames are.
double cross_colour_turn(double cycles_per_sample, double shift, int32_t frames_apart = 1);

// Luma samples a working-line sample spans (2, or 4 for 4:1:1).
int32_t luma_samples_per_working_sample(const y4m_format &f);

// The colour without cross-colour, from the first frame's working lines (cr0, cb0) and the second
// frame's (cr1, cb1), n samples each, on the host's scale: the second frame's are read
// `shift_samples` working-line samples further on (interpolated between samples), where the first
// frame's scene moved to, and the cross-colour turned by `turn` there. Writes cr, cb.
void separate_colour(const double *cr0, const double *cb0, const double *cr1, const double *cb1, int32_t n,
                     double shift_samples, double turn, double *cr, double *cb);

// The second frame's line read `shift` samples further on: out[i] = in(i + shift), between samples
// by an eight-tap windowed sinc (Lanczos, a = 4), the ends repeated.
void shifted_line(const double *in, int32_t n, double shift, double *out);
