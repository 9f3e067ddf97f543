// The ribbon's command vocabulary and its routes, the visual-style switch and full-screen
// mode of the main frame.
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include <string>

#include "App/DialogEndFullScreen.h"
#include "App/MainFrame.h"
#include "App/RibbonIds.h"
#include "App/TARQApp.h"
#include "KEMCommon/Log.h"
#include "UiKit/Profile.h"
#include "UiKit/RibbonStyle.h"

namespace ribbon_ids {

namespace {

// Ranges are written out id by id so that the table lists exactly the elements' ids.
constexpr RibbonCommand kCommands[] = {
    // File
    {32783, "OnOpenSettings"}, {32784, "OnSaveSettings"}, {32786, "OnSaveSettingsAs"},
    {32785, "OnLoadDefaultSettings"}, {32801, "OnFileConversion"}, {32799, "OnSplitFile"}, {33079, "OnMergeFiles"},
    // Hardware And Sample
    {32779, "OnSampleSettings"}, {32780, "OnStartSample"}, {32782, "OnPauseSample"}, {32781, "OnStopSample"},
    {32816, "OnAddTag"}, {32798, "OnTagView"}, {32807, "OnSensorAutoTest"}, {32815, "OnHardwareParamFilter"},
    // View
    {32776, "OnNewViewGroup"}, {32777, "OnMergeView"}, {32775, "OnSplitView"}, {33038, "OnViewTypeButton"},
    {33039, "OnViewTypeButton"}, {33040, "OnViewTypeButton"}, {33041, "OnViewTypeButton"}, {33042, "OnViewTypeButton"},
    {33043, "OnLocationViewTypeButton"}, {33051, "OnAlarmView"}, {33163, "OnStrengthActivityCommand"},
    {33085, "OnGlobalParamFilter"}, {33093, "OnFullScreen"},
    // Data Replay
    {32788, "OnReplaySettings"}, {32789, "OnStartReplay"}, {32791, "OnPauseReplay"}, {32792, "OnStopReplay"},
    {33072, "OnReplaySingleStep"},
    // View tool
    {563, "OnViewToolbarCommand"}, {564, "OnViewToolbarCommand"}, {565, "OnViewToolbarCommand"},
    {566, "OnViewToolbarCommand"}, {567, "OnViewToolbarCommand"}, {568, "OnViewToolbarCommand"},
    {569, "OnViewToolbarCommand"}, {570, "OnViewToolbarCommand"}, {571, "OnViewToolbarCommand"},
    {572, "OnViewToolbarCommand"}, {573, "OnViewToolbarCommand"}, {574, "OnViewToolbarCommand"},
    // Analysis
    {33055, "OnWaveNavigate"}, {33056, "OnWaveNavigate"}, {33057, "OnWaveNavigate"}, {33058, "OnWaveNavigate"},
    {33059, "OnWaveNavigate"}, {33060, "no effect"}, {33013, "OnFftAnalysis"}, {33014, "OnWaveletAnalysis"},
    {32797, "OnDigitalFilter"}, {33078, "OnWaveToParam"}, {33096, "OnGradmoor"}, {504, "OnClusterAnalysis"},
    // Help, application button, tab row, style menu
    {33097, "OnLanguage"}, {32804, "OnAbout"}, {33169, "OnSwitchDevice"}, {kCmdAppAbout, "OnAppAbout"},
    {249, "OnApplicationLook"}, {251, "OnApplicationLook"}, {253, "OnApplicationLook"}, {256, "OnApplicationLook"},
    {258, "OnApplicationLook"},
    // View-setup panels: parameter list, waveform views
    {32805, "OnParamViewBackColor"}, {32822, "OnToggleColumnCheck"}, {32823, "OnToggleColumnCheck"},
    {32824, "OnToggleColumnCheck"}, {32825, "OnToggleColumnCheck"}, {32826, "OnToggleColumnCheck"},
    {32827, "OnToggleColumnCheck"}, {32828, "OnToggleColumnCheck"}, {32829, "OnToggleColumnCheck"},
    {32830, "OnToggleColumnCheck"}, {32831, "OnToggleColumnCheck"}, {32832, "OnToggleColumnCheck"},
    {33000, "OnParamViewMoreData"}, {33034, "OnParamViewApply"}, {33025, "OnViewParamFilter"},
    {33006, "OnWaveViewBackColor"}, {32818, "OnChannelLayout"}, {32819, "OnChannelLayout"}, {32820, "OnChannelLayout"},
    // correlation graph
    {32857, "OnXParameterChanged"}, {33081, "no effect"}, {33087, "OnUpdateAxisRange"}, {33086, "OnUpdateAxisRange"},
    {33091, "OnToggleCheck"}, {32858, "no effect"}, {32859, "no effect"}, {32860, "no effect"},
    {32862, "OnUpdateStatisticMode"}, {33089, "OnUpdateAxisRange"}, {33088, "OnUpdateAxisRange"},
    {33092, "OnToggleCheck"}, {33017, "OnToggleCheck"}, {33015, "OnSeriesColor"}, {33094, "OnMoreYAxisSettings"},
    {33007, "OnRelGraphApply"},
    // location geometries
    {32833, "no effect"}, {32834, "no effect"}, {645, "no effect"}, {646, "OnToggleCheck"},
    {33001, "OnLocationApply"}, {33029, "OnSensorSet"}, {33077, "OnLocateSettings"}, {32835, "no effect"},
    {32836, "no effect"}, {32837, "no effect"}, {32839, "no effect"}, {32817, "OnToggleCheck"},
    {33002, "OnLocationApply"}, {33028, "OnSensorSet"}, {32841, "no effect"}, {32842, "no effect"},
    {32843, "no effect"}, {32856, "no effect"}, {33003, "OnLocationApply"}, {33030, "OnSensorSet"},
    {32845, "no effect"}, {32844, "no effect"}, {32846, "no effect"}, {33004, "OnLocationApply"},
    {33031, "OnSensorSet"}, {32847, "no effect"}, {32850, "no effect"}, {32853, "no effect"},
    {33005, "OnLocationApply"}, {33032, "OnSensorSet"}, {32848, "no effect"}, {32851, "no effect"},
    {32854, "no effect"}, {33021, "OnLocationApply"}, {33033, "OnSensorSet"}, {32849, "no effect"},
    {32852, "no effect"}, {32861, "no effect"}, {32838, "no effect"}, {32840, "no effect"}, {33074, "no effect"},
    {33080, "no effect"}, {33075, "OnToggleCheck"}, {33036, "OnLocationApply"}, {33037, "OnSensorSet"},
    // wavelet and digital filter
    {33018, "OnWaveletFunctionChanged"}, {32865, "no effect"}, {32866, "no effect"}, {33022, "OnWaveletApply"},
    {33019, "OnFilterTypeChanged"}, {32867, "no effect"}, {32868, "no effect"}, {32869, "no effect"},
    {32870, "no effect"}, {32864, "no effect"}, {33024, "OnDigitalFilterApply"},
    // alarm and strength/activity views
    {33102, "OnAlarmSettings"}, {33164, "OnStrengthActivityCommand"}, {33165, "OnStrengthActivityCommand"},
    {33166, "OnStrengthActivityCommand"}, {33167, "OnStrengthActivityCommand"}, {33168, "OnStrengthActivityCommand"},
};

} // namespace

// Hands out the array itself, not a copy, so the pointer stays valid for the whole run and the
// caller frees nothing. The count is in rows, not bytes, and is the only bound a caller gets:
// there is no closing row.
const RibbonCommand* RibbonCommandTable(int& count)
{
    count = static_cast<int>(std::size(kCommands));
    return kCommands;
}

} // namespace ribbon_ids

