// The scratch file of a view's located hit records: numbers read back as written, the newest
// capacity of them kept when the numbers run on, and a clear numbering from 0 again.
#include <gtest/gtest.h>

#include <vector>

#include "LocationView/LocatedRecordFile.h"

namespace {

std::vector<HitRecord> Records(uint32_t first, uint32_t count)
{
    std::vector<HitRecord> out(count);
    for (uint32_t k = 0; k < count; ++k) {
        out[k] = HitRecord{};
        out[k].sequence = 1000 + first + k;
        out[k].channel = static_cast<int32_t>(1 + (first + k) % 8);
        out[k].amplitudeDb = 40.0 + first + k;
    }
    return out;
}

// The numbers that read, each checked against what was written for it.
std::vector<uint64_t> Readable(const LocatedRecordFile& file, uint64_t end)
{
    std::vector<uint64_t> out;
    for (uint64_t n = 0; n < end; ++n) {
        HitRecord r{};
        if (!file.Read(n, r))
            continue;
        EXPECT_EQ(r.sequence, 1000 + n) << n;
        EXPECT_EQ(double{r.amplitudeDb}, 40.0 + static_cast<double>(n)) << n;
        out.push_back(n);
    }
    return out;
}

} // namespace

TEST(LocatedRecordFile, KeepsTheNewestRecordsByNumberAndStartsAgainAfterAClear)
{
    LocatedRecordFile file(5);
    ASSERT_TRUE(file.Write(0, Records(0, 3)));
    EXPECT_EQ(Readable(file, 10), (std::vector<uint64_t>{0, 1, 2}));
    // Four more run past the end of the file and on from its start: 0 and 1 are gone.
    ASSERT_TRUE(file.Write(3, Records(3, 4)));
    EXPECT_EQ(file.Count(), 7u);
    EXPECT_EQ(Readable(file, 10), (std::vector<uint64_t>{2, 3, 4, 5, 6}));
    // A batch longer than the file keeps its newest.
    ASSERT_TRUE(file.Write(7, Records(7, 12)));
    EXPECT_EQ(Readable(file, 20), (std::vector<uint64_t>{14, 15, 16, 17, 18}));

    // A cleared package numbers from 0 again: nothing of before reads.
    ASSERT_TRUE(file.Write(0, {}));
    EXPECT_EQ(file.Count(), 0u);
    EXPECT_TRUE(Readable(file, 20).empty());
    ASSERT_TRUE(file.Write(0, Records(0, 2)));
    EXPECT_EQ(Readable(file, 20), (std::vector<uint64_t>{0, 1}));
    file.Clear();
    EXPECT_TRUE(Readable(file, 20).empty());
}
