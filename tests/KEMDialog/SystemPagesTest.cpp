// The FFT, external-parameter and other system pages, offscreen: the band rules, the stored
// formats and when values reach the configuration.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include <string>
#include <utility>
#include <vector>

#include "KEMCommon/Language.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMDialog/SystemPages.h"
#include "UiKit/Host.h"
#include "support/LockWait.h"

namespace {

using Fft = CKEMPropPage_FftParamSet;

// The tests write to the global configuration, so SetUp copies the parts they change and TearDown
// puts them back, which GoogleTest does even after a fatal assertion. A test that changes another
// global setting has to add it to both. Language index 0 is set first because the expected texts
// are the Chinese ones.
class SystemPagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_LanguageIndex = 0;
        savedExParam = g_SystemConfig.ExParam;
        savedAlarm = g_SystemConfig.AlarmFilter.IsActiveFilter;
        // TearDown reads these four by position, so the order here and the indexes there must
        // change together, along with the array size.
        savedOthers = {g_SystemConfig.ExParamTriger, g_SystemConfig.ExParamThred, g_SystemConfig.WaveMaxTime,
                       g_SystemConfig.HighTriger};
    }
    void TearDown() override
    {
        g_SystemConfig.ExParam = savedExParam;
        g_SystemConfig.AlarmFilter.IsActiveFilter = savedAlarm;
        g_SystemConfig.ExParamTriger = savedOthers[0];
        g_SystemConfig.ExParamThred = savedOthers[1];
        g_SystemConfig.WaveMaxTime = savedOthers[2];
        g_SystemConfig.HighTriger = savedOthers[3];
    }

    static void Type(CKEMSystemPage& page, int id, const char* text)
    {
        // A missing control ends just this helper, not the calling test. setText bypasses input
        // validators and does not emit editingFinished, so the tests can enter any text and then
        // call the page's check themselves.
        auto* edit = page.control<QLineEdit>(id);
        ASSERT_NE(edit, nullptr) << id;
        edit->setText(QString::fromUtf8(text));
    }
    static std::string Shown(CKEMSystemPage& page, int id) { return page.itemText(id).toStdString(); }
    // The total range 100..400 kHz with bands 1, 3 and 4 enabled.
    static void StoreBands()
    {
        SpectrumSettings& s = g_SystemConfig.ExParam.Spectrum;
        s.TotalPowerFrom = 100;
        s.TotalPowerTo = 400;
        const uint32_t enables[5] = {1, 0, 1, 1, 0};
        for (int k = 0; k < 5; ++k) {
            // Bands count from 0 here, so the enabled ones are 0, 2 and 3. Each is 30 wide and
            // starts 10 above the one before: band 0 is 120..150, band 3 is 150..180 and band 4 is
            // 160..190.
            s.PartPowerEnables[k] = enables[k];
            s.PartPowerFroms[k] = 120 + 10 * static_cast<uint32_t>(k);
            s.PartPowerTos[k] = 150 + 10 * static_cast<uint32_t>(k);
        }
    }

    ExParamConfig savedExParam;
    int32_t savedAlarm = 0;
    std::array<int, 4> savedOthers{};
    // The host must stay declared before scopedHost, which is built from it: members are
    // constructed in this order and destroyed in reverse.
    ui::ScriptedHost host;
    ui::ScopedHost scopedHost{host};
};

TEST_F(SystemPagesTest, AutoSpacingSpreadsTheEnabledBandsOverTheTotalRange)
{
    StoreBands();
    Fft page;
    page.Create();
    EXPECT_EQ(page.objectName(), "dlg287");
    // The range 100..400 is 300 wide and three bands are enabled, so each gets 100. Band 2 follows
    // band 0 directly, because the disabled band 1 takes no share.
    page.OnAutoSpacing();
    EXPECT_EQ(Shown(page, Fft::kBandFromEdits[0]), "100");
    EXPECT_EQ(Shown(page, Fft::kBandToEdits[0]), "200");
    EXPECT_EQ(Shown(page, Fft::kBandFromEdits[2]), "200");
    EXPECT_EQ(Shown(page, Fft::kBandToEdits[2]), "300");
    EXPECT_EQ(Shown(page, Fft::kBandFromEdits[3]), "300");
    EXPECT_EQ(Shown(page, Fft::kBandToEdits[3]), "400");
    // Disabled bands keep their edges.
    EXPECT_EQ(Shown(page, Fft::kBandFromEdits[1]), "130");
    EXPECT_EQ(Shown(page, Fft::kBandToEdits[4]), "190");
    // The spaced edges are in the edits so far; OnOK is what carries them into the configuration.
    page.OnOK();
    EXPECT_EQ(g_SystemConfig.ExParam.Spectrum.PartPowerFroms[3], 300u);
    EXPECT_EQ(g_SystemConfig.ExParam.Spectrum.PartPowerTos[3], 400u);

    // Nothing enabled: nothing moves.
    for (int id : Fft::kBandChecks)
        page.control<QCheckBox>(id)->setChecked(false);
    // A wider total range would move the edges if a band still took part, so an unchanged 400
    // shows that spacing with no enabled band leaves them alone and does not divide by zero.
    Type(page, Fft::kTotalEndEdit, "1000");
    page.OnAutoSpacing();
    EXPECT_EQ(Shown(page, Fft::kBandToEdits[3]), "400");
}

