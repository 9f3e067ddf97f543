/*
 * Lets the user pick a recording of waveform files, set thresholds, timing and ranges, and convert
 * it to a parameter file on a worker thread. Opening a file fills the group, the header text, the
 * reader and the controls; only when that succeeds is the start button enabled. Starting copies
 * the input into m_settings, marks the run and posts a task to queue 1, and the worker sends
 * progress and its result back through ui::post, so widgets are touched on the dialog's side
 * alone. m_running and m_cancel are shared with the worker, and m_workerDone holds up the
 * destructor until the task object is gone.
 */
#include "Tools/DialogWaveToParam.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QUrl>

#include <climits>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include "HardDrive/KEMDrive.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/SequenceNumber.h"
#include "Platform/FileReplacement.h"
#include "Platform/ProgramFolder.h"
#include "Platform/TickCount.h"
#include "Session/AcquisitionSession.h"
#include "Thread/ThreadManager.h"
#include "Tools/RecordIo.h"
#include "Tools/RecordingHeader.h"
#include "Tools/ToolDialogControls.h"
#include "UiKit/Dispatch.h"
#include "UiKit/Res.h"
#include "UiKit/WaitCursor.h"

namespace {

// Text resource ids for ui::str, ui::messageBoxRes and ui::fmtRes. kStrProgress is a format: its
// arguments are total, done, hours, minutes and seconds, in the order UpdateProgress passes them.
constexpr unsigned kStrOpenFailed = 104;
constexpr unsigned kStrFileInUse = 329;
constexpr unsigned kStrNoMemory = 367;
constexpr unsigned kStrCompleted = 376;
constexpr unsigned kStrConvert = 378;
constexpr unsigned kStrStop = 383;
constexpr unsigned kStrProgress = 630;
constexpr unsigned kStrParamError = 631;
constexpr unsigned kStrAskCancel = 632;
constexpr unsigned kStrCanceling = 633;
constexpr unsigned kStrTimeError = 634;
constexpr unsigned kStrConvertFailed = 635;
constexpr unsigned kStrWavesUnlikeRows = 683;
constexpr unsigned kStrOutputTooLarge = 752;

// One opener shared by the dialogs of the process, built on the first call. It is returned by
// reference so that SetReportOpener can replace it in place.
CDialogWaveToParam::ReportOpener& Opener()
{
    static CDialogWaveToParam::ReportOpener opener = [](const QString& path) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    };
    return opener;
}

// Runs the conversion on queue 1; however the task ends (run, or dropped by a stopping
// manager), the dialog learns that the worker is gone.
class ConvertTaskOnQueue : public Task {
public:
    // The event is held by reference and belongs to the dialog, so the dialog must outlive the
    // task; its destructor waits for exactly that.
    ConvertTaskOnQueue(std::function<void()> work, platform::Event& done) : m_work(std::move(work)), m_done(done) {}
    // Signalled here and not at the end of Run, so a task that never ran signals too. Once Set
    // returns the dialog may be destroyed, so nothing after it may use the dialog; m_work still
    // has to be destroyed, but its lambda holds no more than a pointer.
    ~ConvertTaskOnQueue() override { m_done.Set(); }
    void Run() override { m_work(); }

private:
    std::function<void()> m_work;
    platform::Event& m_done;
};

// The id matters beyond layout: OnStartConvert reads the typed values by these numbers through
// readInt and readUnsigned.
QLineEdit* Edit(QWidget* parent, int id)
{
    auto* e = new QLineEdit(parent);
    ui::setControlId(e, id);
    return e;
}

} // namespace

class CDialogWaveToParam::Observer : public tools::IWaveToParamObserver {
public:
    explicit Observer(CDialogWaveToParam* dialog) : m_dialog(dialog) {}
    void Progress(int percent, uint32_t total, uint32_t done) override
    {
        // Runs on the worker, so the update is posted rather than made here. The dialog pointer is
        // copied into the lambda instead of capturing this: the observer lives on the stack of
        // ConvertTask and may be gone when the posted call runs.
        ui::post(m_dialog, [d = m_dialog, percent, total, done] { d->UpdateProgress(percent, total, done); });
    }

private:
    CDialogWaveToParam* m_dialog;
};

