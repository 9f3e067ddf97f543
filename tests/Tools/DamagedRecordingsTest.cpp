#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DamagedRecordings.h"
#include "HardDrive/KEMDataFileManager.h"
#include "Tools/ConvertEngine.h"
#include "Tools/ExtractEngine.h"
#include "Tools/MergeEngine.h"
#include "Tools/RecordIo.h"
#include "Tools/WaveFileWalker.h"
#include "support/FileLimits.h"
#include "support/WaveHeaderDamage.h"

using namespace tarq_test;
using namespace tools;

namespace store_replay {

// The driver a replay of the store's own recordings is: the store keeps the headers then.
class ReplayOwnDriver : public IRecordingDriverState {
public:
    int DriveKind() const override { return CKEMDataFileManager::kReplayOwnKind; }
    int SampleState() const override { return 0; }
    uint32_t SavedHitCount() const override { return 0; }
};

} // namespace store_replay

namespace {

constexpr size_t kData = recording_file::kDataOffset;

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// Every hit of the file is the one written at its place, renumbered from 0.
void ExpectHits(const std::string& path, uint32_t count)
{
    const auto file = ReadAll(path);
    ASSERT_EQ(file.size(), kData + 256 * size_t{count}) << path;
    EXPECT_EQ(Attribute(HeaderOf(file), "ParamCount"), std::to_string(count));
    uint32_t wrong = 0;
    for (uint32_t k = 0; k < count; ++k) {
        const HitRecord expect = DamagedHit(k);
        wrong += std::memcmp(file.data() + kData + 256 * size_t{k}, &expect, sizeof expect) != 0;
    }
    EXPECT_EQ(wrong, 0u) << path;
}

void ExpectHitTable(const std::string& csv, uint32_t count)
{
    ASSERT_EQ(static_cast<size_t>(std::count(csv.begin(), csv.end(), '\n')), 1 + size_t{count});
    // The heading, then the channel of every hit (1 to 16 in turn); no line of a zero record.
    std::string expect = "通道号,\r\n";
    for (uint32_t k = 0; k < count; ++k)
        expect += (k % 16 + 1 < 10 ? " " : "") + std::to_string(k % 16 + 1) + ",\r\n";
    EXPECT_EQ(csv, expect);
}

ConvertResult ConvertChannels(const std::vector<std::string>& inputs, const std::filesystem::path& folder)
{
    ConvertSettings s;
    s.Inputs = inputs;
    s.Folder = folder.string();
    s.Csv = true;
    s.Hits.Ticked[2] = 1;
    std::atomic<int> running{1};
    std::atomic<uint32_t> progress{0};
    IConvertObserver quiet;
    return CConvertEngine(s, running, progress, quiet).Run();
}

ExtractResult ExtractAll(const std::vector<std::string>& sources, bool waves, const std::filesystem::path& folder)
{
    ExtractSettings s;
    s.Sources = sources;
    s.Waves = waves;
    s.OutputFolder = folder.string() + "/";
    s.Channels.fill(1);
    std::atomic<int> running{1};
    IExtractObserver quiet;
    return RunExtraction(s, running, quiet);
}

MergeResult Merge(const std::vector<std::string>& rows)
{
    std::atomic<int> cancel{0};
    CMergeEngine engine(cancel);
    IMergeObserver quiet;
    return engine.Run(rows, quiet);
}

class KilledRecordingTools : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_recording = std::make_unique<KilledRecording>();
        std::string why;
        if (!s_recording->Make(why))
            s_failure = why;
    }
    static void TearDownTestSuite() { s_recording.reset(); }
    void SetUp() override { ASSERT_TRUE(s_failure.empty()) << s_failure; }

    // Copies of the recording's waveform files in copies, bytes of file number file zeroed
    // from offset on.
    static std::vector<std::string> WaveCopiesWithZeros(const TempFolder& copies, size_t file, uint64_t offset,
                                                        size_t bytes)
    {
        return WaveCopiesWith(copies, file, offset, std::vector<char>(bytes, 0));
    }

    // Copies of the recording's waveform files in copies, file number file overwritten with
    // bytes at offset.
    static std::vector<std::string> WaveCopiesWith(const TempFolder& copies, size_t file, uint64_t offset,
                                                   const std::vector<char>& bytes)
    {
        std::vector<std::string> waveFiles;
        for (const std::string& wave : s_recording->WaveFiles()) {
            waveFiles.push_back((copies.Path() / std::filesystem::path(wave).filename()).string());
            std::filesystem::copy_file(wave, waveFiles.back());
        }
        if (file < waveFiles.size()) {
            std::fstream f(waveFiles[file], std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(static_cast<std::streamoff>(offset));
            f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        return waveFiles;
    }

    static std::unique_ptr<KilledRecording> s_recording;
    static std::string s_failure;
    TempFolder out{"killed_out"};
};
std::unique_ptr<KilledRecording> KilledRecordingTools::s_recording;
std::string KilledRecordingTools::s_failure;

TEST_F(KilledRecordingTools, ConversionWritesTheCountedRecordsAndNothingBehindThem)
{
    std::vector<std::string> inputs = s_recording->HitFiles();
    for (const std::string& wave : s_recording->WaveFiles())
        inputs.push_back(wave);
    const ConvertResult r = ConvertChannels(inputs, out.Path());
    ASSERT_EQ(r.Outcome, ConvertOutcome::Completed);
    EXPECT_EQ(r.DamagedStretches, 0u);
    // Zeros behind the counted records are more than counted, never fewer.
    EXPECT_TRUE(r.ShortInputs.empty());
    ExpectHitTable(ReadText((out.Path() / "Param_1.csv").string()), kKilledHits);
    // Waveform w goes to channel 1 + (w % 4) * 4.
    for (int channel : {1, 5, 9, 13}) {
        char name[32];
        std::snprintf(name, sizeof name, "CH%02d_Data_1.csv", channel);
        EXPECT_EQ(Count(ReadText((out.Path() / name).string()), "DATA,"), kKilledWaves / 4) << name;
    }
}

TEST_F(KilledRecordingTools, ExtractionAndMergeCopyTheCountedRecords)
{
    const ExtractResult hits = ExtractAll(s_recording->HitFiles(), false, out.Path());
    ASSERT_EQ(hits.Outcome, ExtractOutcome::Completed);
    ExpectHits(hits.OutputPath, kKilledHits);

    EXPECT_TRUE(hits.ShortInputs.empty());
    const ExtractResult waves = ExtractAll(s_recording->WaveFiles(), true, out.Path());
    ASSERT_EQ(waves.Outcome, ExtractOutcome::Completed);
    EXPECT_EQ(waves.DamagedStretches, 0u);
    EXPECT_TRUE(waves.ShortInputs.empty());
    EXPECT_EQ(Attribute(HeaderOf(ReadAll(waves.OutputPath)), "WaveCount"), std::to_string(kKilledWaves));
    EXPECT_EQ(std::filesystem::file_size(waves.OutputPath), kData + kKilledWaves * WaveRecordSize(2000));

    const MergeResult mergedHits = Merge(s_recording->HitFiles());
    ASSERT_EQ(mergedHits.Outcome, MergeOutcome::Completed);
    ExpectHits(mergedHits.OutputPath, kKilledHits);
    std::filesystem::remove(mergedHits.OutputPath);   // it lies beside the recording
    const MergeResult mergedWaves = Merge(s_recording->WaveFiles());
    ASSERT_EQ(mergedWaves.Outcome, MergeOutcome::Completed);
    std::filesystem::remove(mergedWaves.OutputPath);
    EXPECT_EQ(mergedWaves.Records, kKilledWaves);
    EXPECT_EQ(mergedWaves.DamagedStretches, 0u);
    EXPECT_TRUE(mergedHits.ShortInputs.empty());
    EXPECT_TRUE(mergedWaves.ShortInputs.empty());
}

// The header of the first waveform file's record 5 zeroed, or its sample count read 52 too
// many (over the start of record 6), in a recording whose program died: the tools leave that
// record out alone, counted among the records its header counts, and stop at the counted end
// without taking the zeros behind it for damage.
TEST_F(KilledRecordingTools, ADamagedRecordIsTheOnlyOneLeftOutAndCountedAmongTheRecords)
{
    for (const tarq_test::WaveHeaderDamage& c : tarq_test::WaveHeaderDamages(2000)) {
        SCOPED_TRACE(c.name);
        TempFolder copies{"killed_damaged"};
        const std::vector<std::string> waveFiles =
            WaveCopiesWith(copies, 0, kData + 5 * WaveRecordSize(2000) + c.offset, c.bytes);
        const ExtractResult extracted = ExtractAll(waveFiles, true, out.Path());
        ASSERT_EQ(extracted.Outcome, ExtractOutcome::Completed);
        EXPECT_EQ(extracted.DamagedStretches, 1u);
        EXPECT_TRUE(extracted.ShortInputs.empty());
        EXPECT_EQ(Attribute(HeaderOf(ReadAll(extracted.OutputPath)), "WaveCount"), std::to_string(kKilledWaves - 1));
        EXPECT_EQ(std::filesystem::file_size(extracted.OutputPath), kData + (kKilledWaves - 1) * WaveRecordSize(2000));

        const MergeResult merged = Merge(waveFiles);
        ASSERT_EQ(merged.Outcome, MergeOutcome::Completed);
        EXPECT_EQ(merged.Records, kKilledWaves - 1);
        EXPECT_EQ(merged.DamagedStretches, 1u);
        EXPECT_TRUE(merged.ShortInputs.empty());
        EXPECT_EQ(std::filesystem::file_size(merged.OutputPath), kData + (kKilledWaves - 1) * WaveRecordSize(2000));
        std::filesystem::remove(merged.OutputPath);

        // Waveform w goes to channel 1 + (w % 4) * 4: record 5 to channel 5.
        TempFolder tables{"killed_damaged_tables"};
        const ConvertResult converted = ConvertChannels(waveFiles, tables.Path());
        ASSERT_EQ(converted.Outcome, ConvertOutcome::Completed);
        EXPECT_EQ(converted.DamagedStretches, 1u);
        for (int channel : {1, 5, 9, 13}) {
            char name[32];
            std::snprintf(name, sizeof name, "CH%02d_Data_1.csv", channel);
            EXPECT_EQ(Count(ReadText((tables.Path() / name).string()), "DATA,"), kKilledWaves / 4 - (channel == 5 ? 1 : 0))
                << name;
        }
    }
}

// The first 4 KiB page behind the header of a later pair's waveform file zeroed: its first
// record and the header of its second. The tools take the third as the third by its number
// less the first number its header gives, and stop at the counted end; the merge takes the
// file too, from that record on.
TEST_F(KilledRecordingTools, RecordsBehindAZeroedFirstPageKeepTheirPlaces)
{
    TempFolder copies{"killed_first_page"};
    const std::vector<std::string> waveFiles = WaveCopiesWithZeros(copies, 1, kData, 4096);
    // The second pair's records are numbered from 201.
    ASSERT_GE(waveFiles.size(), 2u);
    ASSERT_EQ(Attribute(HeaderOf(ReadAll(waveFiles[1])), "WaveStartIndex"), "201");
    // 4096 bytes hold record 0 (4048 bytes) and the 48 header bytes of record 1.
    static_assert(WaveRecordSize(2000) == 4048);
    const ExtractResult extracted = ExtractAll(waveFiles, true, out.Path());
    ASSERT_EQ(extracted.Outcome, ExtractOutcome::Completed);
    EXPECT_EQ(extracted.DamagedStretches, 1u);
    EXPECT_TRUE(extracted.ShortInputs.empty());
    EXPECT_EQ(Attribute(HeaderOf(ReadAll(extracted.OutputPath)), "WaveCount"), std::to_string(kKilledWaves - 2));

    const MergeResult merged = Merge(waveFiles);
    ASSERT_EQ(merged.Outcome, MergeOutcome::Completed);
    for (const MergeFileInfo& refused : merged.Refused)
        EXPECT_NE(refused.Path, waveFiles[1]);
    EXPECT_EQ(merged.Records, kKilledWaves - 2);
    EXPECT_EQ(merged.DamagedStretches, 1u);
    EXPECT_TRUE(merged.ShortInputs.empty());

    TempFolder tables{"killed_first_page_tables"};
    const ConvertResult converted = ConvertChannels({waveFiles[1]}, tables.Path());
    ASSERT_EQ(converted.Outcome, ConvertOutcome::Completed);
    EXPECT_EQ(converted.DamagedStretches, 1u);
    EXPECT_TRUE(converted.ShortInputs.empty());
}

TEST_F(KilledRecordingTools, TheMergeLeavesAnOutputAReplayHoldsAsItIs)
{
    // The recording's own files: the merged one lies beside them.
    const std::vector<std::string> inputs = s_recording->HitFiles();
    const MergeResult first = Merge(inputs);
    ASSERT_EQ(first.Outcome, MergeOutcome::Completed);
    const auto before = ReadAll(first.OutputPath);
    {
        store_replay::ReplayOwnDriver replayDriver;
        CKEMDataFileManager replay;
        replay.SetDriverState(&replayDriver);
        const std::filesystem::path output(first.OutputPath);
        ASSERT_EQ(replay.CreateDataFiles(output.parent_path().string(), output.filename().string(), 1), 1);
        EXPECT_EQ(Merge(inputs).Outcome, MergeOutcome::CreateFailed);
        EXPECT_TRUE(ReadAll(first.OutputPath) == before);
        replay.CloseAll(1);
    }
    EXPECT_EQ(Merge(inputs).Outcome, MergeOutcome::Completed);
    std::filesystem::remove(first.OutputPath);
}

TEST(RecordingBeingWritten, EveryToolRefusesItUntilItsProgramEnds)
{
    KilledRecording recording;
    std::string why;
    ASSERT_TRUE(recording.Make(why, false)) << why;
    TempFolder out("writing_out");
    const ConvertResult converted = ConvertChannels(recording.HitFiles(), out.Path());
    EXPECT_EQ(converted.Outcome, ConvertOutcome::InputRefused);
    EXPECT_EQ(converted.Refusal, ConvertRefusal::CannotOpen);
    EXPECT_EQ(ExtractAll(recording.WaveFiles(), true, out.Path()).Outcome, ExtractOutcome::CannotOpen);
    const MergeResult merged = Merge(recording.HitFiles());
    EXPECT_EQ(merged.Outcome, MergeOutcome::NoFiles);
    EXPECT_EQ(merged.Refused.size(), recording.HitFiles().size());

    recording.EndWriting();
    EXPECT_EQ(ConvertChannels(recording.HitFiles(), out.Path()).Outcome, ConvertOutcome::Completed);
}

// Cards of 16 and 40 samples in one waveform file: the extraction takes every record whole.
TEST(TwoRecordLengths, TheExtractionTakesEveryRecordByItsOwnLength)
{
    TempFolder folder("twolengths");
    const std::string input = (folder.Path() / "VornData_261214100000000.aed").string();
    WriteWaveFile(input, {}, {Wave(0, 1, 16, At(10, 0, 0)), Wave(1, 2, 40, At(10, 0, 1)), Wave(2, 1, 16, At(10, 0, 2))});
    TempFolder out("twolengths_out");
    const ExtractResult r = ExtractAll({input}, true, out.Path());
    ASSERT_EQ(r.Outcome, ExtractOutcome::Completed);
    EXPECT_EQ(r.DamagedStretches, 0u);
    const auto file = ReadAll(r.OutputPath);
    ASSERT_EQ(file.size(), kData + 2 * WaveRecordSize(16) + WaveRecordSize(40));
    EXPECT_EQ(RecordAt<WaveRecord>(file, kData + WaveRecordSize(16)).sampleCount, 40u);
    EXPECT_EQ(RecordAt<WaveRecord>(file, kData + WaveRecordSize(16) + WaveRecordSize(40)).index, 2u);
}

// True when the tools' own reader takes the file as a recording.
bool ReadsAsRecording(const std::string& path)
{
    CRecordReader reader;
    HeldRecords held;
    return reader.Open(path) && ReadHeldRecords(reader, held);
}

// A header damaged in its declaration (found by fuzzing) or without its "DataFile": no tool
// takes the file, and none leaves an output that its reader refuses.
TEST(DamagedHeader, NoToolTakesAnInputItsReaderRefusesNorKeepsAnOutputItCannotReadBack)
{
    TempFolder folder("badheader");
    HeaderCounts one;
    one.ParamCount = one.WaveCount = 1;
    std::string noDataFile = HeaderXml(one);
    noDataFile.erase(noDataFile.find("    <DataFile"), noDataFile.find("</TARQ>") - noDataFile.find("    <DataFile"));
    const std::string headers[] = {"<?|ml" + HeaderXml(one).substr(5), noDataFile};
    for (const std::string& header : headers) {
        const std::string waves = (folder.Path() / "VornData_261214100000000.aed").string();
        const std::string hits = (folder.Path() / "VornData_261214100000000.pra").string();
        const auto w = Wave(0, 1, 32, At(10, 0, 0));
        const HitRecord h = Hit(0, 1, At(10, 0, 0));
        WriteRecording(waves, header, w.data(), w.size());
        WriteRecording(hits, header, &h, sizeof(h));
        ASSERT_FALSE(ReadsAsRecording(waves)) << header.substr(0, 8);
        TempFolder out("badheader_out");
        for (const bool wave : {true, false}) {
            const ExtractResult r = ExtractAll({wave ? waves : hits}, wave, out.Path());
            EXPECT_NE(r.Outcome, ExtractOutcome::Completed) << wave << header.substr(0, 8);
            EXPECT_FALSE(r.Kept) << wave << header.substr(0, 8);
            EXPECT_FALSE(std::filesystem::exists(r.OutputPath)) << wave << header.substr(0, 8);
            const MergeResult m = Merge({wave ? waves : hits});
            EXPECT_EQ(m.Outcome, MergeOutcome::NoFiles) << wave << header.substr(0, 8);
            ASSERT_EQ(m.Refused.size(), 1u);
            EXPECT_EQ(m.Refused[0].Refusal, MergeRefusal::VersionConflict);
        }
        EXPECT_EQ(ConvertChannels({hits}, out.Path()).Outcome, ConvertOutcome::InputRefused);
    }
}

// The one short input of a run: the file, what it held and what its header counted.
void ExpectShort(const std::vector<ShortInput>& inputs, const std::string& path, uint64_t held, uint32_t counted)
{
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].Path, path);
    EXPECT_EQ(inputs[0].Held, held);
    EXPECT_EQ(inputs[0].Counted, counted);
}

