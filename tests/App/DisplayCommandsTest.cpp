// The display commands of the view-setup panels on fakes of the views: what reaches the
// selected view, the panels' own ticks and defaults, and the update handlers.
#include "NamedView.h"
#include "RibbonFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>

#include <chrono>
#include <regex>
#include <set>

#include "KEMView/DialogMultiYAxisSetup.h"
#include "KEMView/KEMRelGraphViewEx.h"
#include "KEMView/KEMView.h"
#include "KEMView/KEMViewGroup.h"
#include "KEMView/KEMViewSplitter.h"
#include "KEMView/ParamView/KEMParamView.h"
#include "KEMView/ViewClasses.h"
#include "KEMDialog/PropertySheet.h"
#include "support/SpectrumScope.h"
#include "support/ViewSession.h"
#include <tinyxml.h>

using namespace ribbon_test;

namespace {

// Adds to the ribbon fixture the gestures the cases share: a click, a choice in a box, typed text,
// one idle round, and a look at the last question. A case usually makes a FakeView, selects it so
// that its setup panel is there, works the panel, and then reads what the fake recorded in
// setCalls, applied or taken. The last cases put a real graph into a frame of its own instead.
class DisplayCommands : public RibbonTest {
protected:
    // A click on the element: its command runs with the element as the one clicked.
    void Click(int id)
    {
        ui::RibbonElement* element = Find<ui::RibbonElement>(id);
        // A fatal assertion leaves only this helper: the calling case runs on after a missing
        // element, so the id in the message is what tells which click was lost.
        ASSERT_NE(element, nullptr) << id;
        m_frame->ribbon()->execute(element);
    }
    // index is the position in the box, not the item's data. A caller that knows only the data
    // value, such as an x parameter type, gets the position from findItemByData first.
    void Choose(int comboId, int index)
    {
        auto* combo = Find<ui::RibbonComboBox>(comboId);
        ASSERT_NE(combo, nullptr) << comboId;
        combo->onSelectItem(index);
    }
    // The field must already be on the ribbon, since the pointer is used at once; a view of the
    // right kind has to be selected before. The text is taken as Latin-1, which is enough for
    // numbers.
    void SetEdit(int id, const char* text) { Find<ui::RibbonEdit>(id)->setEditText(QString::fromLatin1(text)); }
    // Runs the update handlers once by hand. Checks of isEnabled, and of ticks that follow the
    // view, need this after the change they look at.
    void Idle()
    {
        ui::IdleUpdater idle(m_frame->router());
        idle.addRoot(m_frame.get());
        idle.runOnce();
    }
    // Looks only at the newest question and does not remove it, so one refusal keeps this true
    // until another question comes. A check that nothing was refused must therefore stand before
    // the step that provokes a refusal.
    bool Refused() const
    {
        return !m_host.questions().empty() && m_host.questions().back().text == ui::str(109);
    }
};

} // namespace

TEST_F(DisplayCommands, ChannelLayoutTicksOnlyTheClickedBoxAndTellsOnlyWaveformViews)
{
    const struct {
        const char* selected;
        bool told;
    } cases[] = {{"CKEMWaveView", true}, {"CKEMWaveFFTView", true}, {"CKEMAllWaveView", true}, {"CKEMRelGraphViewEx", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selected);
        std::unique_ptr<FakeView> wave = MakeView("CKEMWaveView");
        wave->options = {0, 1};
        Select(wave.get());
        // The panel of a waveform view stays while another view is selected.
        std::unique_ptr<FakeView> view = MakeView(c.selected);
        // Set directly instead of through Select: the commands now see this view while the boxes
        // being clicked are still those of the waveform view's panel.
        m_selected = view.get();
        Click(32820);
        EXPECT_FALSE(Checked(32818));
        EXPECT_FALSE(Checked(32819));
        EXPECT_TRUE(Checked(32820));
        if (c.told) {
            ASSERT_EQ(view->setCalls.size(), 1u);
            EXPECT_EQ(view->setCalls[0].code, 3);
            // The third box sends 4, and the second one below sends 2: the value is neither the
            // command id nor the position of the box.
            EXPECT_EQ(view->setCalls[0].values, std::vector<int32_t>{4});
        } else {
            EXPECT_TRUE(view->setCalls.empty());
        }
        Click(32819);
        EXPECT_TRUE(Checked(32819));
        EXPECT_FALSE(Checked(32820));
        if (c.told) {
            EXPECT_EQ(view->setCalls.back().values, std::vector<int32_t>{2});
        }
        // The view dies at the end of this round, so the fixture must not keep pointing at it
        // while the next round builds its views.
        m_selected = nullptr;
    }
}

