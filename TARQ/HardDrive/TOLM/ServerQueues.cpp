#include "HardDrive/TOLM/ServerQueues.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace DRAL1_SERVER {

namespace {

// One worker thread per queue, started on first use and kept for the life of the
// process (never destroyed, so nothing runs into it during exit).
class SerialQueue {
public:
    SerialQueue()
    {
        std::thread([this] { Run(); }).detach();
    }

    void Post(std::function<void()> work)
    {
        {
            std::lock_guard lock(m_Lock);
            m_Tasks.push_back(std::move(work));
        }
        m_Wake.notify_one();
    }

private:
    void Run()
    {
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock lock(m_Lock);
                m_Wake.wait(lock, [this] { return !m_Tasks.empty(); });
                work = std::move(m_Tasks.front());
                m_Tasks.pop_front();
            }
            work();
        }
    }

    std::mutex m_Lock;
    std::condition_variable m_Wake;
    std::deque<std::function<void()>> m_Tasks;
};

std::atomic<uint32_t> g_PostedTasks{0};

SerialQueue& Queue(int queue)
{
    static SerialQueue* io = new SerialQueue;
    static SerialQueue* frames = new SerialQueue;
    return queue == kIoQueue ? *io : *frames;
}

} // namespace

void PostServerTask(int queue, std::function<void()> work)
{
    g_PostedTasks.fetch_add(1, std::memory_order_relaxed);
    Queue(queue).Post(std::move(work));
}

uint32_t PostedServerTaskCount()
{
    return g_PostedTasks.load(std::memory_order_relaxed);
}

} // namespace DRAL1_SERVER