TEST(CutHitFile, EveryToolReadsTheWholeHitsItHolds)
{
    TempFolder folder("cut");
    const std::string cut = CutHitFile(folder.Path());
    ASSERT_FALSE(cut.empty());
    TempFolder out("cut_out");
    const ConvertResult converted = ConvertChannels({cut}, out.Path());
    ASSERT_EQ(converted.Outcome, ConvertOutcome::Completed);
    ExpectShort(converted.ShortInputs, cut, 61, 100);
    ExpectHitTable(ReadText((out.Path() / "Param_1.csv").string()), 61);
    const ExtractResult extracted = ExtractAll({cut}, false, out.Path());
    ASSERT_EQ(extracted.Outcome, ExtractOutcome::Completed);
    ExpectShort(extracted.ShortInputs, cut, 61, 100);
    ExpectHits(extracted.OutputPath, 61);
    const MergeResult merged = Merge({cut});
    ASSERT_EQ(merged.Outcome, MergeOutcome::Completed);
    ExpectShort(merged.ShortInputs, cut, 61, 100);
    ExpectHits(merged.OutputPath, 61);
}

TEST(CutWaveFile, EveryToolTakesTheWholeWaveformsAndSaysHowManyItHeld)
{
    TempFolder folder("cutwave");
    const std::string cut = CutWaveFile(folder.Path());
    ASSERT_FALSE(cut.empty());
    TempFolder out("cutwave_out");
    const ConvertResult converted = ConvertChannels({cut}, out.Path());
    ASSERT_EQ(converted.Outcome, ConvertOutcome::Completed);
    ExpectShort(converted.ShortInputs, cut, 13, 20);
    const ExtractResult extracted = ExtractAll({cut}, true, out.Path());
    ASSERT_EQ(extracted.Outcome, ExtractOutcome::Completed);
    ExpectShort(extracted.ShortInputs, cut, 13, 20);
    EXPECT_EQ(extracted.Records, 13u);
    const MergeResult merged = Merge({cut});
    ASSERT_EQ(merged.Outcome, MergeOutcome::Completed);
    ExpectShort(merged.ShortInputs, cut, 13, 20);
    EXPECT_EQ(merged.Records, 13u);
}

