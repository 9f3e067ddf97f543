// The frame's commands for the life cycle of an acquisition (preparation, start, pause,
// stop, tags, saving the settings) and for arranging the views of the view groups.
#include <QThread>

#include <iterator>

#include "App/FileSaveDlg.h"
#include "App/MainFrame.h"
#include "App/TagDialogs.h"
#include "KEMCommon/ClassRegistry.h"
#include "KEMView/KEMView.h"
#include "KEMView/KEMViewGroup.h"
#include "KEMView/KEMViewSplitter.h"
#include "KEMView/ViewClasses.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "UiKit/RibbonElements.h"
#include "UiKit/RibbonGallery.h"

using namespace frame_ids;

namespace {

constexpr int kCmdSampleSettings = 32779;
constexpr int kCmdStartSample = 32780;
constexpr int kCmdStopSample = 32781;
constexpr int kCmdPauseSample = 32782;
constexpr int kCmdSaveSettings = 32784;
constexpr int kCmdAddTag = 32816;
constexpr int kCmdNewViewGroup = 32776;
constexpr int kCmdMergeView = 32777;
constexpr int kCmdViewTypeGallery = 32778;
// Ids 33038 to 33042 index kButtonViewClasses by their distance from 33038, so 33040 picks entry
// 2, "CKEMRelGraphViewEx". A further button needs both a wider range and a longer table.
constexpr int kCmdViewTypeFirst = 33038;
constexpr int kCmdViewTypeLast = 33042;
constexpr int kCmdLocationGallery = 33043;
constexpr int kManualTrigger = 464;

constexpr unsigned kStrNewViewGroup = 127;
constexpr unsigned kStrNoCard = 433;
constexpr unsigned kStrPause = 466;
constexpr unsigned kStrChannelCount = 621;

constexpr const char* kTestTimeView = "CKEMZairenJixieView";

// Class lists of the re-typing commands, in the order of their items and buttons.
constexpr const char* kGalleryViewClasses[] = {
    "CKEMParamView", "CKEMWaveView", "CKEMRelGraphViewEx", "CKEMLocationView_LineEx",
    "CKEMLocationView_Plane", "CKEMLocationView_Cube", "CKEMLocationView_Sphere", "CKEMLocationView_TankFloor",
    "CKEMLocationView_Cylinder", "CKEMLocationView_SolidCylinder", "CKEMWaveFFTView", "CKEMWaveletView",
    "CKEMDigitalFilterView", "CKEMAllWaveView"};
constexpr const char* kButtonViewClasses[] = {"CKEMParamView", "CKEMWaveView", "CKEMRelGraphViewEx", "CKEMWaveFFTView",
                                              "CKEMAllWaveView"};
// This order is that of the location gallery's own items. The tank floor is item 3 here but item 7
// in kGalleryViewClasses, so one table cannot stand in for the other.
constexpr const char* kLocationViewClasses[] = {
    "CKEMLocationView_LineEx", "CKEMLocationView_Plane", "CKEMLocationView_Cube", "CKEMLocationView_TankFloor",
    "CKEMLocationView_Cylinder", "CKEMLocationView_SolidCylinder", "CKEMLocationView_Sphere"};

// The array size is deduced, so the bounds check follows a table that grows. An index outside it,
// such as the -1 of a gallery with nothing chosen, gives null, which RetypeSelectedView takes as
// nothing to do.
template <size_t N>
const char* ClassAt(const char* const (&classes)[N], int index)
{
    return index >= 0 && static_cast<size_t>(index) < N ? classes[index] : nullptr;
}

} // namespace

