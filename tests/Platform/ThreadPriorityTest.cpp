#include <gtest/gtest.h>

#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "Platform/Event.h"
#include "Platform/LogSink.h"
#include "Platform/Thread.h"
#include "support/ThreadNice.h"

namespace {

using tarq_test::NiceOf;

// Holds its thread in InitInstance until released, so that its nice can be read.
class Probe : public platform::Thread {
public:
    platform::Event started{true};
    platform::Event release{true};
    std::atomic<pid_t> tid{0};
    std::atomic<bool> worked{false};

protected:
    bool InitInstance() override
    {
        tid = ::gettid();
        started.Set();
        release.Wait();
        worked = true;
        return false;
    }
};

enum class RaisedWhen { BeforeStart, WhileRunning };

// Creates and resumes the probe on a thread of its own at creatorNice; raising it before
// the start is part of the creation, as the workers do it.
void StartFromCreatorAt(Probe& probe, int creatorNice, RaisedWhen when, bool* created)
{
    std::thread([&] {
        *created = tarq_test::SetOwnNice(creatorNice) && probe.CreateThread(true);
        if (!*created)
            return;
        if (when == RaisedWhen::BeforeStart)
            probe.SetThreadPriority(platform::Thread::PriorityAboveNormal);
        probe.ResumeThread();
    }).join();
}

std::atomic<int> g_loggedLines{0};

void CountLine(const char*, int, const char*, int)
{
    ++g_loggedLines;
}

// Runs in a child that has given up root: two threads ask for a higher priority at the
// start and again while they run. Exit code 0 when both did their work at normal priority
// and the log said so once.
int RaiseWithoutRoot()
{
    const rlimit noAllowance{0, 0};
    if (::setrlimit(RLIMIT_NICE, &noAllowance) != 0 || ::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 ||
        ::setuid(65534) != 0)
        return 10;
    platform::SetLogSink(CountLine);
    const int normal = tarq_test::OwnNice();
    for (int i = 0; i < 2; ++i) {
        Probe probe;
        if (!probe.CreateThread(true))
            return 11;
        probe.SetThreadPriority(platform::Thread::PriorityAboveNormal);
        probe.ResumeThread();
        probe.started.Wait();
        probe.SetThreadPriority(platform::Thread::PriorityAboveNormal);
        if (NiceOf(probe.tid) != normal)
            return 12;
        probe.release.Set();
        probe.WaitForEnd();
        if (!probe.worked)
            return 13;
    }
    return g_loggedLines == 1 ? 0 : 14;
}

} // namespace

TEST(ThreadPriority, AboveNormalIsOneNiceStepBelowTheCreator)
{
    if (!tarq_test::MayRaisePriority())
        GTEST_SKIP() << "this process may not raise a priority";
    // The owner that raises a running thread (as a stop does) runs at 0, its creator at 0
    // or 5: the step is taken from the creator's value.
    for (int creatorNice : {0, 5}) {
        for (RaisedWhen when : {RaisedWhen::BeforeStart, RaisedWhen::WhileRunning}) {
            SCOPED_TRACE("creator at " + std::to_string(creatorNice) +
                         (when == RaisedWhen::BeforeStart ? ", raised before the start" : ", raised while running"));
            Probe probe;
            bool created = false;
            StartFromCreatorAt(probe, creatorNice, when, &created);
            ASSERT_TRUE(created);
            probe.started.Wait();
            if (when == RaisedWhen::WhileRunning) {
                EXPECT_EQ(NiceOf(probe.tid), creatorNice);
                probe.SetThreadPriority(platform::Thread::PriorityAboveNormal);
            }
            EXPECT_EQ(NiceOf(probe.tid), creatorNice - 1);
            probe.release.Set();
            probe.WaitForEnd();
            EXPECT_TRUE(probe.worked);
        }
    }
}

TEST(ThreadPriority, WithoutTheRightTheWorkIsDoneAndTheLogSaysSoOnce)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving up root needs root";
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(RaiseWithoutRoot());
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 dropping root, 11 creating, 12 nice changed, 13 no work, 14 log lines";
}
