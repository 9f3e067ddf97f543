#include "HardDrive/TOLM/ServerQueues.h"

#include <atomic>

#include "Thread/ThreadManager.h"

namespace DRAL1_SERVER {

namespace {

class ServerTask : public Task {
public:
    explicit ServerTask(std::function<void()> work) : m_Work(std::move(work)) {}
    void Run() override { m_Work(); }

private:
    std::function<void()> m_Work;
};

std::atomic<uint32_t> g_PostedTasks{0};

} // namespace

void PostServerTask(int queue, std::function<void()> work)
{
    g_PostedTasks.fetch_add(1, std::memory_order_relaxed);
    CThreadManager::Instance().PostTask(queue, new ServerTask(std::move(work)));
}

uint32_t PostedServerTaskCount()
{
    return g_PostedTasks.load(std::memory_order_relaxed);
}

} // namespace DRAL1_SERVER
