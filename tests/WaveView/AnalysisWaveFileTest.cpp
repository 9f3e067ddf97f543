#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "WaveView/AnalysisWaveFile.h"
#include "support/TempFolder.h"

using wave::CAnalysisWaveFile;
using wave::VizLayout;
using wave::WaveFileStatus;

namespace {

void PutInt32(std::vector<unsigned char>& bytes, size_t offset, int32_t v)
{
    std::memcpy(bytes.data() + offset, &v, sizeof v);
}

// A "viz" file of version 520 with one waveform of the given raw samples.
struct VizFile {
    int32_t version = 520;
    int32_t divisor = 20;
    int32_t sampleCount = -1; // -1: the number of samples given
    uint32_t word0 = (7u << 16) | 0x06u;
    uint32_t word1 = 3;
    int32_t index = 41;
    std::vector<int32_t> samples{100, -5000, 20000, 40000};

    std::vector<unsigned char> Bytes() const
    {
        std::vector<unsigned char> b(VizLayout::kWaveOffset + 4 * (5 + samples.size()), 0);
        std::memcpy(b.data(), "viz", 3);
        PutInt32(b, VizLayout::kVersionOffset, version);
        const SYSTEMTIME start{2024, 3, 2, 5, 10, 20, 30, 0};
        std::memcpy(b.data() + VizLayout::kStartTimeOffset, &start, sizeof start);
        PutInt32(b, VizLayout::kRateDivisorOffset, divisor);
        PutInt32(b, VizLayout::kSampleCountOffset, sampleCount < 0 ? int32_t(samples.size()) : sampleCount);
        const size_t w = VizLayout::kWaveOffset;
        PutInt32(b, w, int32_t(word0));
        PutInt32(b, w + 4, int32_t(word1));
        PutInt32(b, w + 8, index);
        for (size_t i = 0; i < samples.size(); ++i)
            PutInt32(b, w + 4 * (5 + i), samples[i]);
        return b;
    }
};

std::string WriteFile(const tarq_test::TempFolder& folder, const char* name, const std::vector<unsigned char>& bytes)
{
    const std::string path = (folder.Path() / name).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

std::vector<unsigned char> Record(uint32_t index, uint32_t channel, uint32_t samples, uint16_t year = 2025)
{
    std::vector<unsigned char> r(WaveRecordSize(samples), 0);
    auto* w = reinterpret_cast<WaveRecord*>(r.data());
    w->sync = kWaveSync;
    w->index = index;
    w->channel = channel;
    w->sampleCount = samples;
    w->wallClock = SYSTEMTIME{year, 6, 0, 14, 8, 0, 0, 0};
    w->sampleRate = 2000;
    for (uint32_t i = 0; i < samples; ++i)
        w->Samples()[i] = int16_t(index * 10 + i);
    return r;
}

// A recording's waveform file: the header region, then records of one size.
std::vector<unsigned char> RecordingFile(const std::vector<std::vector<unsigned char>>& records, const char* header)
{
    std::vector<unsigned char> b(CAnalysisWaveFile::kHeaderBytes, 0);
    std::memcpy(b.data(), header, std::strlen(header));
    for (const auto& r : records)
        b.insert(b.end(), r.begin(), r.end());
    return b;
}

constexpr const char* kHeader = "<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n<TARQ>\n    <DataFile WaveCount=\"3\" />\n</TARQ>\n";

const WaveRecord& Header(const std::vector<unsigned char>& record)
{
    return *reinterpret_cast<const WaveRecord*>(record.data());
}

} // namespace

TEST(AnalysisWaveFile, VizWaveformIsBuiltFromItsWordsAndCountsAsOneWave)
{
    tarq_test::TempFolder folder("tarq_vizfile");
    const std::string path = WriteFile(folder, "old.viz", VizFile{}.Bytes());
    CAnalysisWaveFile file;
    std::vector<unsigned char> record;
    ASSERT_EQ(file.Open(path, record), WaveFileStatus::Ok);
    EXPECT_TRUE(file.IsViz());
    EXPECT_EQ(file.WaveCount(), 1);
    ASSERT_EQ(record.size(), kWaveSlotBytes);

    const WaveRecord& w = Header(record);
    EXPECT_EQ(w.sync, kWaveSync);
    EXPECT_EQ(w.channel, 5u);       // low bits 2, pair 1: 2 + 1 x 2 + 1
    EXPECT_EQ(w.index, 41u);
    EXPECT_EQ(w.sampleRate, 2000u); // 40000 / 20
    EXPECT_EQ(w.sampleCount, 4u);
    EXPECT_EQ(w.recordKind, 1);
    EXPECT_EQ(w.dataFormat, 0);
    EXPECT_EQ(w.timeNs, 19661500u); // (3 x 65536 + 7) x 100
    EXPECT_EQ(w.wallClock.wSecond, 30);
    EXPECT_EQ(w.wallClock.wMilliseconds, 19);
    // 100 keeps exponent 2; -5000 halves with exponent 3; 20000 and the clamped 40000 take
    // an eighth with exponent 5.
    const int16_t expected[4] = {802, -19997, 20005, 32765};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(w.Samples()[i], expected[i]) << i;
    EXPECT_EQ(w.Samples()[4], 0) << "past the samples the slot is silent";
}

TEST(AnalysisWaveFile, RefusedFilesLeaveTheHeldWaveformAlone)
{
    tarq_test::TempFolder folder("tarq_vizrefused");
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        WaveFileStatus status;
    };
    VizFile version;
    version.version = 519;
    VizFile divisor;
    divisor.divisor = 0;
    VizFile tooLong;
    tooLong.sampleCount = int32_t(kMaxWaveSamples) + 1;
    VizFile pastEnd;
    pastEnd.sampleCount = 10;
    VizFile channel;
    channel.word0 = 0xFFu; // 3 + 63 x 2 + 1 = 130
    auto old = Record(0, 1, 8, 1999);
    auto full = Record(0, 1, kMaxWaveSamples);
    const std::vector<Case> cases = {
        {"version.viz", version.Bytes(), WaveFileStatus::VersionConflict},
        {"divisor.viz", divisor.Bytes(), WaveFileStatus::BadWaveform},
        {"long.viz", tooLong.Bytes(), WaveFileStatus::BadWaveform},
        {"cut.viz", pastEnd.Bytes(), WaveFileStatus::BadWaveform},
        {"channel.viz", channel.Bytes(), WaveFileStatus::BadWaveform},
        {"1999.aed", RecordingFile({old}, kHeader), WaveFileStatus::NotARecording},
        {"full.aed", RecordingFile({full}, kHeader), WaveFileStatus::NotARecording},
        {"cutheader.aed", std::vector<unsigned char>(kHeader, kHeader + 40), WaveFileStatus::NotARecording},
        {"garbage.aed", std::vector<unsigned char>(500, 0x5A), WaveFileStatus::NotARecording},
    };
    for (const Case& c : cases) {
        CAnalysisWaveFile file;
        std::vector<unsigned char> held = Record(9, 2, 16);
        const auto before = held;
        EXPECT_EQ(file.Open(WriteFile(folder, c.name, c.bytes), held), c.status) << c.name;
        EXPECT_EQ(held, before) << c.name;
        EXPECT_EQ(file.WaveCount(), 0) << c.name;
    }
    CAnalysisWaveFile file;
    std::vector<unsigned char> held;
    EXPECT_EQ(file.Open((folder.Path() / "missing.aed").string(), held), WaveFileStatus::CannotOpen);
}

