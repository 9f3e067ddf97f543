// The hardware page, offscreen with scripted answers: the limits of its columns, the two
// confirmations around the preamplifier power, and what reaches cards and configuration.
#include "PageFixture.h"

#include "HardDrive/CardChannelRecord.h"
#include "KEMDialog/HardwarePage.h"

using namespace pages_test;

namespace {

using Page = CKEMPropPage_T5120HardwareSet;

// A card that counts how often its power registers were written.
class PowerCard : public FourChannelCard {
public:
    // Replaces the write with a counter and reports 1, so tests can tell how often the page asked
    // for it.
    int ApplyFrontPower() override
    {
        ++applied;
        return 1;
    }
    int applied = 0;
};

// Joins a page to a drive with two counting cards of four channels, so configuration row i belongs
// to card i / 4, record i % 4. Tests set stored powers with Open, edit cells through the grid and
// end with OnOK, then compare the configuration with the card records.
class HardwarePageTest : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        cards[0] = drive.Add<PowerCard>(0);
        cards[1] = drive.Add<PowerCard>(1);
        page.SetTargetDriver(&drive);
    }
    // Rows for configuration rows 0..count-1 with the given stored powers.
    void Open(std::initializer_list<int16_t> powers)
    {
        int i = 0;
        for (int16_t power : powers) {
            g_SystemConfig.Rows[static_cast<size_t>(i)].FrontPower = power;
            g_SystemConfig.Rows[static_cast<size_t>(i++)].Exsisted = 1;
        }
        // Created last, because the page takes its rows from the configuration entries marked
        // above. An empty list gives a page without rows.
        page.Create();
    }
    // Unlocks the power column through its header menu and the warning.
    void Unlock()
    {
        // Queued first, since the warning appears while ClickHeader is still running.
        host.answerMessage(ui::IdYes);
        ClickHeader(page, Page::kPower, Page::kCmdAllowPower);
        ASSERT_TRUE(page.IsPowerUnlocked());
    }

    PageDrive drive;
    PowerCard* cards[2] = {};
    // Declared after drive, so the page is destroyed while its driver still exists.
    Page page;
};

// The cases share one cell and run in order, so each starts from the previous result. In the
// high-pass column "0" rises to 1 and "3000" drops to 2000, but "-1" also ends at the upper edge,
// 2000; the preamplifier turns "-3" into 0. "5Vp" is no list entry and gives the first one,
// "10Vp", while " 2Vp" matches with its leading space.
TEST_F(HardwarePageTest, FilterEdgesAreHeldAndUnknownListTextsPickTheFirstEntry)
{
    Open({0, 0});
    EXPECT_EQ(page.objectName(), "dlg108");
    EXPECT_EQ(Column(page, Page::kChannel), (std::vector<std::string>{"1", "2"}));
    struct Case {
        int column;
        const char* typed;
        const char* shown;
    };
    for (const Case& c : {Case{Page::kDigHighPass, "0", "1"}, Case{Page::kDigHighPass, "3000", "2000"},
                          Case{Page::kDigHighPass, "-1", "2000"}, Case{Page::kDigHighPass, "150", "150"},
                          Case{Page::kDigLowPass, "3000", "2500"}, Case{Page::kDigLowPass, "x", "1"},
                          Case{Page::kPreamp, "-3", "0"}, Case{Page::kInputRange, "5Vp", "10Vp"},
                          Case{Page::kInputRange, " 2Vp", " 2Vp"}, Case{Page::kHighPass, "400kHz", "400kHz"}}) {
        Type(page, c.column, 1, c.typed);
        EXPECT_EQ(Text(page, c.column, 1), c.shown) << c.column << " " << c.typed;
    }
    // The channel column is read-only and takes no header click; there are no check boxes.
    EXPECT_TRUE(page.Grid()->IsCellReadOnly(GridCell{Page::kChannel, 0}));
    EXPECT_EQ(page.Grid()->Columns()[Page::kChannel].AllowClick, 0);
    EXPECT_EQ(page.Grid()->GetCheckKind(GridCell{Page::kChannel, 0}), 0);
}

TEST_F(HardwarePageTest, PowerColumnOpensOnlyAfterTheWarning)
{
    Open({0, 1});
    EXPECT_TRUE(page.Grid()->IsCellReadOnly(GridCell{Page::kPower, 0}));

    // Declined: the column stays locked.
    host.answerMessage(ui::IdNo);
    ClickHeader(page, Page::kPower, Page::kCmdAllowPower);
    // One click leads to two questions: the header menu first, then the warning that its command
    // raises.
    ASSERT_EQ(host.questions().size(), 2u);
    ASSERT_EQ(host.questions()[0].menu.size(), 1u);
    EXPECT_EQ(host.questions()[0].menu[0].text, QStringLiteral("允许修改前放电源"));
    EXPECT_EQ(host.questions()[1].text, QStringLiteral("修改电源，可能会损坏传感器。确认允许修改吗？"));
    EXPECT_EQ(host.questions()[1].buttons, ui::Buttons::YesNo);
    EXPECT_EQ(host.questions()[1].defaultButton, 1);
    EXPECT_FALSE(page.IsPowerUnlocked());
    EXPECT_TRUE(page.Grid()->IsCellReadOnly(GridCell{Page::kPower, 0}));

    Unlock();
    EXPECT_FALSE(page.Grid()->IsCellReadOnly(GridCell{Page::kPower, 0}));
    // Unlocking alone is no change; only an edit or a column copy sets the flag that makes OnOK
    // ask.
    EXPECT_FALSE(page.IsPowerChanged());
    // Unlocked, the header offers the column copy.
    ClickHeader(page, Page::kPower, CKEMGridPage::kCmdSetCurrentColumn);
    EXPECT_EQ(host.questions().back().menu[0].id, CKEMGridPage::kCmdSetCurrentColumn);
    // The stored powers 0 and 1 show as 5V and 28V; the copy spreads the first row's 5V over both.
    EXPECT_EQ(Column(page, Page::kPower), (std::vector<std::string>{"5V", "5V"}));
    EXPECT_TRUE(page.IsPowerChanged());
}

