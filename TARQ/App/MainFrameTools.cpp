// The frame's tool commands: the analysis dialogs, the recording tools (with the replay of
// the recording a tool produced), the tag list, the sensor test, the hardware and global
// filter sheets, the rating program, the manual trigger and register dump of a driver, and
// the view tools, wave navigation and cluster settings of the selected view.
#include "App/MainFrame.h"

#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

#include "App/TagDialogs.h"
#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/Language.h"
#include "KEMDialog/AnalysisOptionSheet.h"
#include "KEMDialog/OptionPage.h"
#include "KEMDialog/SensorCalibrateDlg.h"
#include "KEMView/KEMView.h"
#include "Platform/ProgramFolder.h"
#include "Tools/RecordingHeader.h"
#include "Tools/ToolEntries.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "UiKit/RibbonElements.h"
#include "WaveView/KEMWaveView.h"

using namespace frame_ids;

namespace {

constexpr int kCmdWavelet = 33014;
constexpr int kCmdDigitalFilter = 32797;
constexpr int kCmdFft = 33013;
constexpr int kCmdFileConversion = 32801;
constexpr int kCmdSplitFile = 32799;
constexpr int kCmdMergeFiles = 33079;
constexpr int kCmdWaveToParam = 33078;
constexpr int kCmdTagView = 32798;
constexpr int kCmdSensorTest = 32807;
constexpr int kCmdHardwareFilter = 32815;
constexpr int kCmdGlobalFilter = 33085;
constexpr int kCmdGradmoor = 33096;
constexpr int kCmdManualTrigger = 464;
constexpr int kCmdRegisterDump = 32802;
constexpr int kCmdViewToolFirst = 563;
constexpr int kCmdSavePicture = 564;
constexpr int kCmdViewToolLast = 581;
constexpr int kCmdWaveFirst = 33055;
constexpr int kCmdWaveLast = 33059;
constexpr int kEditWaveNumber = 33057;
constexpr int kSliderWave = 33060;
constexpr int kCmdClusterAnalysis = 504;

constexpr unsigned kStrSampleCategory = 460;

constexpr const char* kClassWaveletDlg = "CKEMWaveletDlg";
constexpr const char* kClassDigitalFilterDlg = "CKEMDigitalFilterDlg";
constexpr const char* kClassFftDlg = "CKEMFftDlg";

constexpr int kFilterTargetHardware = 1;
constexpr int kFilterTargetGlobal = 2;
constexpr int kDeviceManualTrigger = 4;
constexpr int kPropertyRegisterDump = 3;

} // namespace

void CMainFrame::BuildToolCommands()
{
    // The analysis dialogs are made by class name: each command opens as soon as its dialog
    // is registered, and stays disabled until then.
    const struct {
        int id;
        const char* className;
    } analysis[] = {{kCmdWavelet, kClassWaveletDlg}, {kCmdDigitalFilter, kClassDigitalFilterDlg}, {kCmdFft, kClassFftDlg}};
    for (const auto& a : analysis) {
        const char* name = a.className;
        m_router.onUpdate(a.id, [name](ui::CmdUI& state) { state.enable = GetClassRegistry().CanCreate(name); });
    }
    m_router.on(kCmdWavelet, [this] { OnWaveletAnalysis(); });
    m_router.on(kCmdDigitalFilter, [this] { OnDigitalFilter(); });
    m_router.on(kCmdFft, [this] { OnFftAnalysis(); });
    m_router.on(kCmdFileConversion, [this] { OnFileConversion(); });
    m_router.on(kCmdSplitFile, [this] { OnSplitFile(); });
    m_router.on(kCmdMergeFiles, [this] { OnMergeFiles(); });
    m_router.on(kCmdWaveToParam, [this] { OnWaveToParam(); });
    m_router.on(kCmdTagView, [this] { OnTagView(); });
    m_router.on(kCmdSensorTest, [this] { OnSensorAutoTest(); });
    m_router.on(kCmdHardwareFilter, [this] { OnHardwareParamFilter(); });
    m_router.on(kCmdGlobalFilter, [this] { OnGlobalParamFilter(); });
    for (int id : {kCmdSensorTest, kCmdHardwareFilter})
        m_router.onUpdate(id, [this](ui::CmdUI& state) { OnUpdateLocalHardwareOnly(state); });
    m_router.on(kCmdGradmoor, [this] { OnGradmoor(); });
    m_router.on(kCmdManualTrigger, [this] { OnManualTrigger(); });
    m_router.on(kCmdRegisterDump, [this] { OnDriverRegisterDump(); });
    m_router.onRange(kCmdViewToolFirst, kCmdViewToolLast, [this](int id) { OnViewToolbarCommand(id); });
    m_router.onRange(kCmdWaveFirst, kCmdWaveLast, [this](int id) { OnWaveNavigate(id); });
    m_router.on(kCmdClusterAnalysis, [this] { OnClusterAnalysis(); });
}

