#include "cli/platform/memory.h"

#include <malloc.h>
#include <new>

namespace platform {

// Windows gives large pages only to programs holding a privilege users rarely have, so every
// frame takes ordinary pages: whole 4 KiB pages, aligned like them, as small frames do elsewhere
// (on pages that small, where the chroma planes start matters little).
frame_buffer alloc_frame_buffer(size_t bytes, size_t)
{
    constexpr size_t page = 4096;
    const size_t size = (bytes + page - 1) / page * page;
    if (size < bytes)
        throw std::bad_alloc();
    auto *p = static_cast<uint8_t *>(_aligned_malloc(size > 0 ? size : page, page));
    if (!p)
        throw std::bad_alloc();
    return frame_buffer(p);
}

void free_frame_buffer(uint8_t *p, size_t) { _aligned_free(p); }

// A Windows pipe's size is set by the program that makes it.
void widen_pipe(int) {}

} // namespace platform
