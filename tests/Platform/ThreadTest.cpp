/*
 * Follows platform::Thread from creation to its end with a subclass that notes each hook as it is
 * called. CreateThread(true) leaves the thread suspended, ResumeThread lets it reach InitInstance,
 * and there it stays until the test sets the release event.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>

#include "Platform/Event.h"
#include "Platform/Thread.h"

using namespace std::chrono_literals;

namespace {

class Recorder : public platform::Thread {
public:
    explicit Recorder(std::string& steps) : m_steps(steps) {}

    std::string Steps()
    {
        std::lock_guard lock(m_mutex);
        return m_steps;
    }
    platform::Event release{true};
    // Written by the worker without the mutex; read it only after WaitForEnd has returned true.
    std::thread::id ranOn;

protected:
    bool InitInstance() override
    {
        ranOn = std::this_thread::get_id();
        Add("init ");
        release.Wait();
        // False means there is nothing further to run, so the thread goes straight on to
        // ExitInstance and Delete.
        return false;
    }
    int ExitInstance() override
    {
        Add("exit ");
        return 0;
    }
    void Delete() override { Add("delete"); }

private:
    void Add(const char* step)
    {
        std::lock_guard lock(m_mutex);
        m_steps += step;
    }
    std::mutex m_mutex;
    // Refers to the caller's string, so the steps can still be read after the object is destroyed.
    std::string& m_steps;
};

} // namespace

TEST(PlatformThread, SuspendedThreadWaitsForResumeThenRunsInitExitDelete)
{
    std::string steps;
    Recorder thread(steps);
    ASSERT_TRUE(thread.CreateThread(true));
    EXPECT_FALSE(thread.CreateThread(true)); // one thread per object
    EXPECT_FALSE(thread.WaitForEnd(20ms));
    EXPECT_EQ(thread.Steps(), ""); // nothing ran while suspended

    thread.ResumeThread();
    thread.release.Set();
    EXPECT_TRUE(thread.WaitForEnd(5000ms));
    EXPECT_EQ(thread.Steps(), "init exit delete");
    EXPECT_NE(thread.ranOn, std::this_thread::get_id());
}

TEST(PlatformThread, DestroyingANeverResumedThreadRunsNothing)
{
    std::string steps;
    {
        Recorder thread(steps);
        ASSERT_TRUE(thread.CreateThread(true));
    } // the destructor ends the waiting thread without running it
    EXPECT_EQ(steps, "");
    Recorder never(steps);
    EXPECT_TRUE(never.WaitForEnd(0ms)); // no thread: nothing to wait for
}
