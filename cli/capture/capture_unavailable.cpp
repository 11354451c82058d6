// The capture reader of a build made without FFmpeg's libraries: a file that starts as an AVI, MOV
// or Matroska file does is refused with what this build cannot do, anything else as input that is
// not YUV4MPEG2; the frame source adds the ffmpeg command that decodes it.
#include "cli/capture/capture.h"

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
