#include <gtest/gtest.h>

#include "Thread/ThreadManager.h"

// The driver hands device answers to task queue 0: start the queues once for the suite.
namespace {

class TaskQueues : public testing::Environment {
public:
    void SetUp() override { CThreadManager::Instance().Start(); }
    void TearDown() override { CThreadManager::Instance().Stop(); }
};

[[maybe_unused]] testing::Environment* const g_TaskQueues = testing::AddGlobalTestEnvironment(new TaskQueues);

} // namespace
