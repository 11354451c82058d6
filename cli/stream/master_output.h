// An OUTPUT named *.mkv: the filtered frames as an archival master (FFV1 in Matroska with the
// capture's sound, cli/capture/master_writer) written into the stream output's temporary file, so
// that the rules of every OUTPUT hold: renamed into place only when finished, a finished file of
// the whole frames before a damaged input's stop, and nothing at all after a failed write or a
// stop signal, the earlier file kept.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/io/frame_source.h"
#include "cli/stream/stream_output.h"

// Whether OUTPUT names a master: a file ending in .mkv, in any case.
bool names_a_master(const std::string &output);

// Sets the master up for the frames of `in`, before the output file is made: refuses what it cannot
// write (an audio codec Matroska cannot hold, an OUTPUT that is no regular file) and says in
// `notes` what stays behind. Returns "" or what is wrong (for "velmadra2: OUTPUT: ...").
std::string open_master_output(stream_output &out, frame_source &in, int threads, std::vector<std::string> &notes);

// The output's header (the YUV4MPEG2 stream header, or the master's), a frame, and the end (the
// master's index). Each returns 0 or an errno value.
int start_output(stream_output &out, const y4m_stream_header &header);
int write_output_frame(stream_output &out, const std::string &frame_header, const uint8_t *planes, size_t bytes);

// The first bytes of a frame's planes, left in the input file by the reader (frame_source's
// leave_in_file): `bytes` at `at` of the file `fd`.
struct planes_in_file {
    int fd = -1;
    uint64_t at = 0;
    size_t bytes = 0;
};
// What write_frame_from_file returns when the input file ends inside the bytes left there (it
// became shorter since the frame was read); `sent` says how many of them went out.
constexpr int input_ended_in_frame = -1;
// A frame whose first `kept.bytes` are in the input file: its header, those bytes from the file
// (passed on by the system itself where it can, else read into `planes` and written), then the
// rest of its `bytes` from `planes`. Returns 0, an errno value or input_ended_in_frame.
int write_frame_from_file(stream_output &out, const std::string &frame_header, uint8_t *planes, size_t bytes,
                          const planes_in_file &kept, size_t &sent);
int end_output(stream_output &out);