// A reader that follows the header alone finds every record of a merged or extracted file,
// a stopped extraction's included: two recordings of 46 waveforms and 50 hits, and one of
// 300 waveforms in two pairs (a pair of 1 MiB holds about 230).
TEST(OutputHeaders, MergedAndExtractedFilesCountEveryRecordTheyHold)
{
    TempFolder a("headers_a");
    TempFolder b("headers_b");
    TempFolder c("headers_c");
    TempFolder out("headers_out");
    TempFolder stoppedOut("headers_stopped");
    ASSERT_FALSE(RecordingBuilder::Build(a.Path().string() + "/", DamagedShape(50, 46)).empty());
    ASSERT_FALSE(RecordingBuilder::Build(b.Path().string() + "/", DamagedShape(50, 46)).empty());
    ASSERT_FALSE(RecordingBuilder::Build(c.Path().string() + "/", DamagedShape(0, 300)).empty());
    ASSERT_EQ(FilesOf(c.Path(), ".aed").size(), 2u);
    const uint64_t wave = WaveRecordSize(2000);
    struct Case {
        const char* what;
        std::string path;
        uint32_t hits, waves;
    };
    std::vector<Case> cases;

    const MergeResult waves = Merge({FilesOf(a.Path(), ".aed")[0], FilesOf(b.Path(), ".aed")[0]});
    ASSERT_EQ(waves.Outcome, MergeOutcome::Completed);
    cases.push_back({"merged waveforms", waves.OutputPath, 0, 46 + 46});
    const MergeResult hits = Merge({FilesOf(a.Path(), ".pra")[0], FilesOf(b.Path(), ".pra")[0]});
    ASSERT_EQ(hits.Outcome, MergeOutcome::Completed);
    cases.push_back({"merged hits", hits.OutputPath, 50 + 50, 0});
    const ExtractResult extracted = ExtractAll(FilesOf(c.Path(), ".aed"), true, out.Path());
    ASSERT_EQ(extracted.Outcome, ExtractOutcome::Completed);
    cases.push_back({"extracted waveforms", extracted.OutputPath, 0, 300});
    {
        // Stopped once 250 records were read: each was written before the stop was seen.
        struct StopAt : IExtractObserver {
            void Advance() override
            {
                if (++seen == 250)
                    running = 0;
            }
            std::atomic<int> running{1};
            int seen = 0;
        } stop;
        ExtractSettings s;
        s.Sources = FilesOf(c.Path(), ".aed");
        s.Waves = true;
        s.OutputFolder = stoppedOut.Path().string() + "/";
        s.Channels.fill(1);
        const ExtractResult stopped = RunExtraction(s, stop.running, stop);
        ASSERT_EQ(stopped.Outcome, ExtractOutcome::Stopped);
        cases.push_back({"stopped extraction", stopped.OutputPath, 0, 250});
    }
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const ThroughHeader seen = ReadThroughHeader(k.path);
        const uint64_t size = std::filesystem::file_size(k.path);
        EXPECT_EQ(seen.ParamStart, 0u);
        EXPECT_EQ(seen.WaveStart, 0u);
        EXPECT_EQ(seen.ParamCount, k.hits);
        EXPECT_EQ(seen.WaveCount, k.waves);
        EXPECT_EQ(seen.DataOffset, kData);
        EXPECT_EQ(size, kData + 256 * uint64_t{k.hits} + wave * k.waves);
        EXPECT_EQ(seen.WavesWithin, k.waves);
        if (k.waves > 0) {
            EXPECT_EQ(seen.WaveDataSize, size);
            EXPECT_EQ(seen.WaveFileSize, size);
        }
    }
    // A merged hit file holds no waveform: its waveform data ends where the records begin.
    EXPECT_EQ(ReadThroughHeader(hits.OutputPath).WaveDataSize, kData);
}

