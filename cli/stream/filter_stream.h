// The whole streaming run of the command-line filter: a YUV4MPEG2 stream in, the filtered stream
// out, every failure reported on `err` with an exit code.
#pragma once

#include <ostream>
#include <string>

#include "cli/direct/filter_frame.h"
#include "cli/platform/exit_codes.h"

struct filter_options {
    filter_settings settings = default_filter_settings();
    int threads = 0;    // worker threads; 0 = one for every core
    // The packed stages' form, one this CPU runs (--cpu); the widest unless chosen.
    const packed_stage_table *stages = &best_packed_stages();
    bool quiet = false; // no progress line and no summary
    int video_stream = 0; // a capture's video stream, counting from 0
};

// Filters `input` into `output` ("" or "-": standard input / standard output). A regular OUTPUT
// file is written beside itself under a temporary name and renamed into place only on success.
// SIGINT and SIGTERM are handled during the run (exit 128 + signal, temporary file removed),
// SIGPIPE and SIGXFSZ are ignored during the run. Returns the exit code.
int run_filter_stream(const filter_options &opts, const std::string &input, const std::string &output,
                      std::ostream &err);
