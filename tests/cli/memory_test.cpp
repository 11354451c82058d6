// The stream's frame buffers: big frames on whole 2 MiB pages with their chroma planes starting on
// a page of their own (a frame whose luma stays in the input file then never touches the luma's
// pages), small frames on ordinary pages, every byte of the frame usable and the buffer given back.
#include <gtest/gtest.h>

#include <cstring>

#include "cli/platform/memory.h"

namespace {

struct buffer_case {
    const char *what;
    size_t bytes, split; // the frame's bytes, and where the part read alone starts
    size_t align;        // what the start of that part is a multiple of
};

TEST(FrameBuffers, ThePartReadAloneStartsOnAPageOfItsOwn)
{
    constexpr size_t huge = size_t{2} << 20, small = 4096;
    const buffer_case cases[] = {
        {"1080p 4:2:2, 8 bits", 4147200, 2073600, huge},
        {"1080p 4:2:2, 10 bits", 8294400, 4147200, huge},
        {"1080p 4:2:0, 8 bits", 3110400, 2073600, huge},
        {"a luma plane of whole pages", 3 * huge, 2 * huge, huge},
        {"the whole frame read", 4147200, 0, huge},
        {"nothing read alone", 4147200, 4147200, huge},
        {"480p 4:2:2 under 1 MiB", 691200, 345600, small},
        {"a one-sample frame", 3, 1, small},
    };
    for (const buffer_case &c : cases) {
        SCOPED_TRACE(c.what);
        platform::frame_buffer b = platform::alloc_frame_buffer(c.bytes, c.split);
        ASSERT_NE(b.get(), nullptr);
        const size_t from = c.split < c.bytes ? c.split : 0;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b.get() + from) % c.align, 0u);
        // Every byte of the frame is the program's to write (ASan checks the ends and the release).
        std::memset(b.get(), 0x5a, c.bytes);
        EXPECT_EQ(b[c.bytes - 1], 0x5a);
    }
}

} // namespace
