/*
 * Runs a worker that counts its own passes and checks what Stop leaves behind when the thread is
 * running, suspended or was not created. The running cases start the worker, wait until the count
 * proves passes are happening, stop it, then look at the count, the done event or a flag set by
 * the destructor.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Thread/My_WorkThread.h"

using namespace std::chrono_literals;

namespace {

class CountingWorker : public CMy_WorkThread {
public:
    explicit CountingWorker(std::atomic<bool>* destroyed = nullptr) : m_destroyed(destroyed) {}
    ~CountingWorker() override
    {
        if (m_destroyed)
            *m_destroyed = true;
    }

    // The way every worker class starts itself.
    int Start()
    {
        if (!IsCreated()) {
            if (!CreateThread(true))
                return 0;
            SetThreadPriority(PriorityAboveNormal);
        }
        // The thread was created suspended, so the count is zeroed before the first pass can add
        // to it.
        passes = 0;
        ResumeThread();
        return 1;
    }

    void DoWork() override
    {
        ++passes;
        std::this_thread::sleep_for(10ms);
    }

    std::atomic<int> passes{0};

private:
    std::atomic<bool>* m_destroyed;
};

void WaitForPasses(const CountingWorker& worker, int n)
{
    // Returns only once the count reaches n, so the worker must already be started.
    while (worker.passes.load() < n)
        std::this_thread::sleep_for(1ms);
}

} // namespace

TEST(CMy_WorkThread, StopWithoutDeleteEndsWithinOnePassAndKeepsTheObject)
{
    std::atomic<bool> destroyed{false};
    auto* worker = new CountingWorker(&destroyed);
    ASSERT_EQ(worker->Start(), 1);
    WaitForPasses(*worker, 3);

    const int before = worker->passes.load();
    worker->Stop(false);
    // One pass may begin between reading the count and the stop request, hence the allowance of
    // one.
    EXPECT_LE(worker->passes.load(), before + 1);
    // A zero wait only polls: the event must already be set when Stop returns.
    EXPECT_TRUE(worker->DoneEvent().Wait(0ms));
    EXPECT_FALSE(destroyed);
    delete worker;
    EXPECT_TRUE(destroyed);
}

TEST(CMy_WorkThread, StopWithDeleteAfterDeletesTheObject)
{
    std::atomic<bool> destroyed{false};
    auto* worker = new CountingWorker(&destroyed);
    ASSERT_EQ(worker->Start(), 1);
    WaitForPasses(*worker, 1);
    worker->Stop(true);
    // The worker pointer is dangling here, so only the outside flag may be read.
    EXPECT_TRUE(destroyed);
}

TEST(CMy_WorkThread, StopOfASuspendedOrUnstartedWorkerReturnsWithoutAPass)
{
    CountingWorker suspended;
    ASSERT_TRUE(suspended.CreateThread(true));
    suspended.Stop(false); // must not wait for a thread that never runs
    EXPECT_EQ(suspended.passes.load(), 0);
    EXPECT_TRUE(suspended.DoneEvent().Wait(0ms));

    CountingWorker never;
    never.Stop(false);
    EXPECT_EQ(never.passes.load(), 0);
}

TEST(CMy_WorkThread, BareWorkerStopsPromptly)
{
    CMy_WorkThread worker;
    ASSERT_TRUE(worker.CreateThread(false));
    std::this_thread::sleep_for(5ms);
    worker.Stop(false); // the base pass waits on the stop event, not a long sleep
    EXPECT_TRUE(worker.DoneEvent().Wait(0ms));
}