// A byte slipped in behind the first waveform puts every later record at an odd address in
// the reader's buffer; their samples convert as those of the undamaged file (the sanitizer
// run reports any read of them as types at that address).
TEST(DamagedWaveFile, RecordsAtOddAddressesConvertToTheSameSamples)
{
    TempFolder folder("odd");
    ASSERT_FALSE(RecordingBuilder::Build(folder.Path().string() + "/", DamagedShape(0, 8)).empty());
    const std::string good = FilesOf(folder.Path(), ".aed").at(0);
    const std::string damaged = (folder.Path() / "damaged.aed").string();
    std::filesystem::copy_file(good, damaged);
    ASSERT_TRUE(InsertByte(damaged, kData + WaveRecordSize(2000)));
    {
        // Each record is handed out where its fields and samples can be read as their types.
        CRecordReader reader;
        ASSERT_TRUE(reader.Open(damaged));
        CWaveFileWalker walker(reader, kData);
        std::vector<uint32_t> indexes;
        while (const WaveRecord* w = walker.Next()) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(w) % alignof(uint64_t), 0u) << w->index;
            indexes.push_back(w->index);
        }
        EXPECT_EQ(indexes, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    }
    TempFolder goodOut("odd_good");
    TempFolder damagedOut("odd_damaged");
    ASSERT_EQ(ConvertChannels({good}, goodOut.Path()).Outcome, ConvertOutcome::Completed);
    const ConvertResult r = ConvertChannels({damaged}, damagedOut.Path());
    ASSERT_EQ(r.Outcome, ConvertOutcome::Completed);
    EXPECT_EQ(r.DamagedStretches, 1u);
    // Waveform w goes to channel 1 + (w % 4) * 4: two of the eight in each file.
    for (int channel : {1, 5, 9, 13}) {
        char name[32];
        std::snprintf(name, sizeof name, "CH%02d_Data_1.csv", channel);
        const std::string expect = ReadText((goodOut.Path() / name).string());
        EXPECT_EQ(Count(expect, "DATA,"), 2u) << name;
        EXPECT_EQ(ReadText((damagedOut.Path() / name).string()), expect) << name;
    }
}

