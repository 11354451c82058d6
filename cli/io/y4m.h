// YUV4MPEG2 streams: the stream header, frame headers and the planes, read from any byte source
// (a file descriptor, a memory buffer) without ever aborting on malformed input.
//
// Every header line is kept verbatim and written back unchanged; only W, H and C are interpreted.
// Sizes are validated before anything is allocated for a frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Chroma layouts a stream may use.
enum y4m_layout { y4m_420, y4m_422, y4m_444, y4m_411, y4m_mono };

// Largest width and height accepted.
constexpr int32_t y4m_max_dimension = 32768;
// Longest stream-header and frame-header lines accepted, newline excluded.
constexpr size_t y4m_max_stream_header = 65536;
constexpr size_t y4m_max_frame_header = 4096;

struct y4m_format {
    int32_t width = 0, height = 0;
    int bits = 8;                 // 8..16; samples of more than 8 bits are 16-bit little-endian
    y4m_layout layout = y4m_420;
    int32_t chroma_width = 0;     // 0 for mono
    int32_t chroma_height = 0;
    size_t sample_bytes = 1;
    size_t luma_bytes = 0;        // one plane, in bytes
    size_t chroma_plane_bytes = 0;
    size_t frame_bytes = 0;       // all planes of one frame
};

struct y4m_stream_header {
    std::string line;        // the whole header line, "YUV4MPEG2" included, newline excluded
    std::string colourspace; // the C tag's value as given, or "" when absent (420jpeg)
    y4m_format format;
};

// Parses a stream-header line (without its newline). On failure returns false with `error` saying
// what is wrong (no input name; the caller adds it).
bool y4m_parse_stream_header(std::string_view line, y4m_stream_header &out, std::string &error);
// Fills the format from a width, height and C tag value ("" = 420jpeg); false for an unsupported tag.
bool y4m_format_for(int32_t width, int32_t height, std::string_view colourspace, y4m_format &out);
// The header as it goes to the output: the line, verbatim, and its newline.
std::string y4m_serialise_stream_header(const y4m_stream_header &h);
// A frame's header line (without its newline, as read) as it goes to the output, before its planes.
std::string y4m_serialise_frame_header(const std::string &line);

// Reads up to n bytes into dst. Returns the count read, 0 at the end of the stream, or -1 on an
// error (errno-style code in *error_code).
typedef ptrdiff_t (*y4m_read_fn)(void *context, uint8_t *dst, size_t n, int *error_code);

// A buffered reader over a read function.
struct y4m_reader {
    y4m_read_fn read = nullptr;
    void *context = nullptr;
    uint64_t offset = 0;   // bytes consumed by the caller so far
    int error_code = 0;    // set when the source failed
    bool failed = false;
    bool at_end = false;
    size_t pos = 0, len = 0;
    uint8_t buffer[65536];
};
void y4m_reader_init(y4m_reader &r, y4m_read_fn read, void *context);

// A memory buffer as a source.
struct y4m_memory_source {
    const uint8_t *data = nullptr;
    size_t size = 0, pos = 0;
};
ptrdiff_t y4m_read_memory(void *context, uint8_t *dst, size_t n, int *error_code);

enum y4m_result { y4m_ok, y4m_end, y4m_error };

// Reads and parses the stream header. y4m_error with `error` set for a malformed header, a
// source failure (reader.failed) or an empty input.
y4m_result y4m_read_stream_header(y4m_reader &r, y4m_stream_header &h, std::string &error);
// Where a stream whose header could not be read came from, for the advice y4m_advise gives.
struct y4m_input {
    std::string word;        // its name as a word for the shell; "" for standard input
    bool from_pipe = false;  // it came through a pipe
    bool needs_file = false; // the command jumps between frames (the preview): it needs a file
};
// Adds the next step to a stream header's `error`. An empty input is most often a decoder before
// this program (or the one that wrote the file) that failed: what to look at and the forms ffmpeg
// writes YUV4MPEG2 from (packed 4:2:2 and NV12 captures need -pix_fmt). Input that is not
// YUV4MPEG2 gets the ffmpeg command that decodes it into a pipe, or, where a file is needed, the
// one that cuts a sample file of it.
void y4m_advise(const y4m_input &input, std::string &error);
// The next step where a command needs a file: "cut a sample of the capture to a file with ffmpeg
// first: ffmpeg -i CAPTURE -t 30 -pix_fmt yuv422p -f yuv4mpegpipe sample.y4m (...), then velmadra2
// preview sample.y4m", with `capture` (a word for the shell) in its place.
std::string y4m_sample_advice(const std::string &capture);
// Reads one frame header into `line` (newline excluded). y4m_end at a clean end of the stream
// (no byte of a next frame); y4m_error for a bad header, a source failure or a cut-off header.
y4m_result y4m_read_frame_header(y4m_reader &r, std::string &line, std::string &error);
// Reads up to n bytes; returns how many were read (fewer only at the end or on a source failure).
size_t y4m_read_bytes(y4m_reader &r, uint8_t *dst, size_t n);
// Skips up to n bytes without storing them; returns how many were skipped.
uint64_t y4m_skip_bytes(y4m_reader &r, uint64_t n);

// The one wording of a stream that breaks off inside frame `number` (counting from 1) after `got`
// of its `frame_bytes` bytes: "the stream ends inside frame 3: 7 of its 12 bytes are missing".
std::string y4m_cut_off_message(int64_t number, uint64_t got, uint64_t frame_bytes);
// "the 1 whole frame before it", "the 2 whole frames before it": what a cut-off stream keeps.
std::string y4m_whole_frames_before(int64_t count);
// What a reader says when a stream breaks off before its first whole frame.
constexpr std::string_view y4m_no_whole_frame = "no whole frame to look at";

// Names of the layouts and depths for messages ("4:2:2 10-bit").
std::string y4m_describe(const y4m_format &f);
