#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "KEMCommon/Log.h"
#include "Tools/DialogWaveToParamRun.h"
#include "Tools/DialogWaveToParamSetup.h"
#include "Tools/MergeEngine.h"
#include "Tools/RecordIo.h"
#include "support/FileLimits.h"
#include "support/HeaderTags.h"
#include "support/KilledWrites.h"
#include "support/TempFolder.h"
#include "DamagedRecordings.h"
#include "ToolRecordings.h"

using namespace tarq_test;
using namespace tools;

namespace {

constexpr size_t kData = recording_file::kDataOffset;
constexpr uint32_t kSamples = 4096;   // 4.096 ms at 1000 kHz

// tags: a "Tag" element for the "DataFile" element.
std::string WaveHeader(uint32_t waves = 4, const std::string& tags = "")
{
    return "<?xml version=\"1.0\" ?>\n<TARQ DriverName=\"CKEMDrive_USB30_16Bit\">\n"
           "    <Devices>\n"
           "        <Channel ChannelId=\"0\" Exsisted=\"1\" SampleFreq=\"1000\" SampleLength=\"4096\" />\n"
           "        <Channel ChannelId=\"1\" Exsisted=\"1\" SampleFreq=\"1000\" SampleLength=\"4096\" />\n"
           "    </Devices>\n"
           "    <DataFile CurFileIndex=\"3\" ParamStartIndex=\"9\" ParamCount=\"0\" WaveStartIndex=\"0\" WaveCount=\"" +
           std::to_string(waves) + "\""
           " DataOffset=\"131072\" WaveFileSize=\"0\" TickCount=\"77\">\n" +
           tags + "    </DataFile>\n</TARQ>\n";
}

// A waveform with a 200-sample burst of amplitude 8000 at sample 1000, or silence.
std::vector<unsigned char> BurstWave(uint32_t index, uint32_t channel, int second, bool burst = true)
{
    std::vector<unsigned char> bytes = Wave(index, channel, kSamples, At(10, 0, second), uint64_t(index) * 10000000, 1000);
    auto* w = reinterpret_cast<WaveRecord*>(bytes.data());
    for (uint32_t k = 0; k < kSamples; ++k) {
        const bool on = burst && k >= 1000 && k < 1200;
        w->Samples()[k] = on ? static_cast<int16_t>(8000 * std::sin(6.2831853 * k / 20.0)) : 0;
    }
    return bytes;
}

// A waveform with a 150-sample burst of amplitude 8000 from firstSample (near the end of the
// record it outlasts its block).
std::vector<unsigned char> BurstFrom(uint32_t index, uint32_t channel, const SYSTEMTIME& clock, uint64_t timeNs,
                                     uint32_t firstSample)
{
    auto bytes = Wave(index, channel, kSamples, clock, timeNs, 1000);
    auto* w = reinterpret_cast<WaveRecord*>(bytes.data());
    for (uint32_t k = 0; k < kSamples; ++k) {
        const bool on = k >= firstSample && k < firstSample + 150;
        w->Samples()[k] = on ? static_cast<int16_t>(8000 * std::sin(6.2831853 * k / 20.0)) : 0;
    }
    return bytes;
}

struct Burst {
    uint32_t Channel;
    uint64_t TimeNs;
    uint32_t FirstSample;   // of a 150-sample burst; near the end it outlasts its block
};

// One hit per burst, numbered in the order given, each starting inside its burst.
void ExpectOneHitPerBurst(const std::vector<HitRecord>& out, const std::vector<Burst>& bursts)
{
    ASSERT_EQ(out.size(), bursts.size());
    for (uint32_t k = 0; k < out.size(); ++k) {
        EXPECT_EQ(out[k].sequence, k);
        EXPECT_EQ(out[k].channel, static_cast<int>(bursts[k].Channel)) << k;
        const uint64_t from = bursts[k].TimeNs + uint64_t(bursts[k].FirstSample) * 1000;
        EXPECT_GE(out[k].arrivalNs, from) << k;
        EXPECT_LT(out[k].arrivalNs, from + 150000) << k;
    }
}

// Hits with the arrival of the parameter record; channel 3 has no card.
class TestHits : public IWaveToParamHits {
public:
    bool Build(const PulsorHitParams& p, const SYSTEMTIME& start, HitRecord& hit) override
    {
        if (p.Channel + 1u == noCard)
            return false;
        starts.push_back(start);
        hit.arrivalNs = (uint64_t(p.ArrivalHigh) << 32 | p.ArrivalLow) * 100;
        hit.counts = p.Counts;
        if (++built == cancelAfter)
            cancel = 1;
        return true;
    }
    uint32_t noCard = 0;
    std::vector<SYSTEMTIME> starts;   // the recording start each hit was built with
    int built = 0;
    int cancelAfter = -1;
    std::atomic<int> cancel{0};
};

struct ProgressLog : IWaveToParamObserver {
    void Progress(int percent, uint32_t, uint32_t) override { last = percent; }
    int last = -1;
};

// Two wave files of one group: wave k (0..7) on channel k % 2 + 1 at 10:00:k, a burst in each.
class WaveToParamRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int f = 0; f < 2; ++f) {
            std::vector<unsigned char> all;
            for (uint32_t k = 4 * f; k < 4u * f + 4; ++k) {
                const auto w = BurstWave(k, k % 2 + 1, static_cast<int>(k));
                all.insert(all.end(), w.begin(), w.end());
            }
            files.push_back((folder.Path() / ("Data_26121410000" + std::to_string(f) + ".aed")).string());
            WriteRecording(files.back(), WaveHeader(), all.data(), all.size());
        }
        s.WaveFiles = files;
        s.OutputPath = (folder.Path() / "out.pra").string();
        s.HeaderText = WaveHeader();
        s.Channels = {1, 2};
        s.Values = WaveToParamValues{40, 200, 300, 100};
        ASSERT_TRUE(ReadRecordedRows(s.HeaderText, s.RecordedRows));
        s.CurrentRows.assign(128, CChannelConfigGridRow());
        for (CChannelConfigGridRow& r : s.CurrentRows)
            r.DigFilterLow = r.DigFilterHigh = 0;
        s.TotalWaves = 8;
    }

    WaveToParamResult Run() { return RunWaveToParam(s, hits.cancel, hits, progress); }

    std::vector<HitRecord> OutputHits() const
    {
        const auto bytes = ReadAll(s.OutputPath);
        std::vector<HitRecord> out;
        for (size_t at = kData; at + sizeof(HitRecord) <= bytes.size(); at += sizeof(HitRecord))
            out.push_back(RecordAt<HitRecord>(bytes, at));
        return out;
    }

    TempFolder folder{"wave2param"};
    std::vector<std::string> files;
    WaveToParamSettings s;
    TestHits hits;
    ProgressLog progress;
};

