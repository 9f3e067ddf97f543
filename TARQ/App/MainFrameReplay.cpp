// The Data Replay category's commands: choosing a recording and its replay driver, start,
// pause, stop and single step of a replay, the Space-key step, and the update rule that
// keeps commands disabled while a driver runs.
#include "App/MainFrame.h"

#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <string>

#include "App/ReplayDriverChoice.h"
#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/EventCodes.h"
#include "KEMCommon/Log.h"
#include "KEMView/KEMViewGroup.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "UiKit/RibbonElements.h"

using namespace frame_ids;

namespace {

// Each handler here works from a fresh status snapshot of the session's driver and does nothing
// when no driver is present or its kind does not suit. OnReplaySettings leads a chosen file
// through SelectReplayDriver, which hands source and driver class to the session. OnStartReplay
// and OnReplaySingleStep then meet in RunReplay, which starts the driver if needed and sets the
// step value. Throughout, a driver state of 1 is treated as running.
constexpr int kCmdSystemSettings = 32806;
constexpr int kCmdOpenSettings = 32783;
constexpr int kCmdLoadDefault = 32785;
constexpr int kCmdSaveSettingsAs = 32786;
constexpr int kCmdStartSample = 32780;
constexpr int kCmdReplaySettings = 32788;
constexpr int kCmdStartReplay = 32789;
constexpr int kCmdPauseReplay = 32791;
constexpr int kCmdStopReplay = 32792;
constexpr int kCmdReplaySingleStep = 33072;
constexpr int kCmdReplayStepKey = 33026;
constexpr int kCmdWaveToParam = 33078;

constexpr unsigned kStrReplayOpenFailed = 104;
constexpr unsigned kStrPause = 466;
constexpr unsigned kStrReplay = 468;

// Converts to the local 8-bit file name encoding that the std::string interfaces take;
// OnReplaySettings turns such a name back with QFile::decodeName.
std::string LocalPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

} // namespace

void CMainFrame::BuildSettingsFileAndReplayCommands()
{
    m_router.on(kCmdOpenSettings, [this] { OnOpenSettings(); });
    m_router.on(kCmdSaveSettingsAs, [this] { OnSaveSettingsAs(); });
    m_router.on(kCmdLoadDefault, [this] { OnLoadDefaultSettings(); });
    m_router.on(kCmdSystemSettings, [this] { OnSystemSettings(); });
    m_router.on(kCmdReplaySettings, [this] { OnReplaySettings(); });
    m_router.on(kCmdStartReplay, [this] { OnStartReplay(); });
    m_router.on(kCmdPauseReplay, [this] { OnPauseReplay(); });
    m_router.on(kCmdStopReplay, [this] { OnStopReplay(); });
    // Start, Pause, Stop and the two step commands get no update rule in this method; their
    // handlers test the driver themselves.
    m_router.on(kCmdReplaySingleStep, [this] { OnReplaySingleStep(); });
    m_router.on(kCmdReplayStepKey, [this] { OnReplayStepKey(); });
    // Load Default makes the cards current as Open Settings does: while a run goes on it would
    // leave a replay running out of reach of Pause and Stop, or change the settings under a
    // recording.
    for (int id : {kCmdStartSample, kCmdOpenSettings, kCmdLoadDefault, kCmdReplaySettings, kCmdSystemSettings,
                   kCmdWaveToParam})
        m_router.onUpdate(id, [this](ui::CmdUI& state) { OnUpdateEnableWhenIdle(state); });
}

void CMainFrame::OnUpdateEnableWhenIdle(ui::CmdUI& state)
{
    // A command whose handler is not there yet stays disabled.
    if (!m_router.hasHandler(state.id))
        return;
    const SessionDriverStatus drive = m_session.Driver();
    // Without a driver, state.enable is left as the caller set it, because nothing can be running.
    if (!drive.Present)
        return;
    state.enable = drive.State != 1;
}

// Returns false before the session is touched, so after a refused file the earlier source and
// driver stay current. With showSettings nonzero the setup opens last, on the driver just created;
// OnReplaySettings passes 1, ReplayProducedFile 0.
bool CMainFrame::SelectReplayDriver(QString path, QString fileName, QString extension, int showSettings)
{
    ReplayDriverChoice choice;
    const ReplayChoiceResult result =
        ChooseReplayDriver(LocalPath(path), LocalPath(fileName), LocalPath(extension), choice);
    if (result != ReplayChoiceResult::Chosen) {
        // The log tells a file that cannot be opened from one that is not recognised; the message
        // box shows the same string for both.
        KEM_LOG(std::string(result == ReplayChoiceResult::CannotOpen ? "回放文件无法打开: " : "无法识别的回放文件: ") +
                LocalPath(path));
        ui::messageBoxRes(kStrReplayOpenFailed);
        return false;
    }
    m_session.SetReplaySource(choice.Folder, choice.FileName);
    m_session.CreateReplayDriver(choice.ClassName);
    if (showSettings != 0)
        m_session.ShowDriverSetup();
    return true;
}

