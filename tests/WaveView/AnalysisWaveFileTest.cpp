/*
 * Builds small waveform files in memory, writes them to a temporary folder and checks what
 * CAnalysisWaveFile makes of them, good and damaged. One path packs a single waveform with
 * VizFile::Bytes; the other makes records with Record, joins them behind a header region with
 * RecordingFile and saves them with WriteFile. A test then calls Open, which fills the caller's
 * buffer with the first waveform, and ReadWave for the others, and looks at the result through
 * Header. Sample values follow from the record's number, so a read from the wrong place shows up
 * as wrong samples as well as a wrong index.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "WaveView/AnalysisWaveFile.h"
#include "support/TempFolder.h"

using wave::CAnalysisWaveFile;
using wave::VizLayout;
using wave::WaveFileStatus;

namespace {

// Overwrites four bytes in place in the machine's own byte order. The vector must already reach
// offset + 4, since nothing here grows it; memcpy keeps odd offsets valid.
void PutInt32(std::vector<unsigned char>& bytes, size_t offset, int32_t v)
{
    std::memcpy(bytes.data() + offset, &v, sizeof v);
}

// A "viz" file of version 520 with one waveform of the given raw samples.
struct VizFile {
    int32_t version = 520;
    int32_t divisor = 20;
    // A count set by hand lets a test claim more samples than the file carries, while the file's
    // size still follows from samples.
    int32_t sampleCount = -1; // -1: the number of samples given
    // The low byte 0x06 splits into low bits 2 and pair 1, which the first test expects as channel
    // 5. The 7 in the upper half is the low part of the time, and word1 is the high part.
    uint32_t word0 = (7u << 16) | 0x06u;
    uint32_t word1 = 3;
    int32_t index = 41;
    std::vector<int32_t> samples{100, -5000, 20000, 40000};

    // Lays out the whole file from the fields as they stand, so a test changes a field first and
    // calls this afterwards. The default object gives a file that Open accepts.
    std::vector<unsigned char> Bytes() const
    {
        // The waveform starts with five 32-bit words before its samples. Three are filled below
        // and the other two stay zero, as does everything in the header that is not set.
        std::vector<unsigned char> b(VizLayout::kWaveOffset + 4 * (5 + samples.size()), 0);
        std::memcpy(b.data(), "viz", 3);
        PutInt32(b, VizLayout::kVersionOffset, version);
        // SYSTEMTIME takes the day of the week before the day, so this is 5 March 2024,
        // 10:20:30.000. The zero milliseconds matter to the first test, which expects the
        // waveform's own time to supply them.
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

// Returns the full path for Open. A name used twice in one folder replaces the earlier file.
std::string WriteFile(const tarq_test::TempFolder& folder, const char* name, const std::vector<unsigned char>& bytes)
{
    const std::string path = (folder.Path() / name).string();
    // The stream is a temporary, closed at the end of this statement, so the bytes are on file
    // before the caller opens the path. Binary mode keeps bytes equal to a newline from being
    // translated.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

// Makes one record exactly as long as its samples need, not a full slot. Fields not set below are
// zero.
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
    // Sample i of record n is n x 10 + i, so sample 5 of record 2 is 25. Tests recompute this
    // value instead of keeping a copy of the records.
    for (uint32_t i = 0; i < samples; ++i)
        w->Samples()[i] = int16_t(index * 10 + i);
    return r;
}

// A recording's waveform file: the header region, then records of one size.
std::vector<unsigned char> RecordingFile(const std::vector<std::vector<unsigned char>>& records, const char* header)
{
    // The header text has to fit in kHeaderBytes, because the region is sized before the copy. The
    // rest of it stays zero and the first record starts right after it.
    std::vector<unsigned char> b(CAnalysisWaveFile::kHeaderBytes, 0);
    std::memcpy(b.data(), header, std::strlen(header));
    // Records follow each other without gaps, so record k starts at kHeaderBytes plus the sizes of
    // the k records before it. Records of different lengths may be mixed.
    for (const auto& r : records)
        b.insert(b.end(), r.begin(), r.end());
    return b;
}

constexpr const char* kHeader = "<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n<TARQ>\n    <DataFile WaveCount=\"3\" />\n</TARQ>\n";

// Views the buffer as a record without copying. The reference ends with the buffer's contents, so
// tests call this again after each read into the same vector.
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

    // The built record fills a whole slot although it has only four samples, which is what makes
    // the look past the last sample further down valid.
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
    // 19661500 ns is 19.66 ms; the whole milliseconds are added to a start time that has none.
    EXPECT_EQ(w.wallClock.wMilliseconds, 19);
    // 100 keeps exponent 2; -5000 halves with exponent 3; 20000 and the clamped 40000 take
    // an eighth with exponent 5.
    const int16_t expected[4] = {802, -19997, 20005, 32765};
    // Each stored value is the reduced sample times 8 plus its exponent: 100 x 8 + 2 = 802, -2500
    // x 8 + 3 = -19997, 2500 x 8 + 5 = 20005. 40000 is first limited to 32767, an eighth of which
    // is 4095, giving 4095 x 8 + 5 = 32765.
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
    // Each variant differs from the accepted default in one field, so its refusal can only come
    // from that field.
    VizFile version;
    version.version = 519;
    VizFile divisor;
    // The rate is 40000 divided by this value, so zero gives no rate.
    divisor.divisor = 0;
    VizFile tooLong;
    tooLong.sampleCount = int32_t(kMaxWaveSamples) + 1;
    VizFile pastEnd;
    // Four samples are in the file, so a count of 10 runs past its end.
    pastEnd.sampleCount = 10;
    VizFile channel;
    channel.word0 = 0xFFu; // 3 + 63 x 2 + 1 = 130
    auto old = Record(0, 1, 8, 1999);
    // A record of exactly kMaxWaveSamples is expected to be refused in a recording, whereas the
    // viz case above goes one over.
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
    // The buffer starts with a valid waveform of another number, so a refused Open that wrote even
    // part of a record would show in the comparison. The wave count has to stay 0 as well.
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
    // The record size comes from the first record, here 6 samples, and not from a full slot.
    EXPECT_EQ(file.RecordSize(), WaveRecordSize(6));
    EXPECT_EQ(Header(record).channel, 3u);

    ASSERT_EQ(file.ReadWave(2, record), WaveFileStatus::Ok);
    EXPECT_EQ(Header(record).index, 2u);
    EXPECT_EQ(Header(record).Samples()[5], 25);
    // The header counts 3 waves, so the valid numbers are 0 to 2. Numbers on either side are
    // refused, and the buffer keeps waveform 2 from the read before.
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
    // Record 1 still lies one first-record size after record 0, but record 2 does not lie two such
    // sizes in, because record 1 is longer. Only the walk finds it.
    const uint32_t lengths[3] = {6, 20, 20};
    for (uint32_t k = 0; k < 3; ++k) {
        // A fresh buffer for each read keeps the longer samples of an earlier waveform from
        // standing in for this one's.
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

// Records of the given lengths numbered from 0, under a header that counts them.
std::vector<std::vector<unsigned char>> Records(const std::vector<uint32_t>& lengths)
{
    // Channels run 1, 2, 3, 4 and start over, so neighbouring records differ in channel as well as
    // number.
    std::vector<std::vector<unsigned char>> records;
    for (size_t k = 0; k < lengths.size(); ++k)
        records.push_back(Record(uint32_t(k), uint32_t(k % 4 + 1), lengths[k]));
    return records;
}

// The count written here is what WaveCount reports, so callers pass the number of records they
// really store.
std::string CountingHeader(size_t count)
{
    return "<?xml version=\"1.0\" ?>\n<TARQ>\n    <DataFile WaveCount=\"" + std::to_string(count) + "\" />\n</TARQ>\n";
}

// Expands runs of {how many, samples each}: {20, 6}, {26, 20} gives 46 lengths, with records 0 to
// 19 of 6 samples and 20 to 45 of 20.
std::vector<uint32_t> Lengths(std::initializer_list<std::pair<size_t, uint32_t>> runs)
{
    std::vector<uint32_t> lengths;
    for (const auto& [n, samples] : runs)
        lengths.insert(lengths.end(), n, samples);
    return lengths;
}

// Past a record that does not check out the records that still do are read, each under its
// own number, and only the damaged ones are refused. Each file is read from its first waveform
// on and, opened again, from its last back, so both the fixed places and the walks meet it.
TEST(AnalysisWaveFile, OnlyTheDamagedRecordIsRefused)
{
    tarq_test::TempFolder folder("tarq_aedbroken");
    // The three count cases change only what the record says about itself; its bytes and the
    // places of the records after it stay as they were. Cut and ZeroedPage work on the finished
    // file instead.
    enum How { Flipped, HugeCount, Cut, ZeroedPage, ShortCount, LongCount, NumberBehind };
    struct Case {
        const char* name;
        std::vector<uint32_t> lengths;
        size_t damaged;
        How how;
        std::vector<size_t> refused; // the damaged one alone when empty
    };
    const std::vector<Case> cases = {
        {"flipped.aed", Lengths({{46, 20}}), 10, Flipped, {}},
        {"lastflipped.aed", Lengths({{46, 20}}), 45, Flipped, {}},
        {"count.aed", Lengths({{46, 20}}), 44, HugeCount, {}},
        {"mixed.aed", Lengths({{20, 6}, {26, 20}}), 30, Flipped, {}},
        {"nosync.aed", {6, 20, 20}, 1, Flipped, {}},
        {"cut.aed", {6, 20, 20}, 2, Cut, {}},
        // Record 30 says 12 samples of its 20, in a file walked for its two lengths: it reads
        // short, the others under their numbers.
        {"short.aed", Lengths({{20, 6}, {26, 20}}), 30, ShortCount, {SIZE_MAX}},
        // 4096 zero bytes from record 25 on, in records of 648 bytes: the headers of 25 to 31
        // lie in them (31 starts 3888 bytes in), 32 starts 4536 bytes in.
        {"page.aed", Lengths({{20, 100}, {26, 300}}), 25, ZeroedPage, {25, 26, 27, 28, 29, 30, 31}},
        // The record reads 52 samples too many, over the start of the next two.
        {"long.aed", Lengths({{46, 20}}), 10, LongCount, {}},
        {"longmixed.aed", Lengths({{20, 6}, {26, 20}}), 30, LongCount, {}},
        // Its sync word broken, and the next one's number read as its own.
        {"number.aed", Lengths({{46, 20}}), 10, NumberBehind, {10, 11}},
    };
    for (const Case& c : cases) {
        // Damage inside a record is done here, before the records are joined; bad refers into this
        // vector, so the joined file carries the change.
        auto records = Records(c.lengths);
        auto& bad = records[c.damaged];
        if (c.how == Flipped)
            bad[1] ^= 0x01;
        else if (c.how == HugeCount)
            reinterpret_cast<WaveRecord*>(bad.data())->sampleCount = 0x7FFFFFFF;
        else if (c.how == ShortCount)
            reinterpret_cast<WaveRecord*>(bad.data())->sampleCount = 12;
        else if (c.how == LongCount)
            reinterpret_cast<WaveRecord*>(bad.data())->sampleCount += 52;
        // Record 11 now claims to be 10. Asking for 10 must not hand out record 11's data, and
        // asking for 11 must not accept a record numbered 10, so both are refused.
        if (c.how == NumberBehind) {
            bad[1] ^= 0x01;
            reinterpret_cast<WaveRecord*>(records[c.damaged + 1].data())->index = uint32_t(c.damaged);
        }
        auto bytes = RecordingFile(records, CountingHeader(records.size()).c_str());
        // Takes bytes off the end of the file, so this case only fits when the damaged record is
        // the last.
        if (c.how == Cut)
            bytes.resize(bytes.size() - 10);
        // The zeros ignore record borders, so they go into the joined bytes. The start is summed
        // from the real sizes because the records before it have two lengths.
        if (c.how == ZeroedPage) {
            size_t at = CAnalysisWaveFile::kHeaderBytes;
            for (size_t k = 0; k < c.damaged; ++k)
                at += records[k].size();
            std::memset(bytes.data() + at, 0, 4096);
        }
        // An empty list stands for the damaged record alone, so a case in which nothing is refused
        // needs an entry that matches no record: SIZE_MAX in short.aed.
        const std::vector<size_t> refused = c.refused.empty() ? std::vector<size_t>{c.damaged} : c.refused;
        const std::string path = WriteFile(folder, c.name, bytes);
        // A new object for each direction keeps places found on the way forward from helping the
        // way back.
        for (bool backwards : {false, true}) {
            CAnalysisWaveFile file;
            std::vector<unsigned char> record;
            ASSERT_EQ(file.Open(path, record), WaveFileStatus::Ok) << c.name;
            ASSERT_EQ(file.WaveCount(), int(records.size())) << c.name;
            for (size_t i = 0; i < records.size(); ++i) {
                const size_t k = backwards ? records.size() - 1 - i : i;
                std::vector<unsigned char> read;
                const WaveFileStatus status = file.ReadWave(int(k), read);
                if (std::find(refused.begin(), refused.end(), k) != refused.end()) {
                    EXPECT_EQ(status, WaveFileStatus::BadWaveform) << c.name << " " << k;
                    EXPECT_TRUE(read.empty()) << c.name << " " << k;
                    continue;
                }
                ASSERT_EQ(status, WaveFileStatus::Ok) << c.name << " " << k << (backwards ? " backwards" : "");
                EXPECT_EQ(Header(read).index, uint32_t(k)) << c.name;
                // This record truthfully reads as 12 samples, so only its status and number are
                // checked, not the original length and last sample.
                if (c.how == ShortCount && k == c.damaged)
                    continue;
                ASSERT_EQ(Header(read).sampleCount, c.lengths[k]) << c.name << " " << k;
                EXPECT_EQ(Header(read).Samples()[c.lengths[k] - 1], int16_t(k * 10 + c.lengths[k] - 1)) << c.name;
            }
        }
    }
    // A first record that reads too long does not check out: the file is no recording.
    auto records = Records(Lengths({{46, 20}}));
    // Damage to a later record costs only that waveform, but the first is checked by Open itself,
    // so here the whole file is refused.
    reinterpret_cast<WaveRecord*>(records[0].data())->sampleCount += 52;
    CAnalysisWaveFile file;
    std::vector<unsigned char> record;
    EXPECT_EQ(file.Open(WriteFile(folder, "longfirst.aed", RecordingFile(records, CountingHeader(records.size()).c_str())), record),
              WaveFileStatus::NotARecording);
}

// In a file of one record length every waveform is read at its fixed place, with no walk;
// in one of two lengths the records past the first of another length are walked to once.
TEST(AnalysisWaveFile, OnlyRecordsAwayFromTheirFixedPlacesAreWalkedTo)
{
    tarq_test::TempFolder folder("tarq_aedjumps");
    const auto same = Records(Lengths({{46, 20}}));
    const auto mixed = Records(Lengths({{20, 6}, {26, 20}}));
    struct Jump {
        int index;
        // The count runs on over all jumps in one file, so a repeated 1 means that no further walk
        // took place.
        int walks; // walks announced by the time it is read
    };
    const struct {
        // In the mixed file, record 19 is still at its fixed place. The jump to 45 walks once, and
        // 30, 20 and 3 are then read without another walk.
        const char* name;
        const std::vector<std::vector<unsigned char>>& records;
        std::vector<Jump> jumps;
    } cases[] = {
        {"same.aed", same, {{45, 0}, {0, 0}, {23, 0}, {44, 0}}},
        {"mixed.aed", mixed, {{19, 0}, {45, 1}, {30, 1}, {20, 1}, {3, 1}}},
    };
    for (const auto& c : cases) {
        CAnalysisWaveFile file;
        std::vector<unsigned char> record;
        ASSERT_EQ(file.Open(WriteFile(folder, c.name, RecordingFile(c.records, CountingHeader(c.records.size()).c_str())), record),
                  WaveFileStatus::Ok);
        int walks = 0;
        for (const Jump& j : c.jumps) {
            std::vector<unsigned char> read;
            // The callback runs when a walk is announced, which lets the test count walks without
            // timing the reads.
            ASSERT_EQ(file.ReadWave(j.index, read, [&walks] { ++walks; }), WaveFileStatus::Ok) << c.name << " " << j.index;
            EXPECT_EQ(Header(read).index, uint32_t(j.index)) << c.name;
            EXPECT_EQ(walks, j.walks) << c.name << " " << j.index;
        }
    }
}

TEST(AnalysisWaveFile, ZeroSampleRecordReadsAsSilenceAndAMissingCountAsNoWaves)
{
    tarq_test::TempFolder folder("tarq_aedempty");
    const std::string path = WriteFile(folder, "empty.aed", RecordingFile({Record(0, 1, 0)}, "<?xml version=\"1.0\" ?><TARQ/>"));
    CAnalysisWaveFile file;
    // Filled with a non-zero byte so that the zeros checked below must have been written by Open
    // and cannot be left over from the start.
    std::vector<unsigned char> record(kWaveSlotBytes, 0xEE);
    ASSERT_EQ(file.Open(path, record), WaveFileStatus::Ok);
    // The file does hold a record, but its header has no count. Open still succeeds and delivers
    // that record, while the count and the record size both stay 0.
    EXPECT_EQ(file.WaveCount(), 0);
    EXPECT_EQ(file.RecordSize(), 0u);
    ASSERT_EQ(record.size(), kWaveSlotBytes);
    EXPECT_EQ(Header(record).sampleCount, 0u);
    EXPECT_EQ(Header(record).Samples()[0], 0);
    EXPECT_EQ(Header(record).Samples()[2047], 0);
}
