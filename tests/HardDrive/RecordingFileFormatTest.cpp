/*
 * Checks the parts of the recording format that work on values in memory, so it needs no store and
 * no files on disk. Pair names are matched against a group pattern, built from a creation time and
 * parsed back. The save settings are turned into pair sizes, and header regions are read as text
 * and converted to UTF-8. A pair's counters go into a DataFile element and come back from it, and
 * the waveform offset index is filled to its limit. The tests share no state and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <tinyxml.h>

#include "HardDrive/DataFilePair.h"
#include "HardDrive/RecordingFiles.h"
#include "HardDrive/Wildcard.h"

using namespace recording_file;

TEST(Wildcard, GroupPatternRules)
{
    // Sixteen question marks stand against the fifteen digits of a pair's name. A question mark
    // may match nothing at the end of the name or before its dot, so fourteen digits still match
    // and seventeen do not. It never stands for a dot, which is why "a?c" refuses "a.c".
    const char* group = "VornData_????????????????.???";
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {group, "VornData_240315093012045.pra", true},
        {group, "VornData_240315093012045.aed", true},
        {group, "vorndata_240315093012045.AED", true},   // case does not matter
        {group, "VornData_24031509301204.pra", true},    // fewer digits
        {group, "VornData_2403150930120456.pra", true},  // sixteen
        {group, "VornData_24031509301204567.pra", false}, // seventeen
        {group, "VornData_240315093012045.pra.bak0", false},
        {group, "VornData_240315093012045", true},       // no extension
        {group, "VornData_240315093012045.prax", false},
        {group, "VornDatb_240315093012045.pra", false},
        {group, "VornData240315093012045.pra", false},
        {"a?c", "abc", true},
        {"a?c", "a.c", false},
        {"*.pra", "x_1.pra", true},
        {"*", "", true},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchWildcard(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

TEST(RecordingFormat, PairSizeFromSaveSettings)
{
    // With saving on, the nominal size is maxSize in MiB, held between 1 and 4095, and the
    // capacity adds 100 MiB: 200 gives 209715200 and 314572800. With saving off, 200 gives
    // 0x1FFFFFFF instead, with the same margin.
    struct Case {
        int maxSize;
        int save;
        uint32_t nominal;
        uint32_t capacity;
    } cases[] = {
        {200, 1, 209715200u, 314572800u},
        {200, 0, 0x1FFFFFFFu, 0x263FFFFFu},
        {3495, 1, 3664773120u, 3664773120u + 104857600u},
        {3496, 1, 3665821696u, 3665821696u},     // no margin from here on
        {4095, 1, 4293918720u, 4293918720u},
        {4096, 1, 4293918720u, 4293918720u},     // would wrap to 0: held at the bound
        {100000, 1, 4293918720u, 4293918720u},
        {0, 1, 1048576u, 1048576u + 104857600u},
        {-5, 1, 1048576u, 1048576u + 104857600u},
    };
    for (const Case& c : cases) {
        const PairSize s = ComputePairSize(c.maxSize, c.save);
        EXPECT_EQ(s.Nominal, c.nominal) << c.maxSize;
        EXPECT_EQ(s.Capacity, c.capacity) << c.maxSize;
    }
}

TEST(RecordingFormat, NamesCarryTheCreationTime)
{
    SYSTEMTIME t{};
    t.wYear = 2024;
    t.wMonth = 3;
    t.wDay = 15;
    t.wHour = 9;
    t.wMinute = 30;
    t.wSecond = 12;
    t.wMilliseconds = 45;
    // The time is written as two digits each for year, month, day, hour, minute and second, then
    // three for milliseconds, so 45 ms becomes 045.
    EXPECT_EQ(PairFileName("/d/", "VornData", t, ".pra"), "/d/VornData_240315093012045.pra");
    SYSTEMTIME back{};
    ASSERT_TRUE(ParsePairTime("VornData_240315093012045.aed", back));
    EXPECT_EQ(CompareSystemTime(back, t), 0);
    ASSERT_TRUE(ParsePairTime("VornData_240315093012045", back));
    EXPECT_FALSE(ParsePairTime("VornData_24031509301204.aed", back));
    // Fifteen characters, but the last is no digit: the right length alone is not enough.
    EXPECT_FALSE(ParsePairTime("VornData_24031509301204x.aed", back));
    EXPECT_FALSE(ParsePairTime("VornData.aed", back));
}

TEST(RecordingFormat, HeaderTextStopsAtZeroOrAtTheRegionEnd)
{
    // The bytes behind the zero stand for the rest of a longer, earlier header and must not reach
    // the parser.
    const char withZero[] = {'<', 'a', '/', '>', 0, 'o', 'l', 'd'};
    EXPECT_EQ(HeaderTextOf(withZero, sizeof withZero), "<a/>");
    EXPECT_EQ(HeaderTextOf(nullptr, 0), "");
    // A full region has no zero in it, so only the length passed ends the text.
    std::string full(kHeaderRegionSize, 'x');
    EXPECT_EQ(HeaderTextOf(full.data(), full.size()).size(), kHeaderRegionSize);
}

TEST(RecordingFormat, HeaderTextIsUtf8OrRefused)
{
    struct Case {
        // Held as a string with its own length, since one region has a zero in the middle.
        std::string region;
        bool ok;
        std::string utf8;
    };
    const Case cases[] = {
        {"<a n=\"\xD0\xC2\"/>", true, "<a n=\"新\"/>"}, // code page 936
        {std::string("<a/>\0\x81", 6), true, "<a/>"}, // behind the zero: not the text
        {"<a n=\"\x81", false, ""},      // a lead byte cut off by the zero
        {"<a n=\"\xF0\x9F\x98", false, ""}, // neither code page 936 nor UTF-8
    };
    for (const Case& c : cases) {
        std::string utf8;
        EXPECT_EQ(HeaderUtf8Of(c.region.data(), c.region.size(), utf8), c.ok) << c.region;
        // The output is compared only on success; what a refusal leaves in it is not fixed here.
        if (c.ok) {
            EXPECT_EQ(utf8, c.utf8);
        }
    }
}

TEST(RecordingFormat, CountersAreSignedDecimalWithUnsignedBits)
{
    DataFilePair p;
    p.CurFileIndex = 2;
    p.ParamStartIndex = 0x80000000u;
    p.ParamCount = 10;
    p.WaveStartIndex = 7;
    p.WaveCount = 3;
    p.DataOffset = kDataOffset;
    // All 32 bits set read as -1 when signed, and must come back as 0xFFFFFFFF.
    p.WaveFileSize = 0xFFFFFFFFu;
    p.WaveDataSize = 131072 + 96;
    p.TickCount = 0xF0000000u;
    TiXmlElement e("DataFile");
    WriteCounters(&e, p);
    EXPECT_STREQ(e.Attribute("WaveFileSize"), "-1");
    EXPECT_STREQ(e.Attribute("ParamStartIndex"), "-2147483648");
    // Starts from a fresh pair, so the values checked below can only come from the element.
    DataFilePair q;
    ReadCounters(&e, q);
    EXPECT_EQ(q.ParamStartIndex, 0x80000000u);
    EXPECT_EQ(q.WaveFileSize, 0xFFFFFFFFu);
    EXPECT_EQ(q.TickCount, 0xF0000000u);
    EXPECT_EQ(q.WaveDataSize, 131072u + 96);
    EXPECT_EQ(q.ParamCount, 10u);

    // Only the counters an element carries are updated; none are added.
    TiXmlElement partial("DataFile");
    partial.SetAttribute("ParamCount", "0");
    UpdatePresentCounters(&partial, p);
    EXPECT_STREQ(partial.Attribute("ParamCount"), "10");
    EXPECT_EQ(partial.Attribute("WaveCount"), nullptr);
}

TEST(RecordingFormat, WaveOffsetIndexGrowsAcrossChunks)
{
    // The limit lies ten entries into the second chunk, so the refusal below comes from the limit
    // and not from a chunk's end.
    WaveOffsetIndex index(WaveOffsetIndex::kChunk + 10);
    for (uint32_t k = 0; k < WaveOffsetIndex::kChunk + 10; ++k)
        ASSERT_TRUE(index.Append(k * 3));
    EXPECT_FALSE(index.Append(1));
    EXPECT_EQ(index.Size(), WaveOffsetIndex::kChunk + 10);
    EXPECT_EQ(index.At(WaveOffsetIndex::kChunk + 9), (WaveOffsetIndex::kChunk + 9) * 3);
}
