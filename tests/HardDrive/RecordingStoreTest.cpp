#include "StoreFixture.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <cerrno>
#include <functional>
#include <future>
#include <regex>

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

#include "EventRecorder.h"
#include "HardDrive/KEMDrive_File.h"
#include "Platform/MemoryMapFile.h"
#include "support/KilledWrites.h"
#include "support/UnwritableFiles.h"

#include "KEMCommon/HitRecord.h"
#include "KEMCommon/WaveRecord.h"
#include "HardDrive/SaveSettingsRules.h"
#include "KEMCommon/Language.h"

using namespace store_test;
using namespace recording_file;

namespace {

constexpr uint32_t kHitsToFill = 3687;   // 3687 x 256 >= 0.9 MiB
constexpr uint32_t kWavesToFill = 201;   // 201 records of 2000 samples reach 0.9 MiB

// Writes into the newest pair the way the two writers do and advances its counters.
struct Writer {
    CKEMDataFileManager& store;
    FakeDriverState& driver;
    uint32_t nextHit = 0;
    uint32_t nextWave = 0;

    void Add(uint32_t hits, uint32_t waves, uint32_t samples = 2000)
    {
        std::lock_guard lock(store.GetTableLock());
        DataFilePair& e = store.Pair(store.GetPairCount() - 1);
        for (uint32_t i = 0; i < hits; ++i) {
            HitRecord h{};
            h.sequence = nextHit++;
            h.channel = 1 + static_cast<int32_t>(h.sequence % 16);
            ASSERT_EQ(::pwrite(e.ParamFile, &h, sizeof h, e.DataOffset + off_t{256} * e.ParamCount), 256);
            e.ParamCount += 1;
        }
        std::vector<char> buf(WaveRecordSize(samples));
        for (uint32_t i = 0; i < waves; ++i) {
            auto* w = reinterpret_cast<WaveRecord*>(buf.data());
            *w = WaveRecord{};
            w->sync = kWaveSync;
            w->index = nextWave++;
            w->sampleCount = samples;
            ASSERT_EQ(::pwrite(e.WaveFile, buf.data(), buf.size(), e.WaveDataSize), static_cast<ssize_t>(buf.size()));
            e.WaveIndex->Append(e.WaveDataSize);
            e.WaveDataSize += static_cast<uint32_t>(buf.size());
            e.WaveCount += 1;
        }
        driver.savedHits = nextHit;
    }
    // Both writers find the pair full, the first one switches.
    int Switch()
    {
        EXPECT_TRUE(store.IsCurrentFileFull());
        EXPECT_TRUE(store.IsCurrentFileFull());
        return store.SwitchToNextFilePair();
    }
};

// Records a closed recording of two pairs (a full one of 3687 hits and 2 waveforms, then
// 5 hits and 1 waveform) and gives the name of its first hit file, or "" on failure.
std::string RecordTwoPairs(CKEMDataFileManager& store, FakeDriverState& driver, const std::string& folder)
{
    if (store.CreateDataFiles(folder, "VornData", 0) != 1)
        return {};
    Writer w{store, driver};
    w.Add(kHitsToFill, 2, 50);
    if (w.Switch() != 1)
        return {};
    w.Add(5, 1, 50);
    const std::string first = store.GetCurrentFileName();
    store.CloseAll(1);
    return first;
}

// Waits until the fake UI loop has run what was posted so far.
void Drain(tarq_test::FakeUiDispatcher& ui)
{
    ui.Send([] {}, std::chrono::milliseconds(5000));
}

// The soft limit of open files set for a scope, as a shell's "ulimit -Sn" sets it.
class OpenFileLimit {
public:
    explicit OpenFileLimit(rlim_t soft)
    {
        m_ok = ::getrlimit(RLIMIT_NOFILE, &m_kept) == 0 && soft <= m_kept.rlim_max;
        struct rlimit lowered = m_kept;
        lowered.rlim_cur = soft;
        m_ok = m_ok && ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~OpenFileLimit()
    {
        if (m_ok)
            ::setrlimit(RLIMIT_NOFILE, &m_kept);
    }
    OpenFileLimit(const OpenFileLimit&) = delete;
    OpenFileLimit& operator=(const OpenFileLimit&) = delete;
    bool Set() const { return m_ok; }

private:
    struct rlimit m_kept {};
    bool m_ok = false;
};

// Room for a pair without taking the disk: the files stay sparse.
int SparsePreallocate(int fd, uint64_t length)
{
    return ::ftruncate(fd, static_cast<off_t>(length)) == 0 ? 0 : errno;
}

// The newest pair counted as full, as the writers find it, and switched.
int SwitchFullPair(CKEMDataFileManager& store)
{
    {
        std::lock_guard lock(store.GetTableLock());
        store.Pair(store.GetPairCount() - 1).ParamCount = kHitsToFill;
    }
    store.IsCurrentFileFull();
    store.IsCurrentFileFull();
    return store.SwitchToNextFilePair();
}

} // namespace

TEST_F(StoreTest, RecordingRotatesAndCyclesThroughPairs)
{
    {
        tarq_test::HeldTickClock clock(0xABCD1234u);
        ASSERT_EQ(store->CreateDataFiles(folder, "VornData", 0), 1);
    }
    ASSERT_EQ(store->GetPairCount(), 1);
    EXPECT_EQ(store->Pair(0).ParamFileSize, 1048576u + 104857600u);
    EXPECT_EQ(std::filesystem::file_size(folder + store->GetCurrentFileName()), 1048576u + 104857600u);
    Writer w{*store, driver};

    w.Add(kHitsToFill - 1, 5);
    EXPECT_FALSE(store->IsCurrentFileFull());
    w.Add(1, 0);
    ASSERT_EQ(w.Switch(), 1);      // full by hits
    w.Add(100, kWavesToFill);
    ASSERT_EQ(w.Switch(), 1);      // full by waveforms
    for (int i = 0; i < 2; ++i) {  // the oldest two pairs are deleted
        w.Add(kHitsToFill, 1);
        ASSERT_EQ(w.Switch(), 1);
    }
    w.Add(10, 3, 700);
    ASSERT_EQ(store->GetPairCount(), 3);
    const std::string first = store->GetCurrentFileName();
    ASSERT_EQ(store->CloseAll(1), 1);
    EXPECT_EQ(store->GetPairCount(), 0);

    const auto hits = FilesWithExtension(".pra");
    const auto waves = FilesWithExtension(".aed");
    ASSERT_EQ(hits.size(), 3u);
    ASSERT_EQ(waves.size(), 3u);
    EXPECT_EQ(hits[0], first);
    const std::regex name("VornData_[0-9]{15}\\.pra");
    const uint32_t expectStart[] = {kHitsToFill + 100, 2 * kHitsToFill + 100, 3 * kHitsToFill + 100};
    const uint32_t expectCount[] = {kHitsToFill, kHitsToFill, 10};
    const uint32_t expectWaveStart[] = {5 + kWavesToFill, 6 + kWavesToFill, 7 + kWavesToFill};
    const uint32_t expectWaveCount[] = {1, 1, 3};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(std::regex_match(hits[i], name)) << hits[i];
        EXPECT_EQ(waves[i], hits[i].substr(0, hits[i].size() - 4) + ".aed");
        DataFilePair h, a;
        ASSERT_TRUE(CountersOf(folder + hits[i], h));
        ASSERT_TRUE(CountersOf(folder + waves[i], a));
        EXPECT_EQ(h.ParamStartIndex, expectStart[i]);
        EXPECT_EQ(h.ParamCount, expectCount[i]);
        EXPECT_EQ(h.WaveStartIndex, expectWaveStart[i]);
        EXPECT_EQ(h.WaveCount, expectWaveCount[i]);
        EXPECT_EQ(h.TickCount, 0xABCD1234u);
        EXPECT_EQ(a.TickCount, 0xABCD1234u);
        EXPECT_EQ(h.DataOffset, kDataOffset);
        EXPECT_EQ(h.CurFileIndex, 2u); // each was the third entry when it was made
        EXPECT_EQ(std::filesystem::file_size(folder + hits[i]), kDataOffset + 256ull * expectCount[i]);
        EXPECT_EQ(std::filesystem::file_size(folder + waves[i]), h.WaveDataSize);
    }
    EXPECT_EQ(std::filesystem::file_size(folder + waves[2]), kDataOffset + 3 * WaveRecordSize(700));

    // Another recording under the same label in the same folder.
    {
        CKEMDataFileManager other;
        tarq_test::HeldTickClock clock(0x1111u);
        ASSERT_EQ(other.CreateDataFiles(folder, "VornData", 0), 1);
        other.CloseAll(1);
    }
    ASSERT_EQ(FilesWithExtension(".pra").size(), 4u);

    ASSERT_EQ(store->CreateDataFiles(folder, first, 1), 1);
    ASSERT_EQ(store->GetPairCount(), 3);
    EXPECT_EQ(store->GetCurrentFileName(), first);
    for (int i = 0; i < 3; ++i) {
        const DataFilePair& e = store->Pair(i);
        EXPECT_EQ(e.ParamStartIndex, expectStart[i]);
        EXPECT_EQ(e.ParamCount, expectCount[i]);
        EXPECT_EQ(e.WaveCount, expectWaveCount[i]);
        EXPECT_EQ(e.TickCount, 0xABCD1234u);
        EXPECT_EQ(e.CurFileIndex, static_cast<uint32_t>(i));
        ASSERT_TRUE(e.WaveIndex);
        EXPECT_EQ(e.WaveIndex->Size(), expectWaveCount[i]);
    }
    HitRecord h{};
    ASSERT_EQ(::pread(store->Pair(1).ParamFile, &h, sizeof h, kDataOffset), 256);
    EXPECT_EQ(h.sequence, expectStart[1]);
}