TEST_F(SystemPagesTest, BandEdgesStayInsideTheTotalRangeAndTheirBand)
{
    StoreBands();
    Fft page;
    page.Create();
    struct Step {
        int edit;
        int band;
        int kind;
        const char* typed;
        const char* shown;
    };
    // The steps share one page and run in order, each starting from what the one before left. Band
    // 0 is 120..150, so 160 falls back to 150; band 1 is 130..160, so 100 rises to 130. The total
    // end must come last, because it moves the edges of all bands.
    const Step steps[] = {
        {Fft::kBandFromEdits[0], 0, Fft::kFrom, "50", "100"},   // below the total start
        {Fft::kBandFromEdits[0], 0, Fft::kFrom, "160", "150"},  // above its own upper edge
        {Fft::kBandFromEdits[0], 0, Fft::kFrom, "123.7", "123.7"},
        {Fft::kBandToEdits[1], 1, Fft::kTo, "100", "130"},      // below its own lower edge
        {Fft::kBandToEdits[1], 1, Fft::kTo, "900", "400"},      // above the total end
        {Fft::kTotalEndEdit, 0, Fft::kTotalEnd, "40", "100"},   // below the total start
    };
    for (const Step& s : steps) {
        Type(page, s.edit, s.typed);
        // The check is called by hand with the band and the kind of edge, since setting the text
        // does not trigger it. For the total edges the band number is just 0.
        page.ValidateBand(s.band, s.kind);
        EXPECT_EQ(Shown(page, s.edit), s.shown) << s.edit << " " << s.typed;
    }
    // The total end at 100 pulled every band down to it.
    for (int k = 0; k < Fft::kBands; ++k) {
        EXPECT_EQ(Shown(page, Fft::kBandToEdits[k]), "100") << k;
        EXPECT_EQ(Shown(page, Fft::kBandFromEdits[k]), "100") << k;
    }

    // A start above the end becomes the end and lifts every lower edge.
    Type(page, Fft::kTotalEndEdit, "40");
    // Both ends are typed before either is checked, so each check sees the valid range 20..40.
    // Checked against the old start of 100, the end 40 would go back to 100, as in the last step
    // above.
    Type(page, Fft::kTotalStartEdit, "20");
    page.ValidateBand(0, Fft::kTotalStart);
    page.ValidateBand(0, Fft::kTotalEnd);
    // One lower edge is set to 25, below the coming start, so the lifting to 40 has something to
    // move.
    Type(page, Fft::kBandFromEdits[2], "25");
    page.ValidateBand(2, Fft::kFrom);
    Type(page, Fft::kTotalStartEdit, "50");
    page.ValidateBand(0, Fft::kTotalStart);
    EXPECT_EQ(Shown(page, Fft::kTotalStartEdit), "40");
    for (int k = 0; k < Fft::kBands; ++k)
        EXPECT_EQ(Shown(page, Fft::kBandFromEdits[k]), "40") << k;
}

