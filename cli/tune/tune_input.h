// The frames the settings estimator looks at: up to N frames spread evenly over a file (each
// frame's position found by reading its header), or the first N of a pipe, and the working lines
// the filter itself would process in each of them, on the host's scale.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "cli/io/chroma_scale.h"
#include "cli/io/y4m.h"
#include "plugin/host_records.h"

// Samples of one working line: the chroma row for 4:2:0, 4:2:2 and 4:1:1 (the host row's even
// columns), the even columns of the chroma row for 4:4:4.
int32_t tune_line_length(const y4m_format &f);

// Row `r` of a frame's chroma (all planes at `frame`) as the two working lines on the host's scale.
// `scratch` holds one host row (resized as needed); cr and cb receive tune_line_length samples.
void tune_working_lines(const y4m_format &f, const chroma_tables &t, const uint8_t *frame, int32_t r,
                        std::vector<PIXEL_YC> &scratch, double *cr, double *cb);

// Which `wanted` of `total` frames to read: evenly spread, the first and the middle ones included
// (all of them when total <= wanted).
std::vector<int64_t> tune_frame_choice(int64_t total, int64_t wanted);

struct tune_read_result {
    y4m_stream_header header;
    int64_t frames_in_input = -1; // whole frames found in a file; -1 from a pipe
    int32_t frames_used = 0;
};

// What `take` is handed: a frame's planes (frame_bytes), its place in the input (counting from 0)
// and whether it is one of the frames looked at, or only one of the two after such a frame (which
// the estimator compares it with).
using tune_frame_taker = std::function<void(const uint8_t *planes, int64_t position, bool looked_at)>;

// Reads up to `wanted` frames of `path` ("-": standard input; a capture's video stream
// `video_stream`) and hands each to `take`, in order; from a file also the two frames after each of
// them (when there are). From a pipe the frames looked at are the first `wanted`, one after the other,
// and nothing more is read. Returns "" or a message naming the input (not Y4M, no chroma,
// unreadable, no whole frame). A stream cut off inside a frame keeps the whole frames before it;
// the warning goes to `warn`.
std::string read_tune_frames(const std::string &path, int video_stream, int32_t wanted, tune_read_result &result,
                             const tune_frame_taker &take, std::ostream &warn);

// The frames of a file of `total` to read: `chosen` and the two frames after each (up to the next
// chosen one), in order, with whether each is one of `chosen`.
std::vector<std::pair<int64_t, bool>> tune_frames_with_successors(const std::vector<int64_t> &chosen, int64_t total);
