// The vectorscope of one frame of a stream, as `velmadra2 scope` draws it: the frame read (a file's
// by its index, a pipe's in order), filtered when asked, drawn with the 75% bars' targets and the I
// and Q axes under a title that names the frame, the file and the settings, and written as a PNG.
#pragma once

#include <cstdint>
#include <string>

#include "cli/settings/filter_settings.h"

// What to draw: frame `frame` (counting from 1) of `input` ("-": standard input; of a capture, its
// video stream `video_stream`), as it is or
// filtered with `settings`, at `gain` (scope_gain_min..scope_gain_max), into the PNG file `output`.
struct scope_request {
    std::string input;
    int64_t frame = 1;
    bool filtered = false; // false: the frame as it is in the input
    filter_settings settings = default_filter_settings();
    int gain = 1;
    int video_stream = 0;
    std::string output = "vectorscope.png";
};

// Draws the scope the request asks for. Returns "" with the line that says what was drawn in
// `said`, or what went wrong, naming the input or the output. `notes` gets what a capture's frames
// leave out, a line each ("NAME: note\n").
std::string draw_frame_scope(const scope_request &q, std::string &said, std::string &notes);