CDialogWaveToParam::CDialogWaveToParam(IAcquisitionSession& session, QWidget* parent)
    : ui::Dialog(kTemplateId, parent), m_session(session)
{
    setWindowTitle(ui::L("波形生成参数", "Wave To Param"));
    auto button = [this](int id, const char* zh, const char* en) {
        auto* b = new QPushButton(ui::L(zh, en), this);
        ui::setControlId(b, id);
        // A Qt dialog makes its push buttons auto-default, which lets Enter press the focused one.
        // Switched off, Enter cannot start or stop a conversion by accident.
        b->setAutoDefault(false);
        return b;
    };
    auto check = [this](int id, const char* zh, const char* en) {
        auto* c = new QCheckBox(ui::L(zh, en), this);
        ui::setControlId(c, id);
        return c;
    };
    auto label = [this](const char* zh, const char* en) { return new QLabel(ui::L(zh, en), this); };
    m_files = new QListWidget(this);
    ui::setControlId(m_files, 1036);
    m_open = button(1035, "打开文件", "Open File");
    m_associatedBox = check(1083, "打开关联文件", "Open Associated Files");
    m_output = Edit(this, 1038);
    m_output->setReadOnly(true);
    m_threshold = Edit(this, 1081);
    m_hdt = Edit(this, 1082);
    m_hlt = Edit(this, 1079);
    m_pdt = Edit(this, 1080);
    m_timeBox = check(1039, "时间范围", "Time Range From");
    m_beginTime = Edit(this, 1049);
    m_endTime = Edit(this, 1100);
    // Room for a whole time, year first, so the start of the range is not scrolled away.
    for (QLineEdit* time : {m_beginTime, m_endTime}) {
        const int frame = time->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, time);
        time->setMinimumWidth(time->fontMetrics().horizontalAdvance(QStringLiteral("0000/00/00 00:00:00:000")) +
                              2 * frame + 8);
    }
    m_frameBox = check(1044, "波形帧范围", "Frame Range From");
    m_beginIndex = Edit(this, 1047);
    m_endIndex = Edit(this, 1099);
    m_channels = new QListWidget(this);
    ui::setControlId(m_channels, 1048);
    m_channels->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_channels->setFlow(QListView::TopToBottom);
    m_channels->setWrapping(true);
    m_reportBox = check(1045, "转换完毕报告转换信息", "Report Convert Information");
    m_replayBox = check(1046, "转换完毕回放", "Replay Param File");
    m_start = button(1034, "开始转换", "Start Convert");
    m_progress = new QProgressBar(this);
    ui::setControlId(m_progress, 1072);
    m_status = new QLabel(this);
    ui::setControlId(m_status, 1037);

    auto* g = new QGridLayout(this);
    // r is the current grid row, and the last widget of a row advances it with r++. The file list
    // and the open button both land in row 0, after which r is 1 for the associated files box.
    int r = 0;
    g->addWidget(m_files, r, 0, 1, 3);
    g->addWidget(m_open, r++, 3);
    g->addWidget(m_associatedBox, r++, 3);
    g->addWidget(label("保存到：", "Save To："), r, 0);
    g->addWidget(m_output, r++, 1, 1, 3);
    g->addWidget(label("门限（dB）：", "Threshold (dB):"), r, 0);
    g->addWidget(m_threshold, r, 1);
    g->addWidget(label("撞击定义时间（us）：", "HDT(us):"), r, 2);
    g->addWidget(m_hdt, r++, 3);
    g->addWidget(label("撞击闭锁时间（us）：", "HLT(us):"), r, 0);
    g->addWidget(m_hlt, r, 1);
    g->addWidget(label("峰值定义时间（us）：", "PDT(us):"), r, 2);
    g->addWidget(m_pdt, r++, 3);
    g->addWidget(m_timeBox, r, 0);
    g->addWidget(m_beginTime, r, 1);
    g->addWidget(m_endTime, r++, 2, 1, 2);
    g->addWidget(label("(年/月/日 时:分:秒:毫秒)", "(Year/Month/Day Hour:Minute:Second:Milliseconds)"), r++, 1, 1, 3);
    g->addWidget(m_frameBox, r, 0);
    g->addWidget(m_beginIndex, r, 1);
    g->addWidget(m_endIndex, r++, 2, 1, 2);
    g->addWidget(label("通道选择：", "Channel Selected:"), r++, 0);
    g->addWidget(m_channels, r++, 0, 1, 4);
    g->addWidget(m_reportBox, r, 0, 1, 2);
    g->addWidget(m_replayBox, r++, 2);
    g->addWidget(m_status, r, 0, 1, 3);
    g->addWidget(m_start, r++, 3);
    g->addWidget(m_progress, r++, 0, 1, 4);

    // OnInitDialog
    m_progress->hide();
    m_status->hide();
    m_progress->setRange(0, 100);
    m_progress->setValue(1);
    m_start->setEnabled(false);
    EnableRangeEdits();

    connect(m_open, &QPushButton::clicked, this, [this] { OpenWaveFile(); });
    connect(m_start, &QPushButton::clicked, this, [this] { OnStartConvert(); });
    // The boxes use clicked, not toggled: clicked comes from the user alone and not from
    // setChecked, which suits handlers that flip a flag instead of reading the box.
    connect(m_timeBox, &QCheckBox::clicked, this, [this] { OnTimeRangeCheck(); });
    connect(m_frameBox, &QCheckBox::clicked, this, [this] { OnFrameRangeCheck(); });
    connect(m_reportBox, &QCheckBox::clicked, this, [this] { OnReportCheck(); });
    connect(m_replayBox, &QCheckBox::clicked, this, [this] { OnReplayCheck(); });
    connect(m_associatedBox, &QCheckBox::clicked, this, [this] { OnAssociatedFilesCheck(); });
    // itemChanged also fires when code changes an item, so code that fills or updates the list has
    // to hold m_filling.
    connect(m_channels, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) { OnChannelItemChanged(item); });
}

