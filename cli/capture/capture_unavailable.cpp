// The capture reader of a build made without FFmpeg's libraries: every capture is refused with
// what this build cannot do, and the ffmpeg command that decodes it (the frame source adds it).
#include "cli/capture/capture.h"

struct capture_reader {};

void capture_reader_deleter::operator()(capture_reader *r) const { delete r; }

capture_handle open_capture(const capture_bytes &, int, capture_format &, capture_refusal &refused)
{
    refused.why = "not a YUV4MPEG2 stream, and this build of velmadra2 reads no other (reading AVI, MOV and MKV "
                  "captures needs FFmpeg's libraries, which it was built without)";
    refused.unknown = true;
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