void CMainFrame::OnReplaySettings()
{
    // Whatever is chosen, no recording stays open.
    m_session.CloseRecordingFiles();
    ui::FileDialog dialog;
    dialog.fileName = QStringLiteral("*.pra;*.aed");
    dialog.filter = QStringLiteral("ae data file(*.pra);;All(*.*)(*)");
    const QString path = ui::host().openFile(dialog);
    // Cancelling still leaves the recording files closed, but source and driver are unchanged.
    if (path.isEmpty())
        return;
    // The order of the tests matters: settings are saved only when the hardware is prepared and
    // the driver is of this class. A result of 0 means the save failed; the user is told and the
    // choice goes on.
    if (m_hardwarePrepared && m_session.DriverIsA(driver_class::kUsb30_16Bit) && m_session.SaveSettings() == 0)
        TellSettingsNotSaved(m_session.SettingsFilePath());
    // For "run.01.pra" this gives the file name "run.01.pra" and the extension "pra", without the
    // dot.
    const QFileInfo info(path);
    if (!SelectReplayDriver(path, info.fileName(), info.suffix(), 1))
        return;
    // The settings sheet may have been given another recording: the bar names what replays.
    const SessionSettings settings = m_session.Settings();
    ShowReplayFile(QFile::decodeName((std::filesystem::path(settings.ReplayFilePath) / settings.ReplayFileName).c_str()));
}

void CMainFrame::ShowReplayFile(const QString& path)
{
    const QString label = ui::str(kStrReplay);
    m_statusBar->setPane(kPaneFile, label + QStringLiteral("：") + path, label, path);
    m_statusBar->recalcLayout();
    m_statusBar->update();
}

// Starts the driver only when a replay file is named and nothing runs yet. The step value is
// replaced in either case, so a call during a run changes the stepping without a restart.
void CMainFrame::RunReplay(int32_t steps)
{
    const SessionDriverStatus drive = m_session.Driver();
    if (!m_session.Settings().ReplayFileName.empty() && drive.State != 1) {
        // The settings header has to be rebuilt before StartDriver; a driver of the header replay
        // kind is started without that.
        if (drive.Kind != kKindHeaderReplay)
            m_session.RebuildSettingsHeader();
        m_session.StartDriver();
    }
    if (m_viewGroups)
        m_viewGroups->ClearSelection();
    m_session.ReplaceReplayStep(steps);
}

void CMainFrame::OnStartReplay()
{
    const SessionDriverStatus drive = m_session.Driver();
    // Kinds up to and including kLastLiveKind are live drivers, which the replay commands must not
    // start.
    if (!drive.Present || drive.Kind <= kLastLiveKind)
        return;
    m_session.ResetTags();
    // Raised after the reset, so that whoever handles the event finds the tags already cleared.
    m_session.RaiseEvent(kEventUpdateTag, kTextUpdateTag, nullptr);
    RunReplay(-1);
}

// Unlike OnStartReplay this leaves the tags alone, so stepping on does not lose them. It can start
// an idle driver, since it goes through RunReplay.
void CMainFrame::OnReplaySingleStep()
{
    const SessionDriverStatus drive = m_session.Driver();
    if (!drive.Present || drive.Kind <= kLastLiveKind)
        return;
    RunReplay(1);
}

// Only replaces the step value: it neither starts an idle driver nor clears the view selection, as
// the single step button does.
void CMainFrame::OnReplayStepKey()
{
    const SessionDriverStatus drive = m_session.Driver();
    if (!drive.Present || drive.Kind <= kLastLiveKind)
        return;
    m_session.ReplaceReplayStep(1);
}

void CMainFrame::OnPauseReplay()
{
    const SessionDriverStatus drive = m_session.Driver();
    // A replay driver passes in whatever state it is; any other driver passes only while it runs.
    // OnStopReplay uses the same test.
    if (!drive.Present || (!drive.IsReplayDriver && drive.State != 1))
        return;
    const int paused = m_session.ToggleDriverPause();
    // The caption names what the next press does: a nonzero result, paused, shows Continue, and 0
    // shows Pause.
    if (ui::RibbonElement* button = m_ribbon ? m_ribbon->findById(kCmdPauseReplay, false) : nullptr)
        button->setText(paused != 0 ? ui::L("继续", "Continue") : ui::L("暂停", "Pause"));
}

void CMainFrame::OnStopReplay()
{
    const SessionDriverStatus drive = m_session.Driver();
    if (!drive.Present || (!drive.IsReplayDriver && drive.State != 1))
        return;
    if (drive.State == 1) {
        // A run stopped while paused would otherwise leave Continue on the button for the next
        // run.
        if (ui::RibbonElement* button = m_ribbon ? m_ribbon->findById(kCmdPauseReplay, false) : nullptr)
            button->setText(ui::str(kStrPause));
        if (m_ribbon != nullptr)
            m_ribbon->update();
    }
    // Also reached by a replay driver that is not running. The driver is stopped before the hit
    // count is shown, so that the count is the final one.
    m_session.StopDriver();
    ShowFinalHitCount();
}
