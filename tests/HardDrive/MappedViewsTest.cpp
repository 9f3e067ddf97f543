#include "StoreFixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <functional>
#include <vector>

#include "KEMCommon/HitRecord.h"
#include "KEMCommon/WaveRecord.h"

using namespace store_test;
using namespace recording_file;

namespace {

constexpr uint32_t kHitsToFill = 3687;
constexpr int W = CKEMDataFileManager::kViewWrite;
constexpr int R = CKEMDataFileManager::kViewRead;

// Appends hits through a writer's window, as the hit-save thread does.
void AppendHits(CKEMDataFileManager& store, FakeDriverState& driver, uint32_t count, int32_t channel = 1)
{
    uint32_t room = count;
    HitRecord* p = store.MapParamView(driver.savedHits, room, W);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(room, count);
    for (uint32_t i = 0; i < count; ++i) {
        p[i] = HitRecord{};
        p[i].sequence = driver.savedHits + i;
        p[i].channel = channel;
    }
    store.AddParamCount(count);
    driver.savedHits += count;
    EXPECT_EQ(store.UnmapView(p), 1);
}

// Appends waveforms of the given sample counts through a writer's window.
void AppendWaves(CKEMDataFileManager& store, uint32_t first, const std::vector<uint32_t>& samples)
{
    uint32_t bytes = 0;
    for (uint32_t n : samples)
        bytes += static_cast<uint32_t>(WaveRecordSize(n));
    uint32_t room = bytes + 1;
    auto* p = static_cast<unsigned char*>(store.MapWaveView(first, room, W));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(room, bytes + 1);
    uint32_t at = 0;
    for (size_t k = 0; k < samples.size(); ++k) {
        auto* r = reinterpret_cast<WaveRecord*>(p + at);
        *r = WaveRecord{};
        r->sync = kWaveSync;
        r->index = first + static_cast<uint32_t>(k);
        r->sampleCount = samples[k];
        for (uint32_t j = 0; j < samples[k]; ++j)
            r->Samples()[j] = static_cast<int16_t>(r->index + j);
        at += static_cast<uint32_t>(WaveRecordSize(samples[k]));
    }
    store.CommitWaveRecords(p, bytes, static_cast<uint32_t>(samples.size()));
    store.UnmapView(p);
}

} // namespace

TEST_F(StoreTest, HitWindowsFollowThePairs)
{
    ASSERT_EQ(store->CreateDataFiles(folder, "VornData", 0), 1);
    // The free space behind the newest record: as much as the capacity leaves.
    uint32_t count = 0xFFFFFFFFu;
    HitRecord* free = store->MapParamView(0, count, W);
    ASSERT_NE(free, nullptr);
    EXPECT_EQ(count, (store->Pair(0).ParamFileSize - kDataOffset) / 256);
    store->UnmapView(free);

    AppendHits(*store, driver, 300);
    AppendHits(*store, driver, kHitsToFill - 300);
    ASSERT_TRUE(store->IsCurrentFileFull());
    ASSERT_TRUE(store->IsCurrentFileFull());
    ASSERT_EQ(store->SwitchToNextFilePair(), 1);
    AppendHits(*store, driver, 20);

    struct Case {
        uint32_t first;
        uint32_t asked;
        uint32_t given;
        uint32_t firstSequence;
    } cases[] = {
        {kHitsToFill - 10, 100, 10, kHitsToFill - 10}, // end of the older pair
        {0, 5, 5, 0},
        {kHitsToFill, 5, 5, kHitsToFill},              // newest pair
        {kHitsToFill + 5000, 100, 20, kHitsToFill},    // held by no pair: the newest from its start
        {256, 1, 1, 256},                              // on a 65536-byte boundary
    };
    for (const Case& c : cases) {
        uint32_t n = c.asked;
        HitRecord* p = store->MapParamView(c.first, n, R);
        ASSERT_NE(p, nullptr) << c.first;
        EXPECT_EQ(n, c.given) << c.first;
        EXPECT_EQ(p[0].sequence, c.firstSequence) << c.first;
        EXPECT_EQ(p[n - 1].sequence, c.firstSequence + n - 1) << c.first;
        EXPECT_EQ(store->UnmapView(p), 1);
    }
    uint32_t zero = 0;
    EXPECT_EQ(store->MapParamView(0, zero, R), nullptr);

    // A record that is no hit fails the check behind a boundary, but not on it; a reader
    // that learns why is handed it anywhere, to pass it over.
    {
        uint32_t n = 2;
        HitRecord* p = store->MapParamView(256, n, W);
        ASSERT_NE(p, nullptr);
        p[0].channel = 500;
        p[1].channel = 500;
        store->UnmapView(p);
        n = 1;
        EXPECT_EQ(store->MapParamView(257, n, R), nullptr);
        p = store->MapParamView(256, n, R);
        EXPECT_NE(p, nullptr);
        store->UnmapView(p);
        CKEMDataFileManager::Refusal why = CKEMDataFileManager::Refusal::Later;
        n = 2;
        p = store->MapParamView(257, n, R, &why);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(n, 2u);
        EXPECT_EQ(p[0].channel, 500);
        EXPECT_EQ(p[1].sequence, 258u);
        store->UnmapView(p);
    }
    int dummy = 0;
    EXPECT_EQ(store->UnmapView(&dummy), 0); // never handed out
}

