// Reading a file at positions of the caller's choosing (the preview's index and the estimator's
// frames spread over a file start anywhere, with no shared file offset to race on).
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Reads up to n bytes of `fd` from offset `at`, retrying interrupted reads. Returns how many were
// read (fewer than n only at the end of the file), or -1 with errno set.
std::ptrdiff_t read_at(int fd, void *dst, size_t n, uint64_t at);

} // namespace platform
