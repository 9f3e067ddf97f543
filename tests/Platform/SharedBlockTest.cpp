/*
 * Tests CMemBuffer, a named block of shared memory through which processes exchange a status and
 * settings and take turns by a lock. Objects created under the same name meet in one POSIX shared
 * memory object, be it from one process, a forked child or a raw mapping. Create comes first;
 * reading, writing and locking work on the opened block, and calls report success as 1 and failure
 * as 0. Such an object outlives its users, so the fixture removes the name around each case.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "Platform/MemBuffer.h"

namespace {

// A block name of this test and process only, so that runs side by side do not meet.
class SharedBlockTest : public testing::Test {
protected:
    void SetUp() override
    {
        name = std::string("GradmoorTest.") + std::to_string(::getpid()) + "." +
               testing::UnitTest::GetInstance()->current_test_info()->name();
        // Process ids are reused, so a run that was killed may have left a block of this very
        // name.
        CMemBuffer::Remove(name);
    }
    void TearDown() override { CMemBuffer::Remove(name); }

    // Clearing the whole struct first also sets any padding, so that memcmp can compare two
    // copies. Every level gets its own byte, 0x40, 0x41 and so on, so swapped records would show.
    // Only the count follows the argument, which may therefore exceed the array.
    static GradmoorSettings Sample(uint32_t levels)
    {
        GradmoorSettings s;
        std::memset(&s, 0, sizeof(s));
        s.StrengthLevelCount = levels;
        for (uint32_t i = 0; i < GradmoorSettings::kMaxStrengthLevels; ++i)
            std::memset(s.StrengthLevels[i].Bytes, static_cast<int>(0x40 + i), sizeof(s.StrengthLevels[i].Bytes));
        std::memset(s.Activity.Bytes, 0x7A, sizeof(s.Activity.Bytes));
        s.StatisticsTime = 3600;
        return s;
    }

    // Runs body in a child process; its return value is the child's exit code.
    template <class Body>
    static int InChild(Body body)
    {
        const pid_t pid = ::fork();
        // _exit keeps the child from running the rest of the test program or flushing output
        // buffers copied from the parent.
        if (pid == 0)
            ::_exit(body());
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child ended by a signal gives 100 plus its number, so SIGKILL (9) gives 109; bodies
        // keep their own codes below that.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
    }

    // Has no leading slash; direct calls to shm_open add it.
    std::string name;
};

TEST_F(SharedBlockTest, SecondCreateOnOneObjectFailsAndKeepsTheFirstMapping)
{
    CMemBuffer block(name);
    EXPECT_EQ(block.Create(), 1);
    EXPECT_EQ(block.Create(), 0);
    ASSERT_TRUE(block.IsOpen());
    EXPECT_EQ(block.WriteStatus(kGradmoorStatusEditing), 1);
    EXPECT_EQ(block.ReadStatus(), kGradmoorStatusEditing);
    EXPECT_EQ(block.Close(), 1);
    EXPECT_FALSE(block.IsOpen());
    // After Close a read gives 0 instead of touching the released mapping.
    EXPECT_EQ(block.ReadStatus(), 0u);
    EXPECT_EQ(block.Close(), 1);
}

TEST_F(SharedBlockTest, AnotherProcessReadsWhatOneWrote)
{
    CMemBuffer writer(name);
    ASSERT_EQ(writer.Create(), 1);
    ASSERT_EQ(writer.WriteStatus(kGradmoorStatusEditing), 1);

    // The other side accepts settings; this side then sees them behind the status.
    const GradmoorSettings sent = Sample(2);
    EXPECT_EQ(InChild([&] {
                  CMemBuffer other(name);
                  // A failed expectation in the child would not reach the parent's test result, so
                  // each failure gets an exit code.
                  if (other.Create() != 1 || other.ReadStatus() != kGradmoorStatusEditing)
                      return 1;
                  return other.WriteSettings(sent, kGradmoorStatusAccepted) == 1 ? 0 : 2;
              }),
              0);
    GradmoorSettings got;
    uint32_t status = 0;
    ASSERT_EQ(writer.ReadSettings(got, &status), 1);
    EXPECT_EQ(status, kGradmoorStatusAccepted);
    EXPECT_EQ(std::memcmp(&got, &sent, sizeof(got)), 0);
}

// Our writer keeps to the records; a count another program wrote past them is read as written,
// and the user of the settings takes no more levels than there are records.
TEST_F(SharedBlockTest, LevelCountsBeyondTheFixedArrayAreNotWrittenButRead)
{
    CMemBuffer block(name);
    ASSERT_EQ(block.Create(), 1);
    EXPECT_EQ(block.WriteSettings(Sample(4), kGradmoorStatusAccepted), 0);
    // The refused write must not have stored its status either.
    EXPECT_EQ(block.ReadStatus(), kGradmoorStatusNone);

    // A count written by some other program into the raw block.
    const int fd = ::shm_open(("/" + name).c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    // The mapping stays valid after the descriptor is closed, and it bypasses the checks of
    // WriteSettings.
    void* raw = ::mmap(nullptr, sizeof(GradmoorSharedBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    ASSERT_NE(raw, MAP_FAILED);
    static_cast<GradmoorSharedBlock*>(raw)->Settings.StrengthLevelCount = 0x10000;
    // Starts with a count of 1, so the value seen below can only come from the block.
    GradmoorSettings got = Sample(1);
    EXPECT_EQ(block.ReadSettings(got), 1);
    EXPECT_EQ(got.StrengthLevelCount, 0x10000u);
    static_cast<GradmoorSharedBlock*>(raw)->Settings.StrengthLevelCount = 3;
    EXPECT_EQ(block.ReadSettings(got), 1);
    EXPECT_EQ(got.StrengthLevelCount, 3u);
    ::munmap(raw, sizeof(GradmoorSharedBlock));
}

TEST_F(SharedBlockTest, BlockOthersMayOpenIsRefused)
{
    const int fd = ::shm_open(("/" + name).c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // fchmod sets the mode exactly, whereas the mode given to shm_open is reduced by the umask.
    ASSERT_EQ(::fchmod(fd, 0666), 0);
    ::close(fd);
    CMemBuffer block(name);
    EXPECT_EQ(block.Create(), 0);
    EXPECT_FALSE(block.IsOpen());
}

TEST_F(SharedBlockTest, LiveHolderBlocksAndUnlockLetsTheNextIn)
{
    CMemBuffer first(name);
    CMemBuffer second(name);
    ASSERT_EQ(first.Create(), 1);
    ASSERT_EQ(second.Create(), 1);
    ASSERT_EQ(first.Lock(0), 1);
    EXPECT_EQ(second.Lock(50), 0);
    first.Unlock();
    EXPECT_EQ(second.Lock(0), 1);
    EXPECT_EQ(first.Lock(0), 0);
    // Closing the holder also gives up the lock; no Unlock is called.
    second.Close();
    EXPECT_EQ(first.Lock(0), 1);
}

TEST_F(SharedBlockTest, HolderThatWasKilledDoesNotBlockTheNext)
{
    // The pipe tells the parent when the child holds the lock, so no sleep is needed.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        CMemBuffer block(name);
        const char ok = (block.Create() == 1 && block.Lock(-1) == 1) ? 'y' : 'n';
        [[maybe_unused]] const ssize_t n = ::write(ready[1], &ok, 1);
        // The child never leaves this loop, so neither Unlock nor a destructor runs before it is
        // killed.
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char ok = 0;
    // The parent has closed its write end, so a child that dies early makes this read return 0
    // instead of hanging.
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(ok, 'y');

    CMemBuffer next(name);
    ASSERT_EQ(next.Create(), 1);
    EXPECT_EQ(next.Lock(0), 0);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    // The holder is dead and reaped but never unlocked, so the lock has to be recovered; the large
    // value is only an upper bound for the wait.
    EXPECT_EQ(next.Lock(10000), 1);
    next.Unlock();
    // The semaphore is free again for whoever comes after.
    EXPECT_EQ(InChild([&] {
                  CMemBuffer later(name);
                  return (later.Create() == 1 && later.Lock(0) == 1) ? 0 : 1;
              }),
              0);
}

} // namespace