TEST_F(DisplayCommands, BackgroundColoursReachTheSelectedViewAndARefusalIsReported)
{
    std::unique_ptr<FakeView> filter = MakeView("CKEMDigitalFilterView");
    Select(filter.get());
    Find<ui::RibbonColorButton>(33006)->chooseColor(0x0000C0);
    ASSERT_EQ(filter->setCalls.size(), 1u);
    EXPECT_EQ(filter->setCalls[0].code, 1);
    EXPECT_EQ(filter->setCalls[0].values, std::vector<int32_t>{0x0000C0});
    EXPECT_FALSE(Refused());

    // From here the fake answers 0 to a set call, which the frame has to turn into the refusal
    // message; with its earlier answer the same button stayed silent.
    filter->setResult = 0;
    Find<ui::RibbonColorButton>(33006)->chooseColor(0x00C000);
    EXPECT_TRUE(Refused());

    std::unique_ptr<FakeView> list = MakeView("CKEMParamView");
    Select(list.get());
    Find<ui::RibbonColorButton>(32805)->chooseColor(0xABCDEF);
    ASSERT_EQ(list->setCalls.size(), 1u);
    EXPECT_EQ(list->setCalls[0].values, std::vector<int32_t>{0xABCDEF});
    // The hit list's button acts on hit lists only.
    std::unique_ptr<FakeView> wave = MakeView("CKEMWaveView");
    // Again only the member changes, so that the hit list's button is still there to be pressed
    // while a waveform view is the selected one.
    m_selected = wave.get();
    Find<ui::RibbonColorButton>(32805)->chooseColor(0x123456);
    EXPECT_TRUE(wave->setCalls.empty());
}

TEST_F(DisplayCommands, WaveletOrdersFollowTheFunctionAndApplySendsPositions)
{
    std::unique_ptr<FakeView> wavelet = MakeView("CKEMWaveletView");
    wavelet->options = {1, 1, 2, 0};
    Select(wavelet.get());
    // For each position in the function box: how many orders are listed, the first and last text,
    // and the data of the last item. The data is not uniform: the plain lists carry the order
    // itself (10 for "10"), while the two lists from "1.1" to "6.8" end at 14, the position of
    // their fifteenth item.
    const struct {
        int function;
        int count;
        const char* first;
        const char* last;
        int lastData;
    } cases[] = {
        {0, 10, "1", "10", 10}, {1, 7, "2", "8", 8}, {2, 5, "1", "5", 5},
        {3, 15, "1.1", "6.8", 14}, {4, 15, "1.1", "6.8", 14}, {5, 0, "", "", 0},
    };
    auto* order = Find<ui::RibbonComboBox>(32866);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        Choose(33018, c.function);
        ASSERT_EQ(order->count(), c.count);
        if (c.count == 0) {
            // An emptied list must also lose its selection; the Apply at the end of this case
            // relies on that -1.
            EXPECT_EQ(order->curSel(), -1);
            continue;
        }
        EXPECT_EQ(order->curSel(), 0);
        EXPECT_EQ(order->itemText(0), c.first);
        EXPECT_EQ(order->itemText(c.count - 1), c.last);
        EXPECT_EQ(order->itemData(c.count - 1), c.lastData);
    }

    Choose(33018, 3); // bior
    order->selectItem(12); // 4.4
    Find<ui::RibbonComboBox>(32865)->selectItem(4); // level 5
    Click(33022);
    ASSERT_EQ(wavelet->setCalls.size(), 1u);
    EXPECT_EQ(wavelet->setCalls[0].code, 3);
    // Apply sends each position plus one, not the item data: function 3 gives 4, order 12 gives
    // 13, level 4 gives 5.
    EXPECT_EQ(wavelet->setCalls[0].values, (std::vector<int32_t>{4, 13, 5}));
    // dmey lists no order: no selection, sent as 0.
    Choose(33018, 5);
    Click(33022);
    // The same rule covers the empty list: function 5 gives 6, and the missing selection, -1,
    // gives 0. The level is still 5 from the choice above.
    EXPECT_EQ(wavelet->setCalls.back().values, (std::vector<int32_t>{6, 0, 5}));
}