TEST_F(StoreTest, OneCyclingPairContinuesTheNumbering)
{
    g_SystemConfig.SaveFileMaxCount = 1;
    ASSERT_EQ(store->CreateDataFiles(folder, "VornData", 0), 1);
    Writer w{*store, driver};
    w.Add(kHitsToFill, 2);
    ASSERT_EQ(w.Switch(), 1);
    ASSERT_EQ(store->GetPairCount(), 1);
    EXPECT_EQ(store->Pair(0).ParamStartIndex, kHitsToFill);
    EXPECT_EQ(store->Pair(0).WaveStartIndex, 2u);
    EXPECT_EQ(FilesWithExtension(".pra").size(), 1u);
}

// Under the usual soft limit of 1024 open files a recording fills the whole pair table, 400
// pairs, and one that cycles goes on past it: the store needs one descriptor per file.
TEST_F(StoreTest, ARecordingOfAFullPairTableRunsUnderALimitOf1024OpenFiles)
{
    tarq_test::FakeUiDispatcher ui;
    CKEMDataFileManager::SetPreallocateFunction(SparsePreallocate);
    // The pairs' own counts tell when they are full.
    struct NoDriver : FakeDriverState {
        bool HasDriver() const override { return false; }
    } sampling;
    store->SetDriverState(&sampling);
    g_SystemConfig.SaveFileMaxCount = CKEMDataFileManager::kMaxPairs;
    for (const int cycle : {0, 1}) {
        SCOPED_TRACE(cycle);
        g_SystemConfig.SaveFileCycle = cycle;
        const std::string label = cycle ? "Cycled" : "Limited";
        OpenFileLimit limit(1024);
        ASSERT_TRUE(limit.Set());
        ASSERT_EQ(store->CreateDataFiles(folder, label, 0), 1);
        // 450 switches: past the table's end when cycling, the limit otherwise.
        for (int k = 1; k < 450; ++k) {
            ASSERT_EQ(SwitchFullPair(*store), 1) << "pair " << k + 1;
            ASSERT_EQ(store->GetPairCount(), std::min(k + 1, CKEMDataFileManager::kMaxPairs)) << "pair " << k + 1;
        }
        EXPECT_EQ(store->LastCreateError(), 0);
        store->CloseAll(1);
        size_t files = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir / "Data")) {
            if (e.path().filename().string().rfind(label + "_", 0) == 0) {
                ++files;
                std::filesystem::remove(e.path());
            }
        }
        EXPECT_EQ(files, 2u * CKEMDataFileManager::kMaxPairs);
    }
}

// A pair that cannot be created stops the recording with the reason, not with storage.
TEST_F(StoreTest, APairThatCannotBeCreatedIsPostedWithItsReason)
{
    tarq_test::FakeUiDispatcher ui;
    CKEMDataFileManager::SetPreallocateFunction(SparsePreallocate);
    g_SystemConfig.SaveFileMaxCount = 10;
    ASSERT_EQ(store->CreateDataFiles(folder, "VornData", 0), 1);
    driver.savedHits = kHitsToFill;
    Drain(ui);
    const size_t before = events.Posted().size();
    {
        // Every descriptor number the limit allows is taken.
        const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(lowestFree, 0);
        ::close(lowestFree);
        OpenFileLimit limit(static_cast<rlim_t>(lowestFree));
        ASSERT_TRUE(limit.Set());
        EXPECT_EQ(SwitchFullPair(*store), 0);
    }
    EXPECT_EQ(store->LastCreateError(), EMFILE);
    EXPECT_EQ(store->GetPairCount(), 0) << "the recording is closed";
    Drain(ui);
    const auto posted = events.Posted();
    const auto values = events.Values();
    ASSERT_EQ(posted.size(), before + 1);
    EXPECT_EQ(posted.back().first, kEventStorageStopped);
    EXPECT_EQ(values.back(), EMFILE);
}

// Both writers find the last pair's predecessor full; the second asks for its switch after
// the first has opened the last pair. Only a full last pair stops the recording.
TEST_F(StoreTest, PairLimitWithoutCyclingStopsTheRecordingWhenTheLastPairIsFull)
{
    tarq_test::FakeUiDispatcher ui;
    g_SystemConfig.SaveFileCycle = 0;
    for (const int16_t limit : {1, 2, 3}) {
        SCOPED_TRACE(limit);
        g_SystemConfig.SaveFileMaxCount = limit;
        ASSERT_EQ(store->CreateDataFiles(folder, "VornData", 0), 1);
        Writer w{*store, driver};
        const size_t before = events.Posted().size();
        for (int pair = 1; pair <= limit; ++pair) {
            w.Add(kHitsToFill, 0);
            EXPECT_TRUE(store->IsCurrentFileFull());
            EXPECT_TRUE(store->IsCurrentFileFull());
            ASSERT_EQ(store->SwitchToNextFilePair(), 1);
            ASSERT_EQ(store->SwitchToNextFilePair(), 1); // the second writer
            Drain(ui);
            EXPECT_EQ(store->GetPairCount(), std::min(pair + 1, int{limit}));
            EXPECT_EQ(events.Posted().size(), before + (pair == limit ? 1 : 0)) << "pair " << pair;
        }
        // A stop asks without a request: no pair, no second stop.
        ASSERT_EQ(store->SwitchToNextFilePair(), 1);
        Drain(ui);
        EXPECT_EQ(store->GetPairCount(), limit);
        ASSERT_EQ(events.Posted().size(), before + 1);
        EXPECT_EQ(events.Posted().back(), std::make_pair(kEventStorageStopped, kStrFileLimit));
        store->CloseAll(1);
        EXPECT_EQ(FilesWithExtension(".pra").size(), static_cast<size_t>(limit));
        for (const std::string& name : FilesWithExtension(".pra")) {
            DataFilePair h;
            ASSERT_TRUE(CountersOf(folder + name, h));
            EXPECT_EQ(h.ParamCount, kHitsToFill) << name;
            std::filesystem::remove(folder + name);
        }
        for (const std::string& name : FilesWithExtension(".aed"))
            std::filesystem::remove(folder + name);
    }
    // Not sampling, or replaying the store's own files: nothing at all.
    const size_t before = events.Posted().size();
    ASSERT_EQ(store->CreateDataFiles(folder, "VornData", 0), 1);
    Writer w{*store, driver};
    w.Add(kHitsToFill, 0);
    driver.state = 0;
    EXPECT_EQ(store->SwitchToNextFilePair(), 1);
    driver.state = 1;
    driver.kind = CKEMDataFileManager::kReplayOwnKind;
    EXPECT_FALSE(store->IsCurrentFileFull());
    EXPECT_EQ(store->SwitchToNextFilePair(), 1);
    Drain(ui);
    EXPECT_EQ(events.Posted().size(), before);
    EXPECT_EQ(store->GetPairCount(), 1);
}

namespace {

// A save thread's window: records go in through the file and are counted with the window.
struct HeldWindow {
    CKEMDataFileManager& store;
    FakeDriverState& driver;
    bool hits;
    void* window = nullptr;
    uint32_t next = 0;    // number of the next record
    uint64_t written = 0; // bytes written into the window

    void Map()
    {
        uint32_t size = hits ? 10000 : 4u << 20;
        window = hits ? static_cast<void*>(store.MapParamView(next, size, CKEMDataFileManager::kViewWrite))
                      : store.MapWaveView(next, size, CKEMDataFileManager::kViewWrite);
        ASSERT_NE(window, nullptr);
        written = 0;
    }
    void Write(uint32_t count)
    {
        const size_t each = hits ? sizeof(HitRecord) : WaveRecordSize(2000);
        std::vector<unsigned char> bytes(each * count);
        for (uint32_t k = 0; k < count; ++k) {
            if (hits) {
                auto* h = reinterpret_cast<HitRecord*>(bytes.data() + each * k);
                h->sequence = next + k;
                h->channel = 1 + static_cast<int32_t>((next + k) % 16);
            } else {
                auto* w = reinterpret_cast<WaveRecord*>(bytes.data() + each * k);
                w->sync = kWaveSync;
                w->index = next + k;
                w->sampleCount = 2000;
            }
        }
        ASSERT_EQ(store.WriteIntoView(window, written, bytes.data(), bytes.size()), 1);
        if (hits)
            store.AddParamCount(count, window);
        else
            store.CommitWaveRecords(bytes.data(), static_cast<uint32_t>(bytes.size()), count, window);
        written += bytes.size();
        next += count;
        if (hits)
            driver.savedHits = next;
    }
    void GiveBack()
    {
        store.UnmapView(window);
        window = nullptr;
    }
};

} // namespace