void CMainFrame::RunAnalysisDialog(const char* className)
{
    // Opened from the ribbon the dialog has no waveform handed to it; it finds its own.
    std::unique_ptr<CKEMWaveView::IAnalysisDialog> dialog =
        GetClassRegistry().Create<CKEMWaveView::IAnalysisDialog>(className);
    if (dialog)
        dialog->DoModal();
}

void CMainFrame::OnWaveletAnalysis()
{
    RunAnalysisDialog(kClassWaveletDlg);
}

void CMainFrame::OnDigitalFilter()
{
    RunAnalysisDialog(kClassDigitalFilterDlg);
}

void CMainFrame::OnFftAnalysis()
{
    RunAnalysisDialog(kClassFftDlg);
}

void CMainFrame::OnFileConversion()
{
    tools::RunConvertTool(m_session, this);
}

void CMainFrame::ReplayProducedFile(const QString& path)
{
    // Not while a run goes on: its recording would be closed under it and its driver left
    // running out of reach of Pause and Stop.
    if (const SessionDriverStatus drive = m_session.Driver(); drive.Present && drive.State == 1) {
        ui::messageBox(ui::L("文件已写入：%1\r\n采集或回放进行中，该文件不回放。",
                             "The file was written: %1\r\nIt is not replayed while acquisition or a replay runs.")
                           .arg(path),
                       ui::Buttons::Ok, ui::Icon::Information);
        return;
    }
    m_session.CloseRecordingFiles();
    // What the tool wrote is played: its own kind, both when it completes a pair written
    // before (the other kind of the same inputs), whatever kinds an earlier replay left.
    const tools::ReplayKinds kinds = tools::ReplayKindsOf(path.toStdString());
    m_session.SetReplayKinds(kinds.Hits, kinds.Waves);
    ActivateRibbonCategory(ui::str(kStrSampleCategory));
    const QFileInfo info(path);
    // A recording the replay cannot read was reported by the choice; the replay start then
    // acts on the driver that was current before.
    SelectReplayDriver(path, info.fileName(), info.suffix(), 0);
    OnStartReplay();
    ShowReplayFile(path);
}

void CMainFrame::OnSplitFile()
{
    const QString path = tools::RunExtractionTool(m_session, this);
    if (!path.isEmpty())
        ReplayProducedFile(path);
}

void CMainFrame::OnMergeFiles()
{
    const QString path = tools::RunMergeTool(m_session, this);
    if (!path.isEmpty())
        ReplayProducedFile(path);
}

void CMainFrame::OnWaveToParam()
{
    const QString path = tools::RunWaveToParamTool(m_session, this);
    if (!path.isEmpty())
        ReplayProducedFile(path);
}

void CMainFrame::OnTagView()
{
    if (m_tagDialog == nullptr) {
        m_tagDialog = new CKEMTagDlg(m_session, this);
        // Centred on the frame once, at the size it shows with; later the window stays where
        // the user puts it.
        m_tagDialog->show();
        const QRect client(mapToGlobal(QPoint(0, 0)), size());
        const QSize dialog = m_tagDialog->frameGeometry().size();
        m_tagDialog->move(client.left() + client.width() / 2 - dialog.width() / 2,
                          client.top() + client.height() / 2 - dialog.height() / 2);
        return;
    }
    m_tagDialog->setVisible(!m_tagDialog->isVisible());
}

void CMainFrame::OnSensorAutoTest()
{
    if (m_sensorTest == nullptr)
        m_sensorTest = new CKEMSensorCalibrateDlg(m_session, this);
    // The channels may have changed while the window was closed.
    if (m_sensorTestUses++ > 0 && !m_sensorTest->isVisible())
        m_sensorTest->ReloadChannels();
    m_sensorTest->show();
    m_sensorTest->raise();
}

void CMainFrame::RunFilterSheet(int target, bool updateOnCancel)
{
    g_nFilterTarget = target;
    const bool ok = RunOptionSheet(0) == ui::IdOk;
    if (ok || updateOnCancel)
        UpdateFilterStatusText();
}