CDialogWaveToParam::~CDialogWaveToParam()
{
    // The worker uses the dialog until it ends.
    m_cancel = 1;
    // The flag asks RunWaveToParam to stop early. A task still waiting in the queue counts as a
    // live worker here, because the event is set when the task object is destroyed.
    m_workerDone.Wait();
}

// Empty unless replay is wanted and the last run gave a nonzero result. OnStartConvert zeroes
// m_result, so an earlier run's file is not offered while a new one is under way.
QString CDialogWaveToParam::ReplayPath() const
{
    return m_replay && m_result != 0 ? OutputPath() : QString();
}

void CDialogWaveToParam::ShowMessage(const QString& text, ui::Icon icon)
{
    ui::messageBox(text, ui::Buttons::Ok, icon);
}

// Needs no dialog: the text and icon are copied into the posted call, so the caller's own may be
// gone by the time the box appears.
void CDialogWaveToParam::PostShowMessage(const QString& text, ui::Icon icon)
{
    ui::post([text, icon] { ShowMessage(text, icon); });
}

// Replaces the opener for the whole process, not for one dialog. WriteReport calls it without a
// check, so it must be callable.
void CDialogWaveToParam::SetReportOpener(ReportOpener opener)
{
    Opener() = std::move(opener);
}

// Makes the range boxes follow the two flags. SetIdleControls calls it after a run, so a range
// that is switched off stays disabled.
void CDialogWaveToParam::EnableRangeEdits()
{
    m_beginTime->setEnabled(m_timeRange);
    m_endTime->setEnabled(m_timeRange);
    m_beginIndex->setEnabled(m_frameRange);
    m_endIndex->setEnabled(m_frameRange);
}

// Flips the flag without looking at the check box, so the two stay in step only while this runs
// once per user click.
void CDialogWaveToParam::OnTimeRangeCheck()
{
    m_timeRange = !m_timeRange;
    EnableRangeEdits();
}

void CDialogWaveToParam::OnFrameRangeCheck()
{
    m_frameRange = !m_frameRange;
    EnableRangeEdits();
}

// Gives the other selected channels the tick state of the one just changed: with 1, 2 and 3
// selected, ticking 2 ticks 1 and 3 as well. setCheckState raises itemChanged again, so m_filling
// is held during the loop to stop this method from re-entering itself.
void CDialogWaveToParam::OnChannelItemChanged(QListWidgetItem* item)
{
    if (m_filling || item == nullptr)
        return;
    m_filling = true;
    for (QListWidgetItem* other : m_channels->selectedItems())
        if (other != item)
            other->setCheckState(item->checkState());
    m_filling = false;
}

// Drops what belongs to the opened recording. The channel list is cleared under m_filling so that
// its signals are not taken for user ticks.
void CDialogWaveToParam::Empty()
{
    m_outputPath.clear();
    m_filling = true;
    m_channels->clear();
    m_filling = false;
    m_output->clear();
    m_files->clear();
    m_group.clear();
}

