/*
 * Lets the user pick a recording, narrow it by time, frame and channel, and extract the matching
 * records on a worker thread. OpenDataFiles fills the source list and the default ranges,
 * OnExtract copies the widgets' choices into members, and OnStartStop either clears the running
 * flag or builds the settings and starts the thread. The worker calls RunExtraction and touches no
 * widget itself: names, progress and the final result go back through ui::post. The posted ending
 * resets the controls, reports the outcome and joins the thread. Until that join the dialog
 * refuses to close, even when the run has already been stopped.
 */
#include "Tools/KEMWaveSplitDlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <optional>

#include "KEMCommon/SequenceNumber.h"
#include "Session/AcquisitionSession.h"
#include "Tools/ConvertEngine.h"
#include "Tools/ExtractEngine.h"
#include "Tools/RecordIo.h"
#include "Tools/RecordingHeader.h"
#include "Tools/ToolDialogControls.h"
#include "UiKit/Dispatch.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "UiKit/WaitCursor.h"

namespace {

// Resource ids, passed to ui::str for text and to ui::messageBoxRes for whole messages.
constexpr unsigned kStrCacheFailed = 103;
constexpr unsigned kStrVersionConflict = 316;
constexpr unsigned kStrNoParam = 372;
constexpr unsigned kStrCompleted = 376;
constexpr unsigned kStrConvert = 378;
constexpr unsigned kStrStop = 383;
constexpr unsigned kStrThreadFailed = 385;
constexpr unsigned kStrExtractTooLarge = 751;

// Why the chosen file gave no files to extract from.
QString RefusedChoiceText(const std::string& path, bool waves)
{
    // The causes are tried from the most specific down: a refusal of the file itself, then a
    // readable file whose count of the wanted kind is zero, and last a file that no recording
    // claims. The waves argument picks which count is tested, so a file that holds hits but no
    // waves is reported as empty only when waves were wanted.
    const tools::ConvertRefusal refusal = tools::RefusalOf(path);
    if (refusal != tools::ConvertRefusal::None)
        return tool_dialog::RefusedFileText(refusal, path);
    tools::CRecordReader reader;
    tools::HeldRecords held;
    if (reader.Open(path) && tools::ReadHeldRecords(reader, held) && (waves ? held.Waves : held.Hits) == 0)
        return ui::L("该文件中没有记录：", "The file holds no records: ") + QString::fromStdString(path);
    return ui::L("该文件不属于任何记录：", "The file belongs to no recording: ") + QString::fromStdString(path);
}

} // namespace

using namespace tool_dialog;

