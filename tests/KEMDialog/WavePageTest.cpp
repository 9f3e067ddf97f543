// The reference waveform page driven through its grid, offscreen: what the cells show, how
// edits are stored, the copy menu and the write-back into cards and configuration.
#include "PageFixture.h"

#include <QFontMetrics>

#include "HardDrive/CardChannelRecord.h"
#include "KEMDialog/WavePages.h"
#include "UiKit/Dialog.h"
#include "UiKit/Screen.h"

using namespace pages_test;

namespace {

// Column indexes of the grid, in display order. They are used directly for cells, headers and
// Columns(), so the order here has to follow the page's columns.
enum RefColumn { kChannel, kTrigger, kSync, kThreshold, kRate, kLength, kMode, kPre, kStreaming };

// Covers the conversions behind the cells: text to number, text to list index and list index to
// text.
TEST(GridPageHelpers, LenientNumbersAndListMatching)
{
    struct Case {
        const char* text;
        int value;
    };
    // Leading blanks and one sign are accepted, then digits are read up to the first other
    // character, so "  -45x7" gives -45 and "12.9" gives 12. Text without digits gives 0, and
    // values too large for an int stop at its limits. The lower limit is written as a subtraction
    // because 2147483648 does not fit an int literal.
    for (const Case& c : {Case{"123", 123}, Case{"  -45x7", -45}, Case{"+8", 8}, Case{"abc", 0}, Case{"", 0},
                          Case{"-", 0}, Case{"12.9", 12}, Case{"99999999999", 2147483647},
                          Case{"-99999999999", -2147483647 - 1}})
        EXPECT_EQ(ui::parseLenientInt(c.text), c.value) << c.text;

    // Matching is exact, including case and the leading blank of " 5Vp". A miss returns 0, the
    // same value as a match on the first entry, so callers cannot tell the two apart. In the other
    // direction, an index outside the list gives an empty text.
    const std::array<std::string, 3> list = {"Normal", "Pre", " 5Vp"};
    EXPECT_EQ(kemdialog::MatchListIndex(list, "Pre"), 1);
    EXPECT_EQ(kemdialog::MatchListIndex(list, " 5Vp"), 2);
    EXPECT_EQ(kemdialog::MatchListIndex(list, "5Vp"), 0);
    EXPECT_EQ(kemdialog::MatchListIndex(list, "pre"), 0);
    EXPECT_EQ(kemdialog::ListText(list, 2), " 5Vp");
    EXPECT_EQ(kemdialog::ListText(list, 3), "");
    EXPECT_EQ(kemdialog::ListText(list, -1), "");
}

// On the 2560 x 1600 screen a page's grid has check boxes of 1.5 character heights and rows
// of 1.5 x (1.3 character heights), each step truncated.
TEST_F(PageTest, GridsGrowOnTheLargeScreen)
{
    // The screen flag is global and read while the page is created. It is reset directly after
    // Create, so a failing check below cannot leave it on, and the grid keeps the sizes it was
    // built with.
    for (const bool large : {false, true}) {
        ui::setLargeScreen(large);
        CKEMPropPage_T5120WaveSet page;
        page.Create();
        ui::setLargeScreen(false);
        const int h = QFontMetrics(page.font()).height();
        ASSERT_GT(h, 0);
        // The order of the integer steps matters. With a character height of 15, 15 * 13 / 10 is
        // 19 and 19 * 3 / 2 is 28, whereas 15 x 1.95 truncated once would give 29.
        const int row = large ? h * 13 / 10 * 3 / 2 : h * 13 / 10;
        const int check = large ? h * 3 / 2 : h;
        EXPECT_EQ(page.Grid()->Rows().GetHeight(), row) << large;
        EXPECT_EQ(page.Grid()->CheckWidth, check) << large;
        EXPECT_EQ(page.Grid()->CheckHeight, check) << large;
    }
}

// The page is declared after the drive, so it is destroyed first and its driver pointer stays
// valid for its whole life. The card pointers let the cases look at what the page wrote.
class ReferencePageTest : public PageTest {
protected:
    // Cards 0 and 1 of four channels; configuration rows 0..2 and 4..7 exist, so the page's
    // row 3 is the first channel of card 1.
    void SetUp() override
    {
        PageTest::SetUp();
        cards[0] = drive.Add<FourChannelCard>(0);
        cards[1] = drive.Add<FourChannelCard>(1);
        // The flags have to be set before Create, because the page builds its rows from the
        // channels marked as existing.
        MarkExisting({0, 1, 2, 4, 5, 6, 7});
        page.SetTargetDriver(&drive);
        page.Create();
    }

