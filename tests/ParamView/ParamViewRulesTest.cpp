/*
 * Checks the rules behind the hit list without building a widget: how a setting becomes a
 * capacity, how a record becomes a cell or CSV text, how the bounded row store drops and sorts
 * hits, and how a page is scanned out of a session. The scans read synthetic sessions whose
 * channels follow from the hit number, so the expected first and last rows can be worked out by
 * hand. Scanned pages come back in ascending order whichever way the scan ran.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "KEMView/ParamView/ParamViewFormat.h"
#include "KEMView/ParamView/ParamViewRows.h"
#include "KEMView/ParamView/ParamViewScan.h"
#include "support/SyntheticHitSession.h"

using namespace param_view;

namespace {

HitRecord Hit(uint32_t sequence)
{
    return tarq_test::SyntheticHitSession::Make(sequence, 1000);
}

// Lower and upper limit are both 1.0 and the limits count as inside, so the condition passes
// channel 1 alone. With the spacing of 1000 used here those are hits 0, 1000, 2000 and so on.
PageFilters ChannelOne()
{
    PageFilters filters;
    filters.Own.IsActiveFilter = 1;
    filters.Own.FilterCount = 1;
    filters.Own.Conditions[0] = {HitEventFilter::kParamChannel, 1.0, 1.0};
    return filters;
}

} // namespace

TEST(ParamViewRules, CapacityOutsideItsBoundsFallsBackToTwoThousand)
{
    // Both bounds belong to the range. A value outside is not clamped to the nearer bound: 99
    // gives 2000, not 100, and 80001 gives 2000, not 80000.
    const std::pair<const char*, int> cases[] = {{"99", 2000},  {"100", 100},   {"80000", 80000}, {"80001", 2000},
                                                 {"", 2000},    {"abc", 2000},  {"-5", 2000},     {"5000", 5000}};
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(CapacityFromSetting(text), expected) << text;
}

TEST(ParamViewRules, FrequencyStepSurvivesADecimationBelowOne)
{
    // The step is rate / (2 x decimation) / 512: 2048000 / 4 / 512 = 1000.
    EXPECT_FLOAT_EQ(FrequencyStep(2048000, 2), 1000.0f);
    // 0 and negative would divide by zero: they count as 2.
    EXPECT_FLOAT_EQ(FrequencyStep(2048000, 0), 1000.0f);
    EXPECT_FLOAT_EQ(FrequencyStep(2048000, -3), 1000.0f);
    // 1024000 / 8 / 512 = 250, so the decimation of 4 is used as given.
    EXPECT_FLOAT_EQ(FrequencyStep(1024000, 4), 250.0f);
}

TEST(ParamViewRules, CellTextsFollowTheColumnFormats)
{
    HitRecord h;
    // The zeroed record matters below: external input 6 is never set, and column 16 still shows it
    // as 0.000 while FFT is off.
    std::memset(&h, 0, sizeof h);
    h.sequence = 41;
    h.wallClock.wDay = 5;
    h.wallClock.wHour = 13;
    h.wallClock.wMinute = 7;
    h.wallClock.wSecond = 9;
    h.wallClock.wMilliseconds = 42;
    h.arrivalSubMsNs = 1234;
    h.channel = 3;
    h.amplitudeDb = 55.25;
    h.counts = 17;
    h.arrivalUs = 100;
    h.endUs = 350;
    h.peakUs = 90; // before the arrival: wraps
    h.energy = 0.0125;
    h.params[0] = 2.0;
    h.params[hit_fft_slot::kCentroidBins] = 10.0;
    h.params[hit_fft_slot::kPartialPowerFirst] = 7.25;
    FormatContext off;
    off.Columns.ParamFactor[0] = 1.5f;
    off.Columns.ParamOffset[0] = 0.5f;
    off.Columns.ParamFactor[5] = 1.0f;
    FormatContext on = off;
    on.FftOn = true;
    on.HasFrequencyStep = true;
    on.FrequencyStep = 2.5f;

    EXPECT_EQ(FormatCell(0, h, off), "      42");
    // The day is padded with a blank, the milliseconds to three digits and the part below a
    // millisecond to six, so 1234 reads 001234.
    EXPECT_EQ(FormatCell(1, h, off), " 5:13:07:09:042 001234");
    EXPECT_EQ(FormatCell(2, h, off), " 3");
    // 55.25 lies exactly between two tenths and goes to the even one, 55.2; 7.25 becomes 7.2
    // further down in the same way.
    EXPECT_EQ(FormatCell(3, h, off), "     55.2");
    // Duration is end minus arrival, 350 - 100. The energy below it is shown times 1000, 0.0125 as
    // 12.500.
    EXPECT_EQ(FormatCell(5, h, off), "      250");
    EXPECT_EQ(FormatCell(6, h, off), "      12.500");
    // 90 - 100 has to be read as a signed difference, or the cell would show a number near 2^32.
    EXPECT_EQ(FormatCell(8, h, off), "-10");
    // The factor is applied before the offset: 2.0 x 1.5 + 0.5 = 3.5.
    EXPECT_EQ(FormatCell(11, h, off), "3.500");
    // The shared record places: external inputs with FFT off, spectrum values with it on.
    EXPECT_EQ(FormatCell(16, h, off), "0.000");
    EXPECT_EQ(FormatCell(16, h, on), "");
    EXPECT_EQ(FormatCell(25, h, off), "");
    // The centroid is stored in bins and shown in Hz: 10 x 2.5 = 25.0. Without a frequency step
    // the cell stays blank, as the noRow case shows.
    EXPECT_EQ(FormatCell(25, h, on), "25.0");
    EXPECT_EQ(FormatCell(27, h, on), "7.2");
    FormatContext noRow = on;
    noRow.HasFrequencyStep = false;
    EXPECT_EQ(FormatCell(25, h, noRow), "");
    EXPECT_EQ(FormatCell(23, h, on), "");
    EXPECT_EQ(FormatCell(24, h, off), "");

    // A column can be sorted just when it has values: 16 loses its key and 25 gains one as FFT
    // goes on, and 23 has none here.
    EXPECT_FALSE(HasSortKey(23, false));
    EXPECT_FALSE(HasSortKey(16, true));
    EXPECT_TRUE(HasSortKey(16, false));
    EXPECT_FALSE(HasSortKey(25, false));
    EXPECT_TRUE(HasSortKey(25, true));
}

// Hit numbers are shown plus 1 as unsigned 32-bit numbers (hit 4294967295 is record 0, as the
// go-to counts it), and a page sorted by number keeps the hits after the wrap after those
// before it.
TEST(ParamViewRules, HitNumbersShowUnsignedAndSortAcrossTheWrap)
{
    const struct {
        uint32_t sequence;
        const char* shown;
    } cases[] = {{0, "       1"}, {2147483647u, "2147483648"}, {4294967294u, "4294967295"}, {4294967295u, "       0"}};
    for (const auto& c : cases) {
        HitRecord h{};
        h.sequence = c.sequence;
        EXPECT_EQ(FormatCell(0, h, FormatContext{}), c.shown) << c.sequence;
    }

    // The rows go in out of order. A plain unsigned comparison would put 0 and 1 in front; the
    // expected order starts with 4294967294 instead.
    CParamViewRows rows(100);
    for (uint32_t sequence : {1u, 4294967294u, 0u, 4294967295u}) {
        HitRecord h{};
        h.sequence = sequence;
        h.channel = 1;
        ASSERT_TRUE(rows.PushBack(h));
    }
    const std::vector<uint32_t> ascending{4294967294u, 4294967295u, 0u, 1u};
    for (bool descending : {false, true}) {
        rows.SortByFormat(0, descending, false);
        for (size_t k = 0; k < 4; ++k)
            EXPECT_EQ(rows.At(k).sequence, ascending[descending ? 3 - k : k]) << descending << " " << k;
    }
}

TEST(ParamViewRules, CsvCellsAndHeader)
{
    // The blank before the last group becomes a colon, while the blank that pads a one-digit day
    // stays.
    EXPECT_EQ(CsvCell(1, "14:13:07:09:042 001234"), "14:13:07:09:042:001234");
    EXPECT_EQ(CsvCell(1, " 5:13:07:09:042 001234"), " 5:13:07:09:042:001234");
    EXPECT_EQ(CsvCell(23, ""), "0");
    // A cell of dashes is written as 0, but a padded number keeps its padding.
    EXPECT_EQ(CsvCell(4, " -- "), "0");
    EXPECT_EQ(CsvCell(4, "      17"), "      17");
    // The titles are joined by a comma and a blank; the data rows of the export use a comma alone.
    EXPECT_EQ(CsvHeader({"a", "b", "c"}), "a, b, c\r\n");
}

TEST(ParamViewRules, SmallBatchesSettleOneBelowCapacityAndABigBatchFillsIt)
{
    CParamViewRows rows(100);
    ASSERT_TRUE(rows.PoolAllocated());
    std::vector<HitRecord> hits;
    // The store is filled before pointers into it are taken, because a later push_back could move
    // the records and leave the pointers dangling.
    for (uint32_t k = 0; k < 400; ++k)
        hits.push_back(Hit(k));
    // Batches of one hit leave 99 rows of 100: after hits 0 to 149 the list holds 51 to 149.
    for (uint32_t k = 0; k < 150; ++k)
        rows.AppendNewest({&hits[k]});
    ASSERT_EQ(rows.Size(), 99u);
    EXPECT_EQ(rows.Front().sequence, 51u);
    EXPECT_EQ(rows.Back().sequence, 149u);

    std::vector<const HitRecord*> batch;
    for (uint32_t k = 300; k < 400; ++k)
        batch.push_back(&hits[k]);
    rows.AppendNewest(batch);
    ASSERT_EQ(rows.Size(), 100u);
    EXPECT_EQ(rows.Front().sequence, 300u);
    EXPECT_EQ(rows.Back().sequence, 399u);

    rows.SortByFormat(0, true, false);
    EXPECT_EQ(rows.Front().sequence, 399u);
    rows.SortByFormat(0, false, false);
    EXPECT_EQ(rows.Front().sequence, 300u);
    // Column 23 asks for descending order while the rows stand ascending, so a sort that did run
    // would bring 399 to the front.
    rows.SortByFormat(23, true, false); // no key: order kept
    EXPECT_EQ(rows.Front().sequence, 300u);

    // Clear must hand the places back to the pool, or the pushes after it would find no room.
    rows.Clear();
    EXPECT_TRUE(rows.Empty());
    for (uint32_t k = 0; k < 120; ++k)
        rows.PushFront(hits[k]);
    EXPECT_EQ(rows.Size(), 100u); // the pool holds no more
}

// A previous page whose read is cut short in the middle of a chunk (a pair switch) leaves
// out none of the newer hits of the chunk; a store that then refuses ends the page at the
// newest hits read whole.
TEST(ParamViewRules, APreviousPageReadCutShortLeavesNothingOut)
{
    class CutOnce : public tarq_test::SyntheticHitSession {
    public:
        CutOnce(uint32_t cut, bool refuseAfter) : SyntheticHitSession(20000, 1), m_cut(cut), m_refuse(refuseAfter) {}
        // Shortens the first read that spans m_cut so that it ends just before it, and reads the
        // rest normally or refuses it. The two comparisons keep the shortened count at least 1 and
        // below the count asked for.
        uint32_t ReadHits(uint32_t first, uint32_t count, HitRecord* out) override
        {
            if (m_cutDone && m_refuse)
                return 0;
            if (!m_cutDone && first < m_cut && first + count > m_cut) {
                m_cutDone = true;
                count = m_cut - first;
            }
            return SyntheticHitSession::ReadHits(first, count, out);
        }

    private:
        uint32_t m_cut;
        bool m_refuse;
        bool m_cutDone = false;
    };
    // Hits 11808 to 19999 are 8192 rows read whole. The next older chunk spans 11000 and is cut
    // there, so hits 11000 to 11807 are missing from it. If the store then refuses, keeping the
    // older part would leave a gap, so the page ends at 11808.
    const struct {
        bool RefuseAfter;
        size_t Rows;
        uint32_t Oldest;
    } cases[] = {{false, 10000, 10000}, {true, 8192, 11808}};
    // A fresh session per case, since the cut happens once in a session's life.
    for (const auto& c : cases) {
        CutOnce session(11000, c.RefuseAfter);
        const PageScan page = ScanBackward(session, 19999, 10000, ChannelOne());
        ASSERT_EQ(page.Rows.size(), c.Rows) << c.RefuseAfter;
        for (size_t k = 0; k < page.Rows.size(); ++k)
            ASSERT_EQ(page.Rows[k].sequence, c.Oldest + k) << c.RefuseAfter;
    }
}

// Ten million hits, one in a thousand on channel 1.
TEST(ParamViewRules, PagingTenMillionHitsWithASelectiveFilter)
{
    tarq_test::SyntheticHitSession session(10'000'000, 1000);
    const PageFilters filters = ChannelOne();

    // 2000 matches spaced 1000 apart end at 5,000,000 + 1999 x 1000 = 6,999,000.
    PageScan page = ScanForward(session, 5'000'000, 2000, filters);
    ASSERT_TRUE(page.Found);
    ASSERT_EQ(page.Rows.size(), 2000u);
    EXPECT_EQ(page.FirstSequence, 5'000'000u);
    EXPECT_EQ(page.Rows.front().sequence, 5'000'000u);
    EXPECT_EQ(page.Rows.back().sequence, 6'999'000u);
    for (const HitRecord& h : page.Rows)
        ASSERT_EQ(h.channel, 1);

    PageScan before = ScanBackward(session, 4'999'999, 2000, filters);
    ASSERT_EQ(before.Rows.size(), 2000u);
    // LastSequence is where the backward scan began, not the newest match, which is 4,999,000.
    EXPECT_EQ(before.LastSequence, 4'999'999u);
    EXPECT_EQ(before.Rows.front().sequence, 3'000'000u);
    EXPECT_EQ(before.Rows.back().sequence, 4'999'000u);

    // The end of the recording gives a short page; the start a short previous page.
    EXPECT_EQ(ScanForward(session, 9'999'500, 2000, filters).Rows.size(), 0u);
    // Going back from 1500 meets hits 1000 and 0, hence two rows.
    EXPECT_EQ(ScanBackward(session, 1500, 2000, filters).Rows.size(), 2u);
    EXPECT_FALSE(ScanForward(session, 10'000'000, 2000, filters).Found);

    // The flag is set before the scan starts, so the scan has to look at it even when nothing else
    // would stop it.
    std::atomic<bool> cancel{true};
    EXPECT_TRUE(ScanForward(session, 0, 2000, filters, &cancel).Cancelled);
}
