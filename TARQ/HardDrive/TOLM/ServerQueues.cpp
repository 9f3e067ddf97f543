/*
 * Passes work to the program's task queues and counts each posting. The count is a lone relaxed
 * atomic, so it orders nothing else between threads.
 */
#include "HardDrive/TOLM/ServerQueues.h"

#include <atomic>

#include "Thread/FunctionTask.h"
#include "Thread/ThreadManager.h"

namespace DRAL1_SERVER {

namespace {

std::atomic<uint32_t> g_PostedTasks{0};

} // namespace

void PostServerTask(int queue, std::function<void()> work)
{
    g_PostedTasks.fetch_add(1, std::memory_order_relaxed);
    CThreadManager::Instance().PostTask(queue, new FunctionTask(std::move(work)));
}

uint32_t PostedServerTaskCount()
{
    return g_PostedTasks.load(std::memory_order_relaxed);
}

} // namespace DRAL1_SERVER