void CMainFrame::BuildAcquisitionCommands()
{
    m_router.on(kCmdSampleSettings, [this] { OnSampleSettings(); });
    m_router.on(kCmdStartSample, [this] { OnStartSample(); });
    m_router.on(kCmdPauseSample, [this] { OnPauseSample(); });
    m_router.on(kCmdStopSample, [this] { OnStopSample(); });
    m_router.on(kCmdAddTag, [this] { OnAddTag(); });
    m_router.on(kCmdSaveSettings, [this] { OnSaveSettings(); });
    m_router.on(kCmdNewViewGroup, [this] { OnNewViewGroup(); });
    m_router.on(kCmdMergeView, [this] { OnMergeView(); });
    m_router.on(ui::RibbonTableButton::kCommandId, [this] { OnSplitView(); });
    m_router.on(kCmdViewTypeGallery, [this] { OnViewTypeGallery(); });
    m_router.onRange(kCmdViewTypeFirst, kCmdViewTypeLast, [this](int id) { OnViewTypeButton(id); });
    m_router.on(kCmdLocationGallery, [this] { OnLocationViewTypeButton(); });
    // The rename handler is attached only when the view groups and their tabs already exist. Run
    // before they are made, this method would leave tab renames without a path to OnRenameTab.
    if (m_viewGroups != nullptr && m_viewGroups->Tabs() != nullptr) {
        m_viewGroups->Tabs()->setRenameHandler([this](int index, const QString& name) {
            OnRenameTab(index, name);
            return true;
        });
    }
}

void CMainFrame::PrepareHardware(int showSettingsDialog)
{
    // A result below 1 ends here with the panes and m_hardwarePrepared as they were, so an earlier
    // successful preparation still counts as one.
    if (m_session.PrepareHardware(showSettingsDialog != 0) < 1)
        return;
    // Read after the preparation, so that the channel count and the file name come from the
    // settings as it left them.
    const SessionSettings settings = m_session.Settings();
    int channels = 0;
    for (const CChannelConfigGridRow& row : settings.Rows) {
        if (row.Exsisted != 0)
            ++channels;
    }
    // Sample mode 1 shows a fixed device text instead of the count, while the last argument of
    // setPane carries the count in both cases. Rows with Exsisted 1, 1 and 0 give 2.
    const QString cards = settings.SampleMode == 1 ? QStringLiteral("DRALM1 Device")
                                                   : ui::fmtRes(kStrChannelCount, channels);
    m_statusBar->setPane(kPaneCards, cards, ui::str(static_cast<unsigned>(kPaneCards)), ui::fmt("%d", channels));
    ShowRecordingFilePane();
    m_hardwarePrepared = true;
}

void CMainFrame::ShowRecordingFilePane()
{
    const SessionSettings settings = m_session.Settings();
    // Folder and name are joined without a separator, so DataFilePath has to end with one;
    // otherwise the last folder and the file name would run together in the pane.
    const QString file = QString::fromStdString(settings.DataFilePath + settings.DataFileName);
    const QString label = ui::str(static_cast<unsigned>(kPaneFile));
    m_statusBar->setPane(kPaneFile, label + QStringLiteral(": ") + file, label, file);
    m_statusBar->recalcLayout();
    m_statusBar->update();
}

void CMainFrame::OnSampleSettings()
{
    PrepareHardware(1);
}

void CMainFrame::OnStartSample()
{
    // Kinds above 99 are replays. With the cards prepared earlier, the start first leaves the
    // replay: the driver is stopped, the view selection cleared and the hardware prepared again
    // without its dialog.
    if (m_hardwarePrepared && m_session.Driver().Kind > 99) {
        m_session.StopDriver();
        if (m_viewGroups != nullptr)
            m_viewGroups->ClearSelection();
        PrepareHardware(0);
        // The live driver's cards settle before they are counted.
        if (m_startDelay)
            m_startDelay(1000);
        else
            QThread::msleep(1000);
    }
    // Asked anew because the block above may have been skipped or its preparation may have failed.
    // With a replay driver still current no acquisition starts; only the alarm bar's time is set.
    if (m_session.Driver().Kind > 99) {
        m_lastAlarmBarTime = m_clock();
        return;
    }
    // Counted after the wait, since cards that have not settled could be missed and the start
    // refused with the no-card message.
    if (m_session.CountActiveCards() < 1) {
        ui::messageBoxRes(kStrNoCard);
        return;
    }
    if (m_session.Settings().PromptSaveFile != 0) {
        // Cancel leaves before StartAcquisition, so nothing runs and the view selection stays.
        CKEMFileSaveDlg dialog(m_session, this);
        if (dialog.doModal() != ui::IdOk)
            return;
        // The recording goes under the name just typed, not the one prepared with the cards.
        ShowRecordingFilePane();
    }
    m_session.StartAcquisition();
    if (m_viewGroups != nullptr)
        m_viewGroups->ClearSelection();
    // The alarm bar's once-a-second rule measures from this moment, not from a time left by an
    // earlier run.
    m_lastAlarmBarTime = m_clock();
}