using namespace ribbon_ids;

// Works in two passes. The commands handled here are routed first, each only if nobody has
// registered it yet, so an earlier registration is kept. The sweep over the command table then
// gives the ids still without a route a placeholder and names them in the log.
void CMainFrame::RouteRibbonCommands()
{
    // The first style id stands for the whole range: if it already has a handler, neither the
    // commands nor the update handlers of the range are registered here.
    if (!m_router.hasHandler(kStyleFirst)) {
        m_router.onRange(kStyleFirst, kStyleLast, [this](int id) { OnApplicationLook(id); });
        m_router.onUpdateRange(kStyleFirst, kStyleLast, [this](ui::CmdUI& state) { OnUpdateApplicationLook(state); });
    }
    if (!m_router.hasHandler(kCmdFullScreen))
        m_router.on(kCmdFullScreen, [this] { OnFullScreen(); });
    if (!m_router.hasHandler(kCmdAppAbout))
        m_router.on(kCmdAppAbout, [this] { OnAbout(); });
    // Has to come before the table sweep. The sweep would give 33086 a placeholder update handler
    // if it had no route, this test would then find one, and the range edits would never follow
    // their axis.
    if (!m_router.hasUpdateHandler(33086)) {
        // The range edits are open while their axis is not scaled automatically.
        m_router.onUpdateRange(33086, 33089, [this](ui::CmdUI& state) {
            // Ids 33086 and 33087 belong to the x axis, 33088 and 33089 to the y axis, which is
            // judged by the first series alone. With DefXRange 1 and DefYRange 0, the first two
            // are closed and the last two open.
            const bool x = state.id == 33086 || state.id == 33087;
            state.enable = (x ? m_graphConfig.DefXRange : m_graphConfig.Series[0].DefYRange) == 0;
        });
    }

    // Commands whose handlers are not built yet keep their elements disabled; a handler
    // registered later enables them, since the placeholder leaves the decision to it.
    int count = 0;
    const RibbonCommand* table = RibbonCommandTable(count);
    std::string pending;
    for (int i = 0; i < count; ++i) {
        const int id = table[i].id;
        // Either kind of handler counts as a route. The placeholder is an update handler itself,
        // so running this method again neither adds a second one nor logs the id again.
        if (m_router.hasHandler(id) || m_router.hasUpdateHandler(id))
            continue;
        m_router.onUpdate(id, [](ui::CmdUI&) {});
        // The handler name is only text for the log and takes no part in routing. An unrouted
        // 32783 adds " 32783(OnOpenSettings)"; rows marked "no effect" are listed in the same way.
        pending += FormatText(" %d(%s)", id, table[i].handler);
    }
    if (!pending.empty())
        KEM_LOG("功能尚未提供，按钮保持禁用:" + pending);
}