void CDialogWaveToParam::OpenWaveFile()
{
    // Clearing comes before the file box, so cancelling the box leaves an empty dialog with the
    // start button disabled, not the previous recording.
    Empty();
    ui::FileDialog dialog;
    dialog.filter = QStringLiteral("Aed File(*.aed)");
    dialog.defaultSuffix = QStringLiteral("aed");
    const QString chosen = ui::host().openFile(dialog);
    m_start->setEnabled(false);
    if (chosen.isEmpty())
        return;
    const std::string path = chosen.toStdString();
    std::vector<GroupFilePair> pairs;
    bool found = false;
    {
        // The lookup reads the header of every file of the recording.
        ui::WaitCursor wait;
        // The lookup must both report success and yield at least one pair. The block around it
        // ends the wait cursor before a message box can open.
        found = CFileGroupManager::GetGroupFilePairs(path, pairs) != 0 && !pairs.empty();
    }
    if (!found)
        return;
    m_wavePath = path;
    // Without associated files, only the pair whose wave path equals the chosen one is kept. If
    // none matches, the group is empty and CreateFileDriver reports that the file could not be
    // opened.
    if (!m_associated) {
        std::vector<GroupFilePair> chosenOnly;
        for (const GroupFilePair& p : pairs)
            if (std::filesystem::path(p.WavePath) == std::filesystem::path(path))
                chosenOnly.push_back(p);
        pairs = chosenOnly;
    }
    m_group = pairs;
    std::string output;
    // The output path is settled here, once for an opened file, from the wave path and the tick
    // count. Converting again without reopening uses the same path.
    if (!tools::WaveToParamOutputPath(path, static_cast<uint32_t>(tools::SystemTickCount()), output)) {
        ui::messageBoxRes(kStrOpenFailed);
        return;
    }
    m_outputPath = output;
    // The order is needed: CreateFileDriver fills m_headerText, which ReadHeader then parses. Both
    // show their own message on failure, so nothing is added here, and the disabled start button
    // keeps the half-filled state from being used.
    if (!CreateFileDriver(path) || !ReadHeader()) {
        m_start->setEnabled(false);
        return;
    }
    // The file names appear only after the recording has been accepted. A pair may lack a wave
    // file, and such pairs are skipped here and again when the run's file list is built.
    for (const GroupFilePair& p : m_group)
        if (!p.WavePath.empty())
            m_files->addItem(QString::fromStdString(p.WavePath));
    m_start->setEnabled(true);
    m_output->setText(OutputPath());
}

// Checks the chosen file, reads its header text, presets the time range from the group and opens
// the reader that suits the format. Failures are logged and shown here; the caller gets just
// false.
bool CDialogWaveToParam::CreateFileDriver(const std::string& wavePath)
{
    tools::CRecordReader file;
    if (!file.Open(wavePath)) {
        KEM_LOG_AS(tools::kWaveToParamLogSource, "无法打开文件:" + wavePath);
        ui::messageBoxRes(kStrOpenFailed);
        return false;
    }
    std::string first3(3, '\0');
    std::string at41(27, '\0');
    // These two pieces of the file start decide the reader class. A failed read leaves an empty
    // string instead of ending the method, so WaveToParamReaderClass makes the decision.
    if (!file.ReadAt(0, first3.data(), 3))
        first3.clear();
    if (!file.ReadAt(41, at41.data(), at41.size()))
        at41.clear();
    m_headerText.clear();
    if (!tools::ReadHeaderText(file, m_headerText)) {
        KEM_LOG_AS(tools::kWaveToParamLogSource, "波形文件长度异常.");
        KEM_LOG_AS(tools::kWaveToParamLogSource, "读取配置参数失败:" + wavePath);
        ui::messageBoxRes(kStrOpenFailed);
        return false;
    }
    if (m_group.empty()) {
        KEM_LOG_AS(tools::kWaveToParamLogSource, "读取配置参数失败:" + wavePath);
        ui::messageBoxRes(kStrOpenFailed);
        return false;
    }
    // The range runs from the first wave of the first pair to the last wave of the last pair, so
    // it relies on the group being in recording order. The group is known not to be empty at this
    // point.
    m_begin = m_group.front().Info.FirstWaveTime;
    m_end = m_group.back().Info.LastWaveTime;
    m_beginTime->setText(QString::fromStdString(tools::FormatRangeTime(m_begin)));
    m_endTime->setText(QString::fromStdString(tools::FormatRangeTime(m_end)));
    const std::string className = tools::WaveToParamReaderClass(first3, at41);
    // The old reader is released first, so a failure below cannot leave the previous file's reader
    // in place. The worker uses m_reader during a run; it is not replaced then because the open
    // button is disabled.
    m_reader.reset();
    if (!className.empty())
        m_reader = tools::OpenWaveToParamReader(className, wavePath);
    // Covers both cases: no class known for the format, and a class whose reader could not be
    // opened.
    if (!m_reader) {
        KEM_LOG_AS(tools::kWaveToParamLogSource, "文件找不到对应解析驱动:" + wavePath);
        ui::messageBoxRes(kStrOpenFailed);
        return false;
    }
    return true;
}