// Builds the controls, lays them out, sets the opening state and connects the signals last. The
// numeric ids matter beyond this constructor: OnExtract reads the frame bounds through ids 1099
// and 1113, so these must stay in step with the two line edits made here.
CKEMWaveSplitDlg::CKEMWaveSplitDlg(IAcquisitionSession&, QWidget* parent) : ui::Dialog(kTemplateId, parent)
{
    setWindowTitle(ui::L("文件拆分", "TARQ File Extraction"));
    PaintOnWhite(this);
    auto* g = new QGridLayout(this);
    auto button = [this](int id, const char* zh, const char* en) { return Make<QPushButton>(this, id, ui::L(zh, en)); };
    auto check = [this](int id, const char* zh, const char* en) { return Make<QCheckBox>(this, id, ui::L(zh, en)); };
    m_open = button(1109, "选择原始数据", "Open Data Files");
    m_sources = Make<QListWidget>(this, 1188);
    m_folderButton = button(1196, "设置文件保存路径", "Select Target Files Path");
    m_folder = Make<QLineEdit>(this, 1211);
    m_outputs = Make<QListWidget>(this, 1189);
    m_timeRange = check(1200, "时间范围", "Time Range");
    m_startPicker = Make<QDateTimeEdit>(this, 1202);
    m_endPicker = Make<QDateTimeEdit>(this, 1204);
    for (QDateTimeEdit* p : {m_startPicker, m_endPicker})
        p->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    m_span = Make<QLabel>(this, 1214);
    m_channels = Make<QListWidget>(this, 1206);
    m_selectAll = check(1208, "全选 / 全不选", "Select All / Deselect All");
    m_frameRange = check(1223, "数据帧范围", "Frame Range");
    m_firstFrame = Make<QLineEdit>(this, 1099);
    m_lastFrame = Make<QLineEdit>(this, 1113);
    m_replayBox = check(1062, "转换完毕回放", "Replay File");
    m_extract = button(1103, "开始提取", "Extraction");
    m_progress = Make<QProgressBar>(this, 1198);

    CompactFileList(m_sources);
    CompactFileList(m_outputs);
    // The row counter is incremented only by the last widget of a row, so widgets placed before it
    // share that row. A widget added after the increment lands one row lower.
    int r = 0;
    g->addWidget(m_open, r, 0);
    g->addWidget(m_sources, r++, 1, 1, 3);
    g->addWidget(m_folderButton, r, 0);
    g->addWidget(m_folder, r++, 1, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("you can batch convert"), this), r, 0, Qt::AlignTop);
    g->addWidget(m_outputs, r++, 1, 1, 3);
    auto* setting = new QGroupBox(ui::L("设置", "Setting"), this);
    auto* s = new QGridLayout(setting);
    int sr = 0;
    s->addWidget(m_timeRange, sr, 0);
    s->addWidget(m_startPicker, sr, 1);
    s->addWidget(new QLabel(QStringLiteral("to"), setting), sr, 2);
    s->addWidget(m_endPicker, sr++, 3);
    s->addWidget(m_span, sr++, 1, 1, 3);
    s->addWidget(m_frameRange, sr, 0);
    s->addWidget(m_firstFrame, sr, 1);
    s->addWidget(new QLabel(QStringLiteral("to"), setting), sr, 2);
    s->addWidget(m_lastFrame, sr++, 3);
    s->addWidget(m_selectAll, sr, 0);
    s->addWidget(m_channels, sr++, 1, 1, 3);
    g->addWidget(setting, r++, 0, 1, 4);
    g->addWidget(m_replayBox, r, 0);
    g->addWidget(m_extract, r++, 3);
    g->addWidget(m_progress, r++, 0, 1, 4);

    // OnInitDialog
    for (int c = 1; c <= 128; ++c) {
        // OnExtract reads rows 0 to 127 without a null check, so this list must keep 128 items.
        // Row 0 is labelled 01 and row 127 is labelled 128.
        auto* item = new QListWidgetItem(ui::fmt("%02d", c), m_channels);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    m_selectAll->setChecked(true);
    m_firstFrame->setText(QStringLiteral("0"));
    m_lastFrame->setText(QStringLiteral("0"));
    for (QWidget* w : std::initializer_list<QWidget*>{m_startPicker, m_endPicker, m_firstFrame, m_lastFrame})
        w->setEnabled(false);
    // The bar keeps its row while hidden: a run that shows it must not move the start/stop
    // button away from under the pointer.
    QSizePolicy barPolicy = m_progress->sizePolicy();
    barPolicy.setRetainSizeWhenHidden(true);
    m_progress->setSizePolicy(barPolicy);
    m_progress->hide();
    // The Delete key is pressed while the list has the focus, so the dialog sees it only by
    // filtering the list's events.
    m_sources->installEventFilter(this);
    EnterClosesWithOk(this);

    // The check boxes are connected through clicked, which a setChecked call in code does not
    // emit. Code that ticks a box therefore has to enable the dependent fields itself, as
    // OpenDataFiles does.
    connect(m_open, &QPushButton::clicked, this, [this] { OpenDataFiles(); });
    connect(m_folderButton, &QPushButton::clicked, this, [this] { OnSelectOutputFolder(); });
    connect(m_extract, &QPushButton::clicked, this, [this] { OnExtract(); });
    connect(m_selectAll, &QCheckBox::clicked, this, [this] { OnSelectAll(); });
    connect(m_timeRange, &QCheckBox::clicked, this, [this] { OnTimeRange(); });
    connect(m_frameRange, &QCheckBox::clicked, this, [this] { OnFrameRange(); });
    connect(m_replayBox, &QCheckBox::clicked, this, [this] { OnReplayCheck(); });
}