TEST_F(WaveToParamRun, EveryBurstBecomesOneHitNumberedInOrderWithItsChannel)
{
    const WaveToParamResult r = Run();
    ASSERT_EQ(r.Result, 1);
    EXPECT_EQ(r.Failure, WaveToParamFailure::None);
    EXPECT_EQ(r.Converted, 8u);
    ASSERT_EQ(r.Hits, 8u);
    const std::vector<HitRecord> out = OutputHits();
    ASSERT_EQ(out.size(), 8u);
    for (uint32_t k = 0; k < 8; ++k) {
        EXPECT_EQ(out[k].sequence, k);
        EXPECT_EQ(out[k].channel, static_cast<int>(k % 2 + 1));
        // Each hit starts inside its own wave's burst.
        EXPECT_GE(out[k].arrivalNs, uint64_t(k) * 10000000 + 1000000);
        EXPECT_LT(out[k].arrivalNs, uint64_t(k) * 10000000 + 1200000);
    }
    const std::string header = HeaderOf(ReadAll(s.OutputPath));
    EXPECT_EQ(Attribute(header, "ParamCount"), "8");
    EXPECT_EQ(Attribute(header, "CurFileIndex"), "0");
    EXPECT_EQ(Attribute(header, "ParamStartIndex"), "0");
    EXPECT_EQ(Attribute(header, "WaveFileSize"), std::to_string(8 * 256 + kData));
    EXPECT_EQ(Attribute(header, "TickCount"), "77");
    EXPECT_EQ(std::filesystem::file_size(s.OutputPath), 8 * 256 + kData);
    EXPECT_EQ(r.WavesPerChannel.at(1), 4u);
    EXPECT_GE(progress.last, 51);   // at least the report at the start of the second file
    EXPECT_LE(progress.last, 100);
}

// A hit is complete only when its channel's next block shows its definition time over: the
// hit of a channel that then pauses, and the hits still open at the end, are given late.
TEST_F(WaveToParamRun, HitsGoOutInTimeOrderAfterAPauseAndAtTheEnd)
{
    const std::vector<Burst> bursts = {{1, 0, 3900},          {2, 10000000, 1000},   {2, 20000000, 1000},
                            {1, 5000000000, 1000}, {2, 5010000000, 3900}, {1, 5020000000, 3900}};
    std::vector<unsigned char> all;
    uint32_t index = 0;
    for (const Burst& b : bursts) {
        const auto bytes = BurstFrom(index++, b.Channel, At(10, 0, 0), b.TimeNs, b.FirstSample);
        all.insert(all.end(), bytes.begin(), bytes.end());
    }
    s.WaveFiles = {files[0]};
    WriteRecording(files[0], WaveHeader(6), all.data(), all.size());
    s.TotalWaves = 6;

    ASSERT_EQ(Run().Result, 1);
    // Each burst's hit, in the order of the bursts' times.
    ExpectOneHitPerBurst(OutputHits(), bursts);
}

