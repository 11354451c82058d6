// A YUV4MPEG2 file opened for random access: its stream header and where every frame lies. Frame
// headers may carry parameters, so their lengths vary: the positions are found by reading the file
// through once, header by header, skipping the planes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/io/y4m.h"

struct frame_index {
    std::string path;
    int fd = -1; // opened read-only
    y4m_stream_header header;
    std::vector<std::string> frame_headers; // each frame's header line, verbatim, newline excluded
    std::vector<uint64_t> offsets;          // where each frame's planes start in the file

    frame_index() = default;
    frame_index(const frame_index &) = delete;
    frame_index &operator=(const frame_index &) = delete;
    ~frame_index();
    int64_t frame_count() const { return static_cast<int64_t>(offsets.size()); }
};

// Opens and indexes `path`. Returns 0, or an exit code with `error` set naming the file: 2 when it is
// standard input, a pipe or anything else that cannot be read at random; 1 when it cannot be opened or
// read, is not a whole YUV4MPEG2 stream, is mono or holds no frame.
int open_frame_index(const std::string &path, frame_index &ix, std::string &error);

// Reads the planes of frame `number` (counting from 1) into `data` (resized to frame_bytes). False
// with `error` set when the file cannot be read.
bool read_indexed_frame(const frame_index &ix, int64_t number, std::vector<uint8_t> &data, std::string &error);