TEST_F(DisplayCommands, FilterTypeOpensItsEdgesWritesDefaultsAndApplySendsTheViewsOrder)
{
    g_SystemConfig.Rows.assign(2, CChannelConfigGridRow{});
    g_SystemConfig.Rows[0].SampleFreq = 2000; // kHz: the middle m is 500
    std::unique_ptr<FakeView> filter = MakeView("CKEMDigitalFilterView");
    // The second value is the filter order, which the loop below expects to find unchanged as
    // "200" after each change of type.
    filter->options = {1, 200, 400, 0, 600, 0, 0};
    Select(filter.get());
    // The edges are the defaults for a middle of 500. Type 0 passes up to 400 and stops from 600,
    // type 1 is its mirror image, and types 2 and 3 need a second pair of edges above the middle.
    // The flag tells whether that second pair may be edited; for the first two types it is 0 and
    // disabled.
    const struct {
        int type;
        const char* edges; // LP, LS, HP, HS
        bool all;
    } cases[] = {
        {0, "400,600,0,0", false},
        {1, "600,400,0,0", false},
        {2, "200,100,800,900", true},
        {3, "100,200,900,800", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        Choose(33019, c.type);
        // Read in the order LP, LS, HP, HS to match the table. This is the panel's order; the view
        // receives the edges in another one, as the Apply below shows.
        const QStringList edges{EditText(32868), EditText(32869), EditText(32870), EditText(32864)};
        EXPECT_EQ(edges.join(','), c.edges);
        EXPECT_EQ(EditText(32867), "200") << "the order keeps its text";
        Idle();
        EXPECT_TRUE(Find<ui::RibbonEdit>(32867)->isEnabled());
        EXPECT_TRUE(Find<ui::RibbonEdit>(32869)->isEnabled());
        EXPECT_EQ(Find<ui::RibbonEdit>(32870)->isEnabled(), c.all);
        EXPECT_EQ(Find<ui::RibbonEdit>(32864)->isEnabled(), c.all);
    }

    // Band stop as typed: the view takes type 4 and the edges LP, HP, LS, HS.
    SetEdit(32867, "150");
    // Text with a tail is read up to the first character that is no digit, so this arrives as 120
    // and not as 0.
    SetEdit(32868, "120x");
    Click(33024);
    ASSERT_EQ(filter->setCalls.size(), 1u);
    EXPECT_EQ(filter->setCalls[0].code, 6);
    // Type position 3 goes out as 4, then the typed order 150. The edges in the panel are now LP
    // 120, LS 200, HP 900 and HS 800, which in the view's order become 120, 900, 200, 800.
    EXPECT_EQ(filter->setCalls[0].values, (std::vector<int32_t>{4, 150, 120, 900, 200, 800}));
    // The configuration is global and outlives the case, so the rows made above are taken out
    // again.
    g_SystemConfig.Rows.clear();
}

TEST_F(DisplayCommands, GraphApplyHandsThePanelToTheViewAndStopsAtAComboWithoutSelection)
{
    std::unique_ptr<FakeView> graph = MakeView("CKEMRelGraphViewEx");
    graph->graph.XValueType = 2;
    graph->graph.DefXRange = 1;
    // The second value is the y parameter and the fourth the channel. Both series get distinct
    // ones, so that the checks after Apply can tell an edited first series from a second one that
    // was merely carried along.
    graph->graph.Series[0] = GraphSeriesConfig{1, 24, 2, 0, 0xFF, 100.0, 0.0, 1, 0, 2};
    graph->graph.Series[1] = GraphSeriesConfig{1, 3, 1, 4, 0xFF00, 90.0, 10.0, 0, 0, 0};
    Select(graph.get());
    Idle();
    EXPECT_FALSE(Find<ui::RibbonCheckBox>(33017)->isEnabled()) << "nothing is added up along channels";
    EXPECT_TRUE(Find<ui::RibbonComboBox>(32862)->isEnabled());

    // Amplitude along x, counted from 30 to 90 dB.
    auto* x = Find<ui::RibbonComboBox>(32857);
    Choose(32857, x->findItemByData(3));
    Choose(33081, 1);
    // Unticks the default x range. Only then does DefXRange go out as 0, with the typed 30 and
    // 90.5 as the limits.
    Click(33091);
    EXPECT_FALSE(Checked(33091));
    SetEdit(33087, "30");
    SetEdit(33086, "90.5");
    // Position and channel number agree in this box because "All channels" takes position 0, so 7
    // is channel 7.
    Choose(32860, 7);
    Find<ui::RibbonColorButton>(33015)->chooseColor(0x00A0FF);
    Idle();
    EXPECT_TRUE(Find<ui::RibbonCheckBox>(33017)->isEnabled());
    EXPECT_FALSE(Find<ui::RibbonComboBox>(32862)->isEnabled()) << "no statistic along amplitude";
    Click(33007);

    ASSERT_EQ(graph->graphCodes, std::vector<int>{5});
    const GraphConfig& g = graph->applied;
    EXPECT_EQ(g.XValueType, 3);
    EXPECT_EQ(g.XTypeIndex, 1);
    EXPECT_DOUBLE_EQ(g.MinXRange, 30.0);
    EXPECT_DOUBLE_EQ(g.MaxXRange, 90.5);
    EXPECT_EQ(g.DefXRange, 0);
    EXPECT_EQ(g.Series[0].YValueType, 24);
    EXPECT_EQ(g.Series[0].ChannelId, 7);
    EXPECT_EQ(g.Series[0].Color, 0x00A0FFu);
    EXPECT_EQ(g.Series[0].DefYRange, 1);
    EXPECT_EQ(g.Series[1].YValueType, 3) << "the further axes go along unchanged";
    EXPECT_EQ(g.Series[1].ChannelId, 4);

    // A y box without a choice stops before the view; what came before it is kept.
    Find<ui::RibbonComboBox>(32858)->selectItem(-1);
    Choose(32857, x->findItemByData(1));
    SetEdit(33086, "12");
    Click(33007);
    EXPECT_EQ(graph->graphCodes.size(), 1u);
    EXPECT_EQ(m_frame->graphConfig().XValueType, 1);
    EXPECT_DOUBLE_EQ(m_frame->graphConfig().MaxXRange, 12.0);
    // Reading the panel directly fails as well, with 0, because the y box is still without a
    // choice.
    EXPECT_EQ(m_frame->ReadRelGraphPanel(), 0);
}

// The channel box has an edit field, but it only chooses among "All channels" and 1 to 128:
// typed text names an item or is dropped.
TEST_F(DisplayCommands, TheChannelBoxTakesOnlyItsOwnItems)
{
    std::unique_ptr<FakeView> graph = MakeView("CKEMRelGraphViewEx");
    graph->graph.XValueType = 2;
    graph->graph.Series[0] = GraphSeriesConfig{1, 24, 2, 5, 0xFF, 100.0, 0.0, 1, 0, 2};
    Select(graph.get());
    auto* channel = Find<ui::RibbonComboBox>(32860);
    ASSERT_NE(channel, nullptr);
    ASSERT_NE(channel->combo()->lineEdit(), nullptr);
    const QString all = channel->itemText(0);
    // The rows build on each other, since a dropped text leaves the channel chosen before. "200"
    // falls back to the initial 5, "12" is accepted, and the next three texts all fall back to 12.
    // The last rows cover both ends of the list, 0 for all channels and 128.
    const struct {
        QString typed;
        int channel;
        QString shown;
    } cases[] = {{"200", 5, "5"}, {"12", 12, "12"}, {"129", 12, "12"}, {"0", 12, "12"},
                 {all.toLower() + "x", 12, "12"}, {all, 0, all}, {"128", 128, "128"}};
    for (const auto& c : cases) {
        QLineEdit* edit = channel->combo()->lineEdit();
        // Typed or pasted, the text arrives as an insertion (key clicks know no Chinese).
        edit->selectAll();
        edit->insert(c.typed);
        QTest::keyClick(edit, Qt::Key_Return);
        // All channels plus 1 to 128 makes 129 items; a larger count would mean that typed text
        // had been added to the list.
        EXPECT_EQ(channel->count(), 129) << c.typed.toStdString();
        EXPECT_EQ(channel->editText(), c.shown) << c.typed.toStdString();
        // Applying after each entry checks the channel that is really sent, not only the text the
        // box shows.
        Click(33007);
        EXPECT_EQ(graph->applied.Series[0].ChannelId, c.channel) << c.typed.toStdString();
    }
}

TEST_F(DisplayCommands, MoreYAxesComeBackFromTheDialogAndGoWithTheNextApply)
{
    std::unique_ptr<FakeView> graph = MakeView("CKEMRelGraphViewEx");
    graph->graph.XValueType = 1;
    graph->graph.Series[0] = GraphSeriesConfig{1, 6, 1, 0, 0xFF, 1.0, 0.0, 1, 0, 0};
    // The three further axes start disabled and differ in their y parameter (3, 4 and 9), which
    // makes it possible to see where each one ends up after the dialog.
    graph->graph.Series[1] = GraphSeriesConfig{0, 3, 1, 0, 0xFF00, 1.0, 0.0, 1, 0, 0};
    graph->graph.Series[2] = GraphSeriesConfig{0, 4, 1, 0, 0xFF00, 1.0, 0.0, 1, 0, 0};
    graph->graph.Series[3] = GraphSeriesConfig{0, 9, 1, 0, 0xFF00, 1.0, 0.0, 1, 0, 0};
    Select(graph.get());
    // The dialog shows the panel's x parameter as it is now, not as the view had it.
    Choose(32857, Find<ui::RibbonComboBox>(32857)->findItemByData(3));

    const CDialogMultiYAxisSetup::AxisIds& y4 = CDialogMultiYAxisSetup::kAxisIds[2];
    int modes = 0;
    m_host.answerDialog([&](QDialog& d) {
        EXPECT_EQ(d.objectName(), "dlg655");
        // The number of modes shows which x parameter the dialog used: amplitude offers four, bars
        // included, while type 1, which the view was made with, offers only three.
        modes = ui::findControl(&d, y4.mode) ? static_cast<QComboBox*>(ui::findControl(&d, y4.mode))->count() : 0;
        static_cast<QCheckBox*>(ui::findControl(&d, y4.enable))->click();
        static_cast<QComboBox*>(ui::findControl(&d, y4.channel))->setCurrentIndex(3);
        d.accept();
        return ui::IdOk;
    });
    Click(33094);
    EXPECT_EQ(modes, 4) << "bars along amplitude";
    // Only the last axis was enabled, yet it comes back directly behind the first: its type 9 is
    // now in Series[1], and the type 3 that stood there is in Series[3]. Code that reads the
    // result must not expect an axis to keep the slot it had in the dialog.
    EXPECT_EQ(m_frame->graphConfig().Series[1].Enabled, 1);
    EXPECT_EQ(m_frame->graphConfig().Series[1].YValueType, 9);
    EXPECT_EQ(m_frame->graphConfig().Series[1].ChannelId, 3);
    EXPECT_EQ(m_frame->graphConfig().Series[3].YValueType, 3);
    EXPECT_TRUE(graph->graphCodes.empty()) << "the view hears of it with Apply";

    Click(33007);
    EXPECT_EQ(graph->applied.Series[1].YValueType, 9);
    EXPECT_EQ(graph->applied.Series[1].Enabled, 1);

    // Cancel leaves the copy as it was.
    m_host.answerDialog([&](QDialog& d) {
        // The tick is set and then cancelled, so a dialog that wrote into the frame's copy at once
        // would be caught by the check of Series[3] below.
        static_cast<QCheckBox*>(ui::findControl(&d, y4.enable))->click();
        return ui::IdCancel;
    });
    Click(33094);
    EXPECT_EQ(m_frame->graphConfig().Series[3].Enabled, 0);
    EXPECT_EQ(m_frame->graphConfig().Series[1].YValueType, 9);
}

// A settings sheet's OK shows every open hit list with the spectrum settings as written,
// without new hits, whichever sheet it was.
TEST_F(DisplayCommands, ASettingsSheetsOkRepaintsTheOpenHitLists)
{
    // A sheet without pages of its own: what is tested is the part of OK that the base class does
    // for whichever sheet it is.
    class WritingSheet : public CKEMPropertySheet {
    public:
        WritingSheet() : CKEMPropertySheet(0, false, nullptr) {}
    };
    // The list's own timer may repaint it at any moment: what tells the OK's part is the
    // list being told to take up the settings.
    class SpiedList : public CKEMParamView {
    public:
        using CKEMParamView::CKEMParamView;
        void OnSettingsChanged() override
        {
            ++told;
            // Counting alone would swallow the notice; the base class must still take up the
            // settings, or the cell awaited at the end would stay empty.
            CKEMParamView::OnSettingsChanged();
        }
        int told = 0;
    };
    tarq_test::RecordingBuilder::Shape shape = tarq_test::RecordingSession::SmallShape();
    // Puts the peak of the hits into bin 7, from which the expected text at the end follows: 7
    // times 1000 Hz is 7000.0.
    shape.Edit = [](uint32_t, HitRecord& hit) { hit.params[hit_fft_slot::kPeakFrequencyBin] = 7.0; };
    tarq_test::RecordingSession session(shape);
    ASSERT_TRUE(session.Ready());
    tarq_test::SpectrumScope spectrum;
    session.SetColumnConfig(tarq_test::SpectrumScope::Columns({0, 26}));
    session.SetDriver(true, 0, session.Shape().Hits);

    SpiedList list(session);
    list.resize(800, 400);
    list.show();
    list.ShowFrom(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.PagesShown() == 1; }, 20000));
    const auto peak = [&] { return list.Model()->index(0, 1).data().toString().toStdString(); };
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    list.List()->viewport()->repaint();
    QCoreApplication::processEvents();
    // The starting point has to be a list that has been shown and painted with an empty cell.
    // Otherwise the value seen later could come from a first paint and not from the sheet's OK.
    ASSERT_EQ(peak(), "");

    // The spectrum page writes "on" with the sheet's OK: 7 bins of 1000 Hz.
    m_host.answerDialog([](QDialog& d) {
        // Runs inside DoModal, before the sheet returns, so the new setting is already in place
        // when the open lists are told.
        g_SystemConfig.ExParam.Spectrum.FFTEnable = 1;
        d.accept();
        return ui::IdOk;
    });
    WritingSheet sheet;
    ASSERT_EQ(list.told, 0);
    ASSERT_EQ(sheet.DoModal(), ui::IdOk);
    // At least once, because the case does not fix how often a list is told; the cell's text is
    // then awaited, as the repaint may follow later.
    EXPECT_GE(list.told, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return peak() == "7000.0"; }, 20000)) << peak();
}