TEST_F(StoreTest, EveryWaveformIsFoundWhateverItsLength)
{
    ASSERT_EQ(store->CreateDataFiles(folder, "VornData", 0), 1);
    const std::vector<uint32_t> lengths = {2000, 10, 30000, 0, 4096, 1, 60000, 2000, 7};
    std::vector<uint32_t> samples;
    for (int round = 0; round < 20; ++round)
        samples.insert(samples.end(), lengths.begin(), lengths.end());
    AppendWaves(*store, 0, samples);

    for (uint32_t i = 0; i < samples.size(); ++i) {
        uint32_t bytes = 48;
        auto* r = static_cast<const WaveRecord*>(store->MapWaveView(i, bytes, R));
        ASSERT_NE(r, nullptr) << i;
        EXPECT_EQ(uint32_t{r->index}, i);
        EXPECT_EQ(uint32_t{r->sampleCount}, samples[i]);
        EXPECT_GE(bytes, WaveRecordSize(samples[i]));
        if (samples[i] > 0) {
            EXPECT_EQ(r->Samples()[samples[i] - 1], static_cast<int16_t>(i + samples[i] - 1));
        }
        store->UnmapView(r);
    }
    // Just past the newest record: the free space, at most what the file has left.
    uint32_t bytes = 0xFFFFFFFFu;
    void* freeSpace = store->MapWaveView(static_cast<uint32_t>(samples.size()), bytes, W);
    ASSERT_NE(freeSpace, nullptr);
    EXPECT_EQ(bytes, store->Pair(0).WaveFileSize - store->Pair(0).WaveDataSize);
    store->UnmapView(freeSpace);
    // An index no pair holds gives the oldest pair's first record.
    bytes = 1;
    auto* first = static_cast<const WaveRecord*>(store->MapWaveView(100000, bytes, R));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->index, 0u);
    store->UnmapView(first);

    // The same records after the recording is closed and opened again.
    const std::string name = store->GetCurrentFileName();
    store->CloseAll(1);
    ASSERT_EQ(store->CreateDataFiles(folder, name, 1), 1);
    ASSERT_EQ(store->Pair(0).WaveCount, samples.size());
    for (uint32_t i = 0; i < samples.size(); i += 7) {
        bytes = 1;
        auto* r = static_cast<const WaveRecord*>(store->MapWaveView(i, bytes, R));
        ASSERT_NE(r, nullptr) << i;
        EXPECT_EQ(uint32_t{r->index}, i);
        store->UnmapView(r);
    }
}