// Fills the channel list, the index range and the parameter boxes from the header text. It needs
// m_headerText and m_group to be set already, and returns false after a message when the recorded
// rows cannot be read.
bool CDialogWaveToParam::ReadHeader()
{
    m_filling = true;
    m_channels->clear();
    m_filling = false;
    if (!tools::ReadRecordedRows(m_headerText, m_recordedRows)) {
        KEM_LOG_AS(tools::kWaveToParamLogSource, "波形文件数据异常.");
        ShowMessage(ui::str(kStrParamError), ui::Icon::Error);
        return false;
    }
    m_totalWaves = 0;
    // The run compares the indexes the waves are stored with, which start at the first
    // file's start index: a later file of a recording does not start at 0. The last one is
    // the newest file's, as a pair missing in the middle leaves the later ones their indexes.
    // The start indexes are 32-bit numbers that wrap in a long recording: the newest end is
    // the latest across the wrap, not the largest.
    const uint32_t firstIndex = m_group.empty() ? 0 : static_cast<uint32_t>(m_group.front().Info.WaveStartIndex);
    uint32_t endIndex = firstIndex;
    for (const GroupFilePair& p : m_group) {
        // A negative count is taken as 0, so it neither lowers the total nor moves the end index.
        const int64_t count = std::max(p.Info.WaveCount, 0);
        m_totalWaves += static_cast<uint32_t>(count);
        // The end is one past the last wave. Files starting at 1000 with 500 waves and at 1500
        // with 200 give 1500, then 1700. A start of 4294967290 with 10 waves wraps to 4, and
        // SeqLater still has to rank that as later than the start.
        if (count > 0)
            endIndex = SeqLater(endIndex, static_cast<uint32_t>(p.Info.WaveStartIndex) + static_cast<uint32_t>(count));
    }
    m_indexBase = firstIndex;
    m_beginIndex->setText(QString::number(firstIndex));
    // The box shows the last index itself, one below the end: 1699 for an end of 1700. The 32-bit
    // cast keeps this right when the waves stop exactly at the wrap, where an end of 0 gives
    // 4294967295.
    m_endIndex->setText(QString::number(uint32_t(endIndex - 1)));
    // Setting flags and tick states below raises itemChanged; without the guard those signals
    // would be handled as ticks by the user.
    m_filling = true;
    for (const CChannelConfigGridRow& row : m_recordedRows) {
        // Stored channel ids start at 0, shown numbers at 1: id 0 becomes "01". The item's user
        // data carries the shown number, and that is what the settings and the report receive.
        const int channel = row.ChannelId + 1;
        auto* item = new QListWidgetItem(ui::fmt("%02d", channel), m_channels);
        item->setData(Qt::UserRole, channel);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(row.Exsisted != 0 ? Qt::Checked : Qt::Unchecked);
        // Each row overwrites these four values, so the boxes end up with those of the last row.
        m_values.ThresholdDb = static_cast<int32_t>(row.ParamThreashold);
        m_values.Hdt = static_cast<int32_t>(row.ParamInterval);
        m_values.Hlt = static_cast<int32_t>(row.ParamLockOut);
        m_values.Pdt = static_cast<int32_t>(row.ParamPDT);
    }
    m_filling = false;
    m_threshold->setText(QString::number(m_values.ThresholdDb));
    m_hdt->setText(QString::number(m_values.Hdt));
    m_hlt->setText(QString::number(m_values.Hlt));
    m_pdt->setText(QString::number(m_values.Pdt));
    return true;
}

