/*
 * Builds recording files byte by byte in a temporary folder, without the store, and checks how the
 * group manager gathers, pairs, orders and refuses them. A file is a padded settings header
 * followed by three records at most; the header's tick count ties files to a recording, and the
 * title ties a hit file to its waveform file. Tests write files first, then ask for the group by
 * the path of one member and compare paths, times and header counters. The sorting test at the end
 * works on names alone and needs no files.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "HardDrive/FileGroupManager.h"
#include "HardDrive/RecordingFiles.h"
#include "KEMCommon/HitRecord.h"
#include "KEMCommon/WaveRecord.h"
#include "support/TempFolder.h"

namespace {

// Weekday and milliseconds stay 0, which matters because Same compares those fields too.
SYSTEMTIME At(int hour, int minute, int second)
{
    SYSTEMTIME t{};
    t.wYear = 2024;
    t.wMonth = 3;
    t.wDay = 5;
    t.wHour = static_cast<uint16_t>(hour);
    t.wMinute = static_cast<uint16_t>(minute);
    t.wSecond = static_cast<uint16_t>(second);
    return t;
}

// Compares the whole structure byte by byte, so it holds only if the reader gives back the stored
// time unchanged, weekday and milliseconds included.
bool Same(const SYSTEMTIME& a, const SYSTEMTIME& b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

// Recording files as the store leaves them when it closes a pair: the settings document in
// the header region, then whole records up to the end of the file.
class GroupsTest : public testing::Test {
protected:
    // The times of a file's first and last record, as wall clock and as nanoseconds; the writers
    // derive the middle record from the first.
    struct Span {
        SYSTEMTIME first;
        uint64_t firstNs;
        SYSTEMTIME last;
        uint64_t lastNs;
    };

    // With counters, the start indexes follow from fileIndex: 2 gives ParamStartIndex 200 and
    // WaveStartIndex 20. Both counts say 3 even when a test writes no records behind the header.
    // Without counters the DataFile element is bare, so tickCount and fileIndex leave no trace in
    // the file.
    static std::string Header(int tickCount, int fileIndex, bool counters = true, int sampleLength = 16)
    {
        std::string xml = "<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n<TARQ>\n";
        if (counters)
            xml += "    <DataFile CurFileIndex=\"" + std::to_string(fileIndex) + "\" ParamStartIndex=\"" +
                   std::to_string(fileIndex * 100) + "\" ParamCount=\"3\" WaveStartIndex=\"" +
                   std::to_string(fileIndex * 10) + "\" WaveCount=\"3\" TickCount=\"" + std::to_string(tickCount) +
                   "\" />\n";
        else
            xml += "    <DataFile />\n";
        xml += "    <Devices>\n        <Channel SampleLength=\"" + std::to_string(sampleLength) +
               "\" />\n    </Devices>\n</TARQ>\n";
        // Padding comes last and brings the document to exactly the header region's size, so the
        // first record appended afterwards starts where the data region does. A longer document
        // would be cut off here.
        xml.resize(recording_file::kHeaderRegionSize, '\0');
        return xml;
    }

    // A null span gives a file of header alone, as for a pair that took no hits.
    std::string WriteHits(const std::string& name, const std::string& header, const Span* span)
    {
        std::string bytes = header;
        if (span != nullptr) {
            for (int i = 0; i < 3; ++i) {
                HitRecord h{};
                h.sequence = static_cast<uint32_t>(i);
                h.channel = 1;
                h.counts = 1;
                h.wallClock = i == 2 ? span->last : span->first;
                // For a span from 1000 to 3599000 the three hits get 1000, 1001 and 3599000, so a
                // reader that took the middle record for the first or last would show.
                h.arrivalNs = i == 2 ? span->lastNs : span->firstNs + static_cast<uint64_t>(i);
                bytes.append(reinterpret_cast<const char*>(&h), sizeof(h));
            }
        }
        return folder.Write(name, bytes).string();
    }

    // statedSamples: the sample count the first record claims (16 are written).
    std::string WriteWaves(const std::string& name, const std::string& header, const Span& span,
                           uint32_t statedSamples = 16)
    {
        // The amount really stored, whatever count the first record states; a differing
        // statedSamples thus puts the stated end of that record off the real start of the second.
        constexpr uint32_t samples = 16;
        std::string bytes = header;
        for (int i = 0; i < 3; ++i) {
            WaveRecord w{};
            w.sync = kWaveSync;
            w.index = static_cast<uint32_t>(i);
            w.channel = 1;
            w.sampleCount = i == 0 ? statedSamples : samples;
            w.wallClock = i == 2 ? span.last : span.first;
            w.timeNs = i == 2 ? span.lastNs : span.firstNs + static_cast<uint64_t>(i);
            bytes.append(reinterpret_cast<const char*>(&w), sizeof(w));
            // A sample takes two bytes, so 32 bytes follow each header.
            bytes.append(2 * samples, static_cast<char>(i));
        }
        return folder.Write(name, bytes).string();
    }

    // A whole pair of recording tick with both files spanning span.
    void WritePair(const std::string& title, int tick, int index, const Span& span)
    {
        WriteHits(title + ".pra", Header(tick, index), &span);
        WriteWaves(title + ".aed", Header(tick, index), span);
    }

    std::string Path(const std::string& name) const { return (folder.Path() / name).string(); }

    // GoogleTest makes a new fixture object for each test, so no test sees another's files.
    tarq_test::TempFolder folder{"tarq_groups"};
};

TEST_F(GroupsTest, PairsOfOneRecordingComeInTheOrderTheyWereMade)
{
    // The three spans do not overlap and rise in both clocks, so a pair in the wrong place shows
    // in its times as well as in its name.
    const Span a{At(10, 0, 0), 1000, At(10, 59, 59), 3599000};
    const Span b{At(11, 0, 0), 3600000, At(11, 59, 59), 7199000};
    const Span c{At(12, 0, 0), 7200000, At(12, 30, 0), 9000000};
    // Made in the order a, b, c; written in another order.
    WritePair("Vorn_240305120000000", 77, 2, c);
    WritePair("Vorn_240305100000000", 77, 0, a);
    WritePair("Vorn_240305110000000", 77, 1, b);
    // Another recording under the same label, a pair whose header was never finished,
    // a file of another label and a folder that matches the pattern.
    WritePair("Vorn_240305130000000", 78, 0, a);
    // The 77 and 3 passed here are not written, as the header has no counters; the records
    // themselves are whole, so only the header can keep this pair out.
    WriteHits("Vorn_240305140000000.pra", Header(77, 3, false), &a);
    WriteWaves("Vorn_240305140000000.aed", Header(77, 3, false), a);
    WritePair("Other_240305100000000", 77, 0, a);
    std::filesystem::create_directory(folder.Path() / "Vorn_240305150000000.aed");

    std::vector<GroupFilePair> pairs;
    // Asked with the middle pair, so the group has to be found both before and after the given
    // file.
    ASSERT_EQ(CFileGroupManager::GetGroupFilePairs(Path("Vorn_240305110000000.pra"), pairs), 1);
    ASSERT_EQ(pairs.size(), 3u);
    const Span* spans[] = {&a, &b, &c};
    const char* titles[] = {"Vorn_240305100000000", "Vorn_240305110000000", "Vorn_240305120000000"};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(titles[i]);
        const GroupFilePair& p = pairs[i];
        EXPECT_EQ(p.WavePath, Path(std::string(titles[i]) + ".aed"));
        EXPECT_EQ(p.HitPath, Path(std::string(titles[i]) + ".pra"));
        EXPECT_TRUE(Same(p.Info.FirstWaveTime, spans[i]->first));
        EXPECT_TRUE(Same(p.Info.LastWaveTime, spans[i]->last));
        EXPECT_TRUE(Same(p.Info.FirstHitTime, spans[i]->first));
        EXPECT_TRUE(Same(p.Info.LastHitTime, spans[i]->last));
        EXPECT_EQ(p.Info.FirstWaveNs, spans[i]->firstNs);
        EXPECT_EQ(p.Info.LastWaveNs, spans[i]->lastNs);
        EXPECT_EQ(p.Info.FirstHitNs, spans[i]->firstNs);
        EXPECT_EQ(p.Info.LastHitNs, spans[i]->lastNs);
        EXPECT_EQ(p.Info.TickCount, 77);
        EXPECT_EQ(p.Info.CurFileIndex, static_cast<int32_t>(i));
        // The counters come from each file's own header: 0, 100 and 200 for hits, 0, 10 and 20 for
        // waveforms.
        EXPECT_EQ(p.Info.ParamStartIndex, static_cast<int32_t>(i * 100));
        EXPECT_EQ(p.Info.WaveStartIndex, static_cast<int32_t>(i * 10));
        EXPECT_EQ(p.Info.SampleLength, 16);
    }

    std::vector<std::string> files;
    // A waveform path yields waveform files only, and the folder named like one must not be among
    // them.
    ASSERT_EQ(CFileGroupManager::GetGroupFiles(Path("Vorn_240305120000000.aed"), files), 1);
    EXPECT_EQ(files, (std::vector<std::string>{Path("Vorn_240305100000000.aed"), Path("Vorn_240305110000000.aed"),
                                               Path("Vorn_240305120000000.aed")}));
}

TEST_F(GroupsTest, PairWithoutHitsKeepsItsWaveformFileOnly)
{
    const Span a{At(10, 0, 0), 1000, At(10, 59, 59), 3599000};
    const Span b{At(11, 0, 0), 3600000, At(11, 59, 59), 7199000};
    WritePair("Vorn_240305100000000", 5, 0, a);
    // This header claims three hits but no record follows, so the file has to be judged by its
    // contents.
    WriteHits("Vorn_240305110000000.pra", Header(5, 1), nullptr);
    WriteWaves("Vorn_240305110000000.aed", Header(5, 1), b);

    std::vector<std::string> hits;
    // Asked by hit file, the group ends at the first pair, because the second has no hit file
    // worth listing.
    ASSERT_EQ(CFileGroupManager::GetGroupFiles(Path("Vorn_240305100000000.pra"), hits), 1);
    EXPECT_EQ(hits, std::vector<std::string>{Path("Vorn_240305100000000.pra")});

    std::vector<GroupFilePair> pairs;
    ASSERT_EQ(CFileGroupManager::GetGroupFilePairs(Path("Vorn_240305100000000.aed"), pairs), 1);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[1].WavePath, Path("Vorn_240305110000000.aed"));
    // An empty path marks the missing half; callers have to check it before opening the file.
    EXPECT_EQ(pairs[1].HitPath, "");
    EXPECT_TRUE(Same(pairs[1].Info.LastWaveTime, b.last));
}

// Each file breaks one condition: extension, underscore before the digits, header counters, at
// least one record, a full header, a first record that fits, the sync word. The stated count
// 0x7FFFFFFF needs 4294967294 bytes for samples alone, so adding the record header passes 32 bits,
// and a size kept in 32 bits would wrap to a small one.
TEST_F(GroupsTest, GivenFileThatCannotStartAGroupFailsTheCall)
{
    const Span a{At(10, 0, 0), 1000, At(10, 59, 59), 3599000};
    WriteHits("Vorn_240305100000000.txt", Header(5, 0), &a);
    WriteHits("Vorn240305100000000.pra", Header(5, 0), &a);
    WriteHits("Vorn_240305110000000.pra", Header(5, 0, false), &a);
    WriteHits("Vorn_240305120000000.pra", Header(5, 0), nullptr);
    folder.Write("Vorn_240305130000000.pra", "short");
    // A first record whose sample count points past the file, and records without the sync
    // word.
    WriteWaves("Vorn_240305140000000.aed", Header(5, 0), a, 0x7FFFFFFF);
    // Long enough for three whole records, so the length gives no reason to refuse it, only the
    // contents.
    std::string noSync = Header(5, 0) + std::string(3 * WaveRecordSize(16), '\0');
    folder.Write("Vorn_240305150000000.aed", noSync);
    // The last name is not written at all and stands for a file that does not exist.
    const char* names[] = {"Vorn_240305100000000.txt", "Vorn240305100000000.pra", "Vorn_240305110000000.pra",
                           "Vorn_240305120000000.pra", "Vorn_240305130000000.pra", "Vorn_240305140000000.aed",
                           "Vorn_240305150000000.aed", "Vorn_240305160000000.pra"};
    for (const char* name : names) {
        std::vector<std::string> files;
        std::vector<GroupFilePair> pairs;
        EXPECT_EQ(CFileGroupManager::GetGroupFiles(Path(name), files), 0) << name;
        EXPECT_EQ(CFileGroupManager::GetGroupFilePairs(Path(name), pairs), 0) << name;
        // A refused call must leave both lists empty, not partly filled.
        EXPECT_TRUE(files.empty() && pairs.empty()) << name;
    }
}

TEST_F(GroupsTest, AFirstRecordLongerThanItsSamplesLeavesTheRecordsBehindIt)
{
    // The first record claims 20 samples and holds 16: the walk meets the second record's
    // header off its place and finds it again.
    const Span a{At(10, 0, 0), 1000, At(10, 59, 59), 3599000};
    // Four samples too many put the stated end 8 bytes into the second record. Unlike a count that
    // points past the file, this one stays inside it, so the file is still accepted.
    const std::string path = WriteWaves("Vorn_240305170000000.aed", Header(5, 0), a, 20);
    std::vector<GroupFilePair> pairs;
    ASSERT_EQ(CFileGroupManager::GetGroupFilePairs(path, pairs), 1);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_TRUE(Same(pairs[0].Info.LastWaveTime, a.last));
    EXPECT_EQ(pairs[0].Info.LastWaveNs, a.lastNs);
}

TEST_F(GroupsTest, ShortNamesAndUpperCaseExtensionsStillPair)
{
    // Shorter digit runs are found too (a run of "?" also matches fewer characters), and the
    // halves of a pair meet by their whole title, whatever the case of the extension.
    const Span a{At(10, 0, 0), 1000, At(10, 0, 1), 2000};
    const Span b{At(11, 0, 0), 3000, At(11, 0, 1), 4000};
    // Vorn_1 and Vorn_12 share their beginning, so matching by prefix would wrongly join this hit
    // file to Vorn_12.aed.
    WriteHits("Vorn_1.pra", Header(9, 0), &a);
    WriteWaves("Vorn_12.aed", Header(9, 1), b);
    WriteWaves("Vorn_1.AED", Header(9, 0), a);

    std::vector<GroupFilePair> pairs;
    ASSERT_EQ(CFileGroupManager::GetGroupFilePairs(Path("Vorn_1.pra"), pairs), 1);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].HitPath, Path("Vorn_1.pra"));
    // The path keeps the extension's case as it is on disk; a lower-case one would name no file
    // where names are case-sensitive.
    EXPECT_EQ(pairs[0].WavePath, Path("Vorn_1.AED"));
    EXPECT_EQ(pairs[1].HitPath, "");
    EXPECT_EQ(pairs[1].WavePath, Path("Vorn_12.aed"));
}

// The paths need not exist, since only the digits between "_" and "." count. Fifteen digits such
// as 240305110000000 are far beyond 32 bits, so the values need a 64-bit type.
TEST(GroupSort, OrdersByTheNumberInTheName)
{
    struct Case {
        std::vector<std::string> in;
        std::vector<std::string> out;
    } cases[] = {
        // Fourteen digits sort by value among fifteen.
        {{"/d/V_240305110000000.aed", "/d/V_24030510000000.aed", "/d/V_240305100000000.aed"},
         {"/d/V_24030510000000.aed", "/d/V_240305100000000.aed", "/d/V_240305110000000.aed"}},
        // Equal values: the later entry stays.
        {{"/d/V_0240305100000000.aed", "/d/V_240305100000000.aed"}, {"/d/V_240305100000000.aed"}},
        // No "_", no ".", or more than digits between them: dropped; nothing reads as 0.
        {{"/d/V240305.aed", "/d/V_2403x5.aed", "/d/V_.aed", "/d/V_7"}, {"/d/V_.aed"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> out;
        CFileGroupManager::SortGroup(c.in, out);
        EXPECT_EQ(out, c.out);
    }
}

} // namespace
