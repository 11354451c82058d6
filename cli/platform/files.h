// Files as the command opens, inspects and reads them: by name or the standard streams, in order
// or at positions of the caller's choosing (the preview's index and the estimator's frames spread
// over a file start anywhere, with no shared file offset to race on). Descriptors are plain ints;
// every error is an errno-style code, and error_text() words it.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

constexpr int standard_input = 0;
constexpr int standard_output = 1;

// What a file is, and which: two names of one file have the same device and inode.
struct file_status {
    bool regular = false, directory = false, pipe = false;
    uint64_t size = 0; // regular files
    uint64_t device = 0, inode = 0;
};

// Opens `path` for reading. `no_wait`: a FIFO with no writer is opened at once (and then found not
// to be a regular file) instead of waiting. Returns 0 with the descriptor in `fd`, or the error.
int open_for_reading(const std::string &path, bool no_wait, int &fd);
// Opens an existing file (a device or a pipe by name) for writing in place. 0 or the error.
int open_for_writing(const std::string &path, int &fd);
void close_file(int fd);

// The status of an open file, or of the file a path names (links followed). 0 or the error.
int status_of(int fd, file_status &st);
int status_of_path(const std::string &path, file_status &st);
// Whether two statuses are of one regular file (the same file under two names or through a link).
bool same_regular_file(const file_status &a, const file_status &b);
// The file a symbolic link names; `path` itself when it is not a link or cannot be resolved.
std::string through_link(const std::string &path);

// Where the next read of `fd` starts, or -1 when the file has no position (a pipe).
int64_t read_position(int fd);
// Moves the position of `fd` to `at` bytes from the start (the next write goes there). Returns 0 or
// the errno.
int set_position(int fd, int64_t at);
// Reads up to n bytes from the file's position. Interrupted reads are retried unless *stop is
// non-zero. Returns the count (0 at the end), or -1 with the error in `error`.
std::ptrdiff_t read_some(int fd, void *dst, size_t n, const volatile std::sig_atomic_t *stop, int &error);
// Reads up to n bytes of `fd` from offset `at`, retrying interrupted reads. Returns how many were
// read (fewer than n only at the end of the file), or -1 with errno set.
std::ptrdiff_t read_at(int fd, void *dst, size_t n, uint64_t at);
// Tells the system that `fd` will be read from start to end, so that it reads ahead further.
void expect_sequential_reads(int fd);

// The words for an error code ("No such file or directory").
std::string error_text(int error);

} // namespace platform