// Locks what must not change during a run; the open button matters most, as opening a file
// replaces the reader in use. The threshold and timing boxes stay editable, which does no harm to
// the run because the worker has its own copy.
void CDialogWaveToParam::SetIdleControls(bool idle)
{
    m_channels->setEnabled(idle);
    m_open->setEnabled(idle);
    m_timeBox->setEnabled(idle);
    m_frameBox->setEnabled(idle);
    if (idle) {
        EnableRangeEdits();
    } else {
        for (QWidget* w : std::initializer_list<QWidget*>{m_beginTime, m_endTime, m_beginIndex, m_endIndex})
            w->setEnabled(false);
    }
}

// One button both starts and stops. While a run is active a click only offers to cancel; otherwise
// the input is checked in full before any state changes to running.
void CDialogWaveToParam::OnStartConvert()
{
    if (IsRunning()) {
        // Asked a second time because the run may end while the question is open; the cancel would
        // then come too late and leave the button disabled.
        if (ui::messageBoxRes(kStrAskCancel, ui::Buttons::YesNo, ui::Icon::Question, 1) == ui::IdYes && IsRunning()) {
            m_start->setText(ui::str(kStrCanceling));
            m_start->setEnabled(false);
            // Only a request: the button stays disabled until OnConvertFinished restores it.
            m_cancel = 1;
        }
        return;
    }
    SYSTEMTIME begin{};
    SYSTEMTIME end{};
    // The end is parsed only if the beginning was readable, and a member is replaced only by a
    // time that parsed.
    bool parsed = tools::ParseRangeTime(m_beginTime->text().toStdString(), begin);
    if (parsed)
        m_begin = begin;
    parsed = parsed && tools::ParseRangeTime(m_endTime->text().toStdString(), end);
    if (parsed)
        m_end = end;
    // Unreadable text is an error only with the time range switched on; otherwise the earlier
    // times stand. The check of m_begin against m_end applies in both cases.
    if ((!parsed && m_timeRange) || !tools::RangeTimesValid(m_begin, m_end)) {
        ui::messageBoxRes(kStrTimeError);
        return;
    }
    // The typed values are whole numbers, and the wave indexes are read only when they are
    // used: text that is none starts nothing.
    const auto whole = [this](int id) { return readInt(id, INT_MIN, INT_MAX); };
    // Optionals keep "no number" apart from 0: the tests below ask whether a value is present, so
    // a typed 0 is accepted. The first unreadable box ends the start.
    std::optional<int> threshold, hdt, hlt, pdt;
    if (!(threshold = whole(1081)) || !(hdt = whole(1082)) || !(hlt = whole(1079)) || !(pdt = whole(1080)))
        return;
    const auto number = [this](int id) { return readUnsigned(id, 0, 0xFFFFFFFFu); };
    // With the frame range off the index boxes are not read, so their text cannot block a start
    // and both indexes stay 0.
    std::optional<uint32_t> beginIndex = 0;
    std::optional<uint32_t> endIndex = 0;
    if (m_frameRange && (!(beginIndex = number(1047)) || !(endIndex = number(1099))))
        return;
    m_result = 0;
    // Set here and not by the worker, so that a task still waiting in the queue already counts as
    // running for a second click or a close.
    m_running = 1;
    m_cancel = 0;
    m_progress->setRange(0, 100);
    m_progress->setValue(1);
    m_progress->show();
    SetIdleControls(false);
    m_status->show();
    m_start->setText(ui::str(kStrStop));
    m_values.ThresholdDb = *threshold;
    m_values.Hdt = *hdt;
    m_values.Hlt = *hlt;
    m_values.Pdt = *pdt;

    // The worker reads only this copy, never a widget.
    m_settings = tools::WaveToParamSettings{};
    for (const GroupFilePair& p : m_group)
        if (!p.WavePath.empty())
            m_settings.WaveFiles.push_back(p.WavePath);
    m_settings.OutputPath = m_outputPath;
    m_settings.HeaderText = m_headerText;
    // Only ticked channels go to the worker, by their numbers counted from 1.
    for (int row = 0; row < m_channels->count(); ++row)
        if (m_channels->item(row)->checkState() == Qt::Checked)
            m_settings.Channels.insert(static_cast<uint32_t>(m_channels->item(row)->data(Qt::UserRole).toInt()));
    m_settings.TimeRange = m_timeRange;
    m_settings.Begin = m_begin;
    m_settings.End = m_end;
    m_settings.FrameRange = m_frameRange;
    m_settings.BeginIndex = *beginIndex;
    m_settings.EndIndex = *endIndex;
    m_settings.IndexBase = m_indexBase;
    m_settings.Values = m_values;
    m_settings.RecordedRows = m_recordedRows;
    tools::CurrentProcessingSettings(m_settings.CurrentRows, m_settings.CurrentEx);
    m_settings.TotalWaves = m_totalWaves;
    m_startMs = GetTickCountMs64();
    // Must come before PostTask. If the worker finished first, a later Reset would wipe out its
    // signal and the destructor would wait forever.
    m_workerDone.Reset();
    g_ThreadManager.PostTask(1, new ConvertTaskOnQueue([this] { ConvertTask(); }, m_workerDone));
}

