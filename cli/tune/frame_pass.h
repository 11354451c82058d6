// The one pass over the frames: each frame looked at is measured as the filter sees it (its chosen
// rows as working lines, their noise and the windows on their colour edges), and each together with
// the frame after it, where that was read: the luma tells how far the picture moved, and where the
// decoder's cross-colour turned between the two, the two frames give the colour without it, on
// which the tilt windows are taken. Where it came back nearly as it was, the frame one further on
// is tried in its place.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "cli/tune/tune_input.h"
#include "cli/tune/window_stats.h"

// Reads up to `frames` frames of `path` (and the two after each) and measures them into `pass`.
// An empty string, or what went wrong.
std::string measure_frames(const std::string &path, int video_stream, int32_t frames, tune_pass &pass,
                           tune_read_result &got, std::ostream &err);