TEST_F(StoreTest, ViewTableIsBounded)
{
    ASSERT_EQ(store->CreateDataFiles(folder, "VornData", 0), 1);
    AppendHits(*store, driver, 10);
    std::vector<HitRecord*> views;
    for (int i = 0; i < CKEMDataFileManager::kMaxViews; ++i) {
        uint32_t n = 1;
        views.push_back(store->MapParamView(0, n, R));
        ASSERT_NE(views.back(), nullptr);
    }
    uint32_t n = 1;
    EXPECT_EQ(store->MapParamView(0, n, R), nullptr);
    store->UnmapView(views.back());
    views.pop_back();
    HitRecord* again = store->MapParamView(0, n, R);
    EXPECT_NE(again, nullptr);
    views.push_back(again);
    for (HitRecord* v : views)
        EXPECT_EQ(store->UnmapView(v), 1);
}

TEST_F(StoreTest, FilesAreNotCutUnderALiveView)
{
    ASSERT_EQ(store->CreateDataFiles(folder, "VornData", 0), 1);
    AppendHits(*store, driver, 5);
    const std::string name = store->GetCurrentFileName();
    const uint32_t capacity = store->Pair(0).ParamFileSize;
    uint32_t n = 100000;
    HitRecord* held = store->MapParamView(0, n, W);
    ASSERT_NE(held, nullptr);
    store->CloseAll(1);
    EXPECT_EQ(std::filesystem::file_size(folder + name), capacity);
    held[n - 1].counts = 7; // still backed by the file
    EXPECT_EQ(held[0].sequence, 0u);
    store->UnmapView(held);
}

TEST_F(StoreTest, PairsLeftBehindGiveBackTheRoomTheirRecordsLeaveUnused)
{
    ASSERT_EQ(store->CreateDataFiles(folder, "VornData", 0), 1);
    const uint64_t capacity = store->Pair(0).ParamFileSize;
    auto fillAndSwitch = [&] {
        AppendHits(*store, driver, kHitsToFill);
        ASSERT_TRUE(store->IsCurrentFileFull());
        ASSERT_TRUE(store->IsCurrentFileFull());
        ASSERT_EQ(store->SwitchToNextFilePair(), 1);
    };
    auto allocated = [](int fd) {
        struct stat st {};
        EXPECT_EQ(::fstat(fd, &st), 0);
        return uint64_t{static_cast<uint64_t>(st.st_blocks)} * 512;
    };
    AppendWaves(*store, 0, {2000, 100});
    // A reader's view keeps the whole of its file through a switch.
    uint32_t bytes = 1;
    void* reader = store->MapWaveView(0, bytes, R);
    ASSERT_NE(reader, nullptr);
    fillAndSwitch();
    EXPECT_GE(allocated(store->Pair(0).WaveFile), capacity);
    store->UnmapView(reader);
    fillAndSwitch();
    ASSERT_EQ(store->GetPairCount(), 3);

    struct Case {
        int pair;
        bool hits;
    } cases[] = {{0, true}, {0, false}, {1, true}, {1, false}};
    for (const Case& c : cases) {
        const DataFilePair& e = store->Pair(c.pair);
        const int fd = c.hits ? e.ParamFile : e.WaveFile;
        const uint64_t end = c.hits ? uint64_t{e.DataOffset} + uint64_t{kHitSize} * e.ParamCount : uint64_t{e.WaveDataSize.load()};
        struct stat st {};
        ASSERT_EQ(::fstat(fd, &st), 0);
        EXPECT_EQ(static_cast<uint64_t>(st.st_size), capacity) << c.pair << c.hits;
        EXPECT_LE(allocated(fd), (end + 65535) / 65536 * 65536 + 65536) << c.pair << c.hits;
    }
    // The newest pair keeps its room.
    EXPECT_GE(allocated(store->Pair(2).ParamFile), capacity);

    for (uint32_t first : {0u, kHitsToFill}) {
        uint32_t n = kHitsToFill;
        HitRecord* p = store->MapParamView(first, n, R);
        ASSERT_NE(p, nullptr) << first;
        ASSERT_EQ(n, kHitsToFill) << first;
        EXPECT_EQ(p[n - 1].sequence, first + n - 1) << first;
        store->UnmapView(p);
    }
    bytes = 1;
    const auto* wave = static_cast<const WaveRecord*>(store->MapWaveView(1, bytes, R));
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->sampleCount, 100u);
    store->UnmapView(wave);
}

