/*
 * Two replacements for the program's user-interface loop, each installed as the dispatcher from
 * its constructor to its destructor. FakeUiDispatcher runs calls on its own thread, while
 * ManualUiDispatcher holds posted ones until the test asks for them. Both queue under a mutex and
 * release it before running a queued call, so that the call may post again. Destruction sets the
 * dispatcher to null and does not restore an earlier one, so their lifetimes should not overlap.
 */
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "Platform/UiDispatcher.h"

namespace tarq_test {

// A user-interface loop on a thread of its own: runs posted calls in order. Installs itself
// as the UI dispatcher while it exists.
class FakeUiDispatcher : public platform::IUiDispatcher {
public:
    FakeUiDispatcher()
    {
        m_thread = std::thread([this] { Loop(); });
        platform::SetUiDispatcher(this);
    }

    ~FakeUiDispatcher() override
    {
        // Uninstalled first, so that later lookups no longer find a loop that is ending. The join
        // happens outside the lock because Loop needs the mutex to see m_stop.
        platform::SetUiDispatcher(nullptr);
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_cond.notify_all();
        m_thread.join();
    }

    void Post(std::function<void()> fn) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_calls.push_back(std::move(fn));
        }
        m_cond.notify_all();
    }

    bool Send(std::function<void()> fn, std::chrono::milliseconds timeout) override
    {
        // Waiting here would block the very thread that has to run the call, until the timeout.
        if (IsUiThread()) {
            fn();
            return true;
        }
        // Shared with the queued call, which may still run after Send has timed out and its locals
        // are gone.
        auto done = std::make_shared<Done>();
        Post([fn = std::move(fn), done] {
            // Runs before the lock is taken: a sender needs that mutex to return from its wait, so
            // a slow call would stretch the timeout.
            fn();
            std::lock_guard lock(done->mutex);
            done->ran = true;
            done->cond.notify_all();
        });
        std::unique_lock lock(done->mutex);
        // False means the call did not finish in time, not that it was cancelled; it may still run
        // later.
        return done->cond.wait_for(lock, timeout, [&] { return done->ran; });
    }

    bool IsUiThread() const override { return std::this_thread::get_id() == m_thread.get_id(); }

    std::thread::id ThreadId() const { return m_thread.get_id(); }

    // Returns once everything posted before the call has run.
    void Sync() { Send([] {}, std::chrono::hours(1)); }

private:
    struct Done {
        std::mutex mutex;
        std::condition_variable cond;
        bool ran = false;
    };

    void Loop()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_cond.wait(lock, [this] { return m_stop || !m_calls.empty(); });
            // Stop wins over waiting calls: those still queued are dropped.
            if (m_stop)
                return;
            std::function<void()> fn = std::move(m_calls.front());
            m_calls.pop_front();
            lock.unlock();
            fn();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<std::function<void()>> m_calls;
    bool m_stop = false;
    std::thread m_thread;
};

// A dispatcher whose calls run only when the test says so, on the test's thread.
class ManualUiDispatcher : public platform::IUiDispatcher {
public:
    ManualUiDispatcher() { platform::SetUiDispatcher(this); }
    ~ManualUiDispatcher() override { platform::SetUiDispatcher(nullptr); }

    void Post(std::function<void()> fn) override
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(fn));
    }
    bool Send(std::function<void()> fn, std::chrono::milliseconds) override
    {
        // Runs at once on the calling thread, ahead of posted calls that still wait.
        fn();
        return true;
    }
    bool IsUiThread() const override { return true; }

    size_t Pending()
    {
        std::lock_guard lock(m_mutex);
        return m_calls.size();
    }
    // Runs the oldest call; false when none waits.
    bool RunOne()
    {
        std::function<void()> fn;
        {
            std::lock_guard lock(m_mutex);
            if (m_calls.empty())
                return false;
            fn = std::move(m_calls.front());
            m_calls.pop_front();
        }
        fn();
        return true;
    }
    void RunAll()
    {
        // Also runs calls posted by the calls it runs, so one that keeps posting itself would not
        // let this end.
        while (RunOne()) {
        }
    }

private:
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_calls;
};

} // namespace tarq_test
