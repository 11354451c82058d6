// The capture module: the capture reader and the master writer, linked with FFmpeg's libraries
// into a library of its own that the program loads when an input is a capture.
#include "cli/capture/capture_api.h"

namespace {

void delete_reader(capture_reader *r) { capture_reader_deleter{}(r); }
void delete_master(master_writer *w) { master_writer_deleter{}(w); }

constexpr capture_api table = {
    open_capture,       delete_reader,       capture_frame_bytes, capture_next,  capture_listed_frames,
    capture_index,      capture_frame_time,  capture_container,   capture_video_stream,
    capture_pass_packets, capture_frame_at,  open_master,         delete_master, start_master,
    write_master_frame, finish_master,       master_error,
};

} // namespace

extern "C" __attribute__((visibility("default"))) const capture_api *velmadra2_capture_api() { return &table; }