// Clears the flag handed to RunExtraction, then blocks until the worker returns. The worker uses
// members of this object, and destroying a joinable std::thread would end the process.
CKEMWaveSplitDlg::~CKEMWaveSplitDlg()
{
    m_running = 0;
    Join();
}

// The test makes repeated calls harmless: join on a thread that was never started or is already
// joined throws std::system_error.
void CKEMWaveSplitDlg::Join()
{
    if (m_worker.joinable())
        m_worker.join();
}

void CKEMWaveSplitDlg::OpenDataFiles()
{
    ui::FileDialog dialog;
    dialog.fileName = QStringLiteral("*.pra;*.aed");
    // Either file of a pair can be extracted from: the first type lists both kinds.
    dialog.filter = QStringLiteral("ae data file(*.pra *.aed);;All(*.*)(*)");
    const QString chosen = ui::host().openFile(dialog);
    if (chosen.isEmpty())
        return;
    // Cleared only after the file dialog returned a name, so cancelling it leaves the earlier
    // choice in place.
    m_sourcePaths.clear();
    m_sources->clear();
    m_entries.clear();
    // The suffix after the last dot decides the kind, whatever its case: run.aed and run.AED
    // select waves, and other suffixes select hits. The choice then picks the paths, indexes,
    // counts and times used below.
    m_waves = chosen.section(QLatin1Char('.'), -1).toUpper() == QLatin1String("AED");
    // Keeps the text up to and including the last slash, so D:/data/run.pra gives D:/data/.
    // Without a slash the search returns -1 and the folder becomes empty.
    m_folder->setText(chosen.left(chosen.lastIndexOf(QLatin1Char('/')) + 1));
    {
        // Gathering a recording's files reads every file's header.
        ui::WaitCursor wait;
        std::vector<GroupFilePair> pairs;
        CFileGroupManager::GetGroupFilePairs(chosen.toStdString(), pairs);
        for (const GroupFilePair& p : pairs) {
            const std::string& path = m_waves ? p.WavePath : p.HitPath;
            if (path.empty())
                continue;
            // The entry, the path and the list row are added together, after pairs lacking the
            // wanted file are skipped. Row n thus means the same file in all three, which the
            // Delete key handling depends on.
            m_entries.push_back(p);
            m_sourcePaths.push_back(path);
            m_sources->addItem(QString::fromStdString(path));
        }
    }
    const bool any = !m_entries.empty();
    m_timeRange->setEnabled(any);
    m_frameRange->setEnabled(any);
    m_timeRange->setChecked(any);
    m_frameRange->setChecked(any);
    for (QWidget* w : std::initializer_list<QWidget*>{m_startPicker, m_endPicker, m_firstFrame, m_lastFrame})
        w->setEnabled(any);
    // The ranges below take front() and back() of the entries, which is undefined on an empty
    // vector, so this return has to come first.
    if (!any) {
        // The start button then has nothing to do: the user is told here which file was refused.
        ui::messageBox(RefusedChoiceText(chosen.toStdString(), m_waves), ui::Buttons::Ok, ui::Icon::Warning);
        return;
    }
    const GroupFileInfo& first = m_entries.front().Info;
    const GroupFileInfo& last = m_entries.back().Info;
    // The file fields are 32-bit numbers that wrap in a long recording, not signed values.
    const auto number = [](int32_t field) { return static_cast<uint32_t>(field); };
    // The end bound is the last file's start index plus its count, in unsigned arithmetic that may
    // wrap. A start of 4294967000 with 500 records gives 204, which is smaller than the first
    // frame and still valid. For this reason the length comes from SeqDistance and not from
    // comparing the two bounds.
    const uint32_t firstFrame = number(m_waves ? first.WaveStartIndex : first.ParamStartIndex);
    const uint32_t lastFrame = m_waves ? number(last.WaveStartIndex) + number(last.WaveCount)
                                       : number(last.ParamStartIndex) + number(last.ParamCount);
    m_firstFrame->setText(QString::number(firstFrame));
    m_lastFrame->setText(QString::number(lastFrame));
    m_frameBase = firstFrame;
    m_frameCount = SeqDistance(firstFrame, lastFrame);
    // A stored length of zero or less becomes 1, which also keeps the cast to unsigned from
    // turning a negative number into a huge one.
    m_sampleLength = static_cast<uint32_t>(std::max(first.SampleLength, 1));
    SYSTEMTIME begin = m_waves ? first.FirstWaveTime : first.FirstHitTime;
    SYSTEMTIME end = m_waves ? last.LastWaveTime : last.LastHitTime;
    // The pickers show whole seconds, so the range is widened to whole seconds that still enclose
    // the records. A first record at 10:00:00.250 gives a start of 10:00:00, and a last one at
    // 10:05:07.730 is cut to 10:05:07 and then moved to 10:05:08.
    begin.wMilliseconds = 0;
    end.wMilliseconds = 0;
    m_startPicker->setDateTime(ToDateTime(begin));
    m_endPicker->setDateTime(ToDateTime(end).addSecs(1));
    // The label is built from the first entry alone and from the uncut times, whereas the pickers
    // run from the first entry to the last.
    const SYSTEMTIME& a = m_waves ? first.FirstWaveTime : first.FirstHitTime;
    const SYSTEMTIME& b = m_waves ? first.LastWaveTime : first.LastHitTime;
    m_span->setText(SpanTime(a, m_waves ? first.FirstWaveNs : first.FirstHitNs) + QStringLiteral(" to ") +
                    SpanTime(b, m_waves ? first.LastWaveNs : first.LastHitNs));
}

