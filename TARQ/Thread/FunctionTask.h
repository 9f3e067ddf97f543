#pragma once
#include <functional>
#include <utility>

#include "Thread/ThreadManager.h"

// A task that runs a callable: for posting a lambda to a queue.
class FunctionTask : public Task {
public:
    explicit FunctionTask(std::function<void()> fn) : m_fn(std::move(fn)) {}
    void Run() override { m_fn(); }

private:
    std::function<void()> m_fn;
};