// Switches the visual style at run time. The new id is stored in theApp, where
// OnUpdateApplicationLook reads it to mark the chosen menu entry.
void CMainFrame::OnApplicationLook(int id)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Read before the next line overwrites it, because applyVisualStyle is given both the new and
    // the former style.
    const int previous = theApp.m_nAppLook;
    theApp.m_nAppLook = id;
    ui::Profile profile;
    ui::applyVisualStyle(id, this, profile, previous);
    if (m_ribbon != nullptr) {
        // Set on every switch, so that leaving the Windows 7 style also clears the flag.
        m_ribbon->setWindows7Look(id == kStyleWindows7);
        m_ribbon->update();
    }
    update();
    QApplication::restoreOverrideCursor();
}

// Called for one id of the style range at a time; only the id equal to the stored style gets the
// mark.
void CMainFrame::OnUpdateApplicationLook(ui::CmdUI& state)
{
    state.radio = state.id == theApp.m_nAppLook;
}

// The command only enters the mode. The way back is the callback given to the end-full-screen
// dialog, which calls ExitFullScreen.
void CMainFrame::OnFullScreen()
{
    EnterFullScreen();
}

// Two separate steps: the frame changes only if it is not in full-screen mode yet, while the
// dialog that ends the mode is shown on every call. Calling again while in the mode therefore just
// brings the dialog back.
void CMainFrame::EnterFullScreen()
{
    // A second entry must not take the full-screen rectangle as the one to go back to.
    if (!m_fullScreen) {
        m_fullScreen = true;
        if (m_statusBar != nullptr)
            m_statusBar->hide();
        // Position and maximized state must be taken before the window flag and geometry change
        // below; ExitFullScreen restores the frame from them.
        m_savedRect = geometry();
        m_savedMaximized = isMaximized();
        // Qt hides a window when its flags change, so visibility is read first and show() is
        // repeated afterwards. A frame that was not visible stays hidden.
        const bool visible = isVisible();
        setWindowFlag(Qt::FramelessWindowHint, true);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        setGeometry(QRect(QPoint(0, 0), screen.size()));
        if (visible)
            show();
        if (m_ribbon != nullptr)
            m_ribbon->hide();
        // Comes after status bar and ribbon are hidden, so that the layout is worked out without
        // them.
        RecalcLayout();
    }
    // Made on the first entry and kept; later entries reuse its callback, size and position.
    if (m_endFullScreen == nullptr) {
        m_endFullScreen = new CDialogEndFullScreen(this);
        m_endFullScreen->SetCallback([this] { return ExitFullScreen(); });
        const QSize size = m_endFullScreen->sizeHint();
        m_endFullScreen->resize(size);
        const int caption = m_ribbon != nullptr ? m_ribbon->captionHeight() : 0;
        // Centres the dialog in the height of the ribbon's caption and uses the same gap to the
        // right edge. Caption 30 and dialog height 20 give m = 5; on a screen 1920 wide, a dialog
        // 100 wide goes to x = 1815, y = 6.
        const int m = (caption - size.height()) / 2;
        const int screenWidth = QGuiApplication::primaryScreen()->geometry().width();
        m_endFullScreen->move(screenWidth - size.width() - m, m + 1);
    }
    m_endFullScreen->show();
}

// Undoes EnterFullScreen from the saved state. The dialog is hidden but not deleted, ready for the
// next entry. The result is 0 whether or not there was anything to leave.
int CMainFrame::ExitFullScreen()
{
    // Outside the mode, the saved rectangle is stale or was never set and must not be applied.
    if (!m_fullScreen)
        return 0;
    m_fullScreen = false;
    if (m_endFullScreen != nullptr)
        m_endFullScreen->hide();
    // Read before the flag change for the same reason as on entry: the change hides the window.
    const bool visible = isVisible();
    setWindowFlag(Qt::FramelessWindowHint, false);
    if (m_ribbon != nullptr)
        m_ribbon->show();
    if (m_statusBar != nullptr)
        m_statusBar->show();
    // A frame that was maximized is maximized again rather than given its saved rectangle.
    if (m_savedMaximized) {
        showMaximized();
    } else {
        setGeometry(m_savedRect);
        if (visible)
            show();
    }
    RecalcLayout();
    return 0;
}
