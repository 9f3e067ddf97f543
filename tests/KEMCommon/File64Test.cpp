/*
 * Tests a file handle holder that closes its descriptor, on Close or destruction, when
 * CloseOnDelete is set, and otherwise just lets go of it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "KEMCommon/File64.h"

namespace fs = std::filesystem;

TEST(File64, OwnedHandleIsClosedAndFieldsCleared)
{
    const fs::path path = fs::temp_directory_path() / ("file64_" + std::to_string(getpid()));
    const int fd = ::open(path.c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    {
        CFile64 f;
        f.Handle = fd;
        f.CloseOnDelete = 1;
        f.FilePath = path.string();
    }
    // F_GETFD fails with -1 on a closed descriptor, so it probes the state without changing it.
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1); // the destructor closed it
    fs::remove(path);
}

TEST(File64, NotOwnedStaysOpenAndCloseTwiceIsHarmless)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    CFile64 f;
    f.Handle = fds[0];
    f.CloseOnDelete = 0;
    f.FilePath = "pipe";
    EXPECT_TRUE(f.Close());
    EXPECT_EQ(f.Handle, CFile64::kInvalidHandle);
    EXPECT_EQ(f.CloseOnDelete, 0);
    EXPECT_TRUE(f.FilePath.empty());
    // Close forgot the descriptor without closing it, so the test closes both pipe ends itself.
    EXPECT_NE(::fcntl(fds[0], F_GETFD), -1);
    EXPECT_TRUE(f.Close());
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(File64, FailedCloseIsReportedNotThrown)
{
    CFile64 f;
    f.Handle = 987654; // not an open descriptor: close fails with EBADF
    f.CloseOnDelete = 1;
    f.FilePath = "gone";
    EXPECT_FALSE(f.Close());
    EXPECT_EQ(f.Handle, CFile64::kInvalidHandle);
    // The failed Close has already reset the handle, so it is set again to make the destructor
    // meet the same error.
    f.Handle = 987654;
    f.CloseOnDelete = 1; // and the destructor must not throw either
}