void CKEMWaveSplitDlg::OnSelectOutputFolder()
{
    PickOutputFolder(m_folder);
}

void CKEMWaveSplitDlg::OnSelectAll()
{
    CheckAll(m_channels, m_selectAll->isChecked());
}

void CKEMWaveSplitDlg::OnTimeRange()
{
    EnableWhileChecked(m_timeRange, {m_startPicker, m_endPicker});
}

void CKEMWaveSplitDlg::OnFrameRange()
{
    EnableWhileChecked(m_frameRange, {m_firstFrame, m_lastFrame});
}

// The box stays usable during a run, because EnableControls leaves it out. The flag is read when
// the run ends, so a tick made halfway through still counts.
void CKEMWaveSplitDlg::OnReplayCheck() { m_replay = m_replayBox->isChecked(); }

// A range's fields come back only if its box is ticked, so enabling after a run restores the state
// the user had chosen. The start button is left out on purpose of use: it serves as the stop
// button while the other controls are off.
void CKEMWaveSplitDlg::EnableControls(bool enable)
{
    m_timeRange->setEnabled(enable);
    m_startPicker->setEnabled(enable && m_timeRange->isChecked());
    m_endPicker->setEnabled(enable && m_timeRange->isChecked());
    m_frameRange->setEnabled(enable);
    m_firstFrame->setEnabled(enable && m_frameRange->isChecked());
    m_lastFrame->setEnabled(enable && m_frameRange->isChecked());
    for (QWidget* w : std::initializer_list<QWidget*>{m_channels, m_selectAll, m_open, m_folderButton})
        w->setEnabled(enable);
}