TEST_F(StoreTest, WritesThroughAWriteViewLandWhereItPointsAndStayInsideIt)
{
    ASSERT_EQ(store->CreateDataFiles(folder, "VornData", 0), 1);
    AppendHits(*store, driver, 300); // the window below starts inside a 64 KiB granule
    uint32_t n = 1000;
    HitRecord* window = store->MapParamView(300, n, W);
    ASSERT_NE(window, nullptr);
    std::vector<HitRecord> hits(n);
    for (uint32_t i = 0; i < n; ++i) {
        hits[i].sequence = 300 + i;
        hits[i].channel = 2;
    }
    const size_t all = size_t{n} * sizeof(HitRecord);
    EXPECT_EQ(store->WriteIntoView(window, 0, hits.data(), 10 * sizeof(HitRecord)), 1);
    EXPECT_EQ(store->WriteIntoView(window, 10 * sizeof(HitRecord), hits.data() + 10, all - 10 * sizeof(HitRecord)), 1);
    // Past its end, from a reader's view, or from a pointer the store never gave: refused.
    EXPECT_EQ(store->WriteIntoView(window, 1, hits.data(), all), 0);
    EXPECT_EQ(store->WriteIntoView(window, all + 1, hits.data(), 0), 0);
    EXPECT_EQ(store->WriteIntoView(hits.data(), 0, hits.data(), 1), 0);
    store->AddParamCount(n);
    uint32_t m = n + 300;
    const HitRecord* read = store->MapParamView(0, m, R);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(m, n + 300);
    EXPECT_EQ(store->WriteIntoView(read, 0, hits.data(), sizeof(HitRecord)), 0);
    for (uint32_t i : {0u, 299u, 300u, 1299u})
        EXPECT_EQ(read[i].sequence, i) << i;
    EXPECT_EQ(read[1299].channel, 2);
    store->UnmapView(read);

    // The window keeps its file as a mapping does, after the pair's own handles are closed.
    const std::string name = store->GetCurrentFileName();
    store->CloseAll(1);
    hits[0].counts = 77;
    EXPECT_EQ(store->WriteIntoView(window, 0, hits.data(), sizeof(HitRecord)), 1);
    EXPECT_EQ(store->UnmapView(window), 1);
    EXPECT_EQ(store->WriteIntoView(window, 0, hits.data(), sizeof(HitRecord)), 0);
    std::ifstream file(folder + name, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(kDataOffset + 300 * sizeof(HitRecord)));
    HitRecord back{};
    file.read(reinterpret_cast<char*>(&back), sizeof back);
    EXPECT_EQ(back.counts, 77);
    EXPECT_EQ(back.sequence, 300u);
}