void CMainFrame::OnPauseSample()
{
    // One command both pauses and continues, so a present live driver in state 1 is asked for in
    // both directions.
    const SessionDriverStatus drive = m_session.Driver();
    if (!drive.Present || drive.Kind > 99 || drive.State != 1)
        return;
    const int paused = m_session.ToggleDriverPause();
    // The button names what the next click does: "Continue" while paused, "Pause" while running.
    if (ui::RibbonElement* button = m_ribbon != nullptr ? m_ribbon->findById(kCmdPauseSample, false) : nullptr)
        button->setText(paused != 0 ? ui::L("继续", "Continue") : ui::L("暂停", "Pause"));
}

void CMainFrame::OnStopSample()
{
    const SessionDriverStatus drive = m_session.Driver();
    if (drive.Kind > 99)
        return;
    // The state is the one read before the stop. A paused run left the button at "Continue", and
    // without this reset the next run would begin with that text.
    if (drive.State == 1 && m_ribbon != nullptr) {
        if (ui::RibbonElement* button = m_ribbon->findById(kCmdPauseSample, false))
            button->setText(ui::str(kStrPause));
        m_ribbon->update();
    }
    m_session.StopDriver();
    // Has to follow StopDriver, because the count shown is the one the recording holds once the
    // run is over.
    ShowFinalHitCount();
    if (auto* trigger = m_ribbon != nullptr ? m_ribbon->find<ui::RibbonCheckBox>(kManualTrigger, false) : nullptr)
        trigger->setChecked(false);
}

void CMainFrame::OnAddTag()
{
    const SessionNewestWave newest = m_session.NewestWave();
    const SYSTEMTIME base = newest.Time;
    // SYSTEMTIME ends at milliseconds, so the nanoseconds below one are carried separately:
    // 5000123456 leaves 123456.
    const uint64_t offset = newest.TimeNs % 1000000;
    // Before the first waveform was shown there is no moment to start from: the tag starts
    // at the present instead of at year 0.
    const bool shown = base.wYear >= 1900;
    // The dialog gets the addresses of locals declared before it, which therefore outlive it. Two
    // nulls tell it that there is no waveform moment to start from.
    CKEMAddTagDlg dialog(shown ? &base : nullptr, shown ? &offset : nullptr, this);
    if (dialog.doModal() != ui::IdOk)
        return;
    SessionTag tag = tag_time::MakeTag(dialog.Base(), dialog.Offset());
    // The counts of the tag's moment: those of the newest waveform shown, or without one
    // the hits and waveforms there are now.
    if (shown) {
        // These counts come from the same snapshot as the base time handed to the dialog, so time
        // and counts belong to one waveform even if others arrived while the dialog was open.
        tag.WaveNo = newest.WaveNo;
        tag.ParamNo = newest.ParamNo;
    } else {
        const SessionDriverStatus drive = m_session.Driver();
        tag.WaveNo = drive.SavedWaves;
        tag.ParamNo = drive.SavedHits;
    }
    tag.Remark = dialog.Remark().toStdString();
    m_session.AddTag(tag);
}

void CMainFrame::OnSaveSettings()
{
    if (m_session.SaveSettings() == 0)
        TellSettingsNotSaved(m_session.SettingsFilePath());
}

