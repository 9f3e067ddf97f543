/*
 * Checks the order, thread and lifetime of tasks posted to CThreadManager's queues. Queue 0 runs
 * on the UI dispatcher's thread, the other queues on workers of their own. Tasks write their name
 * and thread into a Journal and count their deletion, so a test can tell a task that ran from one
 * that was dropped. Events hold a thread at a chosen point, so that Stop or a further post meets a
 * queue in a known state. The last part covers the tasks that bind an object, a member function
 * and arguments.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KEMCommon/Log.h"
#include "Platform/Event.h"
#include "Thread/ThreadManager.h"
#include "support/FakeUiDispatcher.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Records what ran, where, and which tasks were deleted.
struct Journal {
    std::mutex mutex;
    std::vector<std::string> runs;
    // Entry i is the thread that made entry i of runs; Add appends both under one lock to keep
    // them in step.
    std::vector<std::thread::id> threads;
    // Atomic because task destructors raise it without the lock, on whichever thread deletes the
    // task.
    std::atomic<int> deleted{0};

    void Add(const std::string& what)
    {
        std::lock_guard lock(mutex);
        runs.push_back(what);
        threads.push_back(std::this_thread::get_id());
    }
    std::vector<std::string> Runs()
    {
        std::lock_guard lock(mutex);
        return runs;
    }
};

class JournalTask : public Task {
public:
    JournalTask(Journal& journal, std::string name, platform::Event* done = nullptr)
        : m_journal(journal), m_name(std::move(name)), m_done(done)
    {
    }
    // Counts tasks that were dropped as well as those that ran, so it can exceed the number of
    // runs.
    ~JournalTask() override { ++m_journal.deleted; }
    void Run() override
    {
        m_journal.Add(m_name);
        // Set while the task still exists: whoever waits for it knows that the task ran, not that
        // it has been deleted.
        if (m_done)
            m_done->Set();
    }

private:
    // A reference, so the journal has to outlive the manager's use of the task.
    Journal& m_journal;
    std::string m_name;
    platform::Event* m_done;
};

// Runs until released; holds its own state so it may outlive the test's stack.
class BlockingTask : public Task {
public:
    struct Gate {
        platform::Event started{true};
        platform::Event release{true};
        platform::Event finished{true};
    };
    explicit BlockingTask(std::shared_ptr<Gate> gate) : m_gate(std::move(gate)) {}
    void Run() override
    {
        m_gate->started.Set();
        m_gate->release.Wait();
        m_gate->finished.Set();
    }

private:
    std::shared_ptr<Gate> m_gate;
};

fs::path FreshFolder(const std::string& name)
{
    // The process id keeps test programs running at the same time out of each other's folders;
    // leftovers under the same name are removed first.
    const fs::path folder = fs::temp_directory_path() /
                            ("tarq_thread_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    // A log that cannot be opened gives an empty string, so the searches for its texts fail.
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(CThreadManager, Queue0RunsOnTheDispatcherThreadAfterWhatWasQueuedThere)
{
    tarq_test::FakeUiDispatcher ui;
    CThreadManager manager;
    manager.Start();
    Journal journal;

    platform::Event hold(true);
    ui.Post([&] { hold.Wait(); });            // keep the loop busy
    ui.Post([&] { journal.Add("already queued"); });
    // Posts from a third thread, so finding the task on the dispatcher's thread shows that the
    // queue decided where it ran, not the caller. The join makes sure it is queued before the loop
    // is let go.
    std::thread worker([&] { manager.PostTask(0, new JournalTask(journal, "task")); });
    worker.join();
    hold.Set();
    ui.Sync();

    EXPECT_EQ(journal.Runs(), (std::vector<std::string>{"already queued", "task"}));
    EXPECT_EQ(journal.threads.back(), ui.ThreadId());
    EXPECT_EQ(journal.deleted, 1);
    manager.Stop();
}

TEST(CThreadManager, EachQueueKeepsPostingOrderUnderConcurrentPosting)
{
    tarq_test::FakeUiDispatcher ui;
    CThreadManager manager;
    manager.Start();
    Journal journal;
    constexpr int kPosters = 4;
    constexpr int kPerPoster = 200;
    // One queue of each kind: 0 on the dispatcher, 2 on a worker.
    for (int queue : {0, 2}) {
        journal.runs.clear();
        journal.threads.clear();
        std::vector<std::thread> posters;
        for (int p = 0; p < kPosters; ++p)
            posters.emplace_back([&, p] {
                for (int i = 0; i < kPerPoster; ++i)
                    manager.PostTask(queue, new JournalTask(journal, std::to_string(p) + ":" + std::to_string(i)));
            });
        for (auto& t : posters)
            t.join();
        platform::Event done(true);
        // Posted after all the posters were joined, so once it has run, the 800 tasks before it
        // have run too.
        manager.PostTask(queue, new JournalTask(journal, "last", &done));
        ASSERT_TRUE(done.Wait(10s));

        const auto runs = journal.Runs();
        ASSERT_EQ(runs.size(), kPosters * kPerPoster + 1u);
        EXPECT_EQ(runs.back(), "last");
        std::vector<int> next(kPosters, 0);
        for (size_t i = 0; i + 1 < runs.size(); ++i) {
            // stoi stops at the colon, so "2:17" gives poster 2, and the text after the colon
            // gives 17.
            const int p = std::stoi(runs[i]);
            const int seq = std::stoi(runs[i].substr(runs[i].find(':') + 1));
            // Only each poster's own tasks have a defined order; tasks of different posters may
            // mix freely.
            EXPECT_EQ(seq, next[p]++) << "queue " << queue << " poster " << p;
        }
        std::lock_guard lock(journal.mutex);
        for (auto id : journal.threads)
            EXPECT_EQ(id, journal.threads.front()); // one thread per queue
    }
    EXPECT_EQ(manager.WaitingCount(), 0);
    manager.Stop(); // a task is deleted after its Run returned: let the queues finish
    ui.Sync();
    // 801 tasks on each of the two queues make 1602.
    EXPECT_EQ(journal.deleted, 2 * (kPosters * kPerPoster + 1));
}

namespace {

struct SelfPoster {
    CThreadManager* manager;
    Journal* journal;
    platform::Event done{true};
    std::atomic<bool> firstReturned{false};

    void First(int queue)
    {
        // Posted before First notes itself: if PostTask ran the task at once, "second" would come
        // first in the journal and say "inside first".
        manager->PostTask(queue, new TaskPara1(this, &SelfPoster::Second, std::string("second")));
        journal->Add("first");
        // Give the queue a chance to run the second task too early.
        std::this_thread::sleep_for(5ms);
        // Set as the last step, so Second can tell whether First had got to its end.
        firstReturned = true;
    }
    void Second(std::string name)
    {
        journal->Add(name + (firstReturned ? " after first" : " inside first"));
        done.Set();
    }
};

} // namespace

TEST(CThreadManager, ATaskPostingToItsOwnQueueRunsAfterItReturned)
{
    tarq_test::FakeUiDispatcher ui;
    CThreadManager manager;
    manager.Start();
    for (int queue : {0, 1}) {
        Journal journal;
        // New for each queue, so that its event and flag start unset. It lives on the stack, which
        // is why the test waits for done before leaving the loop body.
        SelfPoster poster{&manager, &journal};
        manager.PostTask(queue, new TaskPara1(&poster, &SelfPoster::First, queue));
        ASSERT_TRUE(poster.done.Wait(10s));
        EXPECT_EQ(journal.Runs(), (std::vector<std::string>{"first", "second after first"})) << "queue " << queue;
    }
    manager.Stop();
}

TEST(CThreadManager, TasksWaitForStartAndAreDeletedUnrunAfterStop)
{
    tarq_test::FakeUiDispatcher ui;
    Journal journal;
    {
        CThreadManager manager;
        platform::Event ran1(true);
        manager.PostTask(1, new JournalTask(journal, "before start", &ran1));
        manager.PostTask(0, new JournalTask(journal, "before start 0"));
        EXPECT_EQ(manager.WaitingCount(), 2);
        manager.Start();
        // The event covers the worker's task and Sync the one on the dispatcher, so both have run
        // before they are counted.
        ASSERT_TRUE(ran1.Wait(10s));
        ui.Sync();
        EXPECT_EQ(journal.Runs().size(), 2u);

        // Waiting tasks are dropped by Stop: hold queue 0 so one is still waiting.
        platform::Event hold(true);
        ui.Post([&] { hold.Wait(); });
        manager.PostTask(0, new JournalTask(journal, "waiting at stop"));
        manager.Stop();
        hold.Set();
        ui.Sync();
        // The two that ran, plus the one that Stop left without a run.
        EXPECT_EQ(journal.deleted, 3);

        for (int queue = 0; queue < CThreadManager::kQueueCount; ++queue)
            manager.PostTask(queue, new JournalTask(journal, "after stop"));
        manager.PostTask(7, new JournalTask(journal, "no such queue"));
        // Four queues refuse one task each and queue 7 does not exist: 3 + 4 + 1 = 8. PostTask
        // owns what it is given, so it deletes a refused task at once.
        EXPECT_EQ(journal.deleted, 8);
        EXPECT_EQ(manager.WaitingCount(), 0);
    }
    // Lets the dispatcher work off what is left after the manager is gone; none of it may run a
    // task.
    ui.Sync();
    EXPECT_EQ(journal.Runs().size(), 2u);
}

TEST(CThreadManager, StopGivesUpOnABusyWorkerWithoutKillingIt)
{
    const fs::path folder = FreshFolder("stop");
    LogSetProgramFolder(folder);
    tarq_test::FakeUiDispatcher ui;
    auto gate = std::make_shared<BlockingTask::Gate>();
    Journal journal;
    {
        CThreadManager manager;
        manager.SetStopTimeout(50ms);
        manager.Start();
        manager.PostTask(1, new BlockingTask(gate));
        manager.PostTask(1, new JournalTask(journal, "queued behind the busy one"));
        // Without this wait Stop could come before the worker had taken up the blocking task, and
        // there would be nothing to give up on.
        ASSERT_TRUE(gate->started.Wait(10s));
        manager.Stop(); // returns although the task still runs
        EXPECT_FALSE(gate->finished.Wait(0ms));
    }
    // The manager is already destroyed. The task still has its gate because it holds a share of
    // it.
    gate->release.Set(); // the task finishes on its own
    ASSERT_TRUE(gate->finished.Wait(10s));
    // After a timed-out stop the task behind the busy one is deleted without a run, unlike in the
    // last test, where the worker finishes in time.
    EXPECT_TRUE(journal.Runs().empty());
    EXPECT_EQ(journal.deleted, 1);

    // Log lines may still be buffered, so they are written out before the file is read.
    LogChannel0().Flush();
    const std::string log = ReadAll(LogChannel0().CurrentPath());
    EXPECT_NE(log.find("进入线程 1 [Thread/ThreadManager "), std::string::npos) << log;
    EXPECT_NE(log.find("线程未能按时退出，不再等待：队列 1 [Thread/ThreadManager "), std::string::npos) << log;
    fs::remove_all(folder);
}

namespace {

// Its members differ in argument count, argument types and return type, so each posting below has
// to bind a different signature.
struct Target {
    std::mutex mutex;
    std::vector<std::string> calls;
    void Add(std::string s)
    {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(s));
    }
    void Zero() { Add("0"); }
    int One(int64_t a) { Add(std::to_string(a)); return 1; }
    void Two(const char* a, std::string b) { Add(std::string(a) + b); }
    void Three(std::vector<std::string> v, int a, void* p) { Add(v.at(1) + std::to_string(a) + (p ? "p" : "0")); }
};

} // namespace

TEST(TaskPara, BindObjectMemberAndArgumentsCopiedAtPosting)
{
    CThreadManager manager; // not started: RunQueue drains on this thread
    Target target;
    std::string text = "b";
    std::vector<std::string> list{"x", "y"};
    manager.PostTask(1, new TaskPara0(&target, &Target::Zero));
    // 2 to the power of 40 does not fit into 32 bits, so a narrowed argument would show in the
    // result.
    manager.PostTask(1, new TaskPara1(&target, &Target::One, int64_t{1} << 40));
    manager.PostTask(1, new TaskPara2(&target, &Target::Two, "a", text));
    manager.PostTask(1, new TaskPara3(&target, &Target::Three, list, 3, static_cast<void*>(&target)));
    // Changed between posting and running: "ab" and "y3p" can only come from copies taken when the
    // tasks were posted.
    text = "changed";
    list[1] = "changed";
    manager.RunQueue(1);
    EXPECT_EQ(target.calls, (std::vector<std::string>{"0", "1099511627776", "ab", "y3p"}));
    EXPECT_EQ(manager.WaitingCount(), 0);
}

namespace {

// Counts the probes deleted without having run: the first one shows that Stop has begun.
class Probe : public Task {
public:
    explicit Probe(std::shared_ptr<std::atomic<int>> unrun) : m_unrun(std::move(unrun)) {}
    ~Probe() override
    {
        // Run sets the flag, so only a probe deleted without a run is counted.
        if (!m_ran)
            ++*m_unrun;
    }
    void Run() override { m_ran = true; }

private:
    // Shared because probes still waiting on queue 2 may be deleted after the loop that made the
    // counter has ended.
    std::shared_ptr<std::atomic<int>> m_unrun;
    bool m_ran = false;
};

// Runs until the manager it belongs to refuses new tasks, that is until Stop has begun.
struct RunsIntoStop {
    CThreadManager* manager;
    platform::Event started{true};
    void Run()
    {
        started.Set();
        auto unrun = std::make_shared<std::atomic<int>>(0);
        // Probes go to queue 2 because this task blocks its own. The loop ends once one is deleted
        // unrun, so the task keeps its worker busy until Stop has begun, without guessing at a
        // delay.
        while (unrun->load() == 0)
            manager->PostTask(2, new Probe(unrun));
    }
};

} // namespace

TEST(CThreadManager, AWorkerRunsTheTasksWaitingBehindItsTaskInHandBeforeStopReturns)
{
    tarq_test::FakeUiDispatcher ui;
    Journal journal;
    CThreadManager manager;
    manager.SetStopTimeout(60s); // only a bound: the worker ends long before
    manager.Start();
    // The task holds only its address, so it must stay alive until Stop has seen the worker end.
    RunsIntoStop first{&manager};
    manager.PostTask(1, new TaskPara0(&first, &RunsIntoStop::Run));
    manager.PostTask(1, new JournalTask(journal, "second"));
    manager.PostTask(1, new JournalTask(journal, "third"));
    ASSERT_TRUE(first.started.Wait(10s));
    manager.Stop();
    // Both were stuck behind the first task until Stop had begun, so they ran during the stop and
    // were not dropped by it.
    EXPECT_EQ(journal.Runs(), (std::vector<std::string>{"second", "third"}));
    EXPECT_EQ(journal.deleted, 2);
}
