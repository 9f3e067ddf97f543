/*
 * Runs commands of the main frame by their ids and checks what follows: dialogs shown or hidden,
 * commands enabled or disabled, a program started, or calls arriving at the selected view. Modal
 * dialogs are answered through m_host, whose callback has to be set before the command runs. The
 * tests share globals such as g_SystemConfig, g_LanguageIndex and the class registry, so those
 * that change the sample mode, the language, the existing channels or the analysis classes put
 * them back at the end.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "App/TagDialogs.h"
#include "KEMCommon/ClassRegistry.h"
#include "KEMDialog/OptionPage.h"
#include "KEMDialog/SensorCalibrateDlg.h"
#include "KEMView/KEMView.h"
#include "KEMView/KEMViewGroup.h"
#include "KEMView/KEMViewSplitter.h"
#include "KEMView/ViewClasses.h"
#include "ReplayFrameFixture.h"
#include "UiKit/Dialog.h"
#include "UiKit/Res.h"
#include "WaveView/KEMWaveView.h"

namespace fs = std::filesystem;
using namespace replay_frame_test;
using namespace frame_ids;

namespace {

constexpr int kTagView = 32798;
constexpr int kSensorTest = 32807;
constexpr int kHardwareFilter = 32815;
constexpr int kGlobalFilter = 33085;
constexpr int kGradmoor = 33096;
constexpr int kFft = 33013;
constexpr int kWavelet = 33014;
constexpr int kDigitalFilter = 32797;

class ToolCommandsTest : public ReplayFrameTest {
protected:
    // An update that leaves the enable state unset counts as disabled.
    bool Enabled(int id) { return m_frame->router().update(id).enable.value_or(false); }
};

TEST_F(ToolCommandsTest, TagViewShowsThenHidesAndStaysWhereTheUserPutIt)
{
    m_frame->resize(1000, 700);
    ASSERT_TRUE(Run(kTagView));
    CKEMTagDlg* tags = m_frame->tagDialog();
    ASSERT_NE(tags, nullptr);
    EXPECT_TRUE(tags->isVisible());
    // Centred on the frame's client area at its first showing.
    const QPoint client = m_frame->mapToGlobal(QPoint(0, 0));
    const QSize size = tags->frameGeometry().size();
    // 500 and 350 are half of the 1000 x 700 frame. A dialog 300 wide would start 350 pixels right
    // of the client edge; the halves use integer division, which matters for odd sizes.
    EXPECT_EQ(tags->frameGeometry().topLeft(),
              QPoint(client.x() + 500 - size.width() / 2, client.y() + 350 - size.height() / 2));

    ASSERT_TRUE(Run(kTagView));
    EXPECT_FALSE(tags->isVisible());
    // The window is moved while hidden, so the next showing proves that centring belongs to the
    // first one and not to each run of the command.
    tags->move(40, 30);
    const QPoint moved = tags->pos();
    ASSERT_TRUE(Run(kTagView));
    EXPECT_EQ(m_frame->tagDialog(), tags) << "the same window";
    EXPECT_TRUE(tags->isVisible());
    EXPECT_EQ(tags->pos(), moved) << "not centred again";
}

TEST_F(ToolCommandsTest, SensorTestComesBackAfterItsCloseButtonWithTheChannelsReloaded)
{
    std::vector<CChannelConfigGridRow>& rows = g_SystemConfig.Rows;
    // Two existing channels give three combo entries, the first standing for all channels. The
    // third row is switched on further down, so the configuration must hold at least three rows.
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i].Exsisted = i < 2 ? 1 : 0;
        rows[i].ParamEnable = 1;
        rows[i].ChannelId = static_cast<int>(i);
    }
    ASSERT_TRUE(Run(kSensorTest));
    CKEMSensorCalibrateDlg* test = m_frame->sensorTestDialog();
    ASSERT_NE(test, nullptr);
    EXPECT_TRUE(test->isVisible());
    auto* channels = test->control<QComboBox>(CKEMSensorCalibrateDlg::kIdChannel);
    ASSERT_NE(channels, nullptr);
    EXPECT_EQ(channels->count(), 3) << "all channels, then CH 1 and CH 2";

    test->close();
    EXPECT_FALSE(test->isVisible());
    // The dialog object survives its closing, which keeps the channels pointer valid. The second
    // run has to refill the combo: with a third channel it holds four entries, and CH 3 sits at
    // index 3 because index 0 is taken by the entry for all channels.
    rows[2].Exsisted = 1;
    ASSERT_TRUE(Run(kSensorTest));
    EXPECT_EQ(m_frame->sensorTestDialog(), test);
    EXPECT_TRUE(test->isVisible());
    EXPECT_EQ(channels->count(), 4);
    EXPECT_EQ(channels->itemText(3), QStringLiteral("   CH 3"));
    for (auto& row : rows)
        row.Exsisted = 0;
}

TEST_F(ToolCommandsTest, SampleModeDisablesTheSensorTestAndTheHardwareFilter)
{
    // Mode 0 is the one that allows both commands. The global filter is checked in both rounds to
    // show that the mode does not reach it.
    for (int mode : {0, 1}) {
        g_SystemConfig.SetSampleMode(mode);
        for (int id : {kSensorTest, kHardwareFilter})
            EXPECT_EQ(Enabled(id), mode == 0) << id << " in sample mode " << mode;
        EXPECT_TRUE(Enabled(kGlobalFilter));
    }
    g_SystemConfig.SetSampleMode(0);
}

TEST_F(ToolCommandsTest, FilterSheetsEditTheirTargetAndTheGlobalOneAlwaysRefreshesTheFilterPane)
{
    const struct {
        int id;
        int target;
        bool refreshedOnCancel;
    } cases[] = {{kHardwareFilter, 1, false}, {kGlobalFilter, 2, true}};
    for (const auto& c : cases) {
        for (int answer : {ui::IdCancel, ui::IdOk}) {
            SCOPED_TRACE(c.id);
            // The marker text makes a refresh visible: if the pane still reads "unchanged"
            // afterwards, nobody rewrote it.
            m_frame->statusBar()->setPane(kPaneFilter, QStringLiteral("unchanged"), QString(), QString());
            g_nFilterTarget = 0;
            int target = -1;
            m_host.answerDialog([&](QDialog& sheet) {
                // Read while the sheet is open, because the command has to set the target before
                // it shows the sheet. The -1 from above would remain if no sheet came up.
                target = g_nFilterTarget;
                EXPECT_EQ(sheet.objectName(), QStringLiteral("CKEMSystemOptionSetDlg"));
                return answer;
            });
            ASSERT_TRUE(Run(c.id));
            EXPECT_EQ(target, c.target);
            // Of the four combinations, cancelling the hardware sheet is the one that leaves the
            // pane alone.
            const bool refreshed = answer == ui::IdOk || c.refreshedOnCancel;
            EXPECT_EQ(PaneText(kPaneFilter) != QStringLiteral("unchanged"), refreshed) << "answer " << answer;
        }
    }
}

TEST_F(ToolCommandsTest, RatingProgramGetsItsLanguageDigit)
{
    const fs::path program = m_home.Path() / "Gradmoor";
    {
        // Writes its arguments, then makes them visible in one step.
        std::ofstream script(program);
        // "$0" is the script's own path, so the result lands in Gradmoor.args beside it. The
        // rename keeps the waiting loop from reading a half-written file.
        script << "#!/bin/sh\necho \"$@\" > \"$0.args.tmp\" && mv \"$0.args.tmp\" \"$0.args\"\n";
    }
    // The block above has closed the stream by now; Linux refuses to execute a file that is still
    // open for writing.
    fs::permissions(program, fs::perms::owner_all);
    const fs::path args = m_home.Path() / "Gradmoor.args";
    for (int language : {0, 1}) {
        // Output left from the previous language would end the wait at once and be compared with
        // the wrong digit.
        fs::remove(args);
        g_LanguageIndex.store(language);
        ASSERT_TRUE(Run(kGradmoor));
        QElapsedTimer waited;
        waited.start();
        // Events keep running while the program works. After ten seconds the loop gives up; the
        // line then stays empty and the comparison fails instead of the test hanging.
        while (!fs::exists(args) && waited.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::ifstream in(args);
        std::string line;
        std::getline(in, line);
        EXPECT_EQ(line, language == 0 ? "1" : "0") << "language index " << language;
    }
    g_LanguageIndex.store(0);
}

// An analysis dialog as its own folder registers it.
class FakeAnalysisDlg : public CKEMWaveView::IAnalysisDialog {
public:
    void TakeWave(const WaveRecord*) override { ++waves; }
    // Returns at once without a modal loop, so the command finishes without an answer from m_host.
    int DoModal() override
    {
        ++opened;
        return ui::IdCancel;
    }
    // Static, because the registry creates the dialog and the test holds no instance to ask.
    static inline int opened = 0;
    static inline int waves = 0;
};

TEST_F(ToolCommandsTest, AnalysisCommandsOpenTheirDialogOnceItIsRegistered)
{
    ClassRegistry& registry = GetClassRegistry();
    const struct {
        int id;
        const char* name;
    } cases[] = {{kFft, "CKEMFftDlg"}, {kWavelet, "CKEMWaveletDlg"}, {kDigitalFilter, "CKEMDigitalFilterDlg"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(registry.IsRegistered(c.name)) << "this binary links no analysis dialog";
        EXPECT_FALSE(Enabled(c.id));
        EXPECT_FALSE(Run(c.id)) << "a disabled command does not run";
        const int registered = registry.Register<FakeAnalysisDlg, CKEMWaveView::IAnalysisDialog>(c.name, "");
        ASSERT_EQ(registered, 1);
        EXPECT_TRUE(Enabled(c.id));
        // The counter runs on from case to case, so the check is for an increase by one and not
        // for a fixed value.
        const int opened = FakeAnalysisDlg::opened;
        ASSERT_TRUE(Run(c.id));
        EXPECT_EQ(FakeAnalysisDlg::opened, opened + 1);
        // Takes the class out again, as the registry outlives this test.
        registry.Unregister(c.name);
    }
    EXPECT_EQ(FakeAnalysisDlg::waves, 0) << "the ribbon hands no waveform over";
}

TEST_F(ToolCommandsTest, RibbonCategoryIsFoundByItsExactName)
{
    const int index = m_frame->ActivateRibbonCategory(ui::str(460));
    ASSERT_GE(index, 0);
    EXPECT_EQ(m_frame->ribbon()->activeCategory(), m_frame->ribbon()->category(index));
    // One trailing blank is enough to miss the name; the result is then -1 and the active category
    // stays as it was.
    EXPECT_EQ(m_frame->ActivateRibbonCategory(ui::str(460) + QLatin1Char(' ')), -1);
    EXPECT_EQ(m_frame->ribbon()->activeCategory(), m_frame->ribbon()->category(index));
}

// A view that keeps what the frame asked of it.
class ProbeView : public CKEMView {
public:
    static constexpr const char* kName = "CKEMToolProbeView";
    using CKEMView::CKEMView;
    const char* GetRuntimeClassName() const override { return kName; }
    void OnViewCommand(int code, int argument) override { commands.push_back({code, argument}); }
    // Counts the call and reports success, since the incremented count is above zero.
    bool SaveAsBitmap() override { return ++pictures > 0; }
    int SetOptions(const int32_t*, int code) override
    {
        optionCodes.push_back(code);
        return 1;
    }
    std::vector<std::pair<int, int>> commands;
    std::vector<int> optionCodes;
    int pictures = 0;
};

TEST_F(ToolCommandsTest, ViewToolsAndClusterSettingsActOnTheSelectedView)
{
    // ReplacePane creates the view from its class name, so the class must be registered first.
    RegisterViewClass<ProbeView>(ProbeView::kName, CKEMView::kClassName);
    CKEMViewSplitter* top = m_frame->viewGroups()->GetActiveGroup()->TopSplitter();
    ASSERT_TRUE(top->ReplacePane(0, 0, ProbeView::kName));
    auto* view = dynamic_cast<ProbeView*>(top->ChildAt(0, 0));
    ASSERT_NE(view, nullptr);
    top->SetSelected(view, 1);
    for (int id : {563, 564, 574})
        EXPECT_TRUE(Enabled(id)) << id;
    ASSERT_TRUE(Run(563));
    ASSERT_TRUE(Run(564));
    ASSERT_TRUE(Run(574));
    EXPECT_EQ(view->pictures, 1) << "564 saves the picture";
    // The pairs stand in the order of the runs, code 0 from 563 and code 11 from 574; 564 adds
    // none because it goes to SaveAsBitmap.
    EXPECT_EQ(view->commands, (std::vector<std::pair<int, int>>{{0, 0}, {11, 0}}));

    EXPECT_TRUE(Enabled(504));
    for (int answer : {ui::IdCancel, ui::IdOk}) {
        m_host.answerDialog([answer](QDialog&) { return answer; });
        ASSERT_TRUE(Run(504));
    }
    // Two runs of 504 leave a single code, so the cancelled round sent nothing to the view.
    EXPECT_EQ(view->optionCodes, std::vector<int>{16}) << "only after OK: the filters were edited";
}

} // namespace
