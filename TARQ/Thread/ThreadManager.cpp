#include "Thread/ThreadManager.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <list>
#include <mutex>
#include <system_error>
#include <vector>

#include "KEMCommon/Log.h"
#include "Platform/CriticalSection.h"
#include "Platform/Event.h"
#include "Platform/UiDispatcher.h"

namespace {

enum State { Built, Started, Stopped };

void LogQueueLine(const char* text, int queue, int line)
{
    char message[160];
    const int n = std::snprintf(message, sizeof message, "%s%d", text, queue);
    LogWrite(message, n, KEM_SOURCE_FILE, line);
}

} // namespace

// Everything the worker threads and posted drains touch. It lives as long as any of them
// holds it, so a worker that outlives Stop, or a drain still queued on the UI thread, never
// sees freed state.
struct CThreadManager::Shared {
    CMyCriticalSection lock;
    std::list<Task*> queues[kQueueCount];
    int waiting = 0;
    State state = Built;
    std::array<std::unique_ptr<platform::Event>, kQueueCount> wake;  // auto-reset, queues 1 to 3
    std::array<std::unique_ptr<platform::Event>, kQueueCount> ended; // manual-reset
    std::atomic<int> stop[kQueueCount] = {};
    // Set under the lock when Stop stops waiting for a worker: from then on that worker
    // takes no further task, so nothing runs after Stop has returned but the task in hand.
    bool abandoned[kQueueCount] = {};

    Shared()
    {
        for (int q = 1; q < kQueueCount; ++q) {
            wake[q] = std::make_unique<platform::Event>(false);
            ended[q] = std::make_unique<platform::Event>(true);
        }
    }

    void Drain(int queue)
    {
        for (;;) {
            Task* task = nullptr;
            {
                std::lock_guard guard(lock);
                if (abandoned[queue] || queues[queue].empty())
                    return;
                task = queues[queue].front();
                queues[queue].pop_front();
                --waiting;
            }
            task->Run();
            delete task;
        }
    }

    static void PostDrain(const std::shared_ptr<Shared>& shared)
    {
        if (platform::IUiDispatcher* ui = platform::UiDispatcher())
            ui->Post([shared] { shared->Drain(0); });
    }

    static void WorkerProc(std::shared_ptr<Shared> shared, int queue)
    {
        LogQueueLine("进入线程 ", queue, __LINE__);
        while (shared->stop[queue].load() == 0) {
            if (shared->wake[queue]->Wait(std::chrono::milliseconds(50)))
                shared->Drain(queue);
        }
        LogQueueLine("退出线程 ", queue, __LINE__);
        shared->ended[queue]->Set();
    }
};

CThreadManager::CThreadManager() : m_shared(std::make_shared<Shared>()) {}

CThreadManager::~CThreadManager()
{
    Stop();
}

CThreadManager& CThreadManager::Instance()
{
    static CThreadManager* instance = new CThreadManager;
    return *instance;
}

void CThreadManager::Start()
{
    {
        std::lock_guard guard(m_shared->lock);
        if (m_shared->state != Built)
            return;
        m_shared->state = Started;
    }
    if (platform::UiDispatcher() == nullptr) {
        // Queue 0 then waits until a dispatcher is installed and the next post reaches it.
        KEM_LOG("严重错误，无法创建窗口：no UI dispatcher");
    }
    for (int q = 1; q < kQueueCount; ++q) {
        m_shared->stop[q] = 0;
        try {
            m_workers[q] = std::thread(&Shared::WorkerProc, m_shared, q);
        } catch (const std::system_error&) {
            LogQueueLine("严重错误，无法创建线程：", q, __LINE__);
        }
        // Tasks posted before the start.
        m_shared->wake[q]->Set();
    }
    bool queued0 = false;
    {
        std::lock_guard guard(m_shared->lock);
        queued0 = !m_shared->queues[0].empty();
    }
    if (queued0)
        Shared::PostDrain(m_shared);
}

void CThreadManager::Stop()
{
    {
        std::lock_guard guard(m_shared->lock);
        if (m_shared->state == Stopped)
            return;
        m_shared->state = Stopped;
        for (int q = 1; q < kQueueCount; ++q)
            m_shared->stop[q] = 1;
    }
    // A worker still runs the tasks it has in hand, its whole queue, before it ends.
    for (int q = 1; q < kQueueCount; ++q)
        m_shared->wake[q]->Set();
    for (int q = 1; q < kQueueCount; ++q) {
        std::thread& worker = m_workers[q];
        if (!worker.joinable())
            continue;
        if (worker.get_id() != std::this_thread::get_id() && m_shared->ended[q]->Wait(m_stopTimeout)) {
            worker.join();
            continue;
        }
        // The task in hand keeps running; the worker ends after it on its own.
        {
            std::lock_guard guard(m_shared->lock);
            m_shared->abandoned[q] = true;
        }
        LogQueueLine("线程未能按时退出，不再等待：队列 ", q, __LINE__);
        worker.detach();
    }
    // Tasks still waiting are not run.
    std::vector<Task*> dropped;
    {
        std::lock_guard guard(m_shared->lock);
        for (auto& queue : m_shared->queues) {
            dropped.insert(dropped.end(), queue.begin(), queue.end());
            queue.clear();
        }
        m_shared->waiting = 0;
    }
    for (Task* task : dropped)
        delete task;
}

void CThreadManager::PostTask(int queue, Task* task)
{
    if (task == nullptr)
        return;
    if (queue < 0 || queue >= kQueueCount) {
        LogQueueLine("无效的任务队列：", queue, __LINE__);
        delete task;
        return;
    }
    State state;
    {
        std::lock_guard guard(m_shared->lock);
        state = m_shared->state;
        if (state != Stopped) {
            m_shared->queues[queue].push_back(task);
            ++m_shared->waiting;
        }
    }
    if (state == Stopped) {
        delete task;
        return;
    }
    if (state == Built)
        return;
    if (queue > 0)
        m_shared->wake[queue]->Set();
    else
        Shared::PostDrain(m_shared);
}

void CThreadManager::RunQueue(int queue)
{
    if (queue >= 0 && queue < kQueueCount)
        m_shared->Drain(queue);
}

int CThreadManager::WaitingCount() const
{
    std::lock_guard guard(m_shared->lock);
    return m_shared->waiting;
}

void CThreadManager::SetStopTimeout(std::chrono::milliseconds timeout)
{
    m_stopTimeout = timeout;
}