TEST(AnalysisWaveFile, RecordingGivesItsWaveCountAndEachRecordAtItsOffset)
{
    tarq_test::TempFolder folder("tarq_aedfile");
    const std::string path =
        WriteFile(folder, "rec.aed", RecordingFile({Record(0, 3, 6), Record(1, 4, 6), Record(2, 5, 6)}, kHeader));
    CAnalysisWaveFile file;
    std::vector<unsigned char> record;
    ASSERT_EQ(file.Open(path, record), WaveFileStatus::Ok);
    EXPECT_FALSE(file.IsViz());
    EXPECT_EQ(file.WaveCount(), 3);
    EXPECT_EQ(file.RecordSize(), WaveRecordSize(6));
    EXPECT_EQ(Header(record).channel, 3u);

    ASSERT_EQ(file.ReadWave(2, record), WaveFileStatus::Ok);
    EXPECT_EQ(Header(record).index, 2u);
    EXPECT_EQ(Header(record).Samples()[5], 25);
    EXPECT_EQ(file.ReadWave(3, record), WaveFileStatus::NotARecording);
    EXPECT_EQ(file.ReadWave(-1, record), WaveFileStatus::NotARecording);
    EXPECT_EQ(Header(record).index, 2u);
}

TEST(AnalysisWaveFile, RecordsOfOtherLengthsAreEachFoundByWalkingTheRecordsBeforeThem)
{
    tarq_test::TempFolder folder("tarq_aedmixed");
    const std::string path =
        WriteFile(folder, "mixed.aed", RecordingFile({Record(0, 3, 6), Record(1, 4, 20), Record(2, 5, 20)}, kHeader));
    CAnalysisWaveFile file;
    std::vector<unsigned char> record;
    ASSERT_EQ(file.Open(path, record), WaveFileStatus::Ok);
    ASSERT_EQ(file.WaveCount(), 3);
    const uint32_t lengths[3] = {6, 20, 20};
    for (uint32_t k = 0; k < 3; ++k) {
        std::vector<unsigned char> read;
        ASSERT_EQ(file.ReadWave(int(k), read), WaveFileStatus::Ok) << k;
        const WaveRecord& w = Header(read);
        EXPECT_EQ(w.index, k);
        EXPECT_EQ(w.channel, 3 + k);
        ASSERT_EQ(w.sampleCount, lengths[k]) << k;
        for (uint32_t i = 0; i < lengths[k]; ++i)
            EXPECT_EQ(w.Samples()[i], int16_t(k * 10 + i)) << k << " " << i;
        EXPECT_EQ(w.Samples()[lengths[k]], 0) << "past the samples the slot is silent";
    }
}