// The writer hands its older pages back to the kernel; whoever reads them afterwards, through
// a view mapped before or after the writes or from the file, reads what was written.
TEST_F(StoreTest, RecordsFarBehindTheWriterReadBackAsWritten)
{
    g_SystemConfig.SaveFileMaxSize = 200;
    ASSERT_EQ(store->CreateDataFiles(folder, "VornData", 0), 1);
    constexpr uint32_t kChunk = 8192;            // hits per write, as the hit saver writes them
    constexpr uint32_t kPerWindow = 12 * kChunk; // 24 MiB: the second one passes the pages kept
    constexpr uint32_t kTotal = 2 * kPerWindow;
    uint32_t early = kChunk;
    const HitRecord* before = store->MapParamView(0, early, R);
    ASSERT_NE(before, nullptr);
    ASSERT_EQ(early, kChunk);
    EXPECT_EQ(before[kChunk - 1].channel, 0); // its pages are faulted in before the writes

    std::vector<HitRecord> chunk(kChunk);
    for (uint32_t first = 0; first < kTotal; first += kPerWindow) {
        uint32_t n = kPerWindow;
        HitRecord* window = store->MapParamView(first, n, W);
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(n, kPerWindow);
        for (uint32_t done = 0; done < kPerWindow; done += kChunk) {
            for (uint32_t i = 0; i < kChunk; ++i) {
                chunk[i].sequence = first + done + i;
                chunk[i].channel = 1 + static_cast<int32_t>(i % 16);
            }
            ASSERT_EQ(store->WriteIntoView(window, uint64_t{done} * sizeof(HitRecord), chunk.data(),
                                           size_t{kChunk} * sizeof(HitRecord)),
                      1);
        }
        store->AddParamCount(kPerWindow);
        EXPECT_EQ(store->UnmapView(window), 1);
    }

    const auto firstWrong = [](const HitRecord* hits, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i)
            if (hits[i].sequence != i || hits[i].channel != 1 + static_cast<int32_t>(i % kChunk % 16))
                return i;
        return count;
    };
    EXPECT_EQ(firstWrong(before, kChunk), kChunk);
    uint32_t all = kTotal;
    const HitRecord* after = store->MapParamView(0, all, R);
    ASSERT_NE(after, nullptr);
    ASSERT_EQ(all, kTotal);
    EXPECT_EQ(firstWrong(after, kTotal), kTotal);
    store->UnmapView(after);
    store->UnmapView(before);

    const std::string name = store->GetCurrentFileName();
    store->CloseAll(1);
    std::ifstream file(folder + name, std::ios::binary);
    std::vector<HitRecord> back(kTotal);
    file.seekg(static_cast<std::streamoff>(kDataOffset));
    file.read(reinterpret_cast<char*>(back.data()), static_cast<std::streamsize>(back.size() * sizeof(HitRecord)));
    EXPECT_EQ(firstWrong(back.data(), kTotal), kTotal);
}

TEST_F(StoreTest, RecomputedHitFileGrowsAndIsCutAtTheEnd)
{
    ASSERT_EQ(store->CreateDataFiles(folder, "VornData", 0), 1);
    const std::string name = store->GetCurrentFileName();
    store->CloseAll(1);
    ASSERT_EQ(store->CreateDataFiles(folder, name, 1, true), 1);
    ASSERT_EQ(store->Pair(0).ParamFileSize, kDataOffset);

    ASSERT_EQ(store->UpdateCurrentFile(1), 1);
    EXPECT_EQ(std::filesystem::file_size(folder + name), kDataOffset + 209715200u);
    EXPECT_EQ(store->Pair(0).ParamFileSize, kDataOffset + 209715200u);
    ASSERT_EQ(store->UpdateCurrentFile(1), 1); // room enough: nothing changes
    EXPECT_EQ(std::filesystem::file_size(folder + name), kDataOffset + 209715200u);

    uint32_t n = 40;
    HitRecord* p = store->MapParamView(0, n, W);
    ASSERT_NE(p, nullptr);
    for (uint32_t i = 0; i < n; ++i)
        p[i].channel = 2;
    store->UnmapView(p);
    store->Pair(0).ParamCount = 40;
    // A tag added meanwhile whose remark code page 936 has no place for.
    TagItem tag;
    tag.Remark = "Größe";
    g_SystemConfig.Tags = {tag};
    ASSERT_EQ(store->UpdateCurrentFile(0), 1);
    g_SystemConfig.Tags.clear();
    EXPECT_EQ(std::filesystem::file_size(folder + name), kDataOffset + 40 * 256u);
    DataFilePair h;
    ASSERT_TRUE(CountersOf(folder + name, h));
    EXPECT_EQ(h.ParamCount, 40u);
    EXPECT_NE(HeaderOf(folder + name).find("Gr??e"), std::string::npos);

    store->Pair(0).ParamCount = 15625000; // more than 4000000000 bytes in use
    EXPECT_EQ(store->UpdateCurrentFile(1), 0);
    store->Pair(0).ParamCount = 40;
}