// Two recordings made 16.8 s apart, merged, recompute to the hits of both: each part's four
// bursts give four hits, B's on A's start 16.8 s later, in time order, each built with the
// merged recording's start. A's last burst of each channel outlasts its block, so its hit is
// still open when B's first block of the channel comes.
TEST_F(WaveToParamRun, AMergedRecordingRecomputesToTheHitsOfBothPartsInTime)
{
    const std::vector<Burst> bursts = {{1, 0, 1000}, {2, 10000000, 1000}, {1, 20000000, 3900}, {2, 30000000, 3900}};
    auto part = [&](const std::string& name, const SYSTEMTIME& start, int recording) {
        std::vector<unsigned char> all;
        uint32_t index = 0;
        for (const Burst& b : bursts) {
            SYSTEMTIME clock{};
            AddNanosecondsToSystemTime(&clock, &start, b.TimeNs);
            const auto bytes = BurstFrom(index++, b.Channel, clock, b.TimeNs, b.FirstSample);
            all.insert(all.end(), bytes.begin(), bytes.end());
        }
        const std::string path = (folder.Path() / name).string();
        std::string header = WaveHeader();
        header.replace(header.find("TickCount=\"77\""), 14, "TickCount=\"" + std::to_string(recording) + "\"");
        WriteRecording(path, header, all.data(), all.size());
        return path;
    };
    const std::string a = part("A_261214100000000.aed", At(10, 0, 0, 0), 1);
    const std::string b = part("B_261214100016800.aed", At(10, 0, 16, 800), 2);
    std::atomic<int> cancelMerge{0};
    IMergeObserver quiet;
    const MergeResult merged = CMergeEngine(cancelMerge).Run({b, a}, quiet);
    ASSERT_EQ(merged.Outcome, MergeOutcome::Completed);
    s.WaveFiles = {merged.OutputPath};
    s.TotalWaves = 8;

    ASSERT_EQ(Run().Result, 1);
    // A's four, then B's four 16.8 s later.
    std::vector<Burst> both = bursts;
    for (const Burst& b : bursts)
        both.push_back({b.Channel, 16800000000ull + b.TimeNs, b.FirstSample});
    ExpectOneHitPerBurst(OutputHits(), both);
    ASSERT_EQ(hits.starts.size(), 8u);
    for (const SYSTEMTIME& start : hits.starts)
        EXPECT_EQ(CompareSystemTime(start, At(10, 0, 0, 0)), 0);
}

