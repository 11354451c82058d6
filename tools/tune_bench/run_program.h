// Runs another program for the bench (ffmpeg, hacktv, dpkg-query) and says plainly what went wrong;
// and the few file helpers the bench's cache and scratch files need.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Runs `argv` (found on the PATH) with standard input from /dev/null and standard output into
// `output_path`. Returns "" or what went wrong: a missing program is named with `package`, the
// Debian package that carries it; a failure quotes the end of what the program said.
std::string run_program(const std::vector<std::string> &argv, const std::string &output_path, const std::string &package);

// A file's whole contents; false when it cannot be read.
bool read_whole_file(const std::string &path, std::string &bytes);

// A scratch file name of this process, unique per `tag`.
std::string scratch_path(const std::string &tag);

// 64-bit FNV-1a of `bytes`: the names of things in the bench's cache.
uint64_t fnv1a(const std::string &bytes);
