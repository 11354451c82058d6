// The file the preview shows: opened for random access through the frame source, with the index of
// its whole frames (frame headers may carry parameters, so their lengths vary: the positions are
// found by reading the file through once, header by header, skipping the planes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/io/frame_source.h"

struct preview_clip {
    std::string path;
    frame_source source;
    frame_index index;
    const y4m_stream_header &header() const { return source.header; }
    int64_t frame_count() const { return index.count(); }
};

// Opens and indexes `path` (of a capture, its video stream `video_stream`). Returns 0, or an exit code with `error` set naming the file: 2 when it is
// standard input, a pipe or anything else that cannot be read at random; 1 when it cannot be opened or
// read, is not a YUV4MPEG2 stream, is mono or holds no whole frame. A stream that breaks off after
// whole frames is served up to them: `warning` then says where it breaks and how many are served.
int open_preview_clip(const std::string &path, int video_stream, preview_clip &clip, std::string &error,
                      std::string &warning);

// Reads the planes of frame `number` (counting from 1) into `data` (resized to frame_bytes). False
// with `error` set when the file cannot be read.
bool read_preview_frame(const preview_clip &clip, int64_t number, std::vector<uint8_t> &data, std::string &error);
