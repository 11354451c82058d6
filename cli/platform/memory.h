// Frame buffers and pipes sized for whole frames: the stream's memory and the pipe's capacity, as
// the operating system offers them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace platform {

// Gives back a buffer of alloc_frame_buffer.
void free_frame_buffer(uint8_t *p);

struct free_deleter {
    void operator()(uint8_t *p) const { free_frame_buffer(p); }
};
using frame_buffer = std::unique_ptr<uint8_t[], free_deleter>;

// A frame buffer on whole 2 MiB pages, offered to the kernel as huge pages where it takes them
// (madvise mode): a 1080p frame then costs a few page faults on first use instead of a thousand,
// and its reads fill fewer TLB entries. Frames under 1 MiB take ordinary pages. Throws
// std::bad_alloc.
frame_buffer alloc_frame_buffer(size_t bytes);

// A frame moves through a pipe in fewer, larger pieces when the pipe holds more than the usual
// 64 KiB (Linux; anything else, or a refusal, leaves the pipe as it is).
void widen_pipe(int fd);

} // namespace platform