int CMainFrame::OnRenameTab(int index, const QString& name)
{
    if (m_viewGroups != nullptr)
        m_viewGroups->RenameGroup(index, name);
    return 0;
}

void CMainFrame::OnNewViewGroup()
{
    if (m_viewGroups != nullptr)
        m_viewGroups->AddGroup(ui::str(kStrNewViewGroup));
}

// Follows the chain from the active group over its top splitter to the selected view. A missing
// link or an empty selection gives null, so callers test the result.
CKEMView* CMainFrame::SelectedView() const
{
    CKEMViewGroup* group = m_viewGroups != nullptr ? m_viewGroups->GetActiveGroup() : nullptr;
    CKEMViewSplitter* top = group != nullptr ? group->TopSplitter() : nullptr;
    return top != nullptr ? top->GetSelected() : nullptr;
}

void CMainFrame::OnMergeView()
{
    CKEMViewGroup* group = m_viewGroups != nullptr ? m_viewGroups->GetActiveGroup() : nullptr;
    CKEMView* view = SelectedView();
    if (group != nullptr && view != nullptr)
        group->RemoveView(view);
}

void CMainFrame::OnSplitView()
{
    // The grid picked in the table button is read from static getters, as the command itself
    // carries no size. A pick without rows or columns splits nothing.
    const int rows = ui::RibbonTableButton::rows();
    const int columns = ui::RibbonTableButton::columns();
    if (rows < 1 || columns < 1)
        return;
    CKEMViewGroup* group = m_viewGroups != nullptr ? m_viewGroups->GetActiveGroup() : nullptr;
    CKEMView* view = SelectedView();
    if (group == nullptr || view == nullptr)
        return;
    const std::string name = view->GetRuntimeClassName();
    // Comparing the name as well as asking the registry covers both the class itself and those
    // derived from it; neither is split.
    if (name == kTestTimeView || GetClassRegistry().IsDerivedFrom(name, kTestTimeView))
        return;
    group->SplitView(view, rows, columns);
    RecalcLayout();
}

void CMainFrame::RetypeSelectedView(const char* className, bool refuseOnlyWhenSplit)
{
    if (className == nullptr || !IsViewClass(className))
        return;
    CKEMViewGroup* group = m_viewGroups != nullptr ? m_viewGroups->GetActiveGroup() : nullptr;
    CKEMView* view = SelectedView();
    if (group == nullptr || view == nullptr)
        return;
    if (view->IsMaximised()) {
        // With refuseOnlyWhenSplit false, a maximised view is refused outright. With true, it is
        // refused only if the top splitter has more than one cell: 2 by 2 gives 4 and stops, 1 by
        // 1 goes on.
        const CKEMViewSplitter* top = group->TopSplitter();
        const bool split = top != nullptr && top->Rows() * top->Columns() > 1;
        if (!refuseOnlyWhenSplit || split)
            return;
    }
    if (CKEMViewSplitter* splitter = view->ParentSplitter())
        splitter->ReplaceView(view, className);
    // The ribbon panel was built for the old class. The refresh looks up the selected view itself,
    // and the old view pointer is not used after ReplaceView.
    OnRefreshContextRibbon();
}

void CMainFrame::OnViewTypeGallery()
{
    // The gallery is the strict caller: a maximised view keeps its class here even when it is the
    // group's only cell.
    RetypeSelectedView(ClassAt(kGalleryViewClasses, m_viewTypeGalleryItem), false);
}

void CMainFrame::OnViewTypeButton(int id)
{
    RetypeSelectedView(ClassAt(kButtonViewClasses, id - kCmdViewTypeFirst), true);
}

void CMainFrame::OnLocationViewTypeButton()
{
    const auto* gallery = m_ribbon != nullptr ? m_ribbon->find<ui::RibbonListButton>(kCmdLocationGallery, false) : nullptr;
    if (gallery != nullptr)
        RetypeSelectedView(ClassAt(kLocationViewClasses, gallery->selectedItem()), true);
}