int CMainFrame::RunOptionSheet(int mode)
{
    CKEMSystemOptionSetDlg sheet(mode, CKEMSystemOptionSetDlg::kIconsDefault, this);
    sheet.EnablePageHeader(false);
    return sheet.doModal();
}

void CMainFrame::OnHardwareParamFilter()
{
    RunFilterSheet(kFilterTargetHardware, false);
}

void CMainFrame::OnGlobalParamFilter()
{
    RunFilterSheet(kFilterTargetGlobal, true);
}

void CMainFrame::OnUpdateLocalHardwareOnly(ui::CmdUI& state)
{
    state.enable = m_session.Settings().SampleMode == 0;
}

void CMainFrame::OnGradmoor()
{
    // The rating program's language digit: 1 Chinese, 0 English. It runs on its own; a
    // program that cannot be started is not reported.
    const QString program = QString::fromStdString((platform::ProgramFolder() / "Gradmoor").string());
    const QString language = g_LanguageIndex.load() == 0 ? QStringLiteral("1") : QStringLiteral("0");
    QProcess::startDetached(program, {language});
}

void CMainFrame::OnManualTrigger()
{
    auto* trigger = m_ribbon != nullptr ? m_ribbon->find<ui::RibbonCheckBox>(kCmdManualTrigger, false) : nullptr;
    if (trigger == nullptr)
        return;
    const bool ticked = trigger->isChecked();
    m_session.DeviceControl(kDeviceManualTrigger, ticked ? 0 : 1);
    trigger->setChecked(!ticked);
}

void CMainFrame::OnDriverRegisterDump()
{
    // The driver writes its registers to the log; there is no answer to show.
    int64_t unused = 0;
    m_session.DriverProperty(kPropertyRegisterDump, 0, unused);
}

void CMainFrame::OnRefreshHitCountPane()
{
    m_session.RequestStatusRefresh();
}

int CMainFrame::ActivateRibbonCategory(QString name)
{
    if (m_ribbon == nullptr)
        return -1;
    const int index = m_ribbon->findCategory(name);
    if (index < 0)
        return -1;
    ui::RibbonCategory* category = m_ribbon->category(index);
    m_ribbon->showCategory(category, true);
    m_ribbon->setActiveCategory(category);
    return index;
}

void CMainFrame::OnViewToolbarCommand(int id)
{
    CKEMView* view = SelectedView();
    if (view == nullptr)
        return;
    if (id == kCmdSavePicture)
        view->SaveAsBitmap();
    else
        view->OnViewCommand(id - kCmdViewToolFirst, 0);
}

void CMainFrame::OnWaveNavigate(int id)
{
    auto* view = dynamic_cast<CKEMWaveView*>(SelectedView());
    // A view embedded in an analysis dialog ignores the ribbon.
    if (view == nullptr || !view->ContextMenuEnabled())
        return;
    QString text;
    // The text is read as far as it is a number, as atoi reads it, but in 64 bits: a long
    // recording numbers its waveforms past 2^31. Text without a number, or one beyond 32 bits,
    // goes nowhere.
    std::optional<long long> typed;
    if (RibbonEditText(kEditWaveNumber, text)) {
        const QByteArray bytes = text.toUtf8();
        char* end = nullptr;
        const long long value = std::strtoll(bytes.constData(), &end, 10);
        if (end != bytes.constData())
            typed = value;
    }
    const bool whole = typed && *typed >= 0 && *typed <= 0xFFFFFFFFLL;
    const int how = id - kCmdWaveFirst;
    int slider = 0;
    // A number with nowhere to go reads 0 in the edit and the slider; the view stays.
    const std::optional<uint32_t> shown =
        how == 2 && !whole ? std::nullopt : view->NavigateWave(how, whole ? uint32_t(*typed) : 0, &slider);
    SetRibbonEditText(kEditWaveNumber, QString::number(shown.value_or(0)));
    if (auto* bar = m_ribbon != nullptr ? m_ribbon->find<ui::RibbonSlider>(kSliderWave, false) : nullptr)
        bar->setPos(slider);
}

void CMainFrame::OnClusterAnalysis()
{
    // The sheet works on the selected view's own settings.
    CKEMView* view = SelectedView();
    if (view == nullptr || RunOptionSheet(3) != ui::IdOk)
        return;
    int32_t scratch[16] = {};
    view->SetOptions(scratch, CKEMView::kOptionsTakeUpSettings);
    UpdateFilterStatusText();
}