TEST_F(WaveToParamRun, RangesAndChannelsChooseTheWaves)
{
    struct Case {
        const char* name;
        std::set<uint32_t> channels;
        bool frames;
        int32_t first, last;
        bool time;
        int fromSecond, toSecond;
        std::vector<int> channelsOut;
    } cases[] = {
        {"frames 2..5", {1, 2}, true, 2, 5, false, 0, 0, {1, 2, 1, 2}},
        {"seconds 5..6", {1, 2}, false, 0, 0, true, 5, 6, {2, 1}},
        {"both", {1, 2}, true, 0, 5, true, 4, 7, {1, 2}},
        {"channel 2 only", {2}, false, 0, 0, false, 0, 0, {2, 2, 2, 2}},
        {"nothing", {}, false, 0, 0, false, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.Channels = c.channels;
        s.FrameRange = c.frames;
        s.BeginIndex = c.first;
        s.EndIndex = c.last;
        s.TimeRange = c.time;
        s.Begin = At(10, 0, c.fromSecond);
        s.End = At(10, 0, c.toSecond);
        const WaveToParamResult r = Run();
        ASSERT_EQ(r.Result, 1);
        EXPECT_EQ(r.Converted, c.channelsOut.size());
        // Every wave is counted for the report, chosen or not.
        EXPECT_EQ(r.WavesPerChannel.at(1) + r.WavesPerChannel.at(2), 8u);
        const std::vector<HitRecord> out = OutputHits();
        ASSERT_EQ(out.size(), c.channelsOut.size());
        for (size_t k = 0; k < out.size(); ++k) {
            EXPECT_EQ(out[k].sequence, k);
            EXPECT_EQ(out[k].channel, c.channelsOut[k]);
        }
        EXPECT_EQ(Attribute(HeaderOf(ReadAll(s.OutputPath)), "ParamCount"), std::to_string(out.size()));
    }
}

// Wave k starts at k x 10 ms and its hit arrives 1 ms later. Each tag counts the hits that
// arrived by the first sample of its waveform, whatever the count it was recorded with; a tag
// whose waveform lies before the first wave converted or after the last one is left out.
TEST_F(WaveToParamRun, TagsCountTheHitsByTheirWaveformAndOnlyThoseAmongTheWavesConvertedStay)
{
    s.HeaderText = WaveHeader(4, TagsXml({{999, 0}, {999, 1}, {999, 2}, {999, 4}, {999, 5}, {999, 6}, {999, 7}}));
    const struct {
        const char* name;
        std::set<uint32_t> channels;
        bool frames;
        std::vector<TagCounts> tags;
    } cases[] = {
        {"every wave", {1, 2}, false, {{0, 0}, {1, 1}, {2, 2}, {4, 4}, {5, 5}, {6, 6}, {7, 7}}},
        {"frames 2..5", {1, 2}, true, {{0, 2}, {2, 4}, {3, 5}}},
        {"channel 2 only", {2}, false, {{0, 1}, {1, 2}, {2, 4}, {2, 5}, {3, 6}, {3, 7}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s.Channels = c.channels;
        s.FrameRange = c.frames;
        s.BeginIndex = 2;
        s.EndIndex = 5;
        ASSERT_EQ(Run().Result, 1);
        EXPECT_EQ(HeaderTagCounts(HeaderOf(ReadAll(s.OutputPath))), c.tags);
    }
}

TEST_F(WaveToParamRun, ACancelKeepsTheHitsWrittenWithAHeaderThatCountsThem)
{
    hits.cancelAfter = 3;
    const WaveToParamResult r = Run();
    EXPECT_EQ(r.Result, 1);
    EXPECT_TRUE(r.Cancelled);
    EXPECT_TRUE(r.HeaderWritten);
    EXPECT_EQ(r.Hits, 3u);
    EXPECT_EQ(OutputHits().size(), 3u);
    EXPECT_EQ(Attribute(HeaderOf(ReadAll(s.OutputPath)), "ParamCount"), "3");
}

// Run again over an earlier output's name, a run that is cancelled or whose disk refuses a
// write leaves the earlier output as it was, with nothing of its own beside it.
TEST_F(WaveToParamRun, ACancelledOrFailedRunLeavesAnEarlierOutputAsItWas)
{
    ASSERT_EQ(Run().Result, 1);
    const auto earlier = ReadAll(s.OutputPath);
    ASSERT_EQ(earlier.size(), kData + 8 * sizeof(HitRecord));
    auto names = [&] {
        std::vector<std::string> n;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            n.push_back(entry.path().filename().string());
        std::sort(n.begin(), n.end());
        return n;
    };
    const auto before = names();

    hits.built = 0;
    hits.cancelAfter = 3;
    const WaveToParamResult cancelled = Run();
    EXPECT_TRUE(cancelled.Cancelled);
    EXPECT_EQ(cancelled.Result, 0);
    EXPECT_EQ(ReadAll(s.OutputPath), earlier);

    hits.cancel = 0;
    hits.cancelAfter = -1;
    hits.built = 0;
    CRecordWriter::SetWriteFunction([](int, const void*, size_t, off_t) -> ssize_t {
        errno = EFBIG;
        return -1;
    });
    const WaveToParamResult failed = Run();
    CRecordWriter::SetWriteFunction(nullptr);
    EXPECT_EQ(failed.Result, 0);
    EXPECT_EQ(failed.Failure, WaveToParamFailure::WriteFailed);
    EXPECT_EQ(failed.FailedPath, s.OutputPath);
    EXPECT_EQ(failed.FailedReason, std::strerror(EFBIG));
    EXPECT_EQ(ReadAll(s.OutputPath), earlier);
    EXPECT_EQ(names(), before);
}

namespace {

int g_writing = -1; // where a run tells that it writes its output

// The first write of an output: told, then never done.
ssize_t TellAndHang(int, const void*, size_t, off_t)
{
    const char byte = 1;
    (void)::write(g_writing, &byte, 1);
    for (;;)
        ::pause();
}

} // namespace

// A run killed while it writes its output (for real: a child process) leaves that output
// hidden beside the recording; the next run, which names its output anew, clears it.
TEST_F(WaveToParamRun, TheNextRunClearsTheOutputOfARunCutByAKill)
{
    const auto before = FolderNames(folder.Path());
    ASSERT_TRUE(KillWhereTold([&](int tell) {
        g_writing = tell;
        CRecordWriter::SetWriteFunction(TellAndHang);
        s.OutputPath = (folder.Path() / "first.pra").string();
        Run();
    }));
    ASSERT_EQ(FolderNames(folder.Path()).size(), before.size() + 1) << "the cut output";

    s.OutputPath = (folder.Path() / "second.pra").string();
    ASSERT_EQ(Run().Result, 1);
    std::vector<std::string> after = before;
    after.push_back("second.pra");
    std::sort(after.begin(), after.end());
    EXPECT_EQ(FolderNames(folder.Path()), after);
}

// Its output a recording file, a run stays below 4 GiB (here below a limit set for the
// test): one byte short of the limit it completes; an output that would reach it stops the
// run, which says why and leaves the earlier output as it was.
TEST_F(WaveToParamRun, AnOutputThatWouldReachTheSizeLimitStopsTheRunAndKeepsTheEarlierOne)
{
    const uint64_t size = kData + 8 * sizeof(HitRecord);
    {
        RecordingSizeLimit limit(size + 1);
        ASSERT_EQ(Run().Result, 1);
    }
    const auto earlier = ReadAll(s.OutputPath);
    ASSERT_EQ(earlier.size(), size);
    const auto names = FolderNames(folder.Path());
    hits.built = 0;
    RecordingSizeLimit limit(size);
    const WaveToParamResult r = Run();
    EXPECT_EQ(r.Result, 0);
    EXPECT_EQ(r.Failure, WaveToParamFailure::TooLarge);
    EXPECT_EQ(ReadAll(s.OutputPath), earlier);
    EXPECT_EQ(FolderNames(folder.Path()), names);
}

TEST_F(WaveToParamRun, ARecordAtAnOddAddressBehindASlippedByteGivesTheSameHit)
{
    ASSERT_EQ(Run().Hits, 8u);
    const std::vector<HitRecord> expect = OutputHits();
    // One byte behind the first record: the other three of the file follow it one byte later.
    std::vector<unsigned char> file = ReadAll(files[0]);
    file.insert(file.begin() + static_cast<std::ptrdiff_t>(kData + WaveRecordSize(kSamples)), 0x5A);
    WriteRecording(files[0], WaveHeader(), file.data() + kData, file.size() - kData);
    const WaveToParamResult r = Run();
    EXPECT_EQ(r.DamagedStretches, 1u);
    const std::vector<HitRecord> out = OutputHits();
    ASSERT_EQ(out.size(), expect.size());
    for (size_t k = 0; k < out.size(); ++k) {
        EXPECT_EQ(out[k].channel, expect[k].channel) << k;
        EXPECT_EQ(out[k].arrivalNs, expect[k].arrivalNs) << k;
        EXPECT_EQ(out[k].counts, expect[k].counts) << k;
    }
}

// A file whose program died ends in the zeros of its preallocated room behind the records its
// header counts: they are no damage, and the records give their hits as in a closed file.
TEST_F(WaveToParamRun, TheZerosBehindAKilledFilesRecordsAreNoDamage)
{
    for (const std::string& file : files) {
        std::vector<unsigned char> bytes = ReadAll(file);
        bytes.resize(bytes.size() + 3 * WaveRecordSize(kSamples) + 100, 0);
        WriteRecording(file, WaveHeader(), bytes.data() + kData, bytes.size() - kData);
    }
    const WaveToParamResult r = Run();
    ASSERT_EQ(r.Result, 1);
    EXPECT_EQ(r.DamagedStretches, 0u);
    EXPECT_EQ(r.Converted, 8u);
    EXPECT_EQ(r.Hits, 8u);
}

// The same killed files with the headers of the first file's first two records zeroed: the
// third is placed by its number, the walk stops at the counted end, and the zeros behind it
// are no damage: one damaged stretch, and the hits of the six records left.
TEST_F(WaveToParamRun, AKilledFileDamagedAtItsStartStopsAtItsCountedEnd)
{
    for (size_t f = 0; f < files.size(); ++f) {
        std::vector<unsigned char> bytes = ReadAll(files[f]);
        bytes.resize(bytes.size() + 3 * WaveRecordSize(kSamples) + 100, 0);
        if (f == 0)
            for (size_t k = 0; k < 2; ++k)
                std::fill_n(bytes.begin() + std::ptrdiff_t(kData + k * WaveRecordSize(kSamples)), sizeof(WaveRecord), 0);
        WriteRecording(files[f], WaveHeader(), bytes.data() + kData, bytes.size() - kData);
    }
    const WaveToParamResult r = Run();
    ASSERT_EQ(r.Result, 1);
    EXPECT_EQ(r.DamagedStretches, 1u);
    EXPECT_EQ(r.Converted, 6u);
    EXPECT_EQ(r.Hits, 6u);
}

// The first file's record 1 reads 52 samples too many, over the start of record 2: it alone
// is left out, as damage, and the others give their hits.
TEST_F(WaveToParamRun, ARecordWhoseCountReadsTooLongIsTheOnlyOneLeftOut)
{
    std::vector<unsigned char> bytes = ReadAll(files[0]);
    auto* w = reinterpret_cast<WaveRecord*>(bytes.data() + kData + WaveRecordSize(kSamples));
    w->sampleCount += 52;
    WriteRecording(files[0], WaveHeader(), bytes.data() + kData, bytes.size() - kData);
    const WaveToParamResult r = Run();
    ASSERT_EQ(r.Result, 1);
    EXPECT_EQ(r.Failure, WaveToParamFailure::None);
    EXPECT_EQ(r.DamagedStretches, 1u);
    EXPECT_EQ(r.Converted, 7u);
    const std::vector<HitRecord> out = OutputHits();
    ASSERT_EQ(out.size(), 7u);
    for (uint32_t k = 0; k < 7; ++k) {
        // Each hit starts inside the burst of its own wave, wave 1 left out.
        const uint64_t wave = k < 1 ? k : k + 1;
        EXPECT_GE(out[k].arrivalNs, wave * 10000000 + 1000000) << k;
        EXPECT_LT(out[k].arrivalNs, wave * 10000000 + 1200000) << k;
    }
}

TEST_F(WaveToParamRun, WavesOfUnknownChannelsAndHitsWithoutACardAreSkipped)
{
    // A record that claims channel 200 sits between the others of the first file.
    std::vector<unsigned char> all;
    for (uint32_t k = 0; k < 3; ++k) {
        const auto w = BurstWave(k, k == 1 ? 200 : k % 2 + 1, static_cast<int>(k));
        all.insert(all.end(), w.begin(), w.end());
    }
    WriteRecording(files[0], WaveHeader(), all.data(), all.size());
    s.WaveFiles = {files[0]};
    hits.noCard = 1;
    const WaveToParamResult r = Run();
    ASSERT_EQ(r.Result, 1);
    EXPECT_EQ(r.WavesPerChannel.count(200), 0u);
    EXPECT_EQ(r.Converted, 2u);
    EXPECT_EQ(r.SkippedHits, 2u);
    EXPECT_EQ(r.Hits, 0u);
    EXPECT_EQ(std::filesystem::file_size(s.OutputPath), kData);
}

TEST_F(WaveToParamRun, MissingFilesAndABadHeaderAreFailures)
{
    s.WaveFiles = {files[0], (folder.Path() / "gone.aed").string(), files[1]};
    WaveToParamResult r = Run();
    // The file before the missing one was converted and is kept.
    EXPECT_EQ(r.Result, 1);
    EXPECT_EQ(r.Failure, WaveToParamFailure::WaveOpen);
    EXPECT_EQ(r.Hits, 4u);

    // A run that fails makes no output (an earlier one would stay as it was).
    std::filesystem::remove(s.OutputPath);
    s.WaveFiles = {(folder.Path() / "gone.aed").string()};
    r = Run();
    EXPECT_EQ(r.Result, 0);
    EXPECT_FALSE(std::filesystem::exists(s.OutputPath));

    s.WaveFiles = files;
    s.HeaderText = "<TARQ><Devices/></TARQ>";
    r = Run();
    EXPECT_EQ(r.Result, 0);
    EXPECT_EQ(r.Failure, WaveToParamFailure::BadHeader);
    EXPECT_FALSE(std::filesystem::exists(s.OutputPath));
}

TEST_F(WaveToParamRun, ItsLinesAreLoggedUnderTheDialogsName)
{
    std::vector<unsigned char> all;
    for (uint32_t k = 0; k < 2; ++k) {
        const auto w = BurstWave(k, k == 1 ? 200 : 1, static_cast<int>(k));
        all.insert(all.end(), w.begin(), w.end());
    }
    WriteRecording(files[0], WaveHeader(), all.data(), all.size());
    const std::string gone = (folder.Path() / "gone.aed").string();
    s.WaveFiles = {files[0], gone};
    hits.noCard = 1;
    Run();
    LogChannel0().Flush();
    const std::string log = tarq_test::ReadFile(LogChannel0().CurrentPath());
    const std::string messages[] = {"波形通道号异常, 跳过: 200", "没有对应通道的采集卡, 跳过参数: 通道 1", "打开文件失败." + gone};
    for (const std::string& message : messages)
        EXPECT_NE(log.find(message + " [KEMDialog/DialogWaveToParam "), std::string::npos) << message;
}

TEST_F(WaveToParamRun, MoreRecordsThanTheBufferHoldsAreCutAtTheBuffer)
{
    // 4-sample pulses every 10 samples, with 1 us windows: far more hits than 3000 in one wave.
    constexpr uint32_t n = 100000;
    std::vector<unsigned char> bytes = Wave(0, 1, n, At(10, 0, 0), 0, 1000);
    auto* w = reinterpret_cast<WaveRecord*>(bytes.data());
    for (uint32_t k = 0; k < n; ++k)
        w->Samples()[k] = k % 10 < 4 ? 8000 : 0;
    std::string header = WaveHeader();
    header.replace(header.find("4096"), 4, std::to_string(n));
    WriteRecording(files[0], header, bytes.data(), bytes.size());
    s.WaveFiles = {files[0]};
    s.HeaderText = header;
    ASSERT_TRUE(ReadRecordedRows(header, s.RecordedRows));
    s.Channels = {1};
    s.Values = WaveToParamValues{40, 2, 2, 1};
    const WaveToParamResult r = Run();
    ASSERT_EQ(r.Result, 1);
    EXPECT_GT(r.DroppedRecords, 0u);
    EXPECT_LE(r.Hits, CWaveToParamProcessor::kParamRecords + 1);
    EXPECT_EQ(OutputHits().size(), r.Hits);
}

TEST(WaveToParamSetup, ChannelTablesFollowTheSettings)
{
    EXPECT_EQ(AnalogFilterCode(0, 0), 1u);
    EXPECT_EQ(AnalogFilterCode(0, 3), 4u);
    EXPECT_EQ(AnalogFilterCode(0, 4), 0u);
    EXPECT_EQ(AnalogFilterCode(1, 0), 0u);
    EXPECT_EQ(AnalogFilterCode(1, 3), 7u);
    EXPECT_EQ(AnalogFilterCode(2, 1), 0u);
    EXPECT_EQ(AnalogFilterCode(2, 3), 9u);
    for (uint32_t l : {0u, 2u, 9u})
        EXPECT_EQ(AnalogFilterCode(3, l), 10u);
    const uint32_t gains[][2] = {{1, 4}, {2, 3}, {3, 1}, {0, 5}, {7, 5}};
    for (const auto& g : gains)
        EXPECT_EQ(GainCodeOf(g[0]), g[1]) << g[0];
    const uint32_t windows[][2] = {{1, 2}, {4, 5}, {0, 1}, {5, 1}};
    for (const auto& w : windows)
        EXPECT_EQ(WindowCodeOf(w[0]), w[1]) << w[0];

    struct F {
        uint32_t low, high, rate;
        DigitalFilter want;
    } filters[] = {
        {300, 20, 10000, {1, 3, 300, 20}},   // band-pass
        {0, 300, 10000, {1, 4, 300, 1}},     // band-stop, lower edge raised to 1
        {0, 0, 10000, {0, 0, 0, 0}},
        {100, 600, 1000, {1, 4, 450, 100}},  // upper edge above half the rate
    };
    for (const F& f : filters) {
        const DigitalFilter d = DigitalFilterOf(f.low, f.high, f.rate);
        EXPECT_EQ(d.On, f.want.On) << f.low << "/" << f.high;
        EXPECT_EQ(d.Type, f.want.Type) << f.low << "/" << f.high;
        EXPECT_EQ(d.Upper, f.want.Upper) << f.low << "/" << f.high;
        EXPECT_EQ(d.Lower, f.want.Lower) << f.low << "/" << f.high;
    }

    const auto fft = WaveToParamIds(true);
    const auto plain = WaveToParamIds(false);
    const std::array<uint32_t, 9> fixed{0, 1, 6, 2, 3, 4, 5, 9, 10};
    for (size_t k = 0; k < 9; ++k)
        EXPECT_EQ(fft[k], fixed[k]);
    EXPECT_EQ(fft[9], 16u);
    EXPECT_EQ(fft[20], 27u);
    EXPECT_EQ(plain[9], 23u);
    EXPECT_EQ(plain[20], 34u);

    EXPECT_EQ(PulsorSampleOf(1000, 7), 1000);
    EXPECT_EQ(PulsorSampleOf(-1000, 7), -999);   // 0.5 added, then truncated toward zero
}

TEST(WaveToParamSetup, ARecordTakesTheRecordingRowTheTypedValuesAndTheCurrentSettings)
{
    CChannelConfigGridRow recorded;
    recorded.ChannelId = 5;
    recorded.SampleFreq = 2000;
    recorded.SampleLength = 1024;
    recorded.SampleThreshold = 33;
    CChannelConfigGridRow current;
    current.IncrementDB = 34;
    current.PreSampleLength = 0;
    current.Gain = 2;
    current.FilterHigh = 0;
    current.FilterLow = 1;
    current.DigFilterLow = 0;
    current.DigFilterHigh = 0;
    current.Spectrum.WinType = 1; // the row's own window is not the one in force
    current.IsStreaming = 1;
    ExParamConfig ex;
    ex.Spectrum.WinType = 3;
    ex.Spectrum.WorkMode = 0x5;   // features on, triggered by threshold
    ex.Spectrum.DecimateRate = 4;
    ex.Spectrum.PartPowerFroms[2] = 50;
    PulsorBand bands[5];
    const PulsorChannelCfg c = ChannelCfgFor(recorded, current, ex, WaveToParamValues{45, 300, 500, 100}, bands);
    EXPECT_EQ(c.Channel, 5u);
    EXPECT_EQ(c.SampleRate, 2000u);
    EXPECT_EQ(c.WaveLength, 1024u);
    EXPECT_EQ(c.WaveThreshold, 33u);
    EXPECT_EQ(c.ParamThreshold, 45u);
    EXPECT_EQ(c.HitDefTime, 300u);
    EXPECT_EQ(c.HitLockTime, 500u);
    EXPECT_EQ(c.PeakDefTime, 100u);
    EXPECT_EQ(c.PreampGain, 34u);
    EXPECT_EQ(c.SamplingMode, 1u);
    EXPECT_EQ(c.PreSampleLength, 0u);
    EXPECT_EQ(c.AnalogFilter, 2u);
    EXPECT_EQ(c.GainCode, 3u);
    EXPECT_EQ(c.FilterOn, 0u);
    EXPECT_EQ(c.BandPowerOn, 1u);
    EXPECT_EQ(c.SpectrumSetting[0], 1u);
    EXPECT_EQ(c.SpectrumSetting[1], 45u);
    EXPECT_EQ(c.SpectrumSetting[2], 4u);
    EXPECT_EQ(c.SpectrumStep, 4u);
    EXPECT_EQ(c.BandCount, 5u);
    EXPECT_EQ(c.Bands, bands);
    EXPECT_EQ(bands[2].Lower, 50u);
    EXPECT_EQ(c.Reserved112, 1u);
    EXPECT_EQ(c.Reserved116, 1u);

    ex.Spectrum.WorkMode = 0x15;  // bit 4 set: the trigger is not the threshold
    const PulsorChannelCfg d = ChannelCfgFor(recorded, current, ex, WaveToParamValues{45, 300, 500, 100}, bands);
    EXPECT_EQ(d.SpectrumSetting[0], 3u);
    EXPECT_EQ(d.SpectrumSetting[1], 0u);
}

TEST(WaveToParamNames, OutputNamesReaderClassesAndRangeTimes)
{
    std::string out;
    ASSERT_TRUE(WaveToParamOutputPath("/d/Vorn_261214100000.aed", 0xAB12, out));
    EXPECT_EQ(out, "/d/AB12_261214100000.pra");
    EXPECT_FALSE(WaveToParamOutputPath("/d/plain.aed", 1, out));
    EXPECT_FALSE(WaveToParamOutputPath("/d/_lead.aed", 1, out));

    const std::string pad(27, ' ');
    EXPECT_EQ(WaveToParamReaderClass("<?x", "CKEMDrive_DRAL1\" Version=\"1"), "CKEMDrive_File_USB30_16Bit");
    EXPECT_EQ(WaveToParamReaderClass("<?x", "CKEMDrive_USB30_16Bit\" Ver"), "CKEMDrive_File_USB30_16Bit");
    EXPECT_EQ(WaveToParamReaderClass("<?x", "CKEMDrive_WLan\" Version=\"1"), "CKEMDrive_File_WLan\" Version=");
    EXPECT_EQ(WaveToParamReaderClass("<?x", pad), "CKEMDrive_File_WLan");
    EXPECT_EQ(WaveToParamReaderClass("viz", pad), "CKEMDrive_File_USB16Bit");
    EXPECT_EQ(WaveToParamReaderClass(std::string("\x04\x01\x02", 3), pad), "CKEMDrive_File_Mobrix");
    EXPECT_EQ(WaveToParamReaderClass(std::string("\x05\x01\x02", 3), pad), "");

    SYSTEMTIME t{};
    ASSERT_TRUE(ParseRangeTime("2026/12/14 10:00:05:250", t));
    EXPECT_EQ(FormatRangeTime(t), "2026/12/14 10:00:05:250");
    // 97 ms after 54 s, typed either way, shows in three digits.
    for (const char* typed : {"2026/12/14 10:00:54:97", "2026/12/14 10:00:54:097"}) {
        ASSERT_TRUE(ParseRangeTime(typed, t)) << typed;
        EXPECT_EQ(t.wMilliseconds, 97) << typed;
        EXPECT_EQ(FormatRangeTime(t), "2026/12/14 10:00:54:097") << typed;
    }
    for (const char* bad : {"1999/12/14 10:00:05:0", "2026/00/14 10:00:05:0", "2026/12/14 24:00:05:0",
                            "2026/12/14 10:00:05:1000", "2026/12/14 10:00:05"})
        EXPECT_FALSE(ParseRangeTime(bad, t)) << bad;
    EXPECT_TRUE(RangeTimesValid(At(10, 0, 0), At(10, 0, 0)));
    EXPECT_FALSE(RangeTimesValid(At(10, 0, 1), At(10, 0, 0)));
}

TEST(WaveToParamReport, LinesFollowTheReportLayout)
{
    WaveToParamReportData d;
    d.ElapsedSeconds = 86400 + 3723;
    d.WaveFile = "/d/a.aed";
    d.OutputPath = "/d/b.pra";
    d.TotalWaves = 8;
    d.Converted = 4;
    d.Hits = 3;
    d.FrameRange = true;
    d.BeginIndex = 2;
    d.EndIndex = 5;
    d.Entries = {{1, true}, {2, false}, {3, true}};
    d.WavesPerChannel = {{1, 4}, {2, 4}};
    EXPECT_EQ(WaveToParamReport(d, false),
              "Using Time:         01:02:03\r\n\r\n"
              "Wave File:        /d/a.aed\r\n"
              "Save To:     /d/b.pra\r\n\r\n"
              "Wave Count:        8\r\n"
              "Number Of Conversions:        4\r\n"
              "Create Params:        3\r\n\r\n"
              "Begin Index:        2\r\n"
              "End Index:        5\r\n"
              "\r\n"
              "Channel Id:      1  \r\n\r\n"
              "Channel[ 1] Wave Count:        4\r\n"
              "Channel[ 2] Wave Count:        4\r\n"
              "Channel[ 3] Wave Count:        0\r\n");
    d.FrameRange = false;
    d.TimeRange = true;
    d.Begin = At(10, 0, 5, 7);
    d.End = At(11, 0, 0);
    const std::string zh = WaveToParamReport(d, true);
    EXPECT_NE(zh.find("开始时间:        2026/12/14 10:00:05:007\r\n终止时间:        2026/12/14 11:00:00:000\r\n\r\n有效转换通道:      1  "),
              std::string::npos);
    EXPECT_NE(zh.find("通道[ 3]波形数量:        0\r\n"), std::string::npos);

    // Counts from 2^31 on print unsigned.
    d.TotalWaves = 3000000000u;
    d.Converted = 2147483648u;
    d.Hits = 4294967295u;
    d.WavesPerChannel = {{1, 2147483648u}};
    const std::string large = WaveToParamReport(d, false);
    EXPECT_NE(large.find("Wave Count:        3000000000\r\n"
                         "Number Of Conversions:        2147483648\r\n"
                         "Create Params:        4294967295\r\n"),
              std::string::npos)
        << large;
    EXPECT_NE(large.find("Channel[ 1] Wave Count:        2147483648\r\n"), std::string::npos) << large;
}

} // namespace

// A tag whose waveform cannot be read stands at the next waveform read, as in a replay's
// recomputation: waveform 3 is damaged; the hits of waveforms 0 to 2 come before waveform 4.
TEST_F(WaveToParamRun, ATagOnADamagedWaveformStaysAndCountsTheHitsByTheNextOne)
{
    auto bytes = ReadAll(files[0]);
    bytes[kData + 3 * WaveRecordSize(kSamples)] ^= 0xFF;
    WriteRecording(files[0], WaveHeader(), bytes.data() + kData, bytes.size() - kData);
    s.HeaderText = WaveHeader(4, TagsXml({{999, 2}, {999, 3}, {999, 4}}));
    const WaveToParamResult r = Run();
    ASSERT_EQ(r.Result, 1);
    EXPECT_EQ(r.DamagedStretches, 1u);
    EXPECT_EQ(HeaderTagCounts(HeaderOf(ReadAll(s.OutputPath))), (std::vector<TagCounts>{{2, 2}, {3, 3}, {3, 4}}));
}
