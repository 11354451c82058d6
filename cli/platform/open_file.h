// Opening and inspecting files named by the user. Names are UTF-8 on every system (on Windows
// they reach the wide-character file functions), and every file is opened in binary mode and is
// not inherited by programs the command starts.
#pragma once

#include <string>
#include <sys/stat.h>

namespace platform {

// Opens `path` for reading. `nonblocking` makes a FIFO with no writer open at once (where there
// are FIFOs). Returns a descriptor, or -1 with errno set.
int open_for_reading(const std::string &path, bool nonblocking = false);
// Opens an existing `path` (a device or a named pipe) for writing in place. Returns a descriptor,
// or -1 with errno set.
int open_for_writing(const std::string &path);
// stat() of `path`, following symbolic links. Returns 0, or -1 with errno set.
int stat_path(const std::string &path, struct stat &st);
// fstat() of `fd`, a folder shown as one (S_ISDIR) on every system. Returns 0, or -1 with errno set.
int stat_fd(int fd, struct stat &st);
// The file a symbolic link `path` names in the end, or `path` itself when it is no link.
std::string through_link(const std::string &path);
// Whether the open file `fd` is the file `path`, or the open file `other_fd` (also through links).
bool same_file(int fd, const std::string &path);
bool same_file(int fd, int other_fd);

} // namespace platform
