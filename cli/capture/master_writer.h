// The archival master: the filtered frames encoded losslessly as FFV1 version 3 (slices, each with
// its CRC, on every core) in a Matroska file, with every audio stream of the capture copied packet
// for packet, the capture's timestamps (a variable rate kept as it is), field order, sample aspect
// ratio and colour tags. Written through the caller's bytes (the output's temporary file), so that
// the file is renamed into place only once it is finished.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/capture/capture_reader.h"

// Where the master's bytes go: written in order, with seeks back (Matroska's index and sizes are
// written last). `write` returns 0 or an errno value; `seek` the new position or -errno.
struct master_bytes {
    void *context = nullptr;
    int (*write)(void *context, const uint8_t *data, size_t n) = nullptr;
    int64_t (*seek)(void *context, int64_t position) = nullptr;
};

struct master_writer;
struct master_writer_deleter {
    void operator()(master_writer *w) const;
};
using master_handle = std::unique_ptr<master_writer, master_writer_deleter>;

// Sets the master up, before anything is written: the FFV1 encoder for frames of `f` on `threads`
// threads (0: every core), the Matroska streams, and the audio streams of `source` (null for a
// YUV4MPEG2 input, which has none). Refuses an audio codec Matroska cannot hold and a layout FFV1
// cannot carry; `notes` gets the streams left out (subtitles, data). Returns "" or what is wrong.
std::string open_master(const master_bytes &out, const capture_format &f, capture_reader *source, int threads,
                        master_handle &w, std::vector<std::string> &notes);
// Writes the file's header and starts copying the sound. 0 or an errno value (master_error says more).
int start_master(master_writer &w);
// Encodes the next frame (its planes as capture_frame_bytes lays them out), stamped with the
// capture's timestamp of that frame. 0 or an errno value.
int write_master_frame(master_writer &w, const uint8_t *planes);
// Encodes what the encoder still holds and writes the rest of the file. 0 or an errno value.
int finish_master(master_writer &w);
// What failed, for the message after an errno value of EIO (an encoder's or muxer's refusal).
std::string master_error(const master_writer &w);