// Runs on the worker thread and reads the settings copy, not the widgets. The outcome travels back
// as a posted copy of the result.
void CDialogWaveToParam::ConvertTask()
{
    Observer observer(this);
    // Fallback for a missing reader: it builds no hits, but gives RunWaveToParam a valid object to
    // call.
    struct NoCards : tools::IWaveToParamHits {
        bool Build(const PulsorHitParams&, const SYSTEMTIME&, HitRecord&) override { return false; }
    } noCards;
    std::unique_ptr<tools::CReaderHits> readerHits;
    if (m_reader)
        readerHits = std::make_unique<tools::CReaderHits>(*m_reader);
    // The two branches have different types, so the cast brings them to their common base and hits
    // can refer to either.
    tools::IWaveToParamHits& hits = readerHits ? static_cast<tools::IWaveToParamHits&>(*readerHits) : noCards;
    const tools::WaveToParamResult r = tools::RunWaveToParam(m_settings, m_cancel, hits, observer);
    // Cleared before the result is posted, so OnConvertFinished and the boxes it opens find
    // IsRunning false. r is local and is therefore captured by value.
    m_running = 0;
    ui::post(this, [this, r] { OnConvertFinished(r); });
}

void CDialogWaveToParam::OnConvertFinished(const tools::WaveToParamResult& r)
{
    // Kept for WriteReport, which takes its counts from m_last and so must run after this.
    m_last = r;
    m_result = r.Result;
    // Every message below finds the dialog idle.
    m_progress->hide();
    m_status->hide();
    m_start->setText(ui::str(kStrConvert));
    m_start->setEnabled(true);
    SetIdleControls(true);
    const QString path = QString::fromStdString(r.FailedPath);
    switch (r.Failure) {
    case tools::WaveToParamFailure::None: break;
    case tools::WaveToParamFailure::OutOfMemory: ShowMessage(ui::str(kStrNoMemory), ui::Icon::Error); break;
    case tools::WaveToParamFailure::BadHeader: ShowMessage(ui::str(kStrParamError), ui::Icon::Error); break;
    case tools::WaveToParamFailure::OutputOpen:
    case tools::WaveToParamFailure::WaveOpen: ShowMessage(ui::str(kStrFileInUse) + path, ui::Icon::Error); break;
    case tools::WaveToParamFailure::WaveFailed:
        ShowMessage(ui::str(kStrConvertFailed) + path, ui::Icon::Error);
        break;
    case tools::WaveToParamFailure::WavesUnlikeRows:
        ShowMessage(ui::str(kStrWavesUnlikeRows), ui::Icon::Error);
        break;
    case tools::WaveToParamFailure::OutputIsInput:
        ShowMessage(tool_dialog::OutputIsInputText(r.FailedPath), ui::Icon::Error);
        break;
    case tools::WaveToParamFailure::TooLarge: ShowMessage(ui::str(kStrOutputTooLarge), ui::Icon::Error); break;
    case tools::WaveToParamFailure::WriteFailed:
        ShowMessage(ui::L("写入文件失败，转换的文件已删除。", "Writing the file failed; the converted file was deleted.") +
                        QStringLiteral("\r\n") + tool_dialog::FailureText(r.FailedPath, r.FailedReason),
                    ui::Icon::Error);
        break;
    }
    // Separate from the failure above: a run can complete and still have skipped damaged data, and
    // then the warning precedes the completion message.
    if (r.DamagedStretches > 0)
        ShowMessage(ui::L("跳过了 ", "Skipped ") + QString::number(r.DamagedStretches) +
                        ui::L(" 段损坏的波形数据。", " damaged stretches of waveform data."),
                    ui::Icon::Warning);
    // The plain completion message appears only when neither a report nor a replay follows to show
    // that the run is over.
    if (r.Result != 0 && !r.Cancelled && !m_reportFlag && !m_replay)
        ShowMessage(ui::str(kStrCompleted), ui::Icon::Information);
    if (m_reportFlag && !r.Cancelled)
        WriteReport();
    // Asked to replay, the dialog closes whatever the run gave; the caller replays a run that
    // kept its file, a cancelled one with what it wrote.
    if (m_replay)
        ui::Dialog::accept();
}

