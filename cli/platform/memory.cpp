#include "cli/platform/memory.h"

#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>

namespace platform {

frame_buffer alloc_frame_buffer(size_t bytes, size_t split)
{
    // Frames under half a huge page stay on ordinary pages: a whole 2 MiB page each would hold
    // mostly nothing.
    constexpr size_t huge = size_t{2} << 20;
    const size_t page = bytes < huge / 2 ? size_t{4096} : huge;
    // The bytes before `split` end where a page ends: the buffer starts that far before a page.
    const size_t lead = split < bytes ? (page - split % page) % page : 0;
    const size_t size = (lead + bytes + page - 1) / page * page;
    if (size < bytes || lead + bytes < bytes)
        throw std::bad_alloc();
    uint8_t *p = static_cast<uint8_t *>(std::aligned_alloc(page, size > 0 ? size : page));
    if (!p)
        throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
    if (page == huge)
        madvise(p, size, MADV_HUGEPAGE); // a hint: refused or not, the buffer works the same
#endif
    return frame_buffer(p + lead, free_deleter{lead});
}

void free_frame_buffer(uint8_t *p, size_t offset) { std::free(p - offset); }

void widen_pipe(int fd)
{
#if defined(F_SETPIPE_SZ)
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode))
        fcntl(fd, F_SETPIPE_SZ, 1 << 20);
#else
    (void)fd;
#endif
}

} // namespace platform