// The first writer to find the pair full gives up waiting for the other, which still holds
// its window in that pair and writes through it once more before it notices.
TEST_F(StoreTest, WriterLateForASwitchKeepsEveryRecordCountedWhereItLies)
{
    store->SetSwitchWait(std::chrono::milliseconds(0));
    const struct Case {
        const char* label;
        bool lateHits;
        int16_t maxCount; // 1: the switch deletes the pair the late writer writes into
    } cases[] = {{"LateWaves", false, 10}, {"LateHits", true, 10}, {"LateHitsOnePair", true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        g_SystemConfig.SaveFileMaxCount = c.maxCount;
        driver.savedHits = 0;
        ASSERT_EQ(store->CreateDataFiles(folder, c.label, 0), 1);
        HeldWindow hitWindow{*store, driver, true};
        HeldWindow waveWindow{*store, driver, false};
        hitWindow.Map();
        waveWindow.Map();
        hitWindow.Write(kHitsToFill - 1);
        waveWindow.Write(3);
        hitWindow.Write(1);
        HeldWindow& late = c.lateHits ? hitWindow : waveWindow;
        HeldWindow& onTime = c.lateHits ? waveWindow : hitWindow;

        ASSERT_TRUE(store->IsCurrentFileFull());
        onTime.GiveBack();
        ASSERT_EQ(store->SwitchToNextFilePair(), 1);
        ASSERT_EQ(store->GetPairCount(), c.maxCount == 1 ? 1 : 2);
        late.Write(40); // under way when the switch went ahead
        EXPECT_FALSE(store->IsCurrentFileFull());
        EXPECT_FALSE(store->InNewestPair(late.window));
        late.GiveBack();
        late.Map();
        EXPECT_TRUE(store->InNewestPair(late.window));
        late.Write(5);
        onTime.Map();
        onTime.Write(7);

        // What a deleted pair held went with it; every later record reads back by its number.
        const uint32_t firstHit = c.maxCount == 1 ? kHitsToFill + 40 : 0;
        const uint32_t firstWave = c.maxCount == 1 ? 3 : 0;
        for (uint32_t i = firstHit; i < hitWindow.next;) {
            uint32_t n = hitWindow.next - i;
            const HitRecord* h = store->MapParamView(i, n, CKEMDataFileManager::kViewRead);
            ASSERT_NE(h, nullptr) << i;
            for (uint32_t k = 0; k < n; ++k)
                EXPECT_EQ(h[k].sequence, i + k);
            store->UnmapView(h);
            i += n;
        }
        for (uint32_t i = firstWave; i < waveWindow.next; ++i) {
            uint32_t bytes = 1;
            const auto* w = static_cast<const WaveRecord*>(store->MapWaveView(i, bytes, CKEMDataFileManager::kViewRead));
            ASSERT_NE(w, nullptr) << i;
            EXPECT_EQ(w->index, i);
            store->UnmapView(w);
        }
        hitWindow.GiveBack();
        waveWindow.GiveBack();
        const std::string first = store->GetCurrentFileName();
        ASSERT_EQ(store->CloseAll(1), 1);
        ExpectHeadersCountTheRecords(c.label, hitWindow.next, waveWindow.next, firstHit, firstWave);
        ASSERT_EQ(store->CreateDataFiles(folder, first, 1), 1);
        const DataFilePair& newest = store->Pair(store->GetPairCount() - 1);
        EXPECT_EQ(newest.ParamStartIndex + newest.ParamCount, hitWindow.next);
        EXPECT_EQ(newest.WaveStartIndex + newest.WaveCount, waveWindow.next);
        store->CloseAll(1);
    }
}

namespace {

std::atomic<int> g_preallocations{0};
std::atomic<int> g_failFrom{0};

int FailingPreallocate(int fd, uint64_t length)
{
    if (g_preallocations.fetch_add(1) >= g_failFrom.load())
        return ENOSPC;
    return ::posix_fallocate(fd, 0, static_cast<off_t>(length));
}

} // namespace

TEST_F(StoreTest, FullDiskFailsTheStartAndLeavesNothing)
{
    g_preallocations = 0;
    g_failFrom = 0;
    CKEMDataFileManager::SetPreallocateFunction(FailingPreallocate);
    EXPECT_EQ(store->CreateDataFiles(folder, "VornData", 0), 0);
    EXPECT_EQ(store->GetPairCount(), 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir / "Data"));
}

TEST_F(StoreTest, FullDiskDuringASwitchClosesTheRecording)
{
    g_preallocations = 0;
    g_failFrom = 2; // the first pair's two files succeed
    CKEMDataFileManager::SetPreallocateFunction(FailingPreallocate);
    ASSERT_EQ(store->CreateDataFiles(folder, "VornData", 0), 1);
    const std::string first = store->GetCurrentFileName();
    Writer w{*store, driver};
    w.Add(kHitsToFill, 4, 100);
    EXPECT_EQ(w.Switch(), 0);
    EXPECT_EQ(store->GetPairCount(), 0);
    EXPECT_FALSE(store->IsSwitchingPairs());
    // The recording so far is closed properly; the pair that could not be made is gone.
    ASSERT_EQ(FilesWithExtension(".pra"), std::vector<std::string>{first});
    DataFilePair h;
    ASSERT_TRUE(CountersOf(folder + first, h));
    EXPECT_EQ(h.ParamCount, kHitsToFill);
    EXPECT_EQ(std::filesystem::file_size(folder + first), kDataOffset + 256ull * kHitsToFill);
}

TEST_F(StoreTest, EmptyPairsCloseToTheHeaderRegion)
{
    ASSERT_EQ(store->CreateDataFiles(folder, "VornData", 0), 1);
    const std::string first = store->GetCurrentFileName();
    store->CloseAll(1);
    EXPECT_EQ(std::filesystem::file_size(folder + first), kDataOffset);
    EXPECT_EQ(std::filesystem::file_size(folder + first.substr(0, first.size() - 4) + ".aed"), kDataOffset);
}

TEST_F(StoreTest, SavingOffDeletesThePairsOnClose)
{
    g_SystemConfig.bSaveFile = 0;
    ASSERT_EQ(store->CreateDataFiles(folder, "VornData", 0), 1);
    EXPECT_EQ(store->Pair(0).WaveFileSize, 641728511u);
    Writer w{*store, driver};
    w.Add(10, 1);
    store->CloseAll(1);
    EXPECT_TRUE(std::filesystem::is_empty(dir / "Data"));
}

TEST_F(StoreTest, HeaderTooLongIsRefusedAndRewritesLeaveNoOldTail)
{
    const size_t plain = g_SystemConfig.GetHeaderText().size();
    TagItem tag;
    tag.Remark = std::string(30000, 'r');
    g_SystemConfig.Tags = {tag};
    ASSERT_EQ(g_SystemConfig.BuildXml(), 1);
    ASSERT_EQ(store->CreateDataFiles(folder, "VornData", 0), 1);
    const std::string first = store->GetCurrentFileName();
    const std::string longHeader = HeaderOf(folder + first);
    ASSERT_GT(longHeader.size(), plain + 30000);

    // Closing with a short document: the region holds it and zeros behind it.
    g_SystemConfig.Tags.clear();
    Writer w{*store, driver};
    w.Add(3, 0);
    store->CloseAll(1);
    const std::string bytes = ReadBytes(folder + first);
    const std::string shortHeader = HeaderOf(folder + first);
    ASSERT_LT(shortHeader.size(), plain + 1000);
    EXPECT_EQ(bytes.find_first_not_of('\0', shortHeader.size()), std::string::npos);
    DataFilePair h;
    ASSERT_TRUE(CountersOf(folder + first, h));
    EXPECT_EQ(h.ParamCount, 3u);

    // A document that cannot fit: the header keeps its settings and takes the counters, the
    // files are cut.
    ASSERT_EQ(store->CreateDataFiles(folder, "VornData", 0), 1);
    const std::string second = store->GetCurrentFileName();
    const std::string before = HeaderOf(folder + second);
    tag.Remark = std::string(140000, 'r');
    g_SystemConfig.Tags = {tag};
    w.Add(2, 0);
    store->CloseAll(1);
    g_SystemConfig.Tags.clear();
    const std::string after = HeaderOf(folder + second);
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(after.find("rrrr"), std::string::npos);
    DataFilePair kept;
    ASSERT_TRUE(CountersOf(folder + second, kept));
    EXPECT_EQ(kept.ParamCount, 2u);
    EXPECT_EQ(std::filesystem::file_size(folder + second), kDataOffset + 2 * 256u);

    // Such a document already there when a pair is made: no text is written past the region.
    g_SystemConfig.Tags = {tag};
    ASSERT_EQ(g_SystemConfig.BuildXml(), 1);
    ASSERT_EQ(store->CreateDataFiles(folder, "VornData", 0), 1);
    const std::string third = store->GetCurrentFileName();
    EXPECT_EQ(ReadBytes(folder + third).find_first_not_of('\0'), std::string::npos);
    store->CloseAll(1);
    g_SystemConfig.Tags.clear();
}

TEST_F(StoreTest, TextOutsideTheCodePageStillGivesAWholeHeader)
{
    // A tag remark added while recording, or a data folder, in a script code page 936 has
    // no place for: the character is written as "?" and the recording reopens whole.
    struct Case {
        const char* remark;
        const char* folderName;
        const char* written;
    } cases[] = {
        {"Größe", "Data", "Gr??e"},
        {"", "björn", "/bj?rn/"},
    };
    const std::string keptPath = g_SystemConfig.DataFilePath;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folderName);
        const std::string where = (dir / c.folderName).string() + "/";
        std::filesystem::create_directories(where);
        g_SystemConfig.DataFilePath = where;
        g_SystemConfig.Tags.clear();
        ASSERT_EQ(g_SystemConfig.BuildXml(), 1);
        ASSERT_EQ(store->CreateDataFiles(where, "VornData", 0), 1);
        const std::string first = store->GetCurrentFileName();
        DataFilePair created;
        EXPECT_TRUE(CountersOf(where + first, created));

        Writer w{*store, driver};
        w.Add(20, 4, 100);
        if (*c.remark != '\0') {
            TagItem tag;
            tag.Remark = c.remark;
            g_SystemConfig.Tags = {tag};
            ASSERT_EQ(g_SystemConfig.BuildXml(), 1);
        }
        store->CloseAll(1);
        EXPECT_NE(HeaderOf(where + first).find(c.written), std::string::npos);

        ASSERT_EQ(store->CreateDataFiles(where, first, 1), 1);
        ASSERT_EQ(store->GetPairCount(), 1);
        EXPECT_EQ(store->Pair(0).ParamCount, 20u);
        EXPECT_EQ(store->Pair(0).WaveCount, 4u);
        store->CloseAll(1);
    }
    g_SystemConfig.Tags.clear();
    g_SystemConfig.DataFilePath = keptPath;
}

