/*
 * Tests how program-wide objects start in numbered slots and end in reverse, through start and end
 * hooks added to each slot. It also checks what a start and an end do beside the hooks: text
 * tables get their start texts, registered classes are dropped and the progress window is deleted.
 * The state is global, so the fixture clears it after each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/GlobalObjects.h"
#include "KEMCommon/ParamDescriptors.h"
#include "KEMCommon/PickLists.h"

namespace {

// TearDown runs after the test body's locals are gone. A test whose hooks or progress window refer
// to locals therefore has to call EndGlobalObjects itself, as the ones here do.
class GlobalObjectsTest : public testing::Test {
protected:
    void TearDown() override
    {
        // The objects end while their hooks are still there, since clearing the hooks first would
        // lose the end calls.
        EndGlobalObjects();
        ClearGlobalObjectHooks();
        SetProgressWndThreadFactory(nullptr);
    }
    // Adds a hook to every slot that records its start and end.
    void RecordAll(std::vector<std::string>& log)
    {
        for (int n = 1; n <= kGlobalObjectSlotCount; ++n) {
            // Slots are numbered from 1. The number is captured by value because n changes, the
            // log by reference so that the test sees the entries.
            AddGlobalObjectHook(
                static_cast<GlobalObjectSlot>(n),
                [&log, n] {
                    log.push_back("+" + std::to_string(n));
                    return 1;
                },
                [&log, n] { log.push_back("-" + std::to_string(n)); });
        }
    }
};

// Counts living instances in a counter owned by the test, which shows when a window is deleted.
struct FakeProgress : CProgressWndThread {
    FakeProgress(int steps, std::string text, std::atomic<int>& alive) : steps(steps), text(std::move(text)), alive(alive) { ++alive; }
    ~FakeProgress() override { --alive; }
    void SetStepCount(int n) override { steps = n; }
    int GetStepCount() const override { return steps; }
    int steps;
    std::string text;
    std::atomic<int>& alive;
};

struct FakeDrive {
    virtual ~FakeDrive() = default;
};

} // namespace

TEST_F(GlobalObjectsTest, SlotsStartInOrderAndEndInReverse)
{
    std::vector<std::string> log;
    RecordAll(log);
    ASSERT_EQ(StartGlobalObjects(), 1);
    EXPECT_TRUE(GlobalObjectsStarted());
    EXPECT_EQ(StartGlobalObjects(), 1); // nothing runs twice
    ASSERT_EQ(log.size(), 21u);
    for (int n = 1; n <= 21; ++n)
        EXPECT_EQ(log[static_cast<std::size_t>(n - 1)], "+" + std::to_string(n));
    log.clear();
    EndGlobalObjects();
    EXPECT_FALSE(GlobalObjectsStarted());
    ASSERT_EQ(log.size(), 21u);
    // Slot 21 ends first, at index 0, and slot 1 last, at index 20.
    for (int n = 21; n >= 1; --n)
        EXPECT_EQ(log[static_cast<std::size_t>(21 - n)], "-" + std::to_string(n));
    log.clear();
    EndGlobalObjects();
    EXPECT_TRUE(log.empty());
}

TEST_F(GlobalObjectsTest, FailedStartEndsWhatWasStarted)
{
    std::vector<std::string> log;
    RecordAll(log);
    // Slot 9: the recording hook started, the failing one did not, the one after never ran.
    AddGlobalObjectHook(GlobalObjectSlot::DataFileManager, [] { return 0; }, [&log] { log.push_back("-failed"); });
    AddGlobalObjectHook(GlobalObjectSlot::DataFileManager, [&log] { log.push_back("+late"); return 1; },
                        [&log] { log.push_back("-late"); });
    // A start hook that returns 0 stops the whole start.
    EXPECT_EQ(StartGlobalObjects(), 0);
    EXPECT_FALSE(GlobalObjectsStarted());
    // Neither the failing hook nor the one after it gets its end call, because neither started;
    // slots 10 to 21 do not appear at all.
    const std::vector<std::string> expected = {"+1", "+2", "+3", "+4", "+5", "+6", "+7", "+8", "+9",
                                               "-9", "-8", "-7", "-6", "-5", "-4", "-3", "-2", "-1"};
    EXPECT_EQ(log, expected);
}

TEST_F(GlobalObjectsTest, TablesHoldTheirStartTextsAndClassesGoAtEnd)
{
    // Spoils the tables beforehand, so the checks below pass only if the start writes the texts
    // again.
    g_ParamDescriptors[3].name = "changed";
    g_PowerNames[0].clear();
    g_LocationReportHeader[1].clear();
    // The hook has no end function, so it is EndGlobalObjects that removes the class from the
    // registry.
    AddGlobalObjectHook(
        GlobalObjectSlot::DriverClassesFirst,
        [] { return GetClassRegistry().Register<FakeDrive>("CKEMDrive_USB30_16Bit", "", [] { return std::make_unique<FakeDrive>(); }); },
        nullptr);
    ASSERT_EQ(StartGlobalObjects(), 1);
    EXPECT_EQ(g_ParamDescriptors[3].name, "幅度");
    EXPECT_EQ(g_PowerNames[0], "5V");
    EXPECT_NE(g_LocationReportHeader[1].find("Index"), std::string::npos);
    EXPECT_NE(GetClassRegistry().Create<FakeDrive>("CKEMDrive_USB30_16Bit"), nullptr);
    EndGlobalObjects();
    EXPECT_FALSE(GetClassRegistry().IsRegistered("CKEMDrive_USB30_16Bit"));
}

TEST_F(GlobalObjectsTest, ProgressWindowStartReplacesAndEnds)
{
    std::atomic<int> alive{0};
    std::vector<std::pair<int, std::string>> made;
    SetProgressWndThreadFactory([&](int steps, const std::string& message) {
        made.emplace_back(steps, message);
        return std::make_unique<FakeProgress>(steps, ProgressWndMessage(message), alive);
    });
    ASSERT_EQ(StartGlobalObjects(), 1);
    StartProgressWndThread(&g_ProgressWndThread);
    ASSERT_NE(g_ProgressWndThread, nullptr);
    EXPECT_EQ(g_ProgressWndThread->GetStepCount(), 1500);
    // The factory got an empty message, and ProgressWndMessage turned it into this default text.
    EXPECT_EQ(static_cast<FakeProgress*>(g_ProgressWndThread.get())->text, "\n加载中,请稍等... ");
    StartProgressWndThread(&g_ProgressWndThread); // the old one is deleted first
    // Two windows were made and one is left, so the replaced one was deleted.
    EXPECT_EQ(alive, 1);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[1], std::make_pair(1500, std::string()));
    EndProgressWndThread(&g_ProgressWndThread);
    // Ending the window sets its step count to 0 but leaves the object in its slot;
    // EndGlobalObjects deletes it.
    EXPECT_EQ(g_ProgressWndThread->GetStepCount(), 0);
    EndGlobalObjects(); // deletes the one still set
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(g_ProgressWndThread, nullptr);
}

TEST_F(GlobalObjectsTest, NoProgressWindowWithoutAFactory)
{
    std::unique_ptr<CProgressWndThread> slot;
    StartProgressWndThread(&slot);
    EXPECT_EQ(slot, nullptr);
    EndProgressWndThread(&slot); // nothing to end, no crash
    // A null slot address is accepted as well.
    StartProgressWndThread(nullptr);
}