TEST(AnalysisWaveFile, RecordsPastOneThatDoesNotCheckOutAreNotRead)
{
    tarq_test::TempFolder folder("tarq_aedbroken");
    auto broken = Record(1, 4, 20);
    reinterpret_cast<WaveRecord*>(broken.data())->sync = 0; // the sync word goes, the rest stays
    auto cut = RecordingFile({Record(0, 3, 6), Record(1, 4, 20), Record(2, 5, 20)}, kHeader);
    cut.resize(cut.size() - 10);
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        int readable; // records read back before the first that cannot be
    };
    const std::vector<Case> cases = {
        {"nosync.aed", RecordingFile({Record(0, 3, 6), broken, Record(2, 5, 20)}, kHeader), 1},
        {"cut.aed", cut, 2},
    };
    for (const Case& c : cases) {
        CAnalysisWaveFile file;
        std::vector<unsigned char> record;
        ASSERT_EQ(file.Open(WriteFile(folder, c.name, c.bytes), record), WaveFileStatus::Ok) << c.name;
        for (int k = 0; k < 3; ++k) {
            std::vector<unsigned char> read;
            const WaveFileStatus status = file.ReadWave(k, read);
            if (k < c.readable) {
                ASSERT_EQ(status, WaveFileStatus::Ok) << c.name << " " << k;
                EXPECT_EQ(Header(read).index, uint32_t(k)) << c.name;
            } else {
                EXPECT_EQ(status, WaveFileStatus::BadWaveform) << c.name << " " << k;
                EXPECT_TRUE(read.empty()) << c.name << " " << k;
            }
        }
    }
}

TEST(AnalysisWaveFile, ZeroSampleRecordReadsAsSilenceAndAMissingCountAsNoWaves)
{
    tarq_test::TempFolder folder("tarq_aedempty");
    const std::string path = WriteFile(folder, "empty.aed", RecordingFile({Record(0, 1, 0)}, "<?xml version=\"1.0\" ?><TARQ/>"));
    CAnalysisWaveFile file;
    std::vector<unsigned char> record(kWaveSlotBytes, 0xEE);
    ASSERT_EQ(file.Open(path, record), WaveFileStatus::Ok);
    EXPECT_EQ(file.WaveCount(), 0);
    EXPECT_EQ(file.RecordSize(), 0u);
    ASSERT_EQ(record.size(), kWaveSlotBytes);
    EXPECT_EQ(Header(record).sampleCount, 0u);
    EXPECT_EQ(Header(record).Samples()[0], 0);
    EXPECT_EQ(Header(record).Samples()[2047], 0);
}
