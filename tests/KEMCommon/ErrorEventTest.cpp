/*
 * Tests an event bus that calls hooked member functions, either at once through MyErrorEvent or
 * later on the UI thread through PostRecord. A post takes a record from a fixed pool, a dispatcher
 * carries it to the posted-record handler, and FakeMainWindow hands it to RaisePosted, which calls
 * the hooks and frees the record. While an alarm view is added, alarms wait in a queue instead,
 * until DrainAlarmQueue reads them. Receivers copy what they get into a shared Calls list, which
 * the tests compare whole.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KEMCommon/ErrorEvent.h"
#include "KEMCommon/MainWindowSink.h"
#include "support/FakeUiDispatcher.h"

namespace {

// One handler call, with its strings copied so that it compares by content and stays valid after
// the record it came from is reused.
struct Call {
    std::string who;
    int code;
    std::string text;
    intptr_t value;
    std::string file;
    int line;
    bool operator==(const Call&) const = default;
};

// The list is locked because a handler may run on the dispatcher's thread, not on the one that
// reads the results.
struct Calls {
    std::mutex mutex;
    std::vector<Call> list;
    void Add(Call c)
    {
        std::lock_guard lock(mutex);
        list.push_back(std::move(c));
    }
    // Returns a copy made under the lock, so the caller can walk it while handlers still add.
    std::vector<Call> Get()
    {
        std::lock_guard lock(mutex);
        return list;
    }
};

class Receiver {
public:
    Receiver(std::string name, Calls& calls) : m_name(std::move(name)), m_calls(calls) {}
    virtual ~Receiver() = default;
    virtual int OnBusEvent(int code, const char* text, intptr_t value, const char* file, int line)
    {
        // A std::string must not be built from a null pointer, so null becomes empty; a null and
        // an empty text therefore look the same in the list.
        m_calls.Add({m_name, code, text ? text : "", value, file ? file : "", line});
        return 1;
    }

protected:
    std::string m_name;
    Calls& m_calls;
};

class DerivedReceiver : public Receiver {
public:
    using Receiver::Receiver;
    // Adds one to the code so that a call that came through the override shows: 4200 is recorded
    // as 4201.
    int OnBusEvent(int code, const char* text, intptr_t value, const char* file, int line) override
    {
        return Receiver::OnBusEvent(code + 1, text, value, file, line);
    }
};

// The main window: raises what was posted, on the UI thread, and gives the record back.
class FakeMainWindow {
public:
    explicit FakeMainWindow(CMy_ErrorEvent& bus) : m_bus(bus)
    {
        // The handler captures this and is set outside the bus, so the destructor has to clear it
        // before the window is gone.
        SetPostedRecordHandler([this](int code, ErrorEventRecord* record) { OnPostedRecord(code, record); });
    }
    ~FakeMainWindow() { SetPostedRecordHandler(nullptr); }
    void OnPostedRecord(int code, ErrorEventRecord* record)
    {
        // This vector has no lock: read it only once the dispatcher has finished, as the worker
        // test does after Sync.
        threads.push_back(std::this_thread::get_id());
        m_bus.RaisePosted(code, record);
    }

    std::vector<std::thread::id> threads;

private:
    // Held by reference, so the bus has to be declared before the window and outlive it.
    CMy_ErrorEvent& m_bus;
};

} // namespace

TEST(CMy_ErrorEvent, NewestHookFirstUnhookStopsAtOnceAndVirtualHandlersReachOverrides)
{
    CMy_ErrorEvent bus;
    Calls calls;
    Receiver a("A", calls);
    DerivedReceiver b("B", calls);
    bus.Hook(&a, &Receiver::OnBusEvent);
    EXPECT_EQ(bus.Hook(&b, &Receiver::OnBusEvent), 0); // hooked through the base member

    bus.MyErrorEvent(kEventSampleStart, kTextSampleStart, 5, "HardDrive/KEMDrive", 12);
    // B was hooked last and comes first. Its code is one higher because the base member pointer
    // still dispatched to the override.
    EXPECT_EQ(calls.Get(), (std::vector<Call>{{"B", 4201, kTextSampleStart, 5, "HardDrive/KEMDrive", 12},
                                              {"A", 4200, kTextSampleStart, 5, "HardDrive/KEMDrive", 12}}));

    calls.list.clear();
    bus.Unhook(&b);
    bus.Unhook(&b); // nothing left for it: no effect
    bus.MyErrorEvent(kEventExit, nullptr, 0, nullptr, 0);
    // A single entry shows that B is gone, and null text and file arrive without harm.
    EXPECT_EQ(calls.Get(), (std::vector<Call>{{"A", 4203, "", 0, "", 0}}));
}

TEST(CMy_ErrorEvent, PoolOf1500DropsThe1501stPostUntilARecordComesBack)
{
    CMy_ErrorEvent bus;
    tarq_test::ManualUiDispatcher ui;
    FakeMainWindow window(bus);
    Calls calls;
    Receiver r("R", calls);
    bus.Hook(&r, &Receiver::OnBusEvent);

    for (int i = 0; i < CMy_ErrorEvent::kBlockCount + 1; ++i)
        bus.PostRecord(kEventStorageStopped, nullptr, 0, "HardDrive/KEMSaveThread", i);
    EXPECT_EQ(ui.Pending(), 1500u);
    EXPECT_EQ(bus.Pool().FreeCount(), 0);

    // Raising one record frees one block, which is just enough for the next post.
    ASSERT_TRUE(ui.RunOne());
    EXPECT_EQ(bus.Pool().FreeCount(), 1);
    // The line number marks this post, so it can be told from the lost one in the results.
    bus.PostRecord(kEventStorageStopped, nullptr, 0, "HardDrive/KEMSaveThread", kStrFileLimit);
    ui.RunAll();
    EXPECT_EQ(bus.Pool().FreeCount(), 1500);

    const auto got = calls.Get();
    // 1500 posts from the loop and the marked one make 1501 calls.
    ASSERT_EQ(got.size(), 1501u);
    EXPECT_EQ(got[0].line, 0);
    EXPECT_EQ(got[1499].line, 1499);
    EXPECT_EQ(got[1500].line, kStrFileLimit); // the 1501st (line 1500) was lost
    EXPECT_EQ(got[1500].file, "HardDrive/KEMSaveThread");
}

TEST(CMy_ErrorEvent, PostsFromWorkersAreRaisedOnTheUiThreadInOrder)
{
    CMy_ErrorEvent bus;
    tarq_test::FakeUiDispatcher ui;
    FakeMainWindow window(bus);
    Calls calls;
    Receiver r("R", calls);
    bus.Hook(&r, &Receiver::OnBusEvent);

    std::thread worker([&] {
        for (int line = 1; line <= 50; ++line)
            bus.PostRecord(kEventStorageStopped, "t", 0, "f", line);
    });
    // Join first so that all 50 posts are made, then Sync so that they are raised before the
    // results are read.
    worker.join();
    ui.Sync();

    const auto got = calls.Get();
    ASSERT_EQ(got.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(got[i].line, i + 1);
    for (auto id : window.threads)
        EXPECT_EQ(id, ui.ThreadId());
    EXPECT_EQ(bus.Pool().FreeCount(), CMy_ErrorEvent::kBlockCount);
}

TEST(CMy_ErrorEvent, WithoutAWindowOrDispatcherThePostedRecordReturnsToThePool)
{
    CMy_ErrorEvent bus;
    bus.PostRecord(kEventStorageStopped, nullptr, 0, "f", kStrStorageFull); // no dispatcher
    // An undeliverable post must give its block back, or each one would shrink the pool for good.
    EXPECT_EQ(bus.Pool().FreeCount(), CMy_ErrorEvent::kBlockCount);
    // Now there is a dispatcher but no posted-record handler, so the post stops before anything is
    // queued.
    tarq_test::ManualUiDispatcher ui;
    bus.PostRecord(kEventStorageStopped, nullptr, 0, "f", kStrStorageFull); // no main window
    EXPECT_EQ(ui.Pending(), 0u);
    EXPECT_EQ(bus.Pool().FreeCount(), CMy_ErrorEvent::kBlockCount);
}

TEST(CMy_ErrorEvent, AlarmsQueueForAlarmViewsAndReachTheMainWindowOtherwise)
{
    CMy_ErrorEvent bus;
    tarq_test::ManualUiDispatcher ui;
    FakeMainWindow window(bus);
    Calls calls;
    Receiver frame("frame", calls);
    bus.Hook(&frame, &Receiver::OnBusEvent);

    bus.AddAlarmView();
    // An alarm passes the address of a pair, hit number then channel, as its value.
    int32_t alarm[2] = {41, 7};
    bus.PostRecord(kEventAlarm, kTextAlarm, reinterpret_cast<intptr_t>(alarm), "HardDrive/KEMDrive", 41);
    // Overwrites the same array before the queue is drained. The record must have copied both
    // numbers when it was posted, or the drain would read {42, 3} twice.
    alarm[0] = 42;
    alarm[1] = 3;
    bus.PostRecord(kEventAlarm, kTextAlarm, reinterpret_cast<intptr_t>(alarm), "HardDrive/KEMDrive", 42);
    EXPECT_EQ(ui.Pending(), 0u); // nothing for the main window

    std::vector<std::pair<int64_t, int64_t>> counted;
    bus.DrainAlarmQueue([&](const ErrorEventRecord& r) { counted.emplace_back(r.AlarmHitNumber, r.AlarmChannel); });
    EXPECT_EQ(counted, (std::vector<std::pair<int64_t, int64_t>>{{41, 7}, {42, 3}}));
    EXPECT_EQ(bus.Pool().FreeCount(), CMy_ErrorEvent::kBlockCount);

    // Alarms beyond the pool are dropped; the queue never holds more than the pool.
    for (int i = 0; i < CMy_ErrorEvent::kBlockCount + 5; ++i)
        bus.PostRecord(kEventAlarm, kTextAlarm, reinterpret_cast<intptr_t>(alarm), "f", i);
    // Of 1505 posts, 1500 took a block and five were dropped.
    EXPECT_EQ(bus.Pool().FreeCount(), 0);
    counted.clear();
    bus.DrainAlarmQueue([&](const ErrorEventRecord& r) { counted.emplace_back(r.AlarmHitNumber, r.AlarmChannel); });
    EXPECT_EQ(counted.size(), 1500u);
    EXPECT_EQ(bus.Pool().FreeCount(), CMy_ErrorEvent::kBlockCount);

    // With no view left, the next alarm goes through the dispatcher to the hooks, which get the
    // array's address itself as the value.
    bus.RemoveAlarmView();
    bus.PostRecord(kEventAlarm, kTextAlarm, reinterpret_cast<intptr_t>(alarm), "HardDrive/KEMDrive", 42);
    ui.RunAll();
    EXPECT_EQ(calls.Get(), (std::vector<Call>{{"frame", kEventAlarm, kTextAlarm,
                                               reinterpret_cast<intptr_t>(alarm), "HardDrive/KEMDrive", 42}}));
}

// Hit numbers are 32 bits unsigned: an alarm view reads those from 2^31 on, and the last
// before the wrap, as they are.
TEST(CMy_ErrorEvent, AlarmHitNumbersFrom2To31OnReadUnsigned)
{
    CMy_ErrorEvent bus;
    bus.AddAlarmView();
    // Both sides of the signed limit and the largest 32-bit number.
    const std::vector<uint32_t> numbers = {2147483647u, 2147483648u, 2147483649u, 4294967295u};
    for (uint32_t n : numbers) {
        // The cast keeps the 32 bits: 2147483648 is stored as -2147483648 and has to be read back
        // as 2147483648.
        const int32_t alarm[2] = {static_cast<int32_t>(n), 5};
        bus.PostRecord(kEventAlarm, kTextAlarm, reinterpret_cast<intptr_t>(alarm), "HardDrive/KEMDrive",
                       static_cast<int>(n));
    }
    // With a value of 0 there is no pair to read, and the hit number comes from the line argument,
    // again taken as unsigned.
    bus.PostRecord(kEventAlarm, kTextAlarm, 0, "HardDrive/KEMDrive", static_cast<int>(3000000000u));
    std::vector<int64_t> read;
    bus.DrainAlarmQueue([&](const ErrorEventRecord& r) { read.push_back(r.AlarmHitNumber); });
    EXPECT_EQ(read, (std::vector<int64_t>{2147483647, 2147483648, 2147483649, 4294967295, 3000000000}));
    bus.RemoveAlarmView();
}

namespace {

// Flags a call that arrives after its Unhook returned.
class Watched {
public:
    void OnBusEvent(int, const char*, intptr_t, const char*, int)
    {
        // The test sets this flag after Unhook has returned, so a call that finds it set came too
        // late.
        if (unhooked.load())
            late = true;
        ++calls;
        // Gives the other thread a chance to run Unhook while a call is in progress.
        std::this_thread::yield();
    }
    std::atomic<bool> unhooked{false};
    std::atomic<bool> late{false};
    std::atomic<int> calls{0};
};

// Unhooks itself inside the raise that is calling it, so Unhook must not wait for that call to
// end.
class SelfUnhooker {
public:
    explicit SelfUnhooker(CMy_ErrorEvent& bus) : m_bus(bus) {}
    void OnBusEvent(int code, const char*, intptr_t, const char*, int)
    {
        ++calls;
        m_bus.Unhook(this); // e.g. a dialog that closes on 4203
    }
    int calls = 0;

private:
    CMy_ErrorEvent& m_bus;
};

} // namespace

TEST(CMy_ErrorEvent, HookAndUnhookWhileAnotherThreadRaises)
{
    CMy_ErrorEvent bus;
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> raised{0};
    std::thread raiser([&] {
        while (!stop.load()) {
            bus.MyErrorEvent(kEventDataReceived, "127.0.0.1", 0, "f", 1);
            ++raised;
        }
    });

    int totalCalls = 0;
    for (int round = 0; round < 200; ++round) {
        Watched watched;
        bus.Hook(&watched, &Watched::OnBusEvent);
        // Waits for a first call, which proves that the running raiser sees the new hook and gives
        // each round at least one call, hence the 200 at the end.
        while (watched.calls.load() == 0)
            std::this_thread::yield();
        bus.Unhook(&watched);
        watched.unhooked = true;
        // Two more raises end: the second began after the Unhook returned.
        const uint64_t before = raised.load();
        // With before at 10, raise 11 may have begun ahead of the Unhook, but raise 12 cannot
        // have. The receiver stays alive until then, so a late call would still find it.
        while (raised.load() < before + 2)
            std::this_thread::yield();
        EXPECT_FALSE(watched.late.load()) << "round " << round;
        totalCalls += watched.calls.load();
    }
    stop = true;
    // The raiser must be gone before the next part, whose call counter is a plain int and expects
    // just the two raises below.
    raiser.join();
    EXPECT_GE(totalCalls, 200);

    SelfUnhooker self(bus);
    bus.Hook(&self, &SelfUnhooker::OnBusEvent);
    bus.MyErrorEvent(kEventExit, kTextExit, 0, "f", 1);
    bus.MyErrorEvent(kEventExit, kTextExit, 0, "f", 1);
    EXPECT_EQ(self.calls, 1);
}
