/*
 * Kills a recording child process in the middle of its run, then opens the files it left and
 * checks that they hold at least the records it had announced a second before the kill. The
 * child's output lines, each stamped with the time it was received, drive the test: a FILE line
 * names the first data file and SAVED lines give running hit and wave counts. The files are then
 * walked pair by pair, and each record is compared with what the child's plan generates.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "CrashPlan.h"
#include "HardDrive/KEMDataFileManager.h"
#include "RecordChecker.h"
#include "support/RecordingChild.h"
#include "support/TempFolder.h"

namespace {

using tarq_test::RecordingChild;
using Clock = RecordingChild::Clock;

struct Published {
    unsigned Hits = 0;
    unsigned Waves = 0;
};

// The highest counts the child printed by the time given.
Published PublishedBy(const std::vector<RecordingChild::Line>& lines, Clock::time_point by)
{
    Published p;
    for (const auto& line : lines) {
        Published now;
        // Both numbers must parse, so a line cut short by the kill changes nothing.
        if (line.At <= by && std::sscanf(line.Text.c_str(), "SAVED %u %u", &now.Hits, &now.Waves) == 2) {
            p.Hits = std::max(p.Hits, now.Hits);
            p.Waves = std::max(p.Waves, now.Waves);
        }
    }
    return p;
}

std::string FirstFileName(const std::vector<RecordingChild::Line>& lines)
{
    for (const auto& line : lines) {
        // The prefix is 5 characters long and the line end is trimmed: in "FILE a.dat" plus a
        // newline the last kept character has index 9, so 9 - 4 = 5 characters are taken, "a.dat".
        if (line.Text.rfind("FILE ", 0) == 0)
            return line.Text.substr(5, line.Text.find_last_not_of("\r\n") - 4);
    }
    return std::string();
}

} // namespace

TEST(CrashSurvival, KilledRecordingOpensWithEveryRecordPublishedASecondEarlier)
{
    tarq_test::ProgramFolder program("tarq_crash");
    const std::string folder = (program.Path() / "Data").string() + "/";
    std::filesystem::create_directories(folder);
    RecordingChild child(RECORDING_CHILD, {folder});
    ASSERT_TRUE(child.Started());

    // Killed once it has published, more than a second ago, more hits than its first pair
    // holds: the newest pair then holds records that only its refreshed header tells of.
    constexpr unsigned kHitsOverPairs = 8000;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    // Waiting on counts 1200 ms old leaves a 200 ms margin over the one second used below, so the
    // count taken at the kill cannot fall short of this one.
    while (PublishedBy(child.Lines(), Clock::now() - std::chrono::milliseconds(1200)).Hits < kHitsOverPairs) {
        ASSERT_LT(Clock::now(), deadline) << "the child did not record";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto killedAt = Clock::now();
    child.Kill();
    const std::vector<RecordingChild::Line> lines = child.Lines();
    const Published before = PublishedBy(lines, killedAt - std::chrono::seconds(1));
    const std::string first = FirstFileName(lines);
    ASSERT_FALSE(first.empty());
    ASSERT_GE(before.Hits, kHitsOverPairs);

    CKEMDataFileManager store;
    ASSERT_EQ(store.CreateDataFiles(folder, first, 1), 1);
    const int pairs = store.GetPairCount();
    ASSERT_GE(pairs, 2);
    // Indexes run on from pair to pair without gap or overlap, which is why the newest pair's
    // start plus its count gives the total of the whole recording.
    for (int i = 1; i < pairs; ++i) {
        EXPECT_EQ(store.Pair(i).ParamStartIndex, store.Pair(i - 1).ParamStartIndex + store.Pair(i - 1).ParamCount);
        EXPECT_EQ(store.Pair(i).WaveStartIndex, store.Pair(i - 1).WaveStartIndex + store.Pair(i - 1).WaveCount);
        EXPECT_EQ(store.Pair(i).TickCount, crash_test::kStartTick);
    }
    const DataFilePair& newest = store.Pair(pairs - 1);
    const uint32_t hits = newest.ParamStartIndex + newest.ParamCount;
    const uint32_t waves = newest.WaveStartIndex + newest.WaveCount;
    EXPECT_GE(hits, before.Hits);
    EXPECT_GE(waves, before.Waves);

    store_test::RecordChecker records(store, crash_test::Plan());
    records.Poll(hits, waves);
    EXPECT_EQ(records.Hits(), hits);
    EXPECT_EQ(records.Waves(), waves);
    EXPECT_EQ(records.Mismatches(), 0);
    store.CloseAll(1);
}