void CKEMWaveSplitDlg::OnExtract()
{
    // The channels are checked before a stop as well: Cancel leaves the run going.
    bool any = false;
    for (int row = 0; row < 128; ++row)
        any = any || m_channels->item(row)->checkState() == Qt::Checked;
    // The frame bounds are read first, as integers: text that is none starts nothing.
    std::optional<uint32_t> first;
    std::optional<uint32_t> last;
    // While a run is active neither field is read, so bad text in them cannot block a stop. When
    // idle, the second field is read only if the first was valid, and both are read even if the
    // frame range box is not ticked.
    if (!IsRunning() &&
        (!(first = readUnsigned(1099, 0, 0xFFFFFFFFu)) || !(last = readUnsigned(1113, 0, 0xFFFFFFFFu))))
        return;
    if (!any && ui::messageBoxRes(kStrNoParam, ui::Buttons::OkCancel) != ui::IdOk)
        return;
    // The choices are copied only for a start. During a run the members keep their values and the
    // click goes on to OnStartStop, which makes the stop.
    if (!IsRunning()) {
        for (int row = 0; row < 128; ++row)
            m_channelFlags[static_cast<size_t>(row)] = m_channels->item(row)->checkState() == Qt::Checked ? 1 : 0;
        m_useTime = m_timeRange->isChecked();
        m_useFrames = m_frameRange->isChecked();
        m_start = FromDateTime(m_startPicker->dateTime(), false);
        m_end = FromDateTime(m_endPicker->dateTime(), false);
        m_first = *first;
        m_last = *last;
    }
    OnStartStop();
}

// One button serves both ways. A stop only clears the flag and resets the button and bar; the
// other controls stay off until the worker's posted ending arrives, and that also reports where
// the kept records are.
void CKEMWaveSplitDlg::OnStartStop()
{
    if (IsRunning()) {
        m_running = 0;
        m_extract->setText(ui::str(kStrConvert));
        m_progress->hide();
        return;
    }
    if (m_sourcePaths.empty())
        return;
    // An earlier worker has to be gone before the settings it reads are replaced, and assigning a
    // new std::thread over a joinable one would end the process.
    Join();
    m_outputs->clear();
    // The worker reads only this copy, never a widget.
    m_settings = tools::ExtractSettings{};
    m_settings.Sources = m_sourcePaths;
    m_settings.Waves = m_waves;
    m_settings.OutputFolder = m_folder->text().toStdString();
    m_settings.TimeRange = m_useTime;
    m_settings.Start = m_start;
    m_settings.End = m_end;
    m_settings.FrameRange = m_useFrames;
    m_settings.FirstFrame = m_first;
    m_settings.LastFrame = m_last;
    m_settings.FrameBase = m_frameBase;
    m_settings.Channels = m_channelFlags;
    // Set before the thread exists, because the worker passes this flag to RunExtraction at once
    // and a zero there means stop.
    m_running = 1;
    m_completed = false;
    m_extract->setText(ui::str(kStrStop));
    // The bar takes int, so a count above 2147483647 is capped, as is the value posted by Advance.
    // With a count of 0 both ends are 0, which Qt draws as a busy indicator.
    m_progress->setRange(0, static_cast<int>(std::min<uint32_t>(m_frameCount, INT32_MAX)));
    m_progress->setValue(0);
    m_progress->show();
    EnableControls(false);
    try {
        m_worker = std::thread([this] { ExtractThreadProc(); });
    } catch (const std::system_error&) {
        // The std::thread constructor throws when the system cannot create a thread. The flag,
        // button, bar and controls are put back before the message, so the user can try again.
        m_running = 0;
        SetIdle();
        EnableControls(true);
        ui::messageBoxRes(kStrThreadFailed);
    }
}

void CKEMWaveSplitDlg::AddOutputName(const QString& path)
{
    m_outputPath = path;
    m_outputs->addItem(path);
}

void CKEMWaveSplitDlg::SetIdle()
{
    m_running = 0;
    m_extract->setText(ui::str(kStrConvert));
    m_progress->hide();
}

