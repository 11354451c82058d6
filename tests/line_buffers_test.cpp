// The working buffers' life cycle: made on the first frame, reused for narrower frames, remade
// only for wider ones, released on exit, and a failed allocation that leaves the frame untouched.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "test_support.h"

namespace {

int allocations = 0;
bool fail_next = false;

void *counting_alloc(size_t size)
{
    ++allocations;
    if (fail_next) {
        fail_next = false;
        return nullptr;
    }
    return std::aligned_alloc(16, (size + 15) & ~size_t{15});
}

class LineBuffers : public ::testing::Test {
  protected:
    void SetUp() override
    {
        reset_filter_state();
        allocations = 0;
        fail_next = false;
        set_line_alloc_for_testing(counting_alloc);
    }
    void TearDown() override { reset_filter_state(); }
};

TEST_F(LineBuffers, SizesAndReuse)
{
    struct step {
        int width, result, allocations_after;
    };
    // 4 x (width made even) + 256; a narrower (or one-narrower odd) frame reuses the buffers.
    const step steps[] = {
        {720, 3136, 2}, {721, 3144, 4}, {721, 3144, 4}, {722, 3144, 4}, {100, 3144, 4}, {723, 3152, 6},
    };
    for (const step &s : steps) {
        EXPECT_EQ(ensure_line_buffers(s.width), s.result) << "width " << s.width;
        EXPECT_EQ(allocations, s.allocations_after) << "width " << s.width;
        EXPECT_EQ(line_bytes, s.result);
    }
    EXPECT_EQ(cached_width, 724);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(line_a) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(line_b) % 16, 0u);
}

TEST_F(LineBuffers, WidthZeroGivesTheSmallestBuffers) { EXPECT_EQ(ensure_line_buffers(0), 256); }

TEST_F(LineBuffers, NewBuffersAreZeroFilled)
{
    ASSERT_EQ(ensure_line_buffers(33), 392);
    for (int i = 0; i < 392; ++i)
        ASSERT_EQ(line_a[i] | line_b[i], 0) << "byte " << i;
}

TEST_F(LineBuffers, NegativeWidthChangesNothing)
{
    ASSERT_EQ(ensure_line_buffers(100), 656);
    uint8_t *a = line_a, *b = line_b;
    EXPECT_EQ(ensure_line_buffers(-1), 0);
    EXPECT_EQ(ensure_line_buffers(INT_MIN), 0);
    EXPECT_EQ(line_a, a);
    EXPECT_EQ(line_b, b);
    EXPECT_EQ(line_bytes, 656);
    EXPECT_EQ(cached_width, 100);
    EXPECT_EQ(allocations, 2);
}

TEST_F(LineBuffers, WidthWhoseSizeOverflowsIsRefused)
{
    // 4 x We + 256 must fit an int: the largest width that fits is (INT_MAX - 256) / 4 rounded
    // down to even; anything wider fails like an allocation would, without allocating.
    for (int width : {INT_MAX, INT_MAX - 1, (INT_MAX - 256) / 4 + 1}) {
        EXPECT_EQ(line_buffer_size(width), 0) << width;
        EXPECT_EQ(ensure_line_buffers(width), 0) << width;
        EXPECT_EQ(line_a, nullptr);
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(line_buffer_size((INT_MAX - 256) / 4 - 1), 4 * ((INT_MAX - 256) / 4 - 1) + 256);
}

TEST_F(LineBuffers, FailedAllocationLeavesTheFrameAndRetriesNextFrame)
{
    test_frame f(64, 4, 64);
    f.fill_random(7, -3000, 3000);
    const auto before = f.pixels;

    fail_next = true;
    EXPECT_EQ(f.run(settings{}), 0);
    EXPECT_EQ(allocations, 2); // the second buffer is still attempted
    EXPECT_EQ(line_a, nullptr);
    EXPECT_EQ(line_b, nullptr);
    EXPECT_EQ(cached_width, -1);
    EXPECT_EQ(cached_phase, 720); // coefficients are not refreshed for a frame that fails
    for (size_t i = 0; i < before.size(); ++i)
        ASSERT_TRUE(same_pixel(f.pixels[i], before[i])) << "pixel " << i;

    EXPECT_EQ(f.run(settings{}), 1);
    EXPECT_EQ(allocations, 4);
    EXPECT_EQ(line_bytes, 512);
}

TEST_F(LineBuffers, SecondAllocationFailingReleasesTheFirst)
{
    ASSERT_EQ(ensure_line_buffers(10), 296);
    // Wider frame: both remade; make the second of the two fail.
    allocations = 0;
    set_line_alloc_for_testing([](size_t size) -> void * {
        return ++allocations == 2 ? nullptr : std::aligned_alloc(16, (size + 15) & ~size_t{15});
    });
    EXPECT_EQ(ensure_line_buffers(20), 0);
    EXPECT_EQ(line_a, nullptr);
    EXPECT_EQ(line_b, nullptr);
    EXPECT_EQ(line_bytes, 296); // the old size is kept; the null pointers force the next attempt
    EXPECT_EQ(cached_width, 10);
    EXPECT_EQ(ensure_line_buffers(4), 272);
}

TEST_F(LineBuffers, ExitReleasesAndTheNextFrameAllocatesAgain)
{
    ASSERT_EQ(ensure_line_buffers(720), 3136);
    EXPECT_EQ(exit_filter(nullptr), 1);
    EXPECT_EQ(line_a, nullptr);
    EXPECT_EQ(line_b, nullptr);
    EXPECT_EQ(cached_width, 720); // left as it was
    EXPECT_EQ(exit_filter(nullptr), 1);
    EXPECT_EQ(ensure_line_buffers(100), 656);
    EXPECT_EQ(allocations, 4);
}

} // namespace