TEST_F(DisplayCommands, HitListColumnsTickedThenAppliedOrEditedInTheItemTable)
{
    std::unique_ptr<FakeView> list = MakeView("CKEMParamView");
    list->options = {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The columns are program-wide, so they are kept here and put back in the last line of the
    // case.
    const ParamViewConfig before = g_SystemConfig.ColumnConfig;
    g_SystemConfig.ColumnConfig.IsCheck[0] = 1;
    g_SystemConfig.ColumnConfig.IsCheck[1] = 1;
    g_SystemConfig.ColumnConfig.IsCheck[10] = 0;
    g_SystemConfig.ColumnConfig.IsCheck[20] = 1;
    // The fake, like a hit list while acquiring, never stores the columns it is handed.
    Select(list.get());
    // For both boxes clicked here the id is 32822 plus the parameter number: 32823 is parameter 1
    // and 32832 is parameter 10.
    Click(32823); // untick parameter 1
    Click(32832); // tick parameter 10
    EXPECT_FALSE(Checked(32823));
    EXPECT_TRUE(Checked(32832));
    EXPECT_TRUE(list->setCalls.empty()) << "nothing before Apply";
    Idle();
    // An idle round must not set the box back to what the view has: the tick is pending in the
    // panel until Apply.
    EXPECT_TRUE(Find<ui::RibbonCheckBox>(32832)->box()->isChecked());

    Click(33034);
    ASSERT_EQ(list->setCalls.size(), 1u);
    EXPECT_EQ(list->setCalls[0].code, 15);
    EXPECT_EQ(list->taken.IsCheck[0], 1);
    EXPECT_EQ(list->taken.IsCheck[1], 0);
    EXPECT_EQ(list->taken.IsCheck[10], 1);
    EXPECT_EQ(list->taken.IsCheck[20], 1) << "columns beyond the boxes stay";
    // The program's columns have the ticks whatever the view does with them.
    EXPECT_EQ(g_SystemConfig.ColumnConfig.IsCheck[0], 1);
    EXPECT_EQ(g_SystemConfig.ColumnConfig.IsCheck[1], 0);
    EXPECT_EQ(g_SystemConfig.ColumnConfig.IsCheck[10], 1);
    EXPECT_EQ(g_SystemConfig.ColumnConfig.IsCheck[20], 1);

    m_host.answerDialog([](QDialog& d) {
        EXPECT_EQ(d.objectName(), "dlg183");
        d.accept();
        return ui::IdOk;
    });
    // Changed in the view's own columns and not in the program's. That it comes back in what the
    // view is handed shows that the item table starts from the view.
    list->columns.IsCheck[5] = 1;
    Click(33000);
    ASSERT_EQ(list->setCalls.size(), 2u);
    EXPECT_EQ(list->taken.IsCheck[5], 1);
    m_host.answerDialog([](QDialog&) { return ui::IdCancel; });
    Click(33000);
    EXPECT_EQ(list->setCalls.size(), 2u);
    g_SystemConfig.ColumnConfig = before;
}

TEST_F(DisplayCommands, StrengthModesAreMarkedByTheViewAndSentToIt)
{
    std::unique_ptr<FakeView> rating = MakeView("CKEMStrengthActivityAnalyzeView");
    // The view's first option chooses the mode to be marked: 33164 plus 2 is 33166, and the other
    // three buttons must stay unmarked.
    rating->options[0] = 2;
    Select(rating.get());
    Idle();
    for (int id = 33164; id <= 33167; ++id)
        EXPECT_EQ(Checked(id), id == 33166) << id;

    Click(33165);
    Click(33168);
    ASSERT_EQ(rating->setCalls.size(), 2u);
    EXPECT_EQ(rating->setCalls[0].code, 1);
    EXPECT_EQ(rating->setCalls[0].values, std::vector<int32_t>{1});
    // The button after the four modes is no mode itself: it goes out with code -1 and without
    // values.
    EXPECT_EQ(rating->setCalls[1].code, -1);
    EXPECT_TRUE(rating->setCalls[1].values.empty());

    // The View category's own button is no mode: no view marks it.
    for (const char* name : {"CKEMStrengthActivityAnalyzeView", "CKEMWaveView"}) {
        std::unique_ptr<FakeView> view = MakeView(name);
        Select(view.get());
        Idle();
        EXPECT_FALSE(Find<ui::RibbonButton>(33163)->isChecked()) << name;
        m_selected = nullptr;
    }
}

TEST_F(DisplayCommands, OnlyTheLocationCommandsMayStillWaitForTheirHandlers)
{
    const std::string log = LogText();
    const std::string marker = "功能尚未提供";
    const size_t at = log.rfind(marker);
    // Without the marker no command was reported as waiting for its handler, and the case passes
    // at once.
    if (at == std::string::npos)
        return;
    // Cuts the log to the rest of the marker's line, so that numbers in later lines are not taken
    // for commands. If it is the last line and has no line break, the huge count simply makes
    // substr run to the end.
    const std::string line = log.substr(at, log.find('\n', at) - at);
    // Matches a command number followed by a handler name in brackets; the name is the first group
    // and is what the set is asked for.
    const std::regex pending(R"(\d+\((\w+)\))");
    const std::set<std::string> location = {"OnLocationApply", "OnSensorSet", "OnLocateSettings", "OnViewParamFilter"};
    for (auto it = std::sregex_iterator(line.begin(), line.end(), pending); it != std::sregex_iterator(); ++it)
        EXPECT_TRUE(location.count((*it)[1].str()) == 1) << (*it)[0].str();
}

TEST_F(DisplayCommands, AlarmAndStrengthViewsTakeTheSelectedPaneUnlessItIsMaximisedInASplitGroup)
{
    for (const char* name : {"CKEMAlarmView", "CKEMStrengthActivityAnalyzeView"}) {
        const std::string n = name;
        GetClassRegistry().Unregister(n);
        ASSERT_EQ(RegisterViewClass(n, "CKEMView",
                                    [n](IAcquisitionSession& session, QWidget* parent) -> CKEMView* {
                                        return new app_test::NamedView(session, parent, n);
                                    }),
                  1);
    }
    // Takes away the lookup used with the fakes, so that the panes selected by click below are
    // what the commands work on.
    m_frame->SetSelectedViewLookup(nullptr);
    m_frame->resize(1200, 800);
    m_frame->show();
    TiXmlDocument doc;
    doc.Parse("<ViewGroup ViewGroupCount=\"2\"><ViewGroupItem GroupName=\"A\"><KEMSplitter RowCount=\"1\" ColCount=\"2\"/>"
              "</ViewGroupItem><ViewGroupItem GroupName=\"B\"><KEMSplitter RowCount=\"1\" ColCount=\"1\"/>"
              "</ViewGroupItem></ViewGroup>");
    ASSERT_EQ(m_frame->LoadLayout(doc.RootElement()), 1);
    CKEMViewGroupManager* groups = m_frame->viewGroups();
    groups->Tabs()->setActiveTab(0);
    CKEMViewSplitter* split = groups->GetActiveGroup()->TopSplitter();
    split->ChildAt(0, 1)->SelectByClick();
    ASSERT_TRUE(split->ToggleMaximise(split->ChildAt(0, 1), true, true));
    Click(33051);
    // One of two panes is maximised, so the command leaves it alone; the same click after
    // restoring it replaces the pane.
    EXPECT_STREQ(split->ChildAt(0, 1)->GetRuntimeClassName(), "CKEMView");
    split->ToggleMaximise(split->ChildAt(0, 1), false, true);
    Click(33051);
    EXPECT_STREQ(split->ChildAt(0, 1)->GetRuntimeClassName(), "CKEMAlarmView");
    ASSERT_NE(SetupPanel(), nullptr);
    EXPECT_EQ(SetupPanel()->name(), QString::fromUtf8("报警设置"));

    // Alone in its group the pane is replaced even while maximised.
    groups->Tabs()->setActiveTab(1);
    CKEMViewSplitter* single = groups->GetActiveGroup()->TopSplitter();
    single->ChildAt(0, 0)->SelectByClick();
    ASSERT_TRUE(single->ToggleMaximise(single->ChildAt(0, 0), true, true));
    Click(33163);
    EXPECT_STREQ(single->ChildAt(0, 0)->GetRuntimeClassName(), "CKEMStrengthActivityAnalyzeView");
    EXPECT_EQ(SetupPanel()->name(), QString::fromUtf8("强度活度分析"));
}

namespace {

// Adds up the y values of one series inside WithModel, where the model may be read. A series that
// has no chart yet counts as 0, so a total of 0 does not tell an empty series from a missing one.
double SeriesTotal(CKEMRelGraphViewEx& view, int series)
{
    return view.WithModel([series](const CRelGraphModel& m) {
        double sum = 0;
        const SIMPLE_CHART::CScSeries* s = m.Series[series].ChartSeries;
        for (int i = 0; s != nullptr && i < s->Count(); ++i)
            sum += s->Y(i);
        return sum;
    });
}

template <typename Cond>
bool WaitUntil(Cond cond)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!cond() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more after the loop, so a condition fulfilled by the last events before the
    // deadline still counts. It is called many times and must not change anything.
    return cond();
}

// A frame on session whose only view is a real graph, selected, its panel built. The views
// poll the session: the frame must go before it.
CKEMRelGraphViewEx* RealGraphInFrame(std::unique_ptr<CMainFrame>& frame, tarq_test::RecordingSession& session)
{
    RegisterRelGraphViewClass();
    // Gives up the old frame before the new one is built; with the assignment alone both would
    // exist for a while.
    frame.reset();
    frame = std::make_unique<CMainFrame>(session);
    if (frame->OnCreate() != 0)
        return nullptr;
    frame->resize(1200, 800);
    frame->show();
    TiXmlDocument doc;
    doc.Parse("<ViewGroup ViewGroupCount=\"1\"><ViewGroupItem GroupName=\"A\">"
              "<KEMSplitter RowCount=\"1\" ColCount=\"1\"/></ViewGroupItem></ViewGroup>");
    if (frame->LoadLayout(doc.RootElement()) != 1)
        return nullptr;
    CKEMViewSplitter* top = frame->viewGroups()->GetActiveGroup()->TopSplitter();
    if (!top->ReplacePane(0, 0, CKEMRelGraphViewEx::kClassName))
        return nullptr;
    auto* graph = dynamic_cast<CKEMRelGraphViewEx*>(top->ChildAt(0, 0));
    if (graph == nullptr)
        return nullptr;
    // Shortest polling, so that hits stored by a case reach the graph well within the ten seconds
    // of WaitUntil.
    graph->SetPollInterval(1);
    graph->SelectByClick();
    // Builds the setup panel for the view just selected; the cases look for its boxes right after
    // this function. The returned view belongs to the frame and is gone with it.
    frame->OnRefreshContextRibbon();
    return graph;
}

// Declared after the session in a case, it is destroyed before it and takes the frame along. This
// also holds when a failed assertion leaves the case early, where a reset in the last line would
// be skipped.
struct FrameFirst {
    std::unique_ptr<CMainFrame>& frame;
    ~FrameFirst() { frame.reset(); }
};

} // namespace