TEST(FullDisk, AConversionCutsItsTableBackToTheLastWholeLineAndAMergeSaysSo)
{
    TempFolder folder("full");
    const std::string first = RecordingBuilder::Build(folder.Path().string() + "/", DamagedShape(100, 0));
    ASSERT_FALSE(first.empty());
    const std::string hits = (folder.Path() / first).string();
    TempFolder whole("full_whole");
    ASSERT_EQ(ConvertChannels({hits}, whole.Path()).Outcome, ConvertOutcome::Completed);
    const std::string full = ReadText((whole.Path() / "Param_1.csv").string());
    // Room for the table up to two bytes into the line behind byte 500.
    const size_t lineEnd = full.find('\n', 500);
    ASSERT_LT(lineEnd + 3, full.size());
    TempFolder out("full_out");
    const std::string table = (out.Path() / "Param_1.csv").string();
    {
        DiskFullAfter disk(static_cast<int64_t>(lineEnd + 3));
        const ConvertResult r = ConvertChannels({hits}, out.Path());
        EXPECT_EQ(r.Outcome, ConvertOutcome::Failed);
        EXPECT_TRUE(r.DiskFull);
        EXPECT_EQ(r.FailedPath, table);
        EXPECT_EQ(r.CutOutputs, std::vector<std::string>{table});
    }
    EXPECT_EQ(ReadText(table), full.substr(0, lineEnd + 1));

    {
        DiskFullAfter disk(0);
        const MergeResult merged = Merge({hits});
        EXPECT_EQ(merged.Outcome, MergeOutcome::DiskFull);
        EXPECT_FALSE(std::filesystem::exists(merged.OutputPath));
    }
}

} // namespace