TEST_F(SystemPagesTest, FftPageStoresTruncatedEdgesAndHeldDecimation)
{
    StoreBands();
    SpectrumSettings& s = g_SystemConfig.ExParam.Spectrum;
    // The list has five entries, so 9 selects none and the index is -1. Saving must not write that
    // -1 over the stored value, which is why 9 is expected again after OnOK.
    s.WinType = 9; // from a file, outside the list
    s.WorkMode = 48;
    s.FFTLen = 8;
    Fft page;
    page.Create();
    auto* list = page.control<QComboBox>(Fft::kWindowList);
    ASSERT_EQ(list->count(), 5);
    EXPECT_EQ(list->itemText(2), QStringLiteral("Hann窗"));
    EXPECT_EQ(list->currentIndex(), -1);
    EXPECT_FALSE(page.control(Fft::kFftLengthEdit)->isEnabled());
    EXPECT_EQ(Shown(page, Fft::kFftLengthEdit), "8");

    // Values below 2 rise to 2 and values above 65535 fall to it, but -3 ends at the upper limit,
    // not the lower. The valid 640 comes last because it is the value OnOK stores further down.
    for (auto [typed, shown] : {std::pair{"1", "2"}, std::pair{"70000", "65535"}, std::pair{"-3", "65535"},
                                std::pair{"640", "640"}}) {
        Type(page, Fft::kDecimationEdit, typed);
        page.OnDecimationKillFocus();
        EXPECT_EQ(Shown(page, Fft::kDecimationEdit), shown) << typed;
    }
    // The edit may hold a fraction, and 123.7 lies within the band and the total range, so the
    // check leaves it. Storing cuts it to 123 instead of rounding to 124.
    Type(page, Fft::kBandToEdits[0], "123.7");
    page.ValidateBand(0, Fft::kTo);
    page.control<QCheckBox>(Fft::kEnableCheck)->setChecked(true);
    page.OnOK();
    EXPECT_EQ(s.PartPowerTos[0], 123u);
    EXPECT_EQ(s.DecimateRate, 640u);
    EXPECT_EQ(s.WinType, 9u); // untouched list keeps the stored value
    // Switching the FFT on turns 48 into 51, which sets the two lowest bits and keeps the others;
    // switching it off below gives 48 again.
    EXPECT_EQ(s.WorkMode, 51u);
    EXPECT_EQ(s.FFTEnable, 1u);

    // A second page is built from what the first one stored, so this also checks reading back. A
    // chosen list entry is stored as its index, here 4.
    Fft again;
    again.Create();
    EXPECT_TRUE(again.control<QCheckBox>(Fft::kEnableCheck)->isChecked());
    again.control<QComboBox>(Fft::kWindowList)->setCurrentIndex(4);
    again.control<QCheckBox>(Fft::kEnableCheck)->setChecked(false);
    again.OnOK();
    EXPECT_EQ(s.WinType, 4u);
    EXPECT_EQ(s.WorkMode, 48u);
    EXPECT_EQ(s.FFTEnable, 0u);
}

TEST_F(SystemPagesTest, NumberEditsTakeOnlyTheCharactersOfANumber)
{
    Fft fft;
    fft.Create();
    CKEMPropPage_OutParameterSet exParam;
    exParam.Create();
    // The list holds plain pointers to the two pages above, which must outlive it. With the band
    // edges added below it covers 14 edits.
    std::vector<std::pair<CKEMSystemPage*, int>> edits = {{&exParam, CKEMPropPage_OutParameterSet::kIntervalEdit},
                                                          {&fft, Fft::kRamEdit},
                                                          {&fft, Fft::kTotalStartEdit},
                                                          {&fft, Fft::kTotalEndEdit}};
    for (int k = 0; k < 5; ++k) {
        edits.emplace_back(&fft, Fft::kBandFromEdits[k]);
        edits.emplace_back(&fft, Fft::kBandToEdits[k]);
    }
    for (const auto& [page, id] : edits) {
        auto* edit = page->control<QLineEdit>(id);
        ASSERT_NE(edit, nullptr) << id;
        // The edits already show stored values, so they are emptied first; otherwise the typed
        // keys would join the old text.
        edit->clear();
        // Real key presses are needed here, because setText would skip the filtering of single
        // characters. The x, m and s are dropped, while the digits, point, exponent and minus sign
        // stay, which leaves 12.5e-3.
        QTest::keyClicks(edit, QStringLiteral("1x2.5e-3ms"));
        EXPECT_EQ(edit->text(), QStringLiteral("12.5e-3")) << id;
    }
}

