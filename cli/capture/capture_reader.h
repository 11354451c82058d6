// Captures in containers (AVI, MOV, Matroska and the others FFmpeg's libraries read): one video
// stream of a file or a pipe, decoded and handed out as planar frames of the samples as they are
// (packed 4:2:2, v210, semi-planar and 4:1:1 sources become the planar layout of the same samples
// and depth, no value changed), in order or by number (an index of the stream's frames, a seek to
// the key frame before the one asked for, decoding forward).
//
// The only unit that includes FFmpeg's headers. Nothing here knows YUV4MPEG2: the frame source
// (cli/io/capture_source) writes the stream header from what capture_format says. A build without
// FFmpeg's libraries compiles capture_unavailable.cpp in place of the reader, whose open_capture
// says what this build cannot do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Where a capture's bytes come from: at positions (a file, memory) or in order (a pipe).
struct capture_bytes {
    void *context = nullptr;
    // Up to n bytes: those at `at` when `seekable`, else the next ones. The count, 0 at the end, or
    // -1 with `error` (an errno value) set.
    std::ptrdiff_t (*read)(void *context, uint8_t *dst, size_t n, uint64_t at, int &error) = nullptr;
    bool seekable = false;
    uint64_t size = 0; // seekable: how many bytes there are
    std::string word;  // the input as a word for the shell, for the ffmpeg commands in advice
};

// What the decoded frames are.
struct capture_format {
    int32_t width = 0, height = 0;
    int bits = 8;            // 8..16; samples of more than 8 bits are 16-bit little-endian
    bool mono = false;       // luma alone
    int chroma_shift_x = 0;  // log2 of the chroma's horizontal subsampling (1: 4:2:2, 2: 4:1:1)
    int chroma_shift_y = 0;  // log2 of its vertical subsampling (1: 4:2:0)
    int rate_num = 0, rate_den = 0; // frames a second (the average for a variable rate); 0 unknown
    bool variable_rate = false;     // the frames' timestamps do not step evenly
    int time_base_num = 0, time_base_den = 0; // the unit of the frames' timestamps; 0 unknown
    int sar_num = 0, sar_den = 0;   // the sample aspect ratio; 0:0 unknown
    char field_order = '?';  // 'p' progressive, 't' top field first, 'b' bottom first, '?' unknown
    int range = 0;           // 0 unknown, 1 limited (studio), 2 full
    // The colour tags as FFmpeg numbers them (AVColorSpace, AVColorPrimaries,
    // AVColorTransferCharacteristic, AVChromaLocation); 2 (0 for the location) when unknown.
    int matrix = 2, primaries = 2, transfer = 2, chroma_location = 0;
    int64_t listed_frames = -1;     // the frames the container says it holds; -1 unknown
    std::vector<std::string> notes; // one line each: an alpha plane dropped, a variable rate
};

// How reading a frame ended (as the frame source's frame_read).
enum class capture_read { frame, end, broken, failed };

struct capture_reader;
struct capture_reader_deleter {
    void operator()(capture_reader *r) const;
};
using capture_handle = std::unique_ptr<capture_reader, capture_reader_deleter>;

// Why a capture could not be opened: `unknown` when the bytes are no container this build reads
// (the caller adds how to decode it with ffmpeg; `why` is then "" for bytes that are no container
// at all, or what this build cannot read), else a file it recognised and must refuse.
struct capture_refusal {
    std::string why;
    bool unknown = false;
};

// Opens video stream `stream` (counting the video streams from 0) of the capture `bytes` gives, and
// decodes its first frame to learn what the frames are. Returns a handle, or none with `refused`
// set (an audio-only file, an unsupported codec or layout, RGB pictures, no frame at all).
capture_handle open_capture(const capture_bytes &bytes, int stream, capture_format &format,
                            capture_refusal &refused);

// The planes of a frame: Y, then Cb and Cr (none for mono), each row after row with no padding.
size_t capture_frame_bytes(const capture_format &f);

// The next frame in order into `planes` (capture_frame_bytes), or decoded and dropped when `planes`
// is null. `broken` when the file is cut off inside it, or it cannot be decoded (no concealment),
// `error` naming the frame (counting from 1); `failed` when the bytes cannot be read.
capture_read capture_next(capture_reader &r, uint8_t *planes, std::string &error);

// The frames the container says it holds; 0 when it does not say (Matroska, a pipe).
int64_t capture_listed_frames(const capture_reader &r);

// Counts the whole frames of a seekable capture (its container's index where that lists every
// frame, else a pass over the stream's packets). `broken` says where the file is cut off after
// them, "" when it ends cleanly. Returns "" or why it cannot be read.
std::string capture_index(capture_reader &r, int64_t &frames, std::string &broken);
// The timestamp of frame `number` (counting from 1) handed out in order so far, in the unit of
// capture_format's time base; -1 when it has none.
int64_t capture_frame_time(const capture_reader &r, int64_t number);

// The packets of the capture's streams other than its video, handed on as they are read (the
// master writer copies the sound): `take` gets each packet of the streams it was opened for (the
// ones read while the first frame was decoded first), and returns 0 or a negative error, which
// capture_next then reports as a failure to write. Opened before the first frame is read.
struct capture_packet_sink {
    void *context = nullptr;
    int (*take)(void *context, struct AVPacket *packet, int stream) = nullptr;
};
// The container's streams (for the master writer to copy them) and its video stream's number.
const struct AVFormatContext *capture_container(const capture_reader &r);
int capture_video_stream(const capture_reader &r);
// Hands the packets of `streams` (numbers of the container's streams) to `sink` from now on.
void capture_pass_packets(capture_reader &r, const std::vector<int> &streams, const capture_packet_sink &sink);

// Frame `number` (counting from 1, within capture_index's count) into `planes`, exactly: the next
// frame when it follows the one read last, else a seek to the key frame before it and decoding
// forward. Safe from several threads at once. False with `error` set naming the frame.
bool capture_frame_at(capture_reader &r, int64_t number, uint8_t *planes, std::string &error);
