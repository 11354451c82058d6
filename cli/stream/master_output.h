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
int end_output(stream_output &out);
