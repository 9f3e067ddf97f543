#pragma once
#include <chrono>
#include <memory>
#include <thread>
#include <utility>

// A short job for a task queue. Created with new by the poster; the queue owns it from
// the moment it is posted and deletes it after running it (or, after Stop, without).
class Task {
public:
    virtual ~Task() = default;
    virtual void Run() = 0;
};

// Tasks that call a member function on an object with up to three arguments. Arguments
// are stored by value when the task is built and passed by value; a result is ignored.
// Deduction lets posters write new TaskPara1(this, &CFoo::OnDone, count).
template <class T, class M>
class TaskPara0 : public Task {
public:
    TaskPara0(T* object, M member) : m_object(object), m_member(member) {}
    void Run() override { (m_object->*m_member)(); }

private:
    T* m_object;
    M m_member;
};

template <class T, class M, class A1>
class TaskPara1 : public Task {
public:
    TaskPara1(T* object, M member, A1 a1) : m_object(object), m_member(member), m_a1(std::move(a1)) {}
    void Run() override { (m_object->*m_member)(m_a1); }

private:
    T* m_object;
    M m_member;
    A1 m_a1;
};

template <class T, class M, class A1, class A2>
class TaskPara2 : public Task {
public:
    TaskPara2(T* object, M member, A1 a1, A2 a2)
        : m_object(object), m_member(member), m_a1(std::move(a1)), m_a2(std::move(a2))
    {
    }
    void Run() override { (m_object->*m_member)(m_a1, m_a2); }

private:
    T* m_object;
    M m_member;
    A1 m_a1;
    A2 m_a2;
};

template <class T, class M, class A1, class A2, class A3>
class TaskPara3 : public Task {
public:
    TaskPara3(T* object, M member, A1 a1, A2 a2, A3 a3)
        : m_object(object), m_member(member), m_a1(std::move(a1)), m_a2(std::move(a2)), m_a3(std::move(a3))
    {
    }
    void Run() override { (m_object->*m_member)(m_a1, m_a2, m_a3); }

private:
    T* m_object;
    M m_member;
    A1 m_a1;
    A2 m_a2;
    A3 m_a3;
};

// Four task queues. Queue 0 runs its tasks on the user-interface thread (through the UI
// dispatcher), after what is already queued there; queues 1 to 3 each have one worker
// thread. Tasks of one queue run one after another in posting order; a task may post to
// any queue, its own included. Tasks posted before Start wait for it; tasks posted after
// Stop are deleted without running. A worker runs what its queue holds before it ends;
// Stop never kills a thread: a worker still busy after the stop timeout is left to finish
// its task in hand on its own, that is logged, and the tasks behind it are deleted unrun.
class CThreadManager {
public:
    static constexpr int kQueueCount = 4;

    CThreadManager();
    virtual ~CThreadManager();
    CThreadManager(const CThreadManager&) = delete;
    CThreadManager& operator=(const CThreadManager&) = delete;

    // The process-wide manager, built on first use and kept alive to the very end, so that
    // a late post finds a live lock.
    static CThreadManager& Instance();

    void Start();
    void Stop();
    // queue 0 to 3; takes ownership of task.
    void PostTask(int queue, Task* task);
    // Runs every waiting task of the queue on the calling thread.
    void RunQueue(int queue);

    // Tasks waiting in all queues together.
    int WaitingCount() const;
    // How long Stop waits for each worker (1000 ms unless set).
    void SetStopTimeout(std::chrono::milliseconds timeout);

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
    std::thread m_workers[kQueueCount];
    std::chrono::milliseconds m_stopTimeout{1000};
};

#define g_ThreadManager (CThreadManager::Instance())