void CDialogWaveToParam::UpdateProgress(int percent, uint32_t total, uint32_t done)
{
    // Whole seconds since the start, split for display: 3725 gives 1, 2 and 5. Hours wrap after a
    // day, so 25 hours show as 1.
    const int64_t elapsed = (GetTickCountMs64() - m_startMs) / 1000;
    m_status->setText(ui::fmtRes(kStrProgress, total, done, static_cast<int>((elapsed / 3600) % 24),
                                 static_cast<int>((elapsed / 60) % 60), static_cast<int>(elapsed % 60)));
    m_progress->setValue(percent);
}

// Gathers the run's figures, writes them to a text file and opens it. It expects m_last to hold
// the finished run and the channel list still to show that run's ticks.
void CDialogWaveToParam::WriteReport()
{
    tools::WaveToParamReportData d;
    d.ElapsedSeconds = (GetTickCountMs64() - m_startMs) / 1000;
    d.WaveFile = m_wavePath;
    d.OutputPath = m_outputPath;
    d.TotalWaves = m_totalWaves;
    d.Converted = m_last.Converted;
    d.Hits = m_last.Hits;
    d.TimeRange = m_timeRange;
    d.Begin = m_begin;
    d.End = m_end;
    d.FrameRange = m_frameRange;
    d.BeginIndex = m_settings.BeginIndex;
    d.EndIndex = m_settings.EndIndex;
    for (int row = 0; row < m_channels->count(); ++row) {
        const QListWidgetItem* item = m_channels->item(row);
        // Unticked channels are listed too, with the flag telling them apart.
        d.Entries.push_back({static_cast<uint32_t>(item->data(Qt::UserRole).toInt()), item->checkState() == Qt::Checked});
    }
    d.WavesPerChannel = m_last.WavesPerChannel;

    const std::filesystem::path folder = platform::ProgramFolder() / "Temp";
    std::error_code ec;
    // The error code is not examined: if the folder cannot be made, writing the file fails next
    // and that failure is logged.
    std::filesystem::create_directories(folder, ec);
    const std::filesystem::path file = folder / "Report.txt";
    std::string why;
    // The name is fixed, so a new report takes the place of the previous one. A failure goes to
    // the log without a message, and the opener is not called.
    if (!platform::ReplaceFileWhole(file, tools::WaveToParamReport(d, m_session.Settings().LangID == 4), &why)) {
        KEM_LOG_AS(tools::kWaveToParamLogSource, "无法创建临时文件，不能存储转换报告信息：" + file.string() + ": " + why);
        return;
    }
    const QString path = QString::fromStdString(file.string());
    if (!Opener()(path))
        ShowMessage(ui::L("没有能打开文本文件的程序，转换信息已保存在“%1”。",
                          "No program here opens text files: the conversion report was saved as \"%1\".")
                        .arg(path),
                    ui::Icon::Information);
}

void CDialogWaveToParam::keyPressEvent(QKeyEvent* event)
{
    // Enter and Esc never close the dialog.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
        // The key ends here. Passed on, Qt's dialog handling would turn Esc into reject and Enter
        // into a press of the default button.
        event->accept();
        return;
    }
    ui::Dialog::keyPressEvent(event);
}

// Empty so that a reject from elsewhere cannot close the dialog either; closing goes through
// accept or closeEvent.
void CDialogWaveToParam::reject() {}

// Ignored during a run, since the worker still uses the dialog. OnConvertFinished calls the base
// class directly instead.
void CDialogWaveToParam::accept()
{
    if (!IsRunning())
        ui::Dialog::accept();
}

// Refuses to close during a run. Otherwise the window's close button ends in accept, not reject,
// because reject does nothing here.
void CDialogWaveToParam::closeEvent(QCloseEvent* event)
{
    if (IsRunning()) {
        event->ignore();
        ShowMessage(QStringLiteral("数据转换尚未完成，不可以关闭窗口。"), ui::Icon::Warning);
        return;
    }
    event->accept();
    ui::Dialog::accept();
}
