// The frame source's second kind: a capture in a container (AVI, MOV, MKV, ...), read through
// cli/capture behind the same calls as a YUV4MPEG2 stream. Its stream header is written from what
// the decoded frames are, as ffmpeg's YUV4MPEG2 writer gives it (size, frame rate, field order,
// sample aspect ratio, layout and depth, range), and each frame's header is a bare "FRAME".
#pragma once

#include <cstdint>
#include <string>

#include "cli/io/frame_source.h"

// Looks at the input's first bytes. When they are not YUV4MPEG2's, opens the input as a capture and
// returns true with `error` "" or what is wrong (without the input's name; an input that is no
// container either gets the advice of y4m_advise). False for a YUV4MPEG2 stream or an empty input,
// which the YUV4MPEG2 reader reads as ever.
bool open_if_capture(frame_source &s, bool needs_file, std::string &error);

// What the source's frames are, in the capture reader's words (for the master writer): a capture's
// own, or what a YUV4MPEG2 stream header says (size, layout, depth, rate, field order, aspect,
// range).
capture_format frames_format(const frame_source &s);

// The frame source's calls for a capture (frame_source.h says what each does).
frame_read read_capture_frame(frame_source &s, std::string &line, uint8_t *planes, std::string &error);
std::string index_capture_frames(frame_source &s, frame_index &ix);
bool read_capture_frame_at(const frame_source &s, int64_t number, uint8_t *planes, std::string &error);