// Runs on the worker thread and blocks in RunExtraction until the run completes, fails or is
// stopped. Everything that touches the dialog's widgets is wrapped in ui::post, and the result is
// captured by value because this function may have returned when the posted code runs.
void CKEMWaveSplitDlg::ExtractThreadProc()
{
    struct Observer : tools::IExtractObserver {
        explicit Observer(CKEMWaveSplitDlg* d) : dialog(d) {}
        void OutputCreated(const std::string& path) override
        {
            const QString p = QString::fromStdString(path);
            // The lambda copies the dialog pointer and the path and does not capture the observer,
            // which lives on the worker's stack and may be gone by then. The count in Advance is
            // copied for the same reason.
            ui::post(dialog, [d = dialog, p] { d->AddOutputName(p); });
        }
        void Advance() override
        {
            // The bar moves in steps, so that a long extraction does not flood the UI thread.
            if (++read % 256 == 0)
                ui::post(dialog, [d = dialog, n = read] { d->m_progress->setValue(static_cast<int>(std::min<uint64_t>(n, INT32_MAX))); });
        }
        CKEMWaveSplitDlg* dialog;
        uint64_t read = 0;
    } observer(this);

    const tools::ExtractResult r = tools::RunExtraction(m_settings, m_running, observer);
    ui::post(this, [this, r] {
        const QString source = QString::fromStdString(r.ForeignSource);
        // Only a run that wrote what was asked is reported as done; any other ending names
        // its cause, and where the records extracted so far are when they were kept.
        QString text;
        // Completed leaves the text empty here, since its message is chosen further down.
        switch (r.Outcome) {
        case tools::ExtractOutcome::Completed: break;
        case tools::ExtractOutcome::Stopped: text = ui::L("提取已停止。", "Extraction stopped."); break;
        case tools::ExtractOutcome::CreateFailed:
            text = ui::str(kStrCacheFailed) + QStringLiteral("\r\n") + tool_dialog::FailureText(r.FailedPath, r.FailedReason);
            break;
        case tools::ExtractOutcome::CannotOpen:
            text = ui::L("文件无法打开：", "The file cannot be opened: ") + source;
            break;
        case tools::ExtractOutcome::VersionConflict:
            text = ui::str(kStrVersionConflict) + QStringLiteral("\r\n") + source;
            break;
        case tools::ExtractOutcome::HeaderTooLarge:
            text = ui::L("设置信息超出文件头区域，提取的文件已删除。",
                         "The settings do not fit the file header area; the extracted file was deleted.");
            break;
        case tools::ExtractOutcome::WriteFailed:
            text = (r.FailedExtracting ? ui::L("提取失败，提取的文件已删除。出错的文件：",
                                               "The extraction failed; the extracted file was deleted. It failed on: ")
                                       : ui::L("写入文件失败，提取的文件已删除。",
                                               "Writing the file failed; the extracted file was deleted.")) +
                   QStringLiteral("\r\n") + tool_dialog::FailureText(r.FailedPath, r.FailedReason);
            break;
        case tools::ExtractOutcome::OutputIsInput: text = tool_dialog::OutputIsInputText(r.OutputPath); break;
        case tools::ExtractOutcome::TooLarge: text = ui::str(kStrExtractTooLarge); break;
        case tools::ExtractOutcome::NotARecording:
            text = ui::L("该文件不是记录文件：", "The file is not a recording: ") + source;
            break;
        }
        // A stopped or failed run can still leave a usable part behind, so its record count and
        // path are added to the cause.
        if (r.Outcome != tools::ExtractOutcome::Completed && r.Kept)
            text += QStringLiteral("\r\n") +
                    ui::L("已提取的 %1 条记录保存在：", "The %1 records extracted so far are in: ").arg(r.Records) +
                    QString::fromStdString(r.OutputPath);
        if (r.EarlierKept)
            text += tool_dialog::EarlierKeptText({r.OutputPath});
        // Success needs both the outcome and a kept file. When nothing was kept, the names that
        // OutputCreated listed during the run are removed again.
        m_completed = r.Outcome == tools::ExtractOutcome::Completed && r.Kept;
        if (!r.Kept) {
            m_outputs->clear();
            m_outputPath.clear();
        }
        // The remarks are shown by one of three routes: appended to the text of an unfinished run,
        // in a box of their own before closing for the replay, or together with the completion
        // message.
        const QString remarks = tool_dialog::RemarksText(r.ShortInputs, r.PairNotRetagged, r.PairNotRetaggedWhy);
        if (!remarks.isEmpty() && !m_completed)
            text += QStringLiteral("\r\n") + remarks;
        // Every message finds the dialog idle; one that closes for the replay keeps its inputs off.
        const bool closing = m_replay && m_completed;
        SetIdle();
        if (!closing)
            EnableControls(true);
        if (r.DamagedStretches > 0)
            ui::messageBox(ui::L("跳过了 ", "Skipped ") + QString::number(r.DamagedStretches) +
                               ui::L(" 段损坏的波形数据。", " damaged stretches of waveform data."),
                           ui::Buttons::Ok, ui::Icon::Warning);
        if (closing && !remarks.isEmpty())
            ui::messageBox(remarks, ui::Buttons::Ok, ui::Icon::Warning);
        if (!closing) {
            if (m_completed && !remarks.isEmpty())
                ui::messageBox(ui::str(kStrCompleted) + QStringLiteral("\n") + remarks, ui::Buttons::Ok, ui::Icon::Warning);
            else if (m_completed)
                ui::messageBoxRes(kStrCompleted, ui::Buttons::Ok, ui::Icon::Information);
            else
                ui::messageBox(text, ui::Buttons::Ok,
                               r.Outcome == tools::ExtractOutcome::Stopped ? ui::Icon::Information : ui::Icon::Warning);
        }
        // Comes after the messages because it may close the dialog. Until it joins the worker the
        // thread stays joinable, so the close handlers keep refusing while a message is open.
        OnExtractionDone();
    });
}