TEST_F(StoreTest, OpeningAGroupHoldsTheNewestPairsTheTableTakes)
{
    // Hand-made closed waveform files of one recording, one more than the table holds.
    const int pairs = CKEMDataFileManager::kMaxPairs + 1;
    std::string firstName;
    for (int i = 0; i < pairs; ++i) {
        SYSTEMTIME t{};
        t.wYear = 2024;
        t.wMonth = 1;
        t.wDay = 1 + i / 3600;
        t.wMinute = static_cast<uint16_t>((i / 60) % 60);
        t.wSecond = static_cast<uint16_t>(i % 60);
        DataFilePair p;
        p.WaveStartIndex = static_cast<uint32_t>(i);
        p.DataOffset = kDataOffset;
        p.WaveDataSize = kDataOffset;
        p.TickCount = 77;
        TiXmlDocument doc;
        TiXmlElement* root = settings_xml::AddChild(&doc, "TARQ");
        WriteCounters(settings_xml::AddChild(root, "DataFile"), p);
        std::string text = settings_xml::Print(doc, "\n");
        text.resize(kHeaderRegionSize, '\0');
        const std::string path = PairFileName(folder, "Big", t, ".aed");
        std::ofstream(path, std::ios::binary) << text;
        if (i == 0)
            firstName = std::filesystem::path(path).filename().string();
    }
    ASSERT_EQ(store->CreateDataFiles(folder, firstName, 1), 1);
    ASSERT_EQ(store->GetPairCount(), CKEMDataFileManager::kMaxPairs);
    EXPECT_EQ(store->Pair(0).WaveStartIndex, 1u);
    EXPECT_EQ(store->Pair(CKEMDataFileManager::kMaxPairs - 1).WaveStartIndex, static_cast<uint32_t>(pairs - 1));
    EXPECT_EQ(store->Pair(5).ParamFile, -1);
}

TEST_F(StoreTest, OpeningRefusesAHeaderNestedTooDeep)
{
    ASSERT_EQ(store->CreateDataFiles(folder, "Deep", 0), 1);
    const std::string name = store->GetCurrentFileName();
    store->CloseAll(1);
    // Nested elements filling the header region: they would exhaust the stack if parsed.
    std::string text = "<TARQ>";
    while (text.size() + 3 < kHeaderRegionSize)
        text += "<a>";
    text.resize(kHeaderRegionSize, '\0');
    // In both files: a whole header in the other one would tell the recording.
    for (const std::string& path : {folder + name, recording_file::OtherFileOfPair(folder + name)}) {
        std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
        ASSERT_TRUE(file.good());
    }
    EXPECT_EQ(store->CreateDataFiles(folder, name, 1), 0);
    EXPECT_EQ(store->GetPairCount(), 0);
}

TEST_F(StoreTest, OpeningRefusesNamesThatCannotNameAGroup)
{
    EXPECT_EQ(store->CreateDataFiles(folder, "missing_240101000000000.pra", 1), 0);
    EXPECT_EQ(store->CreateDataFiles(folder, "../x_240101000000000.pra", 1), 0);
    EXPECT_EQ(store->CreateDataFiles(folder, "bad_label", 0), 0);
    ASSERT_EQ(store->CreateDataFiles(folder, "Short", 0), 1);
    const std::string name = store->GetCurrentFileName();
    store->CloseAll(1);
    std::filesystem::rename(folder + name, folder + "S_1.pra");
    EXPECT_EQ(store->CreateDataFiles(folder, "S_1.pra", 1), 0); // shorter than 17
}

// A file of 4 GiB or more in a recording (here made sparse), hit file or waveform file: its
// sizes do not fit the 32 bits they are kept in, so the opening fails and says why.
TEST_F(StoreTest, AFileOf4GiBOrMoreFailsTheOpeningAndSaysWhy)
{
    std::vector<std::string> shown;
    SetUserMessageHandler([&](const std::string& text) { shown.push_back(text); });
    for (const char* extension : {".pra", ".aed"}) {
        SCOPED_TRACE(extension);
        shown.clear();
        const std::string sub = folder + (extension + 1) + "/";
        std::filesystem::create_directories(sub);
        const std::string first = RecordTwoPairs(*store, driver, sub);
        ASSERT_FALSE(first.empty());
        std::vector<std::string> files;
        for (const auto& e : std::filesystem::directory_iterator(sub))
            if (e.path().extension() == extension)
                files.push_back(e.path().string());
        ASSERT_EQ(files.size(), 2u);
        ASSERT_EQ(::truncate(std::max(files[0], files[1]).c_str(), static_cast<off_t>(kFileSizeLimit)), 0);
        EXPECT_EQ(store->CreateDataFiles(sub, first, 1), 0);
        EXPECT_EQ(store->GetPairCount(), 0);
        EXPECT_EQ(shown, std::vector<std::string>{"文件太大！"});
    }
}

namespace {

// Every file of the store's folder with its bytes.
std::map<std::string, std::string> FolderBytes(const std::string& folder)
{
    std::map<std::string, std::string> bytes;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.is_regular_file())
            bytes[e.path().filename().string()] = tarq_test::ReadFile(e.path().string());
    return bytes;
}

} // namespace

// A recomputation that ends with its stop keeps what it made, and the next preparation keeps
// that beside the recorded hits (".bak1" after ".bak0"). A preparation never run to its stop
// (its start failed) is put back by the next one: no empty hit file is kept beside.
TEST_F(StoreTest, PreparingForRecomputationKeepsEveryEarlierHitFile)
{
    const std::string first = RecordTwoPairs(*store, driver, folder);
    ASSERT_FALSE(first.empty());
    const std::map<std::string, std::string> recorded = FolderBytes(folder);
    ASSERT_EQ(CKEMDataFileManager::PrepareRecordingGroup(folder, first), 1);
    ASSERT_EQ(store->CreateDataFiles(folder, first, 1, true), 1);
    store->CloseAll(0);
    const std::map<std::string, std::string> recomputed = FolderBytes(folder);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_EQ(CKEMDataFileManager::PrepareRecordingGroup(folder, first), 1);
        for (const std::string& hit : FilesWithExtension(".pra")) {
            const std::string base = folder + hit.substr(0, hit.size() - 4);
            EXPECT_TRUE(ReadBytes(folder + hit + ".bak0", recorded.at(hit).size() + 1) == recorded.at(hit));
            EXPECT_TRUE(ReadBytes(folder + hit + ".bak1", recomputed.at(hit).size() + 1) == recomputed.at(hit));
            EXPECT_FALSE(std::filesystem::exists(folder + hit + ".bak2"));
            EXPECT_EQ(std::filesystem::file_size(folder + hit), 524288000u);
            EXPECT_EQ(ReadBytes(folder + hit), ReadBytes(base + ".aed"));
        }
    }
    EXPECT_EQ(CKEMDataFileManager::PrepareRecordingGroup(folder, "x"), 1); // nothing to do
}

// A recomputation that does not finish: its program killed (for real, a child process, at
// work in the recomputing store), or ended from outside, which stops it. The recording opened
// next is the one recorded, byte for byte, with nothing beside it.
TEST_F(StoreTest, ARecomputationThatDoesNotFinishLeavesTheRecordingAsRecorded)
{
    const std::string first = RecordTwoPairs(*store, driver, folder);
    ASSERT_FALSE(first.empty());
    const std::map<std::string, std::string> recorded = FolderBytes(folder);
    ASSERT_EQ(recorded.size(), 4u);
    const auto recompute = [&](CKEMDataFileManager& s) {
        if (CKEMDataFileManager::PrepareRecordingGroup(folder, first) != 1 || s.CreateDataFiles(folder, first, 1, true) != 1)
            return false;
        uint32_t n = 10;
        HitRecord* hits = s.UpdateCurrentFile(1) == 1 ? s.MapParamView(0, n, CKEMDataFileManager::kViewWrite) : nullptr;
        if (hits == nullptr)
            return false;
        for (uint32_t i = 0; i < n; ++i)
            hits[i].channel = 3;
        s.UnmapView(hits);
        s.Pair(0).ParamCount = n;
        return s.RefreshNewestHeader() >= 0;
    };
    {
        SCOPED_TRACE("killed");
        ASSERT_TRUE(tarq_test::KillWhereTold([&](int tell) {
            // Kept at work until the kill.
            auto* recomputing = new CKEMDataFileManager;
            const char byte = recompute(*recomputing) ? 1 : 0;
            (void)::write(tell, &byte, 1);
        }));
        ASSERT_TRUE(std::filesystem::exists(folder + first + ".bak0"));
        ASSERT_EQ(store->CreateDataFiles(folder, first, 1), 1);
        EXPECT_EQ(store->HeldHits().Count, kHitsToFill + 5);
        store->CloseAll(1);
        EXPECT_TRUE(FolderBytes(folder) == recorded);
    }
    {
        SCOPED_TRACE("ended from outside");
        ASSERT_TRUE(recompute(*store));
        store->PutBackRecomputationOnClose();
        store->CloseAll(0);
        EXPECT_TRUE(store->RecordedHitsPutBackAtClose());
        EXPECT_TRUE(FolderBytes(folder) == recorded);
    }
}

// The same kill, and the folder then takes no writes (its files writable or not, as a folder
// whose rights were taken, or a medium mounted read-only): what cannot be put back is told,
// the recording counts only the hits its files hold, and once the folder takes writes again
// the next open puts the recorded hits back.
TEST_F(StoreTest, ARecomputationCutInAFolderThatTakesNoWritesIsPutBackOnceItDoes)
{
    const std::string first = RecordTwoPairs(*store, driver, folder);
    ASSERT_FALSE(first.empty());
    const std::map<std::string, std::string> recorded = FolderBytes(folder);
    constexpr uint32_t kRecomputed = 10;
    for (const bool filesToo : {false, true}) {
        SCOPED_TRACE(filesToo ? "folder and files" : "folder");
        ASSERT_TRUE(tarq_test::KillWhereTold([&](int tell) {
            auto* recomputing = new CKEMDataFileManager;
            uint32_t n = kRecomputed;
            HitRecord* hits = CKEMDataFileManager::PrepareRecordingGroup(folder, first) == 1 &&
                                      recomputing->CreateDataFiles(folder, first, 1, true) == 1 &&
                                      recomputing->UpdateCurrentFile(1) == 1
                                  ? recomputing->MapParamView(0, n, CKEMDataFileManager::kViewWrite)
                                  : nullptr;
            const bool made = hits != nullptr && n == kRecomputed;
            for (uint32_t i = 0; made && i < n; ++i)
                hits[i].channel = 3;
            if (hits != nullptr)
                recomputing->UnmapView(hits);
            recomputing->Pair(0).ParamCount = kRecomputed;
            const char byte = made && recomputing->RefreshNewestHeader() >= 0 ? 1 : 0;
            (void)::write(tell, &byte, 1);
        }));
        {
            std::vector<std::string> locked{folder};
            if (filesToo)
                for (const auto& e : std::filesystem::directory_iterator(folder))
                    locked.push_back(e.path().string());
            tarq_test::UnwritableFiles unwritable(locked);
            if (!unwritable.Ok())
                GTEST_SKIP() << "files cannot be made unwritable here";
            for (int open = 0; open < 2; ++open) {
                SCOPED_TRACE(open);
                ASSERT_EQ(store->CreateDataFiles(folder, first, 1), 1);
                // Every hit counted is one the files hold, none of the zeros behind them.
                const CKEMDataFileManager::HeldRecords held = store->HeldHits();
                EXPECT_LE(held.Count, kRecomputed);
                uint32_t n = held.Count;
                const HitRecord* hits = n > 0 ? store->MapParamView(held.First, n, CKEMDataFileManager::kViewRead) : nullptr;
                for (uint32_t i = 0; hits != nullptr && i < n; ++i)
                    EXPECT_EQ(hits[i].channel, 3) << i;
                if (hits != nullptr)
                    store->UnmapView(hits);
                store->CloseAll(1);
                EXPECT_TRUE(CKEMDataFileManager::RecordedHitsLeftAside(folder, first));
            }
        }
        ASSERT_EQ(store->CreateDataFiles(folder, first, 1), 1);
        EXPECT_EQ(store->HeldHits().Count, kHitsToFill + 5);
        store->CloseAll(1);
        EXPECT_FALSE(CKEMDataFileManager::RecordedHitsLeftAside(folder, first));
        EXPECT_TRUE(FolderBytes(folder) == recorded);
    }
}

