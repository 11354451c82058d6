// Where a run's frames go, and the rules for writing them: standard output or a device or pipe by
// name is written in place; a regular OUTPUT is written beside itself under a temporary name and
// renamed over the old file only at the commit, once every frame written is whole, so that a
// failed run never leaves a half-written file nor loses the earlier one. Messages are told as
// "velmadra2: NAME: what is wrong".
#pragma once

#include <ostream>
#include <string>

#include "cli/capture/master_writer.h"
#include "cli/platform/atomic_file.h"
#include "cli/platform/files.h"

struct stream_output {
    std::string name;       // for messages: the path as given, or "standard output"
    bool to_stdout = false;
    std::string path;       // where the frames go (a symbolic link resolved to the file it names)
    platform::file_status st;
    bool exists = false;    // something is there already
    int fd = -1;
    bool owns_fd = false;
    platform::atomic_file file;
    master_handle master;   // an MKV OUTPUT: the master writer over the temporary file

    stream_output() = default;
    stream_output(const stream_output &) = delete;
    stream_output &operator=(const stream_output &) = delete;
    ~stream_output() { discard(); }
    // Closes what is open and removes the temporary file, if any.
    void discard();
    // Written as it goes (standard output, a pipe or a device), not through a temporary file.
    bool in_place() const { return to_stdout || (exists && !st.regular); }
};

// Looks at OUTPUT ("" or "-": standard output) before anything is read: not a directory, not the
// input (`input`, also through links). Returns "" or what is wrong, for "velmadra2: NAME: ...".
std::string look_at_output(stream_output &o, const std::string &output, const platform::file_status &input,
                           const std::string &input_name);
// Opens it: standard output, a device or pipe by name in place, or a temporary file beside a
// regular OUTPUT (armed for the stop signals' handler). Returns "" or what is wrong.
std::string open_stream_output(stream_output &o);

// The exit status of a run stopped by a signal, the temporary file removed.
int output_interrupted(stream_output &o);
// A failed write (error `e`): quiet (141) for a reader that went away, reported otherwise.
int output_write_failed(stream_output &o, int e, std::ostream &err);
// Makes a temporary OUTPUT the file: flushed, closed, renamed over the target. Returns -1, or the
// exit status of a failure (reported).
int commit_stream_output(stream_output &o, std::ostream &err);
