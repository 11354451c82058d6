// Frame buffers and pipes sized for whole frames: the stream's memory and the pipe's capacity, as
// the operating system offers them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace platform {

// Gives back a buffer of alloc_frame_buffer: `p` lies `offset` bytes into the memory it was given.
void free_frame_buffer(uint8_t *p, size_t offset);

struct free_deleter {
    size_t offset = 0;
    void operator()(uint8_t *p) const { free_frame_buffer(p, offset); }
};
using frame_buffer = std::unique_ptr<uint8_t[], free_deleter>;

// A frame buffer on whole 2 MiB pages, offered to the kernel as huge pages where it takes them
// (madvise mode): a 1080p frame then costs a few page faults on first use instead of a thousand,
// and its reads fill fewer TLB entries. Its bytes from `split` on (the chroma planes, which are
// read alone when the luma stays in the input file) start on a page of their own, so that a frame
// whose first `split` bytes are never touched takes no page for them: a fresh page costs the
// system its clearing, and on a virtual machine often the host's own fault behind it. Frames under
// 1 MiB take ordinary pages. Throws std::bad_alloc.
frame_buffer alloc_frame_buffer(size_t bytes, size_t split);

// A frame moves through a pipe in fewer, larger pieces when the pipe holds more than the usual
// 64 KiB (Linux; anything else, or a refusal, leaves the pipe as it is).
void widen_pipe(int fd);

} // namespace platform
