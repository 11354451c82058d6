// The capture reader and the master writer as one table of functions, which the capture module
// (capture_module.cpp: the reader and its FFmpeg libraries in a library of their own) hands to the
// program's loader (capture_loader.cpp), so that a run on YUV4MPEG2 never loads FFmpeg's libraries
// and their hundred and more dependencies: loading them took longer than a run's first frames.
#pragma once

#include "cli/capture/capture_reader.h"
#include "cli/capture/master_writer.h"

// Every function of capture_reader.h and master_writer.h, and the handles' deleters.
struct capture_api {
    capture_handle (*open_capture)(const capture_bytes &, int, capture_format &, capture_refusal &);
    void (*delete_reader)(capture_reader *);
    size_t (*frame_bytes)(const capture_format &);
    capture_read (*next)(capture_reader &, uint8_t *, std::string &);
    int64_t (*listed_frames)(const capture_reader &);
    std::string (*index)(capture_reader &, int64_t &, std::string &);
    int64_t (*frame_time)(const capture_reader &, int64_t);
    const struct AVFormatContext *(*container)(const capture_reader &);
    int (*video_stream)(const capture_reader &);
    void (*pass_packets)(capture_reader &, const std::vector<int> &, const capture_packet_sink &);
    bool (*frame_at)(capture_reader &, int64_t, uint8_t *, std::string &);
    std::string (*open_master)(const master_bytes &, const capture_format &, capture_reader *, int, master_handle &,
                               std::vector<std::string> &);
    void (*delete_master)(master_writer *);
    int (*start_master)(master_writer &);
    int (*write_master_frame)(master_writer &, const uint8_t *);
    int (*finish_master)(master_writer &);
    std::string (*master_error)(const master_writer &);
};

// The module's one export: its table.
#define VELMADRA2_CAPTURE_API_SYMBOL "velmadra2_capture_api"
extern "C" const capture_api *velmadra2_capture_api();