namespace {

// Every file of a folder with its bytes.
std::map<std::string, std::string> Contents(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files[entry.path().filename().string()] = ReadText(entry.path().string());
    return files;
}

// Clears the running flag (or sets the cancel flag) once so many records were read.
struct StopMidway : IExtractObserver, IMergeObserver {
    StopMidway(std::atomic<int>& flag, int value, int after) : m_flag(flag), m_value(value), m_after(after) {}
    void Advance() override { Count(); }
    void CopyProgress(int percent) override
    {
        if (percent > 0)
            Count();
    }
    void Count()
    {
        if (++m_seen == m_after)
            m_flag = m_value;
    }
    std::atomic<int>& m_flag;
    int m_value;
    int m_after;
    int m_seen = 0;
};

} // namespace

// A merge, an extraction or a conversion of hits or of waveforms run again over an earlier
// output's name that fails (the disk fills) or is stopped midway leaves the earlier output
// byte for byte as it was, and nothing of its own beside it; run to its end it replaces it.
TEST(EarlierOutputs, AFailedOrStoppedRunLeavesTheEarlierOutputAsItWas)
{
    TempFolder folder("earlier");
    const std::string first = RecordingBuilder::Build(folder.Path().string() + "/", DamagedShape(2000, 40));
    ASSERT_FALSE(first.empty());
    for (const bool waves : {false, true}) {
        SCOPED_TRACE(waves ? "waveforms" : "hits");
        const std::string input = waves ? FilesOf(folder.Path(), ".aed").front() : (folder.Path() / first).string();
        TempFolder extracted("earlier_extract");
        TempFolder converted("earlier_convert");
        const MergeResult merged = Merge({input});
        ASSERT_EQ(merged.Outcome, MergeOutcome::Completed);
        const ExtractResult extract = ExtractAll({input}, waves, extracted.Path());
        ASSERT_EQ(extract.Outcome, ExtractOutcome::Completed);
        ASSERT_EQ(ConvertChannels({input}, converted.Path()).Outcome, ConvertOutcome::Completed);
        const auto recordings = Contents(folder.Path());
        const auto extractions = Contents(extracted.Path());
        const auto conversions = Contents(converted.Path());
        auto unchanged = [&](const char* run) {
            EXPECT_TRUE(Contents(folder.Path()) == recordings) << run;
            EXPECT_TRUE(Contents(extracted.Path()) == extractions) << run;
            EXPECT_TRUE(Contents(converted.Path()) == conversions) << run;
        };

        {
            // Room for the first 100 KiB: each run fails inside its records.
            DiskFullAfter disk(100 * 1024);
            const MergeResult m = Merge({input});
            EXPECT_EQ(m.Outcome, MergeOutcome::DiskFull);
            EXPECT_TRUE(m.EarlierKept);
        }
        {
            DiskFullAfter disk(100 * 1024);
            const ExtractResult e = ExtractAll({input}, waves, extracted.Path());
            EXPECT_EQ(e.Outcome, ExtractOutcome::WriteFailed);
            EXPECT_TRUE(e.EarlierKept);
        }
        {
            DiskFullAfter disk(4 * 1024);
            const ConvertResult c = ConvertChannels({input}, converted.Path());
            EXPECT_EQ(c.Outcome, ConvertOutcome::Failed);
            EXPECT_FALSE(c.EarlierKept.empty());
            EXPECT_TRUE(c.CutOutputs.empty());
        }
        unchanged("disk full");

        std::atomic<int> cancel{0};
        StopMidway cancelMerge(cancel, 1, 20);
        EXPECT_EQ(CMergeEngine(cancel).Run({input}, cancelMerge).Outcome, MergeOutcome::Cancelled);

        ExtractSettings s;
        s.Sources = {input};
        s.Waves = waves;
        s.OutputFolder = extracted.Path().string() + "/";
        s.Channels.fill(1);
        std::atomic<int> running{1};
        StopMidway stopExtract(running, 0, 20);
        const ExtractResult e = RunExtraction(s, running, stopExtract);
        EXPECT_EQ(e.Outcome, ExtractOutcome::Stopped);
        EXPECT_FALSE(e.Kept);
        EXPECT_TRUE(e.EarlierKept);

        ConvertSettings c;
        c.Inputs = {input};
        c.Folder = converted.Path().string();
        c.Csv = true;
        c.Hits.Ticked[2] = 1;
        std::atomic<int> converting{1};
        std::atomic<uint32_t> progress{0};
        struct StopAtOutput : IConvertObserver {
            explicit StopAtOutput(std::atomic<int>& r) : running(r) {}
            void OutputCreated(const std::string&) override { running = 0; }
            std::atomic<int>& running;
        } stopConvert(converting);
        const ConvertResult r = CConvertEngine(c, converting, progress, stopConvert).Run();
        EXPECT_EQ(r.Outcome, ConvertOutcome::Stopped);
        EXPECT_FALSE(r.EarlierKept.empty());
        unchanged("stopped");

        // Run to its end, a run replaces the earlier output whole.
        const ExtractResult again = ExtractAll({input}, waves, extracted.Path());
        ASSERT_EQ(again.Outcome, ExtractOutcome::Completed);
        unchanged("completed");
        std::filesystem::remove(merged.OutputPath);
    }
}