// Five rows reach across both cards: rows 0 to 3 are on the first, row 4 is record 0 of the
// second. Answering No drops only the power edits, so row 4 keeps its stored 2 although "5V" was
// typed, while its preamplifier value 26 is written.
TEST_F(HardwarePageTest, DecliningTheSaveKeepsTheStoredPowerAndWritesTheRest)
{
    Open({0, 0, 0, 0, 2});
    Unlock();
    Type(page, Page::kPower, 1, "28V");
    Type(page, Page::kPower, 4, "5V");
    Type(page, Page::kPreamp, 4, "26");
    Type(page, Page::kDigLowPass, 0, "300");
    host.answerMessage(ui::IdNo);
    page.OnOK();
    EXPECT_EQ(host.questions().back().text,
              QStringLiteral("前放电源已经被修改，确认要保存？点“否”将不会保存。"));

    const int16_t stored[] = {0, 0, 0, 0, 2};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(g_SystemConfig.Rows[static_cast<size_t>(i)].FrontPower, stored[i]) << i;
        EXPECT_EQ(cards[i / 4]->ChannelRecords()[i % 4].FrontPower, stored[i]) << i;
        EXPECT_EQ(g_SystemConfig.Rows[static_cast<size_t>(i)].Exsisted, 1u) << i;
    }
    EXPECT_EQ(g_SystemConfig.Rows[4].IncrementDB, 26u);
    EXPECT_EQ(cards[1]->ChannelRecords()[0].IncrementDB, 26u);
    EXPECT_EQ(g_SystemConfig.Rows[0].DigFilterLow, 300u);
    EXPECT_EQ(cards[0]->ChannelRecords()[0].DigFilterLow, 300u);
    // Once per row, each time for the whole card.
    EXPECT_EQ(cards[0]->applied, 4);
    EXPECT_EQ(cards[1]->applied, 1);
}

TEST_F(HardwarePageTest, ConfirmedPowerReachesCardsAndConfiguration)
{
    Open({0});
    Unlock();
    // A column copy counts as a change even with a single row.
    ClickHeader(page, Page::kPower, CKEMGridPage::kCmdSetCurrentColumn);
    Type(page, Page::kPower, 0, "28V");
    host.answerMessage(ui::IdYes);
    page.OnOK();
    // "28V" is stored as 1, in the configuration and in the card record alike.
    EXPECT_EQ(g_SystemConfig.Rows[0].FrontPower, 1);
    EXPECT_EQ(cards[0]->ChannelRecords()[0].FrontPower, 1);
    // Both queued answers were used, one for the warning and one for the save.
    EXPECT_EQ(host.unanswered(), 0);
}

TEST_F(HardwarePageTest, UnchangedPowerAsksNothingAndPowerChoicesKeepFirstUse)
{
    Open({1, 0, 1, 2});
    // Each power is listed once, in the order of its first row: 1, 0, 1, 2 gives 1, 0, 2.
    EXPECT_EQ(page.GetPowerChoices(), (std::vector<int>{1, 0, 2}));
    page.OnOK();
    EXPECT_TRUE(host.questions().empty());
    // The power is applied for each of the four rows even though nothing was edited.
    EXPECT_EQ(cards[0]->applied, 4);

    // Without a driver nothing is asked or written.
    Page lonely;
    lonely.Create();
    lonely.Rows().clear();
    EXPECT_TRUE(lonely.GetPowerChoices().empty());
    // Cleared so that a write by OnOK would show; it stays 0 because the page has no driver.
    g_SystemConfig.Rows[0].Exsisted = 0;
    lonely.OnOK();
    EXPECT_EQ(g_SystemConfig.Rows[0].Exsisted, 0u);
}

// The page opens without rows and gets eight from the two cards. Row 5 is channel 6, and the
// settings stored for it appear as text: power 2 as "0V" and gain 3 as " 1Vp".
TEST_F(HardwarePageTest, ReloadTakesTheCardsChannelsWithTheStoredSettings)
{
    Open({});
    EXPECT_EQ(page.Grid()->Rows().GetCount(), 0);
    g_SystemConfig.Rows[5].FrontPower = 2;
    g_SystemConfig.Rows[5].Gain = 3;
    page.ReloadFromCards();
    ASSERT_EQ(page.Grid()->Rows().GetCount(), 8);
    EXPECT_EQ(Text(page, Page::kChannel, 5), "6");
    EXPECT_EQ(Text(page, Page::kPower, 5), "0V");
    EXPECT_EQ(Text(page, Page::kInputRange, 5), " 1Vp");
}

} // namespace