// Records of 100 and 300 samples in turn (248 and 648 bytes), 200 of them, closed and opened
// again after damage. The records behind the damage are found by their own numbers; only the
// damaged ones are refused, and the pair counts all 200.
TEST_F(StoreTest, WaveformsBehindDamageAreFoundByTheirOwnNumbers)
{
    struct Case {
        const char* name;
        std::function<void(int fd, const std::vector<uint64_t>& at)> damage;
        std::vector<uint32_t> refused;
    };
    const auto LongCount = [](uint32_t record, uint32_t samples) {
        return [record, samples](int fd, const std::vector<uint64_t>& at) {
            ASSERT_EQ(::pwrite(fd, &samples, 4, static_cast<off_t>(at[record] + offsetof(WaveRecord, sampleCount))), 4);
        };
    };
    const std::vector<Case> cases = {
        // A page of zeros from record 100 on: the headers of 100 to 109 lie in its 4096 bytes
        // (109 starts 3832 bytes in), 110 starts 4480 bytes in.
        {"zeroed page",
         [](int fd, const std::vector<uint64_t>& at) {
             const std::vector<char> zeros(4096, 0);
             ASSERT_EQ(::pwrite(fd, zeros.data(), zeros.size(), static_cast<off_t>(at[100])), 4096);
         },
         {100, 101, 102, 103, 104, 105, 106, 107, 108, 109}},
        // Record 51 says 200 samples instead of 300: the walk lands inside its samples, and
        // record 52 is where its number puts it. 51 reads short, none is refused.
        {"short sample count",
         [](int fd, const std::vector<uint64_t>& at) {
             const uint32_t n = 200;
             ASSERT_EQ(::pwrite(fd, &n, 4, static_cast<off_t>(at[51] + offsetof(WaveRecord, sampleCount))), 4);
         },
         {}},
        // Record 10 (100 samples) reads 52, 500 or 3000 samples too many: its length runs
        // over the start of record 11, of 11 and 12, or of 11 to 19. It alone is refused.
        {"count 52 too long", LongCount(10, 152), {10}},
        {"count 500 too long", LongCount(10, 600), {10}},
        {"count 3000 too long", LongCount(10, 3100), {10}},
        // Record 0's sync word broken and record 1's number read as 0 (one byte): neither is
        // taken for waveform 0, and every record behind them keeps its own number.
        {"number read as the one before",
         [](int fd, const std::vector<uint64_t>& at) {
             const uint32_t zero = 0;
             ASSERT_EQ(::pwrite(fd, &zero, 1, static_cast<off_t>(at[0])), 1);
             ASSERT_EQ(::pwrite(fd, &zero, 1, static_cast<off_t>(at[1] + offsetof(WaveRecord, index))), 1);
         },
         {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string label = std::string("Damage") + std::to_string(&c - cases.data());
        ASSERT_EQ(store->CreateDataFiles(folder, label, 0), 1);
        std::vector<uint32_t> samples;
        std::vector<uint64_t> at;
        uint64_t offset = kDataOffset;
        for (uint32_t k = 0; k < 200; ++k) {
            samples.push_back(k % 2 == 0 ? 100 : 300);
            at.push_back(offset);
            offset += WaveRecordSize(samples.back());
        }
        AppendWaves(*store, 0, samples);
        const std::string name = store->GetCurrentFileName();
        store->CloseAll(1);
        const std::string aed = folder + name.substr(0, name.size() - 3) + "aed";
        const int fd = ::open(aed.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        c.damage(fd, at);
        ::close(fd);

        ASSERT_EQ(store->CreateDataFiles(folder, name, 1), 1);
        EXPECT_EQ(store->Pair(0).WaveCount, 200u);
        for (uint32_t k = 0; k < 200; ++k) {
            uint32_t bytes = 48;
            CKEMDataFileManager::Refusal why = CKEMDataFileManager::Refusal::Later;
            auto* r = static_cast<const WaveRecord*>(store->MapWaveView(k, bytes, R, &why));
            if (std::find(c.refused.begin(), c.refused.end(), k) != c.refused.end()) {
                EXPECT_EQ(r, nullptr) << k;
                EXPECT_EQ(why, CKEMDataFileManager::Refusal::Gone) << k;
            } else if (r == nullptr) {
                ADD_FAILURE() << "waveform " << k << " refused";
            } else {
                EXPECT_EQ(r->index, k);
                EXPECT_EQ(r->Samples()[0], static_cast<int16_t>(k));
            }
            if (r != nullptr)
                store->UnmapView(r);
        }
        store->CloseAll(1);
    }
}