// A recording file stays below 4 GiB (here below a limit set for the test): a merge or an
// extraction whose output is one byte short of the limit completes; one whose output would
// reach it is stopped, leaves no output and the earlier one of its name as it was.
TEST(OutputSizeLimit, AMergeOrExtractionThatWouldReachTheLimitLeavesTheEarlierOutputAsItWas)
{
    for (const bool waves : {false, true}) {
        SCOPED_TRACE(waves ? "waveforms" : "hits");
        TempFolder folder("limit");
        TempFolder extracted("limit_extract");
        std::vector<std::string> inputs;
        for (int part = 0; part < 2; ++part) {
            HeaderCounts c;
            c.Tick = 300 + part;
            inputs.push_back((folder.Path() / ("Part" + std::to_string(part) + (waves ? "_1.aed" : "_1.pra"))).string());
            std::vector<HitRecord> hits;
            std::vector<std::vector<unsigned char>> records;
            for (uint32_t k = 0; k < 10; ++k) {
                hits.push_back(Hit(k, 1, At(10, part, int(k))));
                records.push_back(Wave(k, 1, 32, At(10, part, int(k))));
            }
            if (waves)
                WriteWaveFile(inputs.back(), c, records);
            else
                WriteHitFile(inputs.back(), c, hits);
        }
        const uint64_t size = kData + 20 * (waves ? WaveRecordSize(32) : sizeof(HitRecord));
        {
            RecordingSizeLimit limit(size + 1);
            const MergeResult m = Merge(inputs);
            ASSERT_EQ(m.Outcome, MergeOutcome::Completed);
            EXPECT_EQ(std::filesystem::file_size(m.OutputPath), size);
            const ExtractResult e = ExtractAll(inputs, waves, extracted.Path());
            ASSERT_EQ(e.Outcome, ExtractOutcome::Completed);
            EXPECT_EQ(std::filesystem::file_size(e.OutputPath), size);
        }
        const auto merges = Contents(folder.Path());
        const auto extractions = Contents(extracted.Path());
        RecordingSizeLimit limit(size);
        const MergeResult m = Merge(inputs);
        EXPECT_EQ(m.Outcome, MergeOutcome::TooLarge);
        EXPECT_TRUE(m.EarlierKept);
        const ExtractResult e = ExtractAll(inputs, waves, extracted.Path());
        EXPECT_EQ(e.Outcome, ExtractOutcome::TooLarge);
        EXPECT_FALSE(e.Kept);
        EXPECT_TRUE(e.EarlierKept);
        EXPECT_TRUE(Contents(folder.Path()) == merges);
        EXPECT_TRUE(Contents(extracted.Path()) == extractions);
    }
}