TEST_F(StoreTest, RecomputationMovesAsideTheHitsOfAPairWithoutWaveforms)
{
    // The replay drivers' own open for recomputation, which counts every pair's hits as none.
    struct RecomputeOpen : CKEMDrive_File {
        using CKEMDrive_File::OpenReplayStore;
    };
    const std::string savedPath = g_SystemConfig.ReplayFilePath;
    const std::string savedName = g_SystemConfig.ReplayFileName;
    constexpr size_t kWhole = size_t{1} << 24;
    // A pair without a waveform file, the oldest (where recomputed hits are written) or the
    // newest, and one whose waveform file's header does not read: their recorded hits are
    // moved aside whole like every other pair's.
    struct Case {
        size_t pair;
        bool waveFileGone;
        int pairsRecomputed;
    };
    for (const Case& c : {Case{0, true, 1}, Case{1, true, 1}, Case{0, false, 2}}) {
        SCOPED_TRACE(c.pair * 10 + (c.waveFileGone ? 1 : 0));
        for (const auto& e : std::filesystem::directory_iterator(dir / "Data"))
            std::filesystem::remove(e.path());
        ASSERT_FALSE(RecordTwoPairs(*store, driver, folder).empty());
        std::vector<std::string> hitFiles = FilesWithExtension(".pra");
        std::sort(hitFiles.begin(), hitFiles.end());
        ASSERT_EQ(hitFiles.size(), 2u);
        const std::string hitPath = folder + hitFiles[c.pair];
        const std::string wavePath = hitPath.substr(0, hitPath.size() - 4) + ".aed";
        const std::string named = hitFiles[1 - c.pair];
        if (c.waveFileGone) {
            ASSERT_TRUE(std::filesystem::remove(wavePath));
        } else {
            std::fstream file(wavePath, std::ios::binary | std::ios::in | std::ios::out);
            const std::string zeros(kHeaderRegionSize, '\0');
            file.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
            ASSERT_TRUE(file.good());
        }
        const std::string recorded = ReadBytes(hitPath, kWhole);
        ASSERT_EQ(recorded.size(), kHeaderRegionSize + (c.pair == 0 ? kHitsToFill : 5u) * sizeof(HitRecord));

        if (c.waveFileGone) {
            // Named by that pair, there is nothing to recompute from: nothing moves.
            EXPECT_EQ(CKEMDataFileManager::PrepareRecordingGroup(folder, hitFiles[c.pair]), 0);
            EXPECT_FALSE(std::filesystem::exists(folder + named + ".bak0"));
            EXPECT_FALSE(std::filesystem::exists(hitPath + ".bak0"));
            // Nor does the store, opened to recompute, take that pair.
            ASSERT_EQ(store->CreateDataFiles(folder, named, 1, true), 1);
            EXPECT_EQ(store->GetPairCount(), 1);
            store->CloseAll(1);
            EXPECT_TRUE(ReadBytes(hitPath, kWhole) == recorded); // whole, byte for byte
        }

        ASSERT_EQ(CKEMDataFileManager::PrepareRecordingGroup(folder, named), 1);
        g_SystemConfig.ReplayFilePath = folder;
        g_SystemConfig.ReplayFileName = named;
        ASSERT_TRUE(RecomputeOpen::OpenReplayStore(*store, true));
        EXPECT_EQ(store->GetPairCount(), c.pairsRecomputed);
        store->CloseAll(0);
        EXPECT_TRUE(ReadBytes(hitPath + ".bak0", kWhole) == recorded);
        EXPECT_EQ(std::filesystem::exists(hitPath), !c.waveFileGone);
    }
    g_SystemConfig.ReplayFilePath = savedPath;
    g_SystemConfig.ReplayFileName = savedName;
}

TEST_F(StoreTest, AGroupWhoseRecomputationNeverRanOpensWithItsRecordedHits)
{
    const std::string first = RecordTwoPairs(*store, driver, folder);
    ASSERT_FALSE(first.empty());
    std::vector<std::string> hitFiles = FilesWithExtension(".pra");
    std::sort(hitFiles.begin(), hitFiles.end());
    ASSERT_EQ(hitFiles.size(), 2u);
    constexpr size_t kWhole = size_t{1} << 24;
    std::vector<std::string> recorded;
    for (const std::string& hit : hitFiles)
        recorded.push_back(ReadBytes(folder + hit, kWhole));
    ASSERT_EQ(CKEMDataFileManager::PrepareRecordingGroup(folder, first), 1);

    // The replay's start fails here, before the group is opened to be recomputed: the group
    // opens next with its recorded hits, in their own files.
    ASSERT_EQ(store->CreateDataFiles(folder, first, 1), 1);
    ASSERT_EQ(store->GetPairCount(), 2);
    EXPECT_EQ(store->Pair(0).ParamCount, kHitsToFill);
    EXPECT_EQ(store->Pair(1).ParamCount, 5u);
    EXPECT_EQ(store->Pair(0).WaveCount, 2u);
    EXPECT_EQ(store->Pair(1).WaveCount, 1u);
    store->CloseAll(1);
    for (size_t i = 0; i < hitFiles.size(); ++i) {
        EXPECT_TRUE(ReadBytes(folder + hitFiles[i], kWhole) == recorded[i]) << hitFiles[i];
        EXPECT_FALSE(std::filesystem::exists(folder + hitFiles[i] + ".bak0")) << hitFiles[i];
    }
}

TEST_F(StoreTest, APreparationThatFailsPartWayLeavesTheGroupAsRecorded)
{
    // The disk fills while the first pair's new hit file is made, or the second's.
    for (const int failFrom : {0, 1}) {
        SCOPED_TRACE(failFrom);
        for (const auto& e : std::filesystem::directory_iterator(dir / "Data"))
            std::filesystem::remove(e.path());
        const std::string first = RecordTwoPairs(*store, driver, folder);
        ASSERT_FALSE(first.empty());
        constexpr size_t kWhole = size_t{1} << 24;
        std::map<std::string, std::string> recorded;
        for (const auto& e : std::filesystem::directory_iterator(dir / "Data"))
            recorded[e.path().filename().string()] = ReadBytes(e.path().string(), kWhole);
        ASSERT_EQ(recorded.size(), 4u);

        g_preallocations = 0;
        g_failFrom = failFrom;
        CKEMDataFileManager::SetPreallocateFunction(FailingPreallocate);
        EXPECT_EQ(CKEMDataFileManager::PrepareRecordingGroup(folder, first), 0);
        CKEMDataFileManager::SetPreallocateFunction(nullptr);

        // Every file as it was, byte for byte, and nothing beside them.
        std::map<std::string, std::string> after;
        for (const auto& e : std::filesystem::directory_iterator(dir / "Data"))
            after[e.path().filename().string()] = ReadBytes(e.path().string(), kWhole);
        EXPECT_EQ(after.size(), recorded.size());
        for (const auto& [name, bytes] : recorded)
            EXPECT_TRUE(after.count(name) != 0 && after[name] == bytes) << name;
    }
}

TEST_F(StoreTest, RecomputationLeavesAGroupInUseAsItIsAndARecomputedGroupCountsAsWritten)
{
    // A recording still being written: its files stay where they are, with what they hold.
    ASSERT_EQ(store->CreateDataFiles(folder, "Live", 0), 1);
    const std::string live = store->GetCurrentFileName();
    Writer{*store, driver}.Add(20, 1, 50);
    const std::string liveBytes = ReadBytes(folder + live, recording_file::kHeaderRegionSize + 20 * sizeof(HitRecord));
    EXPECT_EQ(CKEMDataFileManager::PrepareRecordingGroup(folder, live), 0);
    EXPECT_FALSE(std::filesystem::exists(folder + live + ".bak0"));
    EXPECT_EQ(ReadBytes(folder + live, liveBytes.size()), liveBytes);
    store->CloseAll(1);

    // A finished one that another program reads, any file of any of its pairs, or replays,
    // likewise: the recomputing open that follows could not have them.
    const std::string first = RecordTwoPairs(*store, driver, folder);
    ASSERT_FALSE(first.empty());
    std::vector<std::string> files = FilesWithExtension(".pra");
    const std::vector<std::string> waveFiles = FilesWithExtension(".aed");
    files.insert(files.end(), waveFiles.begin(), waveFiles.end());
    ASSERT_EQ(files.size(), 6u);
    for (const std::string& file : files) {
        if (file.rfind(live.substr(0, live.size() - 4), 0) == 0)
            continue;
        CMemoryMapFile rating;
        ASSERT_EQ(rating.OpenForRead(folder + file), 1);
        EXPECT_EQ(CKEMDataFileManager::PrepareRecordingGroup(folder, first), 0) << file;
        EXPECT_FALSE(std::filesystem::exists(folder + first + ".bak0")) << file;
    }
    {
        CKEMDataFileManager replay;
        ASSERT_EQ(replay.CreateDataFiles(folder, first, 1), 1);
        EXPECT_EQ(CKEMDataFileManager::PrepareRecordingGroup(folder, first), 0);
        EXPECT_FALSE(std::filesystem::exists(folder + first + ".bak0"));
        replay.CloseAll(1);
    }

    // Opened to be recomputed, the group is refused to those that read finished files, as a
    // recording is; opened to be replayed, it is not.
    ASSERT_EQ(CKEMDataFileManager::PrepareRecordingGroup(folder, first), 1);
    for (const bool recomputed : {true, false}) {
        ASSERT_EQ(store->CreateDataFiles(folder, first, 1, recomputed), 1);
        for (const char* ext : {".pra", ".aed"}) {
            CMemoryMapFile reader;
            const std::string path = folder + first.substr(0, first.size() - 4) + ext;
            EXPECT_EQ(reader.OpenForRead(path), recomputed ? 0 : 1) << ext << recomputed;
        }
        store->CloseAll(1);
    }
}

