#include <gtest/gtest.h>

#include <sys/resource.h>

#include "Platform/OpenFileLimit.h"

// A program started under a soft limit below the hard one runs with the hard one.
TEST(OpenFileLimit, TheSoftLimitIsRaisedToTheHardOne)
{
    struct rlimit kept {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &kept), 0);
    if (kept.rlim_max <= 256)
        GTEST_SKIP() << "the hard limit leaves no room below it";
    struct rlimit lowered = kept;
    lowered.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    platform::RaiseOpenFileLimit();
    struct rlimit now {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
    ::setrlimit(RLIMIT_NOFILE, &kept);
    EXPECT_EQ(now.rlim_cur, kept.rlim_max);
    EXPECT_EQ(now.rlim_max, kept.rlim_max);
}