// The worker posts the ending as its last step, so this join waits only for the thread to unwind.
// With replay chosen and the run complete, the base accept is called directly and the caller sees
// an accepted dialog.
void CKEMWaveSplitDlg::OnExtractionDone()
{
    Join();
    if (m_replay && m_completed)
        ui::Dialog::accept();
}

bool CKEMWaveSplitDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_sources && event->type() == QEvent::KeyPress && !IsRunning() &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        // The highlighted source, not the row the keyboard focus happens to sit on.
        const QList<QListWidgetItem*> selected = m_sources->selectedItems();
        const int row = selected.isEmpty() ? -1 : m_sources->row(selected.front());
        if (row >= 0 && row < static_cast<int>(m_sourcePaths.size())) {
            delete m_sources->takeItem(row);
            m_sourcePaths.erase(m_sourcePaths.begin() + row);
            if (row < static_cast<int>(m_entries.size()))
                m_entries.erase(m_entries.begin() + row);
        }
    }
    return ui::Dialog::eventFilter(watched, event);
}

// The joinable test covers the time after a stop has cleared the flag but before OnExtractionDone
// has joined the worker. Closing then is ignored, as it is in accept and closeEvent.
void CKEMWaveSplitDlg::reject()
{
    if (!IsRunning() && !m_worker.joinable())
        ui::Dialog::reject();
}

void CKEMWaveSplitDlg::accept()
{
    if (!IsRunning() && !m_worker.joinable())
        ui::Dialog::accept();
}

void CKEMWaveSplitDlg::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the window open, so the user has to stop the run or wait for its
    // end first.
    if (IsRunning() || m_worker.joinable())
        event->ignore();
    else
        ui::Dialog::closeEvent(event);
}
