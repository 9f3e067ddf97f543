/*
 * Checks that Event wakes threads according to its reset mode and that CMyCriticalSection lets its
 * owner in again while shutting other threads out.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Platform/CriticalSection.h"
#include "Platform/Event.h"

using namespace std::chrono_literals;
using platform::Event;

TEST(Event, ManualResetReleasesEveryWaiterAndStaysSet)
{
    Event event(true);
    EXPECT_FALSE(event.Wait(0ms));
    EXPECT_FALSE(event.Wait(20ms));

    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            event.Wait();
            ++released;
        });
    event.Set();
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(released, 3);
    EXPECT_TRUE(event.Wait(0ms)); // still set
    event.Reset();
    EXPECT_FALSE(event.Wait(0ms));
}

TEST(Event, AutoResetLetsOneWaiterThroughPerSet)
{
    // The second argument starts the event set, so the first wait succeeds without a Set.
    Event event(false, true);
    EXPECT_TRUE(event.Wait(0ms));
    EXPECT_FALSE(event.Wait(0ms)); // the successful wait cleared it

    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i)
        waiters.emplace_back([&] {
            if (event.Wait(10000ms))
                ++released;
        });
    event.Set();
    // An auto-reset event holds one signal, not a count. A second Set before the first is consumed
    // would be lost, and one waiter would time out after 10 seconds.
    while (released.load() == 0)
        std::this_thread::yield();
    event.Set();
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(released, 2);
    EXPECT_FALSE(event.Wait(0ms));
}

TEST(CMyCriticalSection, OwnerMayEnterAgainOthersWait)
{
    CMyCriticalSection lock;
    lock.Lock();
    {
        std::lock_guard again(lock); // recursive entry by the owner
        // Starts as true, so the check passes only if the thread's TryLock really returned false.
        bool otherGotIt = true;
        std::thread([&] { otherGotIt = lock.TryLock(); }).join();
        EXPECT_FALSE(otherGotIt);
    }
    // Gives up the first of the two entries; the guard has already released the second.
    lock.Unlock();
    bool otherGotIt = false;
    std::thread([&] {
        otherGotIt = lock.TryLock();
        if (otherGotIt)
            lock.Unlock();
    }).join();
    EXPECT_TRUE(otherGotIt);
}
