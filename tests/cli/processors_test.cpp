// The processors the command may run on, which its default number of workers follows: those of its
// affinity, fewer than the machine's when it is pinned to some (as taskset does).
#include <gtest/gtest.h>

#include <sched.h>

#include "cli/platform/process.h"

namespace {

TEST(Processors, FollowTheAffinity)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(platform::usable_processors(), CPU_COUNT(&all));
    int first = 0;
    while (!CPU_ISSET(first, &all))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const int pinned = platform::usable_processors();
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(pinned, 1);
}

} // namespace
