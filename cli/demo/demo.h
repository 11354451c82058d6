// The two picture commands: `demo` (the built-in sample capture, degraded, filtered, measured and
// drawn) and `scope` (the vectorscope of one frame of any YUV4MPEG2 stream).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "cli/demo/analog_chain.h"
#include "cli/demo/synth.h"
#include "cli/settings/filter_settings.h"

// The demo's analog path: the NTSC chain with a tape deck whose playback equaliser tilts the chroma
// band (gain 1 + 0.3 per MHz away from the subcarrier), a little noise, and a band-pass decoder.
// The tilt makes each colour-difference signal leak into the other as its rate of change: a
// crosstalk of the same size both ways and of opposite signs, which bends every colour edge.
ntsc_chain demo_chain();

// The settings that undo the demo's crosstalk by hand: phase 33 with "UV" on works on the I and Q
// axes; strength0 -32 and strength1 32 add a quarter of each axis's quadrature response to the
// other with opposite signs, against the tilt's leak both ways; noise 48 cores away responses up to
// about two and a half code values, where the noise and the decoder's cross-colour lie (one 8-bit
// code value is about 18 units on the host's scale); "411" drops what lies above the chroma band.
filter_settings demo_filter_settings();

// Writes `pictures` (at least one, all of one size) as an 8-bit 4:2:2 YUV4MPEG2 stream at `path`,
// under a temporary name first and renamed into place when complete. Returns "" or the error.
std::string write_clip(const std::string &path, const std::vector<picture422> &pictures);

// Runs the demo into directory `out_dir` (created when missing). `program` is how the user invoked
// the command-line filter, for the command that reproduces the filtering by hand. The report goes
// to `out`, failures to `err`. Returns the exit code (0, or 1 on any failure).
int run_demo(const std::string &out_dir, const std::string &program, std::ostream &out, std::ostream &err);