    PageDrive drive;
    FourChannelCard* cards[2] = {};
    CKEMPropPage_T5120WaveSet page;
};

TEST_F(ReferencePageTest, OpensOnTheExistingRowsAndShowsTheirFields)
{
    EXPECT_EQ(page.objectName(), "dlg108");
    // Channel 4 is not marked, so seven rows remain and the numbers jump from 3 to 5. A page row
    // index is therefore not a channel index from the fourth row on.
    ASSERT_EQ(page.Grid()->Rows().GetCount(), 7);
    EXPECT_EQ(Column(page, kChannel), (std::vector<std::string>{"1", "2", "3", "5", "6", "7", "8"}));
    // The cells take their text from the row objects when asked, so a change made directly in a
    // row shows without refreshing the grid.
    CChannelConfigGridRow& row = page.Rows()[1];
    row.WaveTrigMode = 3;
    row.SyncMode = 2;
    row.WaveMode = 1;
    row.SampleThreshold = 45;
    EXPECT_EQ(Text(page, kTrigger, 1), "手动触发");
    EXPECT_EQ(Text(page, kSync, 1), "伺服通道");
    EXPECT_EQ(Text(page, kMode, 1), "预采样");
    EXPECT_EQ(Text(page, kThreshold, 1), "45");
    // The streaming flag is shown by a check box, so its cell has no text.
    EXPECT_EQ(Text(page, kStreaming, 1), "");
    // Indexes from a settings file outside the lists show nothing.
    row.WaveTrigMode = 9;
    row.SyncMode = -1;
    EXPECT_EQ(Text(page, kTrigger, 1), "");
    EXPECT_EQ(Text(page, kSync, 1), "");
    EXPECT_EQ(page.Grid()->Columns()[kTrigger].PickList.size(), 5u);
    EXPECT_EQ(page.Grid()->Columns()[kChannel].CheckKind, 1);
}

TEST_F(ReferencePageTest, RateAndLengthApplyToTheRowsOfTheEditedRowsCard)
{
    // Rows 0 to 2 belong to card 0 and rows 3 to 6 to card 1. A rate of 20000 leaves the column at
    // 10000.
    Type(page, kRate, 1, "20000");
    EXPECT_EQ(Column(page, kRate), (std::vector<std::string>{"10000", "10000", "10000", "10000", "10000", "10000",
                                                              "10000"}));
    // Rates below 1 become 1. Row 4 is on card 1, so rows 3 to 6 change together and card 0 keeps
    // its rate.
    Type(page, kRate, 4, "0");
    EXPECT_EQ(Column(page, kRate), (std::vector<std::string>{"10000", "10000", "10000", "1", "1", "1", "1"}));
    // "-7" is below the range and "abc" reads as 0, so both cards end at 1.
    Type(page, kRate, 0, "-7");
    Type(page, kRate, 6, "abc");
    EXPECT_EQ(Column(page, kRate), (std::vector<std::string>{"1", "1", "1", "1", "1", "1", "1"}));
    Type(page, kRate, 3, "2500");
    EXPECT_EQ(Column(page, kRate), (std::vector<std::string>{"1", "1", "1", "2500", "2500", "2500", "2500"}));

    // Only the card's rows change.
    Type(page, kLength, 2, "4096");
    // Row 2 is the last row of card 0, yet rows 0 and 1 above it follow too: the edit reaches the
    // whole card and not just the rows below.
    EXPECT_EQ(Column(page, kLength),
              (std::vector<std::string>{"4096", "4096", "4096", "2000", "2000", "2000", "2000"}));
    // Other numbers stay with their row, unchecked.
    Type(page, kPre, 5, "-12");
    EXPECT_EQ(Column(page, kPre), (std::vector<std::string>{"512", "512", "512", "512", "512", "-12", "512"}));
}

TEST_F(ReferencePageTest, ListEditsStoreTheMatchingIndexOrZero)
{
    // The texts come from the same lists the page uses, so the stored value must equal the
    // position in the list.
    Type(page, kTrigger, 0, g_TriggerModeNames[3]);
    Type(page, kSync, 0, g_SyncModeNames[1]);
    Type(page, kMode, 0, g_SampleModeNames[2]);
    EXPECT_EQ(page.Rows()[0].WaveTrigMode, 3);
    EXPECT_EQ(page.Rows()[0].SyncMode, 1);
    EXPECT_EQ(page.Rows()[0].WaveMode, 2u);
    // Text that is not in the list sets index 0 and does not keep the previous choice: the trigger
    // goes from 3 to 0. A trailing blank is enough to miss, because matching is exact.
    Type(page, kTrigger, 0, "Nonsense");
    Type(page, kSync, 0, g_SyncModeNames[1] + " ");
    EXPECT_EQ(page.Rows()[0].WaveTrigMode, 0);
    EXPECT_EQ(page.Rows()[0].SyncMode, 0);
    EXPECT_EQ(Text(page, kTrigger, 0), "门限触发");
    // The channel column takes no edits.
    Type(page, kChannel, 0, "77");
    EXPECT_EQ(page.Rows()[0].ChannelId, 1);
}

TEST_F(ReferencePageTest, CheckClicksToggleOneRowsFlag)
{
    // Any value other than 0 counts as checked. Starting from 5 shows that a click stores a plain
    // 0 and does not flip bits of the old value.
    page.Rows()[2].WaveEnable = 5;
    EXPECT_EQ(page.Grid()->GetCheckState(GridCell{kChannel, 2}), 1);
    page.Grid()->CheckClick(GridCell{kChannel, 2});
    EXPECT_EQ(page.Rows()[2].WaveEnable, 0u);
    page.Grid()->CheckClick(GridCell{kStreaming, 3});
    EXPECT_EQ(page.Rows()[3].IsStreaming, 1u);
    EXPECT_EQ(page.Grid()->GetCheckState(GridCell{kStreaming, 3}), 1);
    // Every other row must keep its starting flags, with the waveform enabled and streaming off,
    // so a click reaches one row and one flag.
    for (size_t r = 0; r < page.Rows().size(); ++r) {
        EXPECT_EQ(page.Rows()[r].WaveEnable, r == 2 ? 0u : 1u) << r;
        EXPECT_EQ(page.Rows()[r].IsStreaming, r == 3 ? 1u : 0u) << r;
    }
}

TEST_F(ReferencePageTest, HeaderMenuCopiesTheFirstRow)
{
    // The first row is the source of both copy commands. It gets values unlike the defaults, so
    // each copied field can be told from one left alone.
    CChannelConfigGridRow& first = page.Rows()[0];
    first.WaveEnable = 0;
    first.SampleThreshold = 55;
    first.SampleFreq = 300;
    first.SampleLength = 4096;
    first.PreSampleLength = 100;
    first.WaveMode = 2;
    first.WaveTrigMode = 4;
    first.SyncMode = 1;
    first.IsStreaming = 1;
    first.ParamThreashold = 77; // not a column of this page

    // A dismissed menu changes nothing.
    ClickHeader(page, kRate, 0);
    // Answer 0 stands for closing the menu without a choice. The menu was still shown, and on a
    // value column its single command is the one for the current column.
    ASSERT_EQ(host.questions().size(), 1u);
    ASSERT_EQ(host.questions()[0].menu.size(), 1u);
    EXPECT_EQ(host.questions()[0].menu[0].id, CKEMGridPage::kCmdSetCurrentColumn);
    EXPECT_EQ(host.questions()[0].menu[0].text, "设置当前列");
    EXPECT_EQ(page.Rows()[1].SampleFreq, 10000u);

    ClickHeader(page, kRate, CKEMGridPage::kCmdSetCurrentColumn);
    // The rate is copied to all seven rows, across both cards. The threshold below stays at 40
    // although the first row has 55, so other columns are not touched.
    EXPECT_EQ(Column(page, kRate), (std::vector<std::string>(7, "300")));
    EXPECT_EQ(page.Rows()[6].SampleThreshold, 40u);

    ClickHeader(page, kChannel, CKEMGridPage::kCmdSetAllColumns);
    // The header of the channel column offers the command for all columns instead of the one for a
    // single column.
    EXPECT_EQ(host.questions().back().menu[0].id, CKEMGridPage::kCmdSetAllColumns);
    EXPECT_EQ(host.questions().back().menu[0].text, "设置所有列");
    // The loop starts at 1 because row 0 is the source. ParamThreashold stays at 40 in these rows,
    // since only fields shown as columns are copied.
    for (size_t r = 1; r < page.Rows().size(); ++r) {
        const CChannelConfigGridRow& row = page.Rows()[r];
        EXPECT_EQ(row.WaveEnable, 0u);
        EXPECT_EQ(row.SampleThreshold, 55u);
        EXPECT_EQ(row.SampleLength, 4096u);
        EXPECT_EQ(row.PreSampleLength, 100u);
        EXPECT_EQ(row.WaveMode, 2u);
        EXPECT_EQ(row.WaveTrigMode, 4);
        EXPECT_EQ(row.SyncMode, 1);
        EXPECT_EQ(row.IsStreaming, 1u);
        EXPECT_EQ(row.ParamThreashold, 40u);
        EXPECT_EQ(row.ChannelId, page.Rows()[r].ChannelId);
    }
}

TEST_F(ReferencePageTest, OkWritesCardsAndConfigurationAndRebuildsTheExistsFlags)
{
    // Channel 21 belongs to card 5, which is missing: it drops out of the existing channels.
    g_SystemConfig.Rows[20].Exsisted = 1;
    // With four channels per card, index 40 would belong to card 10, which is missing as well.
    g_SystemConfig.Rows[40].Exsisted = 1;
    // A new page is needed because the fixture's page built its rows before these two flags were
    // set. The new one has 7 + 2 = 9 rows.
    CKEMPropPage_T5120WaveSet fresh;
    fresh.SetTargetDriver(&drive);
    fresh.Create();
    ASSERT_EQ(fresh.Rows().size(), 9u);
    Type(fresh, kRate, 3, "5000");   // channel 5: card 1
    Type(fresh, kLength, 0, "1024"); // card 0
    // Page row 5 is channel 7, as channel 4 is skipped. It maps to record 2 of card 1 and to
    // configuration row 6, where the checks below look for it.
    Type(fresh, kTrigger, 5, g_TriggerModeNames[2]);
    fresh.Rows()[5].ParamThreashold = 99; // not written by this page
    fresh.Rows()[5].IncrementDB = 12;
    // Row 4 is channel 6, whose waveform flag goes from 1 to 0.
    fresh.Grid()->CheckClick(GridCell{kChannel, 4});

    fresh.OnOK();

    // The flags are collected from the whole configuration, which shows that both rows without a
    // card were cleared and that the unmarked channel 4 was not added.
    std::vector<int> existing;
    for (size_t i = 0; i < g_SystemConfig.Rows.size(); ++i)
        if (g_SystemConfig.Rows[i].Exsisted != 0)
            existing.push_back(static_cast<int>(i));
    EXPECT_EQ(existing, (std::vector<int>{0, 1, 2, 4, 5, 6, 7}));
    EXPECT_EQ(g_SystemConfig.Rows[3].Exsisted, 0u);

    // Card 0, record 0..2 from channels 1..3; card 1 from channels 5..8.
    EXPECT_EQ(cards[0]->ChannelRecords()[0].SampleLength, 1024u);
    // The card fixture keeps the lengths it was given, so the last entry shows that the new length
    // was also handed to the card.
    EXPECT_EQ(cards[0]->lengths.back(), 1024u);
    EXPECT_EQ(cards[1]->ChannelRecords()[0].SampleFreq, 5000u);
    EXPECT_EQ(cards[1]->ChannelRecords()[3].SampleFreq, 5000u);
    EXPECT_EQ(cards[0]->ChannelRecords()[0].SampleFreq, 10000u);
    EXPECT_EQ(cards[1]->ChannelRecords()[1].WaveEnable, 0u);   // channel 6
    EXPECT_EQ(cards[1]->ChannelRecords()[2].WaveTrigMode, 2);  // channel 7
    // The page's rows held 99 and 12 for these two fields. The card keeps 40 in both, so OK writes
    // only the fields this page owns.
    EXPECT_EQ(cards[1]->ChannelRecords()[2].ParamThreashold, 40u);
    EXPECT_EQ(cards[1]->ChannelRecords()[2].IncrementDB, 40u);

    // The configuration row at index 6 carries ChannelId 6, while the page row for the same
    // channel shows 7. The page counts channels from 1, the configuration from 0.
    const CChannelConfigGridRow& row6 = g_SystemConfig.Rows[6];
    EXPECT_EQ(row6.ChannelId, 6);
    EXPECT_EQ(row6.WaveTrigMode, 2);
    EXPECT_EQ(row6.SampleFreq, 5000u);
    EXPECT_EQ(row6.ParamThreashold, 40u);
    EXPECT_EQ(row6.IncrementDB, 40u);
    EXPECT_EQ(g_SystemConfig.Rows[5].WaveEnable, 0u);
    EXPECT_EQ(g_SystemConfig.Rows[0].SampleLength, 1024u);
}

TEST_F(ReferencePageTest, LengthsACardCannotHoldAreRefusedWhereTheyAreTyped)
{
    // The accepted range is 1 to 131056. "abc" is refused because it reads as 0, and 131057 is one
    // above the limit.
    for (const char* typed : {"-5", "0", "abc", "131057"}) {
        const size_t asked = host.questions().size();
        // A refused length is reported by a message and by an exception. It is thrown before
        // anything is stored, so all rows of the card keep 2000.
        EXPECT_THROW(Type(page, kLength, 1, typed), kemdialog::RefusedCellText) << typed;
        ASSERT_EQ(host.questions().size(), asked + 1) << typed;
        EXPECT_EQ(host.questions().back().text, QString::fromUtf8("请输入介于 1 和 131056 之间的整数。"));
        EXPECT_EQ(Column(page, kLength),
                  (std::vector<std::string>{"2000", "2000", "2000", "2000", "2000", "2000", "2000"}))
            << typed;
    }
    // Both ends of the range are accepted. The text is read from row 0 although row 1 was edited,
    // because the length applies to the whole card.
    Type(page, kLength, 1, "1");
    EXPECT_EQ(Text(page, kLength, 0), "1");
    Type(page, kLength, 1, "131056");
    EXPECT_EQ(Text(page, kLength, 0), "131056");
}

TEST_F(ReferencePageTest, LengthsACardCannotHoldNeverReachIt)
{
    // As a settings file may carry them.
    for (size_t r = 0; r < 3; ++r)
        page.Rows()[r].SampleLength = static_cast<uint32_t>(-5); // card 0
    // Rows are changed directly here, which skips the check made on typed text. Card 0 gets -5,
    // which is 4294967291 as an unsigned number, and card 1 the first length above the limit.
    for (size_t r = 3; r < 7; ++r)
        page.Rows()[r].SampleLength = 131057;                     // card 1
    // A valid edit in a row with a bad length shows later that only the length is held back and
    // not the whole row.
    Type(page, kThreshold, 0, "60");
    // The recorded lengths are emptied first, so anything found after OnOK must come from that
    // call.
    cards[0]->lengths.clear();
    cards[1]->lengths.clear();
    page.OnOK();
    EXPECT_TRUE(cards[0]->lengths.empty());
    EXPECT_TRUE(cards[1]->lengths.empty());
    // Cards and configuration keep their own earlier lengths, 2048 and 2000. The two differ, so
    // neither can have been copied from the other.
    EXPECT_EQ(cards[0]->ChannelRecords()[0].SampleLength, 2048u);
    EXPECT_EQ(cards[1]->ChannelRecords()[0].SampleLength, 2048u);
    EXPECT_EQ(g_SystemConfig.Rows[0].SampleLength, 2000u);
    EXPECT_EQ(g_SystemConfig.Rows[4].SampleLength, 2000u);
    // The rest of the row is written and the page keeps what was typed.
    EXPECT_EQ(cards[0]->ChannelRecords()[0].SampleThreshold, 60u);
    EXPECT_EQ(g_SystemConfig.Rows[0].Exsisted, 1u);
    EXPECT_EQ(page.Rows()[0].SampleLength, static_cast<uint32_t>(-5));

    // One valid length typed in row 3 repairs all four rows of card 1. The next OK hands it to the
    // card once for each channel.
    Type(page, kLength, 3, "131056");
    page.OnOK();
    EXPECT_EQ(cards[1]->lengths, (std::vector<uint32_t>(4, 131056u)));
}

TEST_F(ReferencePageTest, WithoutDriverOrRowsNothingButTheFlags)
{
    // Without a driver there are no cards to build rows from, so reloading empties the grid. OnOK
    // then returns with the existing flags as they were.
    page.SetTargetDriver(nullptr);
    page.ReloadFromCards();
    EXPECT_EQ(page.Grid()->Rows().GetCount(), 0);
    page.OnOK();
    EXPECT_EQ(g_SystemConfig.Rows[1].Exsisted, 1u);

    // An empty page on a driver clears every flag and writes nothing else.
    page.SetTargetDriver(&drive);
    // The value 33 is planted in the card's record so that any write by the empty page would show.
    cards[0]->ChannelRecords()[0].SampleThreshold = 33;
    page.OnOK();
    for (const CChannelConfigGridRow& row : g_SystemConfig.Rows)
        EXPECT_EQ(row.Exsisted, 0u);
    EXPECT_EQ(cards[0]->ChannelRecords()[0].SampleThreshold, 33u);
}

TEST_F(ReferencePageTest, ReloadBuildsRowsFromTheCardsWithConfiguredValues)
{
    // Values are planted in the configuration and in a card, so the cells reveal which of the two
    // a reload takes.
    g_SystemConfig.Rows[6].SampleFreq = 777;
    g_SystemConfig.Rows[6].SyncMode = 2;
    g_SystemConfig.Rows[6].IncrementDB = 3; // not a field of this page
    cards[0]->ChannelRecords()[1].SampleFreq = 1;
    page.ReloadFromCards();
    // Two cards of four channels give eight rows. Channel 4 appears now although it is not marked,
    // because a reload goes by the cards and not by the existing flags.
    ASSERT_EQ(page.Grid()->Rows().GetCount(), 8);
    EXPECT_EQ(Column(page, kChannel), (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8"}));
    EXPECT_EQ(Text(page, kRate, 6), "777");
    EXPECT_EQ(Text(page, kSync, 6), "伺服通道");
    // The configured 3 is not taken over, because the field does not belong to this page; the row
    // has 40.
    EXPECT_EQ(page.Rows()[6].IncrementDB, 40u);
    // The card's record says 1 and the configuration 10000, and the configured value is shown. The
    // next check proves that a reload leaves the card's record unchanged.
    EXPECT_EQ(Text(page, kRate, 1), "10000");
    EXPECT_EQ(cards[0]->ChannelRecords()[1].SampleFreq, 1u);
}

TEST_F(ReferencePageTest, ActivationMarksModifiedAndEnablesTheSheetsRefreshButton)
{
    // The page looks for the refresh button in its parent by control id, so a plain widget with
    // one child carrying that id is enough.
    QWidget sheet;
    auto* refresh = new QWidget(&sheet);
    ui::setControlId(refresh, CKEMGridPage::kSheetHelpButtonId);
    refresh->setEnabled(false);
    page.setParent(&sheet);
    EXPECT_FALSE(page.IsModified());
    // Activation alone marks the page as modified, without an edit.
    EXPECT_TRUE(page.OnSetActive());
    EXPECT_TRUE(page.IsModified());
    EXPECT_TRUE(refresh->isEnabled());
    // The page is a member of the fixture and must leave the sheet before the sheet is destroyed.
    // A Qt parent deletes its children, and the page would otherwise be destroyed twice.
    page.setParent(nullptr);
}

} // namespace
