#pragma once
#include <cstdint>
#include <functional>

namespace DRAL1_SERVER {

// The server runs on the program's task queues (CThreadManager): its I/O worker as one
// long task on queue 2, frame cutting and idle notices as tasks on queue 3. Tasks of one
// queue run one at a time in posting order; the manager must be started.
constexpr int kIoQueue = 2;
constexpr int kFrameQueue = 3;

void PostServerTask(int queue, std::function<void()> work);

// Tasks posted so far, for the receive report.
uint32_t PostedServerTaskCount();

} // namespace DRAL1_SERVER