// A merge or an extraction that fails says on which file and why: the merged or extracted
// file the disk refused (here past the file size limit), and the file in hand when memory
// ran out.
TEST(ToolFailure, AMergeOrExtractionThatFailsNamesTheFileAndWhyALackOfMemoryIncluded)
{
    TempFolder folder("failure");
    TempFolder extracted("failure_extract");
    const std::string input = (folder.Path() / "Long_1.pra").string();
    std::vector<HitRecord> hits;
    for (uint32_t k = 0; k < 2000; ++k)
        hits.push_back(Hit(k, static_cast<int>(k % 16 + 1), At(10, 0, 0, static_cast<int>(k % 1000))));
    WriteHitFile(input, {}, hits);
    const std::string merged = CMergeEngine::MergedName(input);
    const std::string extract = ExtractOutputPath(extracted.Path().string(), input);
    // Too little memory for the readers' buffers (before any other run leaves memory freed).
    if (kPlainAllocator) {
        EXPECT_TRUE(InChildWithMemoryToSpare(512 * 1024, [&] {
            const MergeResult m = Merge({input});
            return m.Outcome == MergeOutcome::Failed && (m.FailedPath == input || m.FailedPath == merged) &&
                   m.FailedReason == std::strerror(ENOMEM);
        }));
        EXPECT_TRUE(InChildWithMemoryToSpare(512 * 1024, [&] {
            const ExtractResult e = ExtractAll({input}, false, extracted.Path());
            return e.Outcome == ExtractOutcome::WriteFailed && e.FailedExtracting &&
                   (e.FailedPath == input || e.FailedPath == extract) && e.FailedReason == std::strerror(ENOMEM) && !std::filesystem::exists(extract);
        }));
        EXPECT_EQ(tarq_test::FolderNames(extracted.Path()), std::vector<std::string>{});
    }
    {
        FileSizeLimit limit(kData + 1000);
        const MergeResult m = Merge({input});
        EXPECT_EQ(m.Outcome, MergeOutcome::Failed);
        EXPECT_EQ(m.FailedPath, merged);
        EXPECT_EQ(m.FailedReason, std::strerror(EFBIG));
        const ExtractResult e = ExtractAll({input}, false, extracted.Path());
        EXPECT_EQ(e.Outcome, ExtractOutcome::WriteFailed);
        EXPECT_FALSE(e.FailedExtracting);
        EXPECT_EQ(e.FailedPath, extract);
        EXPECT_EQ(e.FailedReason, std::strerror(EFBIG));
    }
    // A folder that takes no new file: the output that could not be made, and why.
    const std::filesystem::path locked = folder.Path() / "locked";
    std::filesystem::create_directory(locked);
    const std::string shut = (locked / "Long_1.pra").string();
    std::filesystem::copy_file(input, shut);
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_TRUE(InChildWithoutFileRights([&] {
        const MergeResult m = Merge({shut});
        const ExtractResult e = ExtractAll({shut}, false, locked);
        return m.Outcome == MergeOutcome::CreateFailed && m.FailedPath == CMergeEngine::MergedName(shut) &&
               m.FailedReason == std::strerror(EACCES) && e.Outcome == ExtractOutcome::CreateFailed &&
               e.FailedPath == ExtractOutputPath(locked.string(), shut) && e.FailedReason == std::strerror(EACCES);
    }));
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
}