TEST_F(StoreTest, ARecordingKilledWhileItsHeadersWereRewrittenOpensWithEveryRecordCounted)
{
    ASSERT_EQ(store->CreateDataFiles(folder, "Killed", 0), 1);
    const std::string pra = store->GetCurrentFileName();
    const std::string base = pra.substr(0, pra.size() - 4);
    Writer w{*store, driver};
    w.Add(10, 1, 50);
    ASSERT_EQ(store->RefreshNewestHeader(), 1);
    const std::string before = ReadBytes(folder + base + ".aed");
    w.Add(20, 2, 50);
    ASSERT_EQ(store->RefreshNewestHeader(), 1);
    const std::string after = ReadBytes(folder + base + ".pra");
    ASSERT_EQ(after, ReadBytes(folder + base + ".aed"));

    // The files as a program killed at that moment leaves them: one header a rewrite behind
    // the other, or torn.
    const size_t page = 4096;
    const std::string unreadable = after.substr(0, 200) + std::string(after.size() - 200, '\0');
    const struct {
        const char* what;
        const char* ext;  // of the file whose header is changed
        std::string region;
        const char* opened; // the file the group is opened by
    } cases[] = {
        {"waveform header one rewrite behind", ".aed", before, ".pra"},
        {"waveform header torn behind its first page", ".aed", after.substr(0, page) + before.substr(page), ".pra"},
        {"hit header unreadable", ".pra", unreadable, ".aed"},
        {"hit header unreadable, opened by it", ".pra", unreadable, ".pra"},
        {"hit header torn, opened by it", ".pra", after.substr(0, page) + before.substr(page), ".pra"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string copy = folder + "copy/";
        std::filesystem::remove_all(copy);
        std::filesystem::create_directories(copy);
        for (const char* ext : {".pra", ".aed"})
            std::filesystem::copy_file(folder + base + ext, copy + base + ext);
        {
            std::fstream file(copy + base + c.ext, std::ios::binary | std::ios::in | std::ios::out);
            file.write(c.region.data(), static_cast<std::streamsize>(c.region.size()));
            ASSERT_TRUE(file.good());
        }
        CKEMDataFileManager reopened;
        ASSERT_EQ(reopened.CreateDataFiles(copy, base + c.opened, 1), 1);
        ASSERT_EQ(reopened.GetPairCount(), 1);
        EXPECT_EQ(reopened.Pair(0).ParamCount, 30u);
        EXPECT_EQ(reopened.Pair(0).WaveCount, 3u);
        uint32_t n = 30;
        const HitRecord* p = reopened.MapParamView(0, n, CKEMDataFileManager::kViewRead);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(n, 30u);
        EXPECT_EQ(p[29].sequence, 29u);
        reopened.UnmapView(p);
        reopened.CloseAll(1);
    }
    store->CloseAll(1);
}

TEST_F(StoreTest, FreeSpaceCheckShowsTheShortfall)
{
    std::vector<std::string> shown;
    SetUserMessageHandler([&](const std::string& text) { shown.push_back(text); });
    EXPECT_EQ(CKEMDataFileManager::CheckDiskSpace(folder, 1), 1);
    EXPECT_EQ(CKEMDataFileManager::CheckDiskSpace(folder + "not/yet/made", 1), 1);
    EXPECT_EQ(CKEMDataFileManager::CheckDiskSpace(folder, 2000000000), 0);
    g_SystemConfig.LangID = 9;
    EXPECT_EQ(CKEMDataFileManager::CheckDiskSpace(folder, 2000000000), 0);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NE(shown[0].find("不够 2000000000M"), std::string::npos);
    EXPECT_NE(shown[1].find("is not enough 2000000000M"), std::string::npos);
}

TEST_F(StoreTest, ConfigurationExchangesCountersWithTheNewestPair)
{
    TiXmlElement e("DataFile");
    e.SetAttribute("ParamCount", "1");
    EXPECT_EQ(store->WriteDataFileElement(&e), 1); // empty table: left as it is
    EXPECT_STREQ(e.Attribute("ParamCount"), "1");
    ASSERT_EQ(store->CreateDataFiles(folder, "VornData", 0), 1);
    Writer w{*store, driver};
    w.Add(7, 0);
    EXPECT_EQ(store->WriteDataFileElement(&e), 1);
    EXPECT_STREQ(e.Attribute("ParamCount"), "7");
    EXPECT_EQ(e.Attribute("WaveCount"), nullptr);

    // Reading fills the first free entry, which the next pair made there resets.
    TiXmlElement in("DataFile");
    in.SetAttribute("ParamStartIndex", "500");
    EXPECT_EQ(store->ReadDataFileElement(&in), 1);
    EXPECT_EQ(store->Pair(1).ParamStartIndex, 500u);
    EXPECT_EQ(store->Pair(0).ParamStartIndex, 0u);
}

TEST_F(StoreTest, SaveSettingsRulesGuardTheFileNames)
{
    EXPECT_EQ(save_settings::LabelRefusal("VornData"), "");
    EXPECT_EQ(save_settings::LabelRefusal("Vorn_Data"), "文件名称中不能包含字符“_”。");
    g_LanguageIndex = 1;
    EXPECT_EQ(save_settings::LabelRefusal("_"), "File name cannot contain the character '_'.");
    g_LanguageIndex = 0;
    EXPECT_EQ(save_settings::FolderWithSeparator("/data"), "/data/");
    EXPECT_EQ(save_settings::FolderWithSeparator("/data/"), "/data/");
    EXPECT_EQ(save_settings::RequiredSpaceMB(3, 200), 1200);
    EXPECT_EQ(save_settings::RequiredSpaceMB(32767, 100000), 32767 * 4095 * 2);
    EXPECT_EQ(save_settings::RequiredSpaceMB(-1, 200), 400);

    std::string refusal;
    std::string target = (dir / "Data").string();
    EXPECT_EQ(save_settings::Check("a_b", target, 1, 1, &refusal), 0);
    EXPECT_FALSE(refusal.empty());
    EXPECT_EQ(target, (dir / "Data").string()); // left as it was
    EXPECT_EQ(save_settings::Check("ab", target, 1, 1, &refusal), 1);
    EXPECT_EQ(target, folder);
    std::vector<std::string> shown;
    SetUserMessageHandler([&](const std::string& text) { shown.push_back(text); });
    EXPECT_EQ(save_settings::Check("ab", target, 32767, 4095, nullptr), 0);
    EXPECT_EQ(shown.size(), 1u);
}

namespace {

// The settings in use made different from those a recording was made with: another
// driver, another threshold, other tags.
void UseOtherSettings()
{
    g_SystemConfig.DriverName = "CKEMDrive_USB30";
    g_SystemConfig.ExParamThred = 55;
    g_SystemConfig.Tags.assign(2, TagItem{});
    g_SystemConfig.Tags[0].Remark = "other";
    g_SystemConfig.TagsChanged = 1;
    ASSERT_EQ(g_SystemConfig.BuildXml(), 1);
}

// A recording of two pairs made under the wireless driver at threshold 40 with the tag
// "crack"; the name of its first hit file.
std::string RecordTaggedPairs(CKEMDataFileManager& store, FakeDriverState& driver, const std::string& folder)
{
    g_SystemConfig.DriverName = "CKEMDrive_WLan";
    g_SystemConfig.ExParamThred = 40;
    g_SystemConfig.Tags.assign(1, TagItem{});
    g_SystemConfig.Tags[0].Remark = "crack";
    g_SystemConfig.BuildXml();
    return RecordTwoPairs(store, driver, folder);
}

// A tag added to the settings in use as the session adds one; whether the store took it
// (a refused one is taken out again).
CKEMDataFileManager::TagsTaken AddTag(CKEMDataFileManager& store, const std::string& remark, int& err)
{
    TagItem tag;
    tag.Remark = remark;
    g_SystemConfig.Tags.push_back(tag);
    g_SystemConfig.BuildXml();
    const CKEMDataFileManager::TagsTaken taken = store.TakeTags(err);
    if (taken != CKEMDataFileManager::TagsTaken::Taken) {
        g_SystemConfig.Tags.pop_back();
        g_SystemConfig.BuildXml();
    }
    return taken;
}

} // namespace

TEST_F(StoreTest, AGroupOpenedForReadingIsClosedWithItsHeadersAsTheyWere)
{
    const std::string first = RecordTaggedPairs(*store, driver, folder);
    ASSERT_FALSE(first.empty());
    const auto recorded = FolderBytes(folder);
    ASSERT_EQ(recorded.size(), 4u);
    UseOtherSettings();

    // Opened after a stop by a live driver or by a replay, and closed by whatever comes
    // next: the files stay byte for byte as recorded.
    const struct {
        const char* what;
        int kind;
        std::function<void()> close;
    } cases[] = {
        {"exit after a stop", 0, [&] { store->CloseAll(1); }},
        {"exit after a replay", CKEMDataFileManager::kReplayOwnKind, [&] { store->CloseAll(1); }},
        {"replay ended with a recomputation flag", CKEMDataFileManager::kReplayOwnKind, [&] { store->CloseAll(0); }},
        {"another replay opened", CKEMDataFileManager::kReplayOwnKind,
         [&] { ASSERT_EQ(store->CreateDataFiles(folder, first, 1), 1); }},
        {"sample again", 0, [&] { ASSERT_EQ(store->CreateDataFiles(folder, "Next", 0), 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        driver.kind = c.kind;
        ASSERT_EQ(store->CreateDataFiles(folder, first, 1), 1);
        ASSERT_EQ(store->GetPairCount(), 2);
        // A replay reads the recording's tags into the settings in use; the user's changes
        // to them afterwards are no part of the recording.
        g_SystemConfig.Tags.clear();
        g_SystemConfig.TagsChanged = 1;
        g_SystemConfig.BuildXml();
        c.close();
        store->CloseAll(1);
        for (const auto& [name, bytes] : recorded)
            EXPECT_TRUE(tarq_test::ReadFile(folder + name) == bytes) << name;
        for (const std::string& name : FilesWithExtension(".pra"))
            if (name.rfind("Next_", 0) == 0)
                std::filesystem::remove(folder + name);
        for (const std::string& name : FilesWithExtension(".aed"))
            if (name.rfind("Next_", 0) == 0)
                std::filesystem::remove(folder + name);
    }
    const std::string header = HeaderOf(folder + first);
    EXPECT_NE(header.find("CKEMDrive_WLan"), std::string::npos);
    EXPECT_NE(header.find("crack"), std::string::npos);
}

TEST_F(StoreTest, ATagAddedToAnOpenedGroupGoesIntoItsOwnHeadersAtOnce)
{
    const std::string first = RecordTaggedPairs(*store, driver, folder);
    ASSERT_FALSE(first.empty());
    const auto recorded = FolderBytes(folder);
    driver.kind = CKEMDataFileManager::kReplayOwnKind;
    ASSERT_EQ(store->CreateDataFiles(folder, first, 1), 1);
    ASSERT_EQ(g_SystemConfig.Tags.size(), 1u) << "the recording's tag read";
    // Settings changed meanwhile stay out of the recording, tags read from a settings file
    // too: only the tag added joins its own.
    g_SystemConfig.ExParamThred = 55;
    g_SystemConfig.Tags[0].Remark = "from a settings file";
    int err = -1;
    ASSERT_EQ(AddTag(*store, "leak", err), CKEMDataFileManager::TagsTaken::Taken);
    EXPECT_EQ(err, 0);
    const auto tagged = FolderBytes(folder);
    for (const auto& [name, bytes] : recorded) {
        SCOPED_TRACE(name);
        const std::string now = tagged.at(name);
        ASSERT_EQ(now.size(), bytes.size());
        EXPECT_TRUE(now.substr(kDataOffset) == bytes.substr(kDataOffset));
        TiXmlDocument was, is;
        ASSERT_TRUE(ParseHeaderRegion(bytes.data(), kDataOffset, was));
        ASSERT_TRUE(ParseHeaderRegion(now.data(), kDataOffset, is));
        TiXmlElement* wasFile = was.FirstChildElement("TARQ")->FirstChildElement("DataFile");
        TiXmlElement* isFile = is.FirstChildElement("TARQ")->FirstChildElement("DataFile");
        const TiXmlElement* tags = isFile->FirstChildElement("Tag");
        ASSERT_NE(tags, nullptr);
        std::vector<std::string> remarks;
        for (const TiXmlElement* t = tags->FirstChildElement("TagItem"); t != nullptr; t = t->NextSiblingElement("TagItem"))
            remarks.push_back(t->Attribute("Remark") != nullptr ? t->Attribute("Remark") : "");
        EXPECT_EQ(remarks, (std::vector<std::string>{"crack", "leak"}));
        // All else as recorded: the settings and every counter.
        wasFile->RemoveChild(wasFile->FirstChildElement("Tag"));
        isFile->RemoveChild(isFile->FirstChildElement("Tag"));
        EXPECT_EQ(settings_xml::Print(is, "\n"), settings_xml::Print(was, "\n"));
    }
    store->CloseAll(1);
    EXPECT_TRUE(FolderBytes(folder) == tagged);

    // A tag the headers cannot hold is refused, and they stay as they were.
    ASSERT_EQ(store->CreateDataFiles(folder, first, 1), 1);
    const std::string remark(2000, 'x');
    int added = 0;
    while (AddTag(*store, remark, err) == CKEMDataFileManager::TagsTaken::Taken)
        ASSERT_LT(++added, 100);
    EXPECT_GT(added, 20);
    const auto full = FolderBytes(folder);
    EXPECT_EQ(AddTag(*store, remark, err), CKEMDataFileManager::TagsTaken::TooBig);
    store->CloseAll(1);
    EXPECT_TRUE(FolderBytes(folder) == full);
}

TEST_F(StoreTest, ATagIsTakenByTheRecordingBeingMadeOnlyWhileItsHeadersHoldIt)
{
    ASSERT_EQ(store->CreateDataFiles(folder, "Tagged", 0), 1);
    Writer w{*store, driver};
    w.Add(1000, 1, 50);
    const std::string remark(2000, 'x');
    int err = 0;
    int added = 0;
    while (AddTag(*store, remark, err) == CKEMDataFileManager::TagsTaken::Taken)
        ASSERT_LT(++added, 100);
    EXPECT_GT(added, 20);
    // The counters are written all the same, and everything recorded after stays.
    w.Add(1000, 1, 50);
    const std::string first = store->GetCurrentFileName();
    store->CloseAll(1);
    ExpectHeadersCountTheRecords("Tagged", 2000, 2);
    ASSERT_EQ(store->CreateDataFiles(folder, first, 1), 1);
    EXPECT_EQ(store->Pair(0).ParamCount, 2000u);
    EXPECT_EQ(g_SystemConfig.Tags.size(), static_cast<size_t>(added));
}

// A tag added while a recording of several pairs is made reaches the headers of the pairs
// already full as well, before any close: a program killed then leaves it in every file, so
// the replay of any pair shows it and a recomputation, which writes the settings of the pair
// it was opened by into them all, keeps it.
TEST_F(StoreTest, ATagAddedWhileRecordingReachesTheHeadersOfEveryPairBeforeTheClose)
{
    ASSERT_EQ(store->CreateDataFiles(folder, "Killed", 0), 1);
    Writer w{*store, driver};
    w.Add(kHitsToFill, 2, 50);
    ASSERT_EQ(w.Switch(), 1);
    w.Add(5, 1, 50);
    ASSERT_EQ(store->RefreshNewestHeader(), 1);
    int err = 0;
    ASSERT_EQ(AddTag(*store, "crack", err), CKEMDataFileManager::TagsTaken::Taken);
    w.Add(5, 1, 50);
    ASSERT_EQ(store->RefreshNewestHeader(), 1);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files.push_back(entry.path().string());
    ASSERT_EQ(files.size(), 4u);
    for (const std::string& file : files) {
        EXPECT_NE(HeaderOf(file).find("Remark=\"crack\""), std::string::npos) << file;
        // Each with its own counters, not those of the pair being written.
        DataFilePair counted;
        ASSERT_TRUE(CountersOf(file, counted)) << file;
        EXPECT_EQ(counted.ParamCount, counted.ParamStartIndex == 0 ? kHitsToFill : 10u) << file;
    }
}

// The main window's layout, growing as views are opened.
class GrowingLayout : public IViewLayoutHost {
public:
    int SaveLayout(TiXmlElement* viewGroup) override
    {
        viewGroup->SetAttribute("ViewGroupCount", "0");
        if (extra > 0)
            viewGroup->SetAttribute("Views", std::string(extra, 'v'));
        return 1;
    }
    size_t extra = 0;
};

// Tags fill the headers up to what they hold; then the settings outgrow the region (views
// opened since, or the larger layout of the session that recomputes the recording). The
// close of the recording and of its recomputation still count every record they leave.
TEST_F(StoreTest, SettingsThatOutgrowTheHeaderRegionLeaveEveryRecordCounted)
{
    GrowingLayout views;
    g_SystemConfig.SetViewLayoutHost(&views);
    ASSERT_EQ(g_SystemConfig.BuildXml(), 1);
    // A recording with 1000 hits and 4 waveforms, then as many tags as its headers take.
    size_t tags = 0;
    auto record = [&](const std::string& label) {
        views.extra = 0;
        driver.kind = 0;
        g_SystemConfig.Tags.clear();
        g_SystemConfig.BuildXml();
        tags = 0;
        EXPECT_EQ(store->CreateDataFiles(folder, label, 0), 1);
        const std::string first = store->GetCurrentFileName();
        Writer w{*store, driver};
        w.Add(1000, 4, 50);
        int err = 0;
        while (AddTag(*store, std::string(2000, 'x'), err) == CKEMDataFileManager::TagsTaken::Taken && tags < 100)
            ++tags;
        EXPECT_GT(tags, 20u);
        return std::pair{first, w};
    };

    // Views opened before the stop: no refresh from there on, the close alone counts.
    auto [first, w] = record("Full");
    driver.kind = CKEMDataFileManager::kReplayOwnKind;
    w.Add(500, 3, 50);
    views.extra = 4000;
    store->CloseAll(1);
    driver.kind = 0;
    ExpectHeadersCountTheRecords("Full", 1500, 7);
    ASSERT_EQ(store->CreateDataFiles(folder, first, 1), 1);
    EXPECT_EQ(store->Pair(0).ParamCount, 1500u);
    EXPECT_EQ(g_SystemConfig.Tags.size(), tags);
    store->CloseAll(1);

    // A recording closed whole, recomputed in a session whose layout is larger.
    const std::string recomputed = record("Again").first;
    store->CloseAll(1);
    ASSERT_EQ(CKEMDataFileManager::PrepareRecordingGroup(folder, recomputed), 1);
    ASSERT_EQ(store->CreateDataFiles(folder, recomputed, 1, true), 1);
    views.extra = 4000;
    constexpr uint32_t kRecomputed = 700;
    {
        std::lock_guard lock(store->GetTableLock());
        DataFilePair& e = store->Pair(0);
        e.ParamStartIndex = 0;
        e.ParamCount = 0;
        for (uint32_t k = 0; k < kRecomputed; ++k) {
            HitRecord h{};
            h.sequence = k;
            h.channel = 1;
            ASSERT_EQ(::pwrite(e.ParamFile, &h, sizeof h, kDataOffset + off_t{256} * k), 256);
        }
        e.ParamCount = kRecomputed;
    }
    ASSERT_EQ(store->UpdateCurrentFile(0), 1);
    store->CloseAll(0);
    ASSERT_EQ(store->CreateDataFiles(folder, recomputed, 1), 1);
    EXPECT_EQ(store->Pair(0).ParamCount, kRecomputed);
    EXPECT_EQ(g_SystemConfig.Tags.size(), tags);
}

TEST_F(StoreTest, AKilledRecordingIsReadWithItsWaveformsEndingAtTheLastRecord)
{
    ASSERT_EQ(store->CreateDataFiles(folder, "Killed", 0), 1);
    const std::string pra = store->GetCurrentFileName();
    const std::string base = pra.substr(0, pra.size() - 4);
    Writer w{*store, driver};
    w.Add(10, 3, 50);
    ASSERT_EQ(store->RefreshNewestHeader(), 1);
    // The files as a program killed now leaves them: at their full size, zeros behind.
    const std::string copy = folder + "copy/";
    std::filesystem::create_directories(copy);
    for (const char* ext : {".pra", ".aed"})
        std::filesystem::copy_file(folder + base + ext, copy + base + ext);
    store->CloseAll(1);
    const auto killed = FolderBytes(copy);
    driver.kind = 0;
    CKEMDataFileManager reopened;
    ASSERT_EQ(reopened.CreateDataFiles(copy, pra, 1), 1);
    EXPECT_EQ(reopened.Pair(0).WaveCount, 3u);
    EXPECT_EQ(reopened.Pair(0).WaveDataSize, kDataOffset + 3 * WaveRecordSize(50));
    reopened.CloseAll(1);
    EXPECT_TRUE(FolderBytes(copy) == killed);
}

TEST_F(StoreTest, ARecordingThatCannotBeWrittenIsReadAndWhatWouldWriteItSaysWhy)
{
    const std::string first = RecordTaggedPairs(*store, driver, folder);
    ASSERT_FALSE(first.empty());
    const auto recorded = FolderBytes(folder);
    std::vector<std::string> paths;
    for (const auto& [name, bytes] : recorded)
        paths.push_back(folder + name);
    tarq_test::UnwritableFiles unwritable(paths);
    if (!unwritable.Ok())
        GTEST_SKIP() << "files cannot be made unwritable here";
    ASSERT_NE(::access((folder + first).c_str(), W_OK), 0);

    driver.kind = CKEMDataFileManager::kReplayOwnKind;
    ASSERT_EQ(store->CreateDataFiles(folder, first, 1), 1);
    ASSERT_EQ(store->GetPairCount(), 2);
    EXPECT_EQ(store->HeldHits().Count, kHitsToFill + 5);
    uint32_t n = 5;
    const HitRecord* p = store->MapParamView(kHitsToFill, n, CKEMDataFileManager::kViewRead);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[4].sequence, kHitsToFill + 4);
    store->UnmapView(p);
    // A tag would write: refused, with the reason.
    int err = 0;
    EXPECT_EQ(AddTag(*store, "leak", err), CKEMDataFileManager::TagsTaken::NotWritten);
    EXPECT_EQ(err, EPERM);
    store->CloseAll(1);
    // A recomputation would write: refused before anything moves, with the reason.
    auto why = CKEMDataFileManager::GroupRefusal::Other;
    int cannotWrite = 0;
    EXPECT_EQ(CKEMDataFileManager::PrepareRecordingGroup(folder, first, true, &why, &cannotWrite), 0);
    EXPECT_EQ(why, CKEMDataFileManager::GroupRefusal::CannotWrite);
    EXPECT_EQ(cannotWrite, EPERM);
    EXPECT_TRUE(FolderBytes(folder) == recorded);
}

namespace {

// A main window whose views, asked for their settings, read the store from their own polling
// threads and wait for that read a generous while: a store that asked while it held its
// locks would keep them waiting.
class ReadingViews : public IViewLayoutHost {
public:
    explicit ReadingViews(CKEMDataFileManager& store) : m_store(store) {}
    int SaveLayout(TiXmlElement* viewGroup) override
    {
        viewGroup->SetAttribute("ViewGroupCount", "0");
        auto read = std::async(std::launch::async, [this] {
            uint32_t count = 1;
            if (const HitRecord* p = m_store.MapParamView(0, count, CKEMDataFileManager::kViewRead))
                m_store.UnmapView(p);
            return m_store.GetCurrentFileName();
        });
        const bool returned = read.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        std::lock_guard lock(m_mutex);
        (returned ? m_returned : m_waited) += 1;
        m_reads.push_back(std::move(read)); // a read still waiting ends once the store lets go
        return 1;
    }
    std::pair<int, int> ReturnedAndWaited()
    {
        std::lock_guard lock(m_mutex);
        return {m_returned, m_waited};
    }

private:
    CKEMDataFileManager& m_store;
    std::mutex m_mutex;
    int m_returned = 0;
    int m_waited = 0;
    std::vector<std::future<std::string>> m_reads;
};

} // namespace

TEST_F(StoreTest, SettingsAndTagEventsComeWithoutTheStoresLocksHeld)
{
    ReadingViews views(*store);
    g_SystemConfig.SetViewLayoutHost(&views);
    // The program's answer to the tags of an opened recording: the settings text anew.
    tarq_test::EventRecorder events;
    events.OnEachEvent([](int code) {
        if (code == kEventUpdateTag)
            g_SystemConfig.BuildXml();
    });
    struct Step {
        const char* what;
        std::function<void()> run;
    };
    std::string first;
    const Step steps[] = {
        {"closing a recording", [&] { first = RecordTwoPairs(*store, driver, folder); }},
        {"opening a recorded group to recompute it", [&] { EXPECT_EQ(store->CreateDataFiles(folder, first, 1, true), 1); }},
        {"a pair's header written", [&] { EXPECT_EQ(store->WriteFileHeader(0, 0), 1); }},
        {"closing the group", [&] { store->CloseAll(0); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const auto [returnedBefore, waitedBefore] = views.ReturnedAndWaited();
        step.run();
        const auto [returned, waited] = views.ReturnedAndWaited();
        EXPECT_GT(returned, returnedBefore) << "the settings were asked for";
        EXPECT_EQ(waited, waitedBefore) << "a view's read of the store waited for the store's locks";
    }
    ASSERT_FALSE(first.empty());
    g_SystemConfig.SetViewLayoutHost(&layout);
}

TEST_F(StoreTest, AStopReopensTheWholeRecordingWhileAWriterStillHoldsItsWindow)
{
    ASSERT_EQ(store->CreateDataFiles(folder, "VornData", 0), 1);
    Writer w{*store, driver};
    w.Add(5, 1, 50);
    uint32_t hits = 64;
    void* hitWindow = store->MapParamView(5, hits, CKEMDataFileManager::kViewWrite);
    uint32_t bytes = 65536;
    void* waveWindow = store->MapWaveView(1, bytes, CKEMDataFileManager::kViewWrite);
    ASSERT_NE(hitWindow, nullptr);
    ASSERT_NE(waveWindow, nullptr);
    const std::string first = store->GetCurrentFileName();
    driver.state = 0;
    store->CloseAll(1);
    ASSERT_EQ(store->CreateDataFiles(folder, first, 1), 1);
    ASSERT_EQ(store->GetPairCount(), 1);
    EXPECT_GE(store->Pair(0).ParamFile, 0);
    EXPECT_GE(store->Pair(0).WaveFile, 0);
    EXPECT_EQ(store->Pair(0).WaveCount, 1u);
    store->UnmapView(hitWindow);
    store->UnmapView(waveWindow);
}

TEST_F(StoreTest, AReaderOfARecordingCutByAnotherProgramReadsZerosInsteadOfFaulting)
{
    const std::string first = RecordTwoPairs(*store, driver, folder);
    ASSERT_FALSE(first.empty());
    ASSERT_EQ(store->CreateDataFiles(folder, first, 1), 1);
    uint32_t count = 100;
    const HitRecord* hits = store->MapParamView(0, count, CKEMDataFileManager::kViewRead);
    ASSERT_NE(hits, nullptr);
    ASSERT_EQ(count, 100u);
    const uint32_t before = hits[99].sequence;
    EXPECT_EQ(before, 99u);
    ASSERT_EQ(::truncate((folder + first).c_str(), static_cast<off_t>(kDataOffset)), 0);
    const volatile HitRecord* cut = hits;
    const uint32_t after = cut[99].sequence;
    const int32_t channel = cut[0].channel;
    EXPECT_EQ(after, 0u);
    EXPECT_EQ(channel, 0);
    store->UnmapView(hits);
}

TEST_F(StoreTest, TheRatingProgramRefusesAPairBeingRecordedAndReadsItOnceReopened)
{
    ASSERT_EQ(store->CreateDataFiles(folder, "VornData", 0), 1);
    Writer w{*store, driver};
    w.Add(5, 1, 50);
    const std::string first = store->GetCurrentFileName();
    CMemoryMapFile reader;
    EXPECT_EQ(reader.OpenForRead(folder + first), 0);
    driver.state = 0;
    store->CloseAll(1);
    ASSERT_EQ(store->CreateDataFiles(folder, first, 1), 1);
    EXPECT_EQ(reader.OpenForRead(folder + first), 1);
    reader.Close();
}
