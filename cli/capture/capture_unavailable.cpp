// The capture reader of a build made without FFmpeg's libraries: a file that starts as an AVI, MOV
// or Matroska file does is refused with what this build cannot do, anything else as input that is
// not YUV4MPEG2; the frame source adds the ffmpeg command that decodes it.
#include "cli/capture/capture_reader.h"
#include "cli/capture/master_writer.h"

#include <cerrno>
#include <cstring>

struct capture_reader {};

void capture_reader_deleter::operator()(capture_reader *r) const { delete r; }

namespace {

// The container whose first bytes these are: "AVI", "MOV", "Matroska", or null.
const char *container_of(const uint8_t *b, size_t n)
{
    if (n >= 12 && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "AVI ", 4) == 0)
        return "AVI";
    if (n >= 8 && (std::memcmp(b + 4, "ftyp", 4) == 0 || std::memcmp(b + 4, "moov", 4) == 0 ||
                   std::memcmp(b + 4, "mdat", 4) == 0 || std::memcmp(b + 4, "wide", 4) == 0))
        return "MOV";
    if (n >= 4 && std::memcmp(b, "\x1a\x45\xdf\xa3", 4) == 0)
        return "Matroska";
    return nullptr;
}

} // namespace

capture_handle open_capture(const capture_bytes &bytes, int, capture_format &, capture_refusal &refused)
{
    uint8_t start[12] = {};
    int error = 0;
    const std::ptrdiff_t got = bytes.seekable ? bytes.read(bytes.context, start, sizeof start, 0, error) : 0;
    refused.unknown = true;
    if (const char *kind = got > 0 ? container_of(start, static_cast<size_t>(got)) : nullptr)
        refused.why = std::string("not a YUV4MPEG2 stream but a capture in ") + kind +
                      ", and this build of velmadra2 reads YUV4MPEG2 only (reading AVI, MOV and MKV captures needs "
                      "FFmpeg's libraries, which it was built without)";
    return nullptr;
}

size_t capture_frame_bytes(const capture_format &) { return 0; }

int64_t capture_listed_frames(const capture_reader &) { return 0; }

capture_read capture_next(capture_reader &, uint8_t *, std::string &error)
{
    error = "this build reads no captures";
    return capture_read::failed;
}

std::string capture_index(capture_reader &, int64_t &frames, std::string &broken)
{
    frames = 0;
    broken.clear();
    return "this build reads no captures";
}

bool capture_frame_at(capture_reader &, int64_t, uint8_t *, std::string &error)
{
    error = "this build reads no captures";
    return false;
}

int64_t capture_frame_time(const capture_reader &, int64_t) { return -1; }
const AVFormatContext *capture_container(const capture_reader &) { return nullptr; }
int capture_video_stream(const capture_reader &) { return -1; }
void capture_pass_packets(capture_reader &, const std::vector<int> &, const capture_packet_sink &) {}

// No master either: an MKV OUTPUT is refused before anything is read.
struct master_writer {};

void master_writer_deleter::operator()(master_writer *w) const { delete w; }

std::string open_master(const master_bytes &, const capture_format &, capture_reader *, int, master_handle &,
                        std::vector<std::string> &)
{
    return "writing an MKV master needs FFmpeg's libraries, which this build of velmadra2 was built without: "
           "filter into a YUV4MPEG2 file (OUTPUT.y4m) and encode it with ffmpeg";
}

int start_master(master_writer &) { return EIO; }
int write_master_frame(master_writer &, const uint8_t *) { return EIO; }
int finish_master(master_writer &) { return EIO; }
std::string master_error(const master_writer &) { return "this build writes no MKV"; }
