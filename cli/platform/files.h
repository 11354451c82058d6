// Reading a file at positions of the caller's choosing (the preview's index and the estimator's
// frames spread over a file start anywhere, with no shared file offset to race on).
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Reads up to n bytes of `fd` from offset `at`, retrying interrupted reads. Returns how many were
// read (fewer than n only at the end of the file), or -1 with errno set.
std::ptrdiff_t read_at(int fd, void *dst, size_t n, uint64_t at);

// One read of up to n bytes of `fd` at its position. Returns how many were read (0 at the end),
// or -1 with errno set (EINTR included: the caller decides whether to try again).
std::ptrdiff_t read_some(int fd, void *dst, size_t n);

} // namespace platform