// A real graph on a stopped recording: another x parameter applied from the panel empties
// the graph, which then shows the hits stored from then on along it, and so do the axes of
// the more-Y-axes dialog.
TEST_F(DisplayCommands, ApplyOnARealGraphShowsTheNewHitsAlongTheNewAxes)
{
    tarq_test::RecordingSession session(tarq_test::RecordingSession::SmallShape());
    ASSERT_TRUE(session.Ready());
    session.SetDriver(true, 0, 40);
    FrameFirst frameFirst{m_frame};
    CKEMRelGraphViewEx* graph = RealGraphInFrame(m_frame, session);
    ASSERT_NE(graph, nullptr);
    // Hits per channel, the view's first picture.
    ASSERT_TRUE(WaitUntil([&] { return SeriesTotal(*graph, 0) == 40; })) << SeriesTotal(*graph, 0);
    ASSERT_NE(Find<ui::RibbonComboBox>(32857), nullptr);

    // Hits per amplitude bin, of the hits stored after the change only.
    auto* x = Find<ui::RibbonComboBox>(32857);
    Choose(32857, x->findItemByData(3));
    Click(33007);
    EXPECT_EQ(graph->WithModel([](const CRelGraphModel& m) { return m.Series[0].XValueType; }), 3);
    // Changing the x parameter drops the 40 hits already counted; they are not sorted again along
    // the new axis.
    EXPECT_EQ(SeriesTotal(*graph, 0), 0);
    session.SetSavedHits(70);
    // 70 stored hits less the 40 from before the change leave 30.
    EXPECT_TRUE(WaitUntil([&] { return SeriesTotal(*graph, 0) == 30; })) << SeriesTotal(*graph, 0);
    const int bins = graph->WithModel([](const CRelGraphModel& m) { return m.Series[0].ChartSeries->Count(); });
    EXPECT_GT(bins, 1);

    // A second axis from the dialog: hits per amplitude of channel 1 only.
    const CDialogMultiYAxisSetup::AxisIds& y2 = CDialogMultiYAxisSetup::kAxisIds[0];
    // The axis ids at index 0 belong to the second y axis. It is given y parameter 24 and position
    // 1 of the channel box, which is channel 1.
    m_host.answerDialog([&](QDialog& d) {
        static_cast<QCheckBox*>(ui::findControl(&d, y2.enable))->click();
        auto* y = static_cast<QComboBox*>(ui::findControl(&d, y2.yType));
        y->setCurrentIndex(y->findData(24));
        static_cast<QComboBox*>(ui::findControl(&d, y2.channel))->setCurrentIndex(1);
        d.accept();
        return ui::IdOk;
    });
    Click(33094);
    Click(33007);
    EXPECT_EQ(graph->WithModel([](const CRelGraphModel& m) { return m.SeriesCount; }), 2);
    EXPECT_EQ(SeriesTotal(*graph, 0), 0);
    session.SetSavedHits(100);
    // This Apply emptied the graph again at 70 hits, so 100 stored give 30 in the first series.
    // The second has only those of channel 1: more than none, but fewer than 30.
    EXPECT_TRUE(WaitUntil([&] { return SeriesTotal(*graph, 0) == 30 && SeriesTotal(*graph, 1) > 0; }));
    EXPECT_LT(SeriesTotal(*graph, 1), 30);
}

