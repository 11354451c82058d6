// The one reader of YUV4MPEG2 frames for every command (the stream, tune, the preview, the demo,
// scope): it opens the input, reads its stream header, and hands out whole frames, in order or
// (for a regular file) by an index of where each frame lies.
//
// A regular file is read at positions, its planes straight into the caller's frame buffer, so that
// nothing is copied twice and no mapping grows with the file; a pipe or a terminal is read in
// order. An input that is not YUV4MPEG2 is read as a capture in a container (cli/io/capture_source,
// through cli/capture): the same calls, its frames decoded into the same planes. A stream that breaks off (a bad frame header, or the end inside a frame) keeps the whole
// frames before it: each command says how many it used, in the words y4m_whole_frames_before gives.
#pragma once

#include <csignal>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/capture/capture_reader.h"
#include "cli/io/y4m.h"
#include "cli/platform/files.h"

// How reading or stepping over a frame ended.
enum class frame_read {
    frame,  // a whole frame
    end,    // the stream ended cleanly after the frame before
    broken, // a bad frame header, or the stream ends inside the frame: the frames before it are whole
    failed, // the input could not be read ("cannot read: WHY")
};

struct frame_source {
    std::string name;           // the path, or "standard input"
    platform::file_status file; // what the input is
    bool positioned = false;    // read at positions (a regular file, or memory); else in order
    y4m_stream_header header;
    int64_t frames = 0;         // frames read or stepped over so far
    uint64_t first_frame = 0;   // positioned: where the first frame header starts

    frame_source() = default;
    frame_source(const frame_source &) = delete;
    frame_source &operator=(const frame_source &) = delete;
    ~frame_source();

    // The reading state, for the functions below.
    int fd = -1;
    bool owns_fd = false;
    const uint8_t *memory = nullptr; // a source held in memory (positioned)
    uint64_t size = 0;               // positioned: the bytes there are
    const volatile std::sig_atomic_t *stop = nullptr;
    uint64_t next = 0;   // positioned: where the next frame header starts
    uint64_t cursor = 0; // positioned: where the reader's next refill reads
    size_t chunk = 0;    // positioned: the most one refill reads
    std::unique_ptr<y4m_reader> reader;

    // Captures: whether one is read (not for a stream in memory unless asked), which of its video
    // streams (counting from 0), the reader once it is open, and what its frames leave out (one
    // line each, for the command to say).
    bool containers = false;
    int video_stream = 0;
    capture_handle capture;
    capture_format capture_frames; // what its decoded frames are
    std::vector<std::string> notes;
};

// How a source is opened: `no_wait` opens a FIFO at once (to be refused as not a regular file);
// `stop` interrupts reads of a pipe when a stop signal came.
// `video_stream` picks a capture's video stream (counting from 0; a YUV4MPEG2 stream has one).
struct source_options {
    bool no_wait = false;
    const volatile std::sig_atomic_t *stop = nullptr;
    int video_stream = 0;
};

// Opens `path` ("" or "-": standard input). Returns "" or what is wrong, without the name: "cannot
// open: WHY", "cannot read: WHY" or "is a directory".
std::string open_frame_source(const std::string &path, frame_source &s, const source_options &o = {});
// A stream held in memory, read at positions (the fuzzers' and the scanner's source).
void open_memory_source(const uint8_t *data, size_t size, frame_source &s);
// Reads the stream header. Returns "" or what is wrong, without the name, with the advice of
// y4m_advise (an empty input: what may have failed before it; input that is not YUV4MPEG2: the
// ffmpeg command that decodes it, or cuts a sample file of it when the command `needs_file`).
std::string read_source_header(frame_source &s, bool needs_file = false);
// Both of the above, for a command that reads a stream whole: "" or "NAME: what is wrong".
std::string open_stream(const std::string &path, frame_source &s, const source_options &o = {});
// Up to n bytes of a positioned source from `at`: the count, or -1 with `error` (errno) set.
std::ptrdiff_t read_source_at(const frame_source &s, uint8_t *dst, size_t n, uint64_t at, int &error);

// Reads the next frame: its header line (newline excluded) into `line` and its planes
// (header.format.frame_bytes) into `planes`. On `broken` or `failed`, `error` says what is wrong
// ("frame N: ...", y4m_cut_off_message, "cannot read: WHY").
frame_read read_frame(frame_source &s, std::string &line, uint8_t *planes, std::string &error);
// Steps over the next frame, its planes unread; the same outcomes as read_frame.
frame_read skip_frame(frame_source &s, std::string &line, std::string &error);

// How many frames the source holds, as far as is known before reading them: a capture's count from
// its container, a file's from its size (each frame's header taken to be `frame_header_bytes` long,
// as the first one is); 0 when unknown (a pipe).
int64_t expected_frames(const frame_source &s, size_t frame_header_bytes);

// Where the whole frames of a positioned source lie.
struct frame_index {
    std::vector<std::string> headers; // each whole frame's header line, verbatim
    std::vector<uint64_t> offsets;    // where each whole frame's planes start
    std::string broken;               // how the stream breaks off after them; "" when it ends cleanly
    int64_t count() const { return static_cast<int64_t>(offsets.size()); }
};
// Walks a positioned source from its first frame, header by header, stepping over the planes.
// Returns "" or the failure ("cannot read: WHY").
std::string index_frames(frame_source &s, frame_index &ix);
// Reads the planes of frame `number` (counting from 1) of the index into `planes`; safe from
// several threads at once. False with `error` set ("cannot read frame N: WHY").
bool read_frame_at(const frame_source &s, const frame_index &ix, int64_t number, uint8_t *planes,
                   std::string &error);

// Walks a whole stream held in memory: header, then every frame header, the planes stepped over.
// Returns the number of whole frames, or -1 with `error` set at the first fault. Allocates nothing
// that grows with the stream: the fuzzing entry point.
int64_t y4m_scan_memory(const uint8_t *data, size_t size, y4m_stream_header &h, std::string &error);
