#include "frame/line_buffers.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <malloc.h>
#endif


uint8_t *line_a = nullptr;
uint8_t *line_b = nullptr;
int line_bytes = 0;
int cached_width = -1;

static void *aligned_alloc16(size_t size)
{
#if defined(_WIN32)
    return _aligned_malloc(size, 16);
#else
    // aligned_alloc wants a multiple of the alignment; every size here is 4 x even + 256.
    return std::aligned_alloc(16, (size + 15) & ~size_t{15});
#endif
}

static line_alloc_fn line_alloc = nullptr;

// Blocks from fn end in free_line_buffer, so fn must use _aligned_malloc on Windows and a
// free-compatible allocator elsewhere.
void set_line_alloc_for_testing(line_alloc_fn fn) { line_alloc = fn; }

int line_buffer_size(int w)
{
    if (w < 0)
        return 0;
    // Widened first, so rounding INT_MAX up to even cannot overflow.
    const int64_t even = int64_t{w} + (w & 1);
    const int64_t size = 4 * even + 256;
    return size > INT_MAX ? 0 : static_cast<int>(size);
}

uint8_t *alloc_line_buffer(int size)
{
    void *p = line_alloc ? line_alloc(static_cast<size_t>(size)) : aligned_alloc16(static_cast<size_t>(size));
    if (p)
        std::memset(p, 0, static_cast<size_t>(size));
    return static_cast<uint8_t *>(p);
}

void free_line_buffer(uint8_t *p)
{
    if (!p)
        return;
#if defined(_WIN32)
    _aligned_free(p);
#else
    std::free(p);
#endif
}

int ensure_line_buffers(int width)
{
    if (width < 0)
        return 0;
    // Width 5 gives 4 x 6 + 256 = 280 bytes and caches 6, so a later 6 reuses the pair. The
    // pointer tests are needed because cached_width keeps its old value after a failed allocation
    // or exit_filter.
    if (cached_width >= width && line_a && line_b)
        return line_bytes;

    free_line_buffer(line_a);
    line_a = nullptr;
    free_line_buffer(line_b);
    line_b = nullptr;

    // A width whose size does not fit an int is treated like a failed allocation.
    const int size = line_buffer_size(width);
    if (size == 0)
        return 0;

    // Both allocations are attempted; a failure of either leaves both null.
    line_a = alloc_line_buffer(size);
    line_b = alloc_line_buffer(size);
    if (!line_a || !line_b) {
        free_line_buffer(line_a);
        line_a = nullptr;
        free_line_buffer(line_b);
        line_b = nullptr;
        return 0;
    }
    line_bytes = size;
    cached_width = width + (width & 1);
    return size;
}

void release_line_buffers()
{
    free_line_buffer(line_a);
    line_a = nullptr;
    free_line_buffer(line_b);
    line_b = nullptr;
}