// The x-parameter box of a real graph's panel refills the display modes: bars only along
// channel and amplitude, the third mode chosen.
TEST_F(DisplayCommands, TheXParameterBoxOfARealGraphRefillsTheDisplayModes)
{
    tarq_test::RecordingSession session(tarq_test::RecordingSession::SmallShape());
    ASSERT_TRUE(session.Ready());
    session.SetDriver(true, 0, 0);
    FrameFirst frameFirst{m_frame};
    ASSERT_NE(RealGraphInFrame(m_frame, session), nullptr);
    auto* x = Find<ui::RibbonComboBox>(32857);
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(x->itemData(x->curSel()), 2) << "channel along x";
    // Looks the box up at each call instead of keeping a pointer across a change of the x
    // parameter. A missing box gives an empty list, which the comparisons then report.
    const auto modes = [this] {
        auto* box = Find<ui::RibbonComboBox>(32859);
        std::vector<int64_t> data;
        for (int i = 0; box != nullptr && i < box->count(); ++i)
            data.push_back(box->itemData(i));
        return data;
    };
    const auto chosen = [this] {
        auto* box = Find<ui::RibbonComboBox>(32859);
        return box != nullptr && box->curSel() >= 0 ? box->itemData(box->curSel()) : -1;
    };
    ASSERT_EQ(modes(), (std::vector<int64_t>{0, 1, 2, 3}));

    // The choice is the third position, not a fixed mode. Without bars (data 2) the list is 0, 1,
    // 3 and its third item is 3; with bars it is 0, 1, 2, 3 and the third is 2. The rows switch
    // between both kinds, so each step must refill the box.
    const struct {
        int xType;
        std::vector<int64_t> modes;
        int64_t chosen;
    } cases[] = {{1, {0, 1, 3}, 3}, {3, {0, 1, 2, 3}, 2}, {6, {0, 1, 3}, 3}, {2, {0, 1, 2, 3}, 2}};
    for (const auto& c : cases) {
        Choose(32857, x->findItemByData(c.xType));
        EXPECT_EQ(modes(), c.modes) << c.xType;
        EXPECT_EQ(chosen(), c.chosen) << c.xType;
    }
}
