/*
 * Checks how the rating data is defaulted, written to its file and read back. The file is the
 * bytes of the record itself, so the tests compare whole records as byte strings and build bad
 * files by patching single numbers in a good one. Reading must take a file completely or leave the
 * data alone, and a failed write must leave the folder as it was.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "RatingData.h"
#include "support/FileLimits.h"
#include "support/TempFolder.h"
#include "support/Unpacked.h"

namespace {

// The second level is the one with a rule, so that a patch can hit a condition count and a
// parameter id that are in use.
GradmoorDataFile Sample()
{
    GradmoorDataFile data;
    LoadDefaultRatingData(data);
    data.StrengthLevelCount = 2;
    data.StrengthLevels[1].RuleCount = 1;
    StrengthRule& rule = data.StrengthLevels[1].Rules[0];
    rule.ConditionCount = 2;
    rule.ParameterId[0] = 0;
    rule.Threshold[0] = 45.6;
    rule.ParameterId[1] = 3;
    rule.Threshold[1] = 1200;
    data.Activity.LevelCount = 2;
    data.Activity.Threshold[0] = 100;
    data.Activity.Threshold[1] = 250;
    data.StatisticsTime = 3600;
    return data;
}

// Takes the record with any unused slots, so a comparison also notices changes beyond the counts.
std::string Bytes(const GradmoorDataFile& data)
{
    return std::string(reinterpret_cast<const char*>(&data), sizeof(data));
}

} // namespace

TEST(RatingData, DefaultsHaveNoParameterAndTwentySeconds)
{
    GradmoorDataFile data;
    // Filled with a pattern first, so a default that is not written shows up instead of passing as
    // a leftover zero.
    std::memset(&data, 0x55, sizeof(data));
    LoadDefaultRatingData(data);
    EXPECT_EQ(data.StrengthLevelCount, 0);
    EXPECT_EQ(data.StatisticsTime, 20u);
    EXPECT_EQ(data.Activity.LevelCount, 0);
    // The last slot of the last rule: unused slots get their defaults too, not only those within
    // the counts.
    EXPECT_EQ(data.StrengthLevels[2].Rules[19].ParameterId[7], -1);
    EXPECT_EQ(tarq_test::Unpacked(data.StrengthLevels[2].Rules[19].Threshold[7]), 0.0);
}

TEST(RatingData, FileRoundTripsItsExactBytes)
{
    tarq_test::TempFolder folder("gradmoor_data");
    const std::string path = (folder.Path() / "Gradmoor.data").string();
    const GradmoorDataFile written = Sample();
    ASSERT_TRUE(WriteRatingDataFile(path, written));
    std::ifstream in(path, std::ios::binary);
    const std::string onDisk((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(onDisk, Bytes(written));

    GradmoorDataFile read;
    // The target starts different from the sample, so equal bytes can only come from the file.
    LoadDefaultRatingData(read);
    ASSERT_TRUE(ReadRatingDataFile(path, read));
    EXPECT_EQ(Bytes(read), Bytes(written));
}

// A file one byte short or long, or with a count that would index beyond the records, is
// ignored as a whole: the data stays as it was.
TEST(RatingData, WrongLengthsAndCountsAreRefusedWhole)
{
    tarq_test::TempFolder folder("gradmoor_data");
    const std::string good = Bytes(Sample());
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Overwrites four bytes of a good file, so each case is wrong in just one number.
    auto patched = [&](size_t offset, int32_t value) {
        std::string b = good;
        std::memcpy(b.data() + offset, &value, sizeof(value));
        return b;
    };
    // Offset of the condition count in the first rule of the second level: one level record is
    // skipped, then the 8 bytes that precede its rules. The first parameter id follows 4 bytes
    // later.
    const size_t rule0 = offsetof(GradmoorDataFile, StrengthLevels) + sizeof(StrengthLevelRecord) + 8;
    // The counts go one past their room: 4 of 3 levels, 21 of 20 rules, 9 of 8 conditions, 5 of 4
    // activity levels.
    const Case cases[] = {
        {"short", good.substr(0, good.size() - 1)},
        {"long", good + "x"},
        {"levels", patched(0, 4)},
        {"negative levels", patched(0, -1)},
        {"rules", patched(offsetof(GradmoorDataFile, StrengthLevels), 21)},
        {"conditions", patched(rule0, 9)},
        {"parameter id", patched(rule0 + 4, 8)},
        {"activity levels", patched(offsetof(GradmoorDataFile, Activity), 5)},
    };
    for (const Case& c : cases) {
        const std::string path = folder.Write(std::string(c.name) + ".data", c.bytes).string();
        GradmoorDataFile data;
        LoadDefaultRatingData(data);
        const std::string before = Bytes(data);
        EXPECT_FALSE(ReadRatingDataFile(path, data)) << c.name;
        EXPECT_EQ(Bytes(data), before) << c.name;
    }
}

TEST(RatingData, AWriteThatCannotHappenFailsAndLeavesNoFile)
{
    tarq_test::TempFolder folder("gradmoor_data");
    const std::string path = (folder.Path() / "missing" / "Gradmoor.data").string();
    EXPECT_FALSE(WriteRatingDataFile(path, Sample()));
    EXPECT_FALSE(WriteRatingDataFile("", Sample()));
    EXPECT_FALSE(std::filesystem::exists(path));

    // The disk fills part-way: the file on disk stays as it was, with nothing beside it.
    const std::string kept = folder.Write("Gradmoor.data", std::string(sizeof(GradmoorDataFile), 'k')).string();
    std::string why;
    {
        // The limit is smaller than the record, so the write fails with EFBIG after it could
        // begin. The scope lifts the limit again before the checks.
        tarq_test::FileSizeLimit full(1024);
        EXPECT_FALSE(WriteRatingDataFile(kept, Sample(), &why));
    }
    EXPECT_EQ(why, std::strerror(EFBIG));
    EXPECT_EQ(tarq_test::ReadFile(kept), std::string(sizeof(GradmoorDataFile), 'k'));
    // Just the old file is listed, so no partly written helper file was left either.
    EXPECT_EQ(tarq_test::FolderNames(folder.Path()), std::vector<std::string>{"Gradmoor.data"});
}
