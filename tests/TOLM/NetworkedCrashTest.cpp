// A networked-device recording whose program is killed: its header keeps up with what the
// driver wrote, and the killed recording opens with those hits.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "HardDrive/KEMDataFileManager.h"
#include "support/HeaderCounters.h"
#include "support/RecordingChild.h"
#include "support/TempFolder.h"

namespace {

using tarq_test::RecordingChild;
using Clock = RecordingChild::Clock;

unsigned MostSaved(const std::vector<RecordingChild::Line>& lines)
{
    unsigned most = 0;
    for (const auto& line : lines) {
        unsigned n = 0;
        if (std::sscanf(line.Text.c_str(), "SAVED %u", &n) == 1)
            most = std::max(most, n);
    }
    return most;
}

std::string FirstFileName(const std::vector<RecordingChild::Line>& lines)
{
    for (const auto& line : lines) {
        if (line.Text.rfind("FILE ", 0) == 0)
            return line.Text.substr(5, line.Text.find_last_not_of("\r\n") - 4);
    }
    return std::string();
}

} // namespace

TEST(NetworkedCrash, AKilledRecordingOfEitherDriverOpensWithWhatItsDriverWrote)
{
    // The networked devices' driver writes its hits itself, in the order of their device
    // times; the sorted-mode driver likewise: neither has save threads.
    const struct {
        const char* mode;
        unsigned written;    // hits written once the child has sent all it sends
    } cases[] = {{"dral1", 200}, {"tolm", 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        tarq_test::TempFolder home("tarq_netcrash");
        const std::filesystem::path data = home.Path() / "Data";
        std::filesystem::create_directories(data);
        RecordingChild child(NETWORKED_RECORDING_CHILD, {c.mode, home.Path().string()});
        ASSERT_TRUE(child.Started());
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (MostSaved(child.Lines()) < c.written) {
            ASSERT_LT(Clock::now(), deadline) << "the child did not record";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const std::vector<RecordingChild::Line> lines = child.Lines();
        const unsigned saved = MostSaved(lines);
        const std::string first = FirstFileName(lines);
        ASSERT_FALSE(first.empty());
        // The header catches up with the hits written without the recording being closed.
        while (tarq_test::HeaderCounts(data / first).Hits < saved) {
            ASSERT_LT(Clock::now(), deadline) << "header counts " << tarq_test::HeaderCounts(data / first).Hits << " of " << saved;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        child.Kill();

        CKEMDataFileManager store;
        ASSERT_EQ(store.CreateDataFiles(data.string() + "/", first, 1), 1);
        ASSERT_EQ(store.GetPairCount(), 1);
        const uint32_t hits = store.Pair(0).ParamCount;
        EXPECT_GE(hits, saved);
        uint32_t count = hits;
        const HitRecord* p = store.MapParamView(0, count, CKEMDataFileManager::kViewRead);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(count, hits);
        for (uint32_t i = 0; i < hits; ++i) {
            EXPECT_EQ(p[i].sequence, i);
            EXPECT_EQ(p[i].counts, int32_t(i)) << i;
            EXPECT_EQ(p[i].channel, 3) << i;
        }
        store.UnmapView(p);
        store.CloseAll(1);
    }
}