TEST_F(SystemPagesTest, ExternalParameterPageShowsAndStoresTheInterval)
{
    g_SystemConfig.ExParam.FixTime = 1500;
    g_SystemConfig.ExParam.ExParamEnable = 1;
    g_SystemConfig.ExParamTriger = 1;
    g_SystemConfig.ExParamThred = 30;
    CKEMPropPage_OutParameterSet page;
    page.Create();
    EXPECT_EQ(page.objectName(), "dlg30731");
    EXPECT_EQ(Shown(page, CKEMPropPage_OutParameterSet::kIntervalEdit), "1500");
    EXPECT_EQ(Shown(page, CKEMPropPage_OutParameterSet::kThresholdEdit), "30");
    EXPECT_TRUE(page.control<QCheckBox>(CKEMPropPage_OutParameterSet::kTriggerCheck)->isChecked());

    // 4 is just under the lowest accepted threshold of 5. The page refuses to be left, and the
    // scripted host keeps the message so its text can be compared.
    Type(page, CKEMPropPage_OutParameterSet::kThresholdEdit, "4");
    EXPECT_FALSE(page.OnKillActive());
    EXPECT_EQ(host.questions().back().text, QStringLiteral("请输入介于 5 和 100 之间的整数。"));

    // 100 is the highest accepted threshold, so the limits themselves are allowed. In the interval
    // the leading number counts and the unit after it is ignored: 2.5e3ms is stored as 2500.
    Type(page, CKEMPropPage_OutParameterSet::kThresholdEdit, "100");
    Type(page, CKEMPropPage_OutParameterSet::kIntervalEdit, "2.5e3ms");
    page.control<QCheckBox>(CKEMPropPage_OutParameterSet::kEnableCheck)->setChecked(false);
    EXPECT_TRUE(page.OnKillActive());
    page.OnOK();
    EXPECT_EQ(g_SystemConfig.ExParam.FixTime, 2500u);
    EXPECT_EQ(g_SystemConfig.ExParam.ExParamEnable, 0u);
    EXPECT_EQ(g_SystemConfig.ExParamThred, 100);

    // The interval is cut, not rounded: 99.9 becomes 99.
    Type(page, CKEMPropPage_OutParameterSet::kIntervalEdit, "99.9");
    page.OnOK();
    EXPECT_EQ(g_SystemConfig.ExParam.FixTime, 99u);
}

TEST_F(SystemPagesTest, OtherPageSwitchesTheAlarmAtOnceAndTheRestOnOk)
{
    g_SystemConfig.AlarmFilter.IsActiveFilter = 0;
    g_SystemConfig.WaveMaxTime = 5000;
    g_SystemConfig.HighTriger = 0;
    CKEMPropPage_OtherSet page;
    page.Create();
    EXPECT_EQ(Shown(page, CKEMPropPage_OtherSet::kMaxTimeEdit), "5000");
    EXPECT_TRUE(page.control<QRadioButton>(CKEMPropPage_OtherSet::kLowLevelRadio)->isChecked());

    // click() emits clicked as a user's press does, which setChecked would not. The flag is read
    // before OnOK is called, because this switch takes effect at once.
    page.control<QCheckBox>(CKEMPropPage_OtherSet::kAlertCheck)->click();
    EXPECT_EQ(g_SystemConfig.AlarmFilter.IsActiveFilter, 1);
    EXPECT_TRUE(page.control<QCheckBox>(CKEMPropPage_OtherSet::kAlertCheck)->isChecked());

    // 2999 keeps the page from being left. The next value and the radio button stay in the
    // controls, with 5000 still in the configuration, until OnOK stores them.
    Type(page, CKEMPropPage_OtherSet::kMaxTimeEdit, "2999");
    EXPECT_FALSE(page.OnKillActive());
    Type(page, CKEMPropPage_OtherSet::kMaxTimeEdit, "4000000");
    page.control<QRadioButton>(CKEMPropPage_OtherSet::kHighLevelRadio)->setChecked(true);
    EXPECT_EQ(g_SystemConfig.WaveMaxTime, 5000);
    page.OnOK();
    EXPECT_EQ(g_SystemConfig.WaveMaxTime, 4000000);
    EXPECT_EQ(g_SystemConfig.HighTriger, 1);
}

TEST_F(SystemPagesTest, TheAlarmSwitchIsMadeUnderTheLockTheMergeMatchesUnder)
{
    g_SystemConfig.AlarmFilter.IsActiveFilter = 0;
    CKEMPropPage_OtherSet page;
    page.Create();
    // The click is passed as a callback, so the helper can run it and report whether it waits for
    // AlarmFilterLock. Reading the flag afterwards checks that the click also finished its work.
    EXPECT_TRUE(tarq_test::WaitsForLock(g_SystemConfig.AlarmFilterLock,
                                        [&] { page.control<QCheckBox>(CKEMPropPage_OtherSet::kAlertCheck)->click(); }));
    EXPECT_EQ(g_SystemConfig.AlarmFilter.IsActiveFilter, 1);
}

} // namespace
