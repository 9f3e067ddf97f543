/*
 * Lets the user choose recordings, merges them on a worker thread and shows each file's state and
 * the final result. OnStartMerge copies the listed paths into m_rows and posts a MergeTask;
 * MergeWorker then runs the engine, and the Observer posts its reports to the UI thread, where the
 * widgets are changed. The last post calls OnMergeFinished, which makes the dialog idle again and
 * may close it for a replay. Rows are addressed by index, so the list must not change while a
 * merge runs. A stop request reaches the engine through m_cancel, and m_workerDone tells the
 * destructor when the worker has let go of the dialog.
 */
#include "Tools/DialogMerge.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "Session/AcquisitionSession.h"
#include "Thread/ThreadManager.h"
#include "UiKit/Dispatch.h"
#include "UiKit/Host.h"
#include "Tools/ToolDialogControls.h"
#include "UiKit/Res.h"

namespace {

// Colours are 0x00BBGGRR, with red in the lowest byte, so 0xFF0000 is blue.
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kBlue = 0xFF0000;
constexpr uint32_t kRed = 0x0000FF;
constexpr int kStateColumn = 3;
constexpr unsigned kStrVersionConflict = 316;
constexpr unsigned kStrAskCancel = 632;
constexpr unsigned kStrCanceling = 633;
constexpr unsigned kStrMergeTooLarge = 750;
constexpr unsigned kStrMergeTagsTooMany = 771;

// Takes the bytes from the lowest up: 0x0000FF gives QColor(255, 0, 0), red.
QColor FromColorRef(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// Runs the merge on queue 1; however the task ends (run, or dropped by a stopping
// manager), the dialog learns that the worker is gone.
class MergeTask : public Task {
public:
    MergeTask(std::function<void()> work, platform::Event& done) : m_work(std::move(work)), m_done(done) {}
    // Set here and not at the end of Run, because a dropped task is destroyed without having run.
    ~MergeTask() override { m_done.Set(); }
    void Run() override { m_work(); }

private:
    std::function<void()> m_work;
    // Belongs to the dialog, which must outlive the task; its destructor waits on this event for
    // that reason.
    platform::Event& m_done;
};

} // namespace

CMergeListCtrl::CMergeListCtrl(QWidget* parent) : QTreeWidget(parent)
{
    setRootIsDecorated(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The engine's reports name files by row, so a sort would put states on the wrong items.
    setSortingEnabled(false);
}

// Without a binding every cell is black, which keeps the list usable after the dialog has
// withdrawn its own.
uint32_t CMergeListCtrl::OnGetCellTextColor(int row, int column)
{
    return m_color != nullptr ? (*m_color)(row, column) : kBlack;
}

// Copies the colours into the items. A changed colour does not show until this runs, so whoever
// changes one calls it afterwards.
void CMergeListCtrl::RefreshColors()
{
    for (int row = 0; row < topLevelItemCount(); ++row)
        for (int column = 0; column < columnCount(); ++column)
            topLevelItem(row)->setForeground(column, FromColorRef(OnGetCellTextColor(row, column)));
}

// Connects the list's colour query to the dialog, which knows the state of each row.
class CDialogMerge::ListCtrlTextColor : public CMergeListCtrl::TextColor {
public:
    explicit ListCtrlTextColor(CDialogMerge& dialog) : m_dialog(dialog) {}
    uint32_t operator()(int row, int column) override { return m_dialog.GetStateTextColor(row, column); }

private:
    CDialogMerge& m_dialog;
};

// Carries the engine's reports to the UI thread; the calls are dropped once the dialog is gone.
class CDialogMerge::Observer : public tools::IMergeObserver {
public:
    explicit Observer(CDialogMerge* dialog) : m_dialog(dialog) {}
    void CheckingFile(int row, const std::string& path, int percent) override
    {
        // Converted before the post, since the lambda runs later and the reference may no longer
        // be valid by then.
        const QString p = QString::fromStdString(path);
        ui::post(m_dialog, [d = m_dialog, row, p, percent] {
            d->m_progress->setValue(percent);
            d->m_status->setText(d->T("检查：", "Check: ") + p);
            d->SetState(row, d->T("◆ 正在检查...", "◆ Checking..."), kBlue);
            // The row is looked up when the lambda runs, and a row that is gone is passed over, as
            // SetState does too.
            if (auto* item = d->m_list->topLevelItem(row))
                d->m_list->scrollToItem(item);
        });
    }
    void FileChecked(const tools::MergeFileInfo& info) override
    {
        // The info is captured by value because the engine's object need not live until the lambda
        // runs.
        ui::post(m_dialog, [d = m_dialog, info] {
            if (info.Refusal == tools::MergeRefusal::None)
                d->SetState(info.Row, d->T("通过", "Ok"), kBlue);
            else
                d->SetState(info.Row, d->RefusalText(info.Refusal), kRed);
        });
    }
    void OutputChosen(const std::string& path) override
    {
        ui::post(m_dialog, [d = m_dialog, p = QString::fromStdString(path)] {
            // Replaces the name proposed by UpdateOutputName with the one the engine settled on;
            // OnMergeFinished passes this path on for the replay.
            d->m_outputPath = p;
            d->m_output->setText(p);
        });
    }
    void CopyingFile(int row, int number, int count) override
    {
        ui::post(m_dialog, [d = m_dialog, row, number, count] {
            d->m_status->setText(d->m_chinese ? ui::fmt("完成：%d / %d", number, count)
                                              : ui::fmt("Completed: %d / %d", number, count));
            d->SetState(row, d->T("◆ 正在转换...", "◆ Merging..."), kBlue);
            // The bar counts each file from zero, not the merge as a whole.
            d->m_progress->setValue(0);
            if (auto* item = d->m_list->topLevelItem(row))
                d->m_list->scrollToItem(item);
        });
    }
    void CopyProgress(int percent) override
    {
        ui::post(m_dialog, [d = m_dialog, percent] { d->m_progress->setValue(percent); });
    }
    void FileCopied(int row, bool ok) override
    {
        ui::post(m_dialog, [d = m_dialog, row, ok] {
            if (ok)
                d->SetState(row, d->T("完毕!", "Completed!"), kBlue);
            else
                d->SetState(row, d->T("读取文件出错", "File read error."), kRed);
        });
    }

private:
    CDialogMerge* m_dialog;
};

// m_chinese is set in the initialiser list because every T call in the body depends on it.
CDialogMerge::CDialogMerge(IAcquisitionSession& session, QWidget* parent)
    : ui::Dialog(kTemplateId, parent), m_chinese(session.Settings().LangID == 4)
{
    setWindowTitle(T("文件合并", "Merge File"));
    tool_dialog::PaintOnWhite(this);
    auto* layout = new QVBoxLayout(this);
    m_add = new QPushButton(T("添加合并文件", "Add Merge Files"), this);
    ui::setControlId(m_add, 1060);
    layout->addWidget(m_add);
    m_list = new CMergeListCtrl(this);
    ui::setControlId(m_list, 1065);
    layout->addWidget(m_list);
    auto* outRow = new QHBoxLayout;
    outRow->addWidget(new QLabel(T("合并后存储：", "Save To："), this));
    m_output = new QLineEdit(this);
    // The name is derived from the first file in the list and not typed.
    m_output->setReadOnly(true);
    ui::setControlId(m_output, 1067);
    outRow->addWidget(m_output);
    layout->addLayout(outRow);
    m_replayBox = new QCheckBox(T("合并完后，回放合并文件", "Replay merged file."), this);
    ui::setControlId(m_replayBox, 1071);
    layout->addWidget(m_replayBox);
    m_progress = new QProgressBar(this);
    ui::setControlId(m_progress, 1073);
    layout->addWidget(m_progress);
    m_status = new QLabel(this);
    ui::setControlId(m_status, 1074);
    layout->addWidget(m_status);
    auto* note = new QLabel(T("注意：合并文件除了类型一致外，数据采集时候的参数设置也必须一致。",
                              "Note: In addition to the same type of merged files, the parameter settings during data "
                              "collection must also be consistent."),
                            this);
    note->setWordWrap(true);
    layout->addWidget(note);
    m_start = new QPushButton(T("开始合并", "Start Merge"), this);
    ui::setControlId(m_start, 1069);
    layout->addWidget(m_start);

    // OnInitDialog: columns measured in widths of "A".
    const int a = QFontMetrics(font()).horizontalAdvance(QLatin1Char('A'));
    m_list->setColumnCount(4);
    m_list->setHeaderLabels({T("编号", "ID"), T("文件名称", "FIle Name"), T("文件大小", "FIle Size"), T("状态", "State")});
    // In widths of "A", 89 in all: with an 8 pixel "A" the columns take 712 pixels, to which the
    // frame and the scroll bar are added below.
    const int widths[4] = {6, 50, 15, 18};
    int allColumns = 0;
    for (int c = 0; c < 4; ++c) {
        m_list->setColumnWidth(c, widths[c] * a);
        allColumns += widths[c] * a;
    }
    // Wide enough to show every column, the State among them, without scrolling.
    m_list->setMinimumWidth(allColumns + 2 * m_list->frameWidth() + m_list->verticalScrollBar()->sizeHint().width());
    m_list->headerItem()->setTextAlignment(0, Qt::AlignRight);
    m_list->headerItem()->setTextAlignment(2, Qt::AlignRight);
    // The list gets a plain pointer and the dialog keeps ownership, so the destructor has to
    // withdraw it.
    m_colorBinding = std::make_unique<ListCtrlTextColor>(*this);
    m_list->SetTextColor(m_colorBinding.get());
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_progress->setRange(0, 100);
    m_progress->hide();
    m_status->hide();
    // UpdateOutputName enables the button once the list holds a file.
    m_start->setEnabled(false);

    tool_dialog::EnterClosesWithOk(this);

    connect(m_add, &QPushButton::clicked, this, [this] { AddFiles(); });
    connect(m_start, &QPushButton::clicked, this, [this] { OnStartMerge(); });
    connect(m_replayBox, &QCheckBox::clicked, this, [this] { OnReplayCheck(); });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) { OnListRightClick(p); });
}

CDialogMerge::~CDialogMerge()
{
    // The worker uses the dialog until it ends.
    m_cancel = 1;
    // MergeWorker reads m_rows and calls members of the dialog, so nothing may be destroyed before
    // it ends. Setting m_cancel first asks the engine to stop, which keeps the wait from lasting
    // for the whole merge.
    m_workerDone.Wait();
    // The list is a child widget and is deleted by the base class after the members, so it would
    // otherwise keep a pointer to a destroyed binding.
    m_list->SetTextColor(nullptr);
}

QString CDialogMerge::T(const char* zh, const char* en) const { return QString::fromUtf8(m_chinese ? zh : en); }

// Whole kilobytes, rounded down, with commas between thousands: 1234567890 bytes give 1205632,
// shown as "1,205,632 KB", and 1023 bytes give "0 KB".
QString CDialogMerge::FormatFileSize(int64_t bytes)
{
    QString digits = QString::number(bytes / 1024);
    // Commas go in from the right, so an insertion does not shift the places still to come. The
    // extra test stops "-123" from becoming "-,123".
    for (int at = digits.size() - 3; at > 0 && !(at == 1 && digits[0] == QLatin1Char('-')); at -= 3)
        digits.insert(at, QLatin1Char(','));
    return digits + QStringLiteral(" KB");
}

uint32_t CDialogMerge::GetStateTextColor(int row, int column)
{
    if (column != kStateColumn)
        return kBlack;
    QTreeWidgetItem* item = m_list->topLevelItem(row);
    // The colour is stored in the user data of column 0, although it colours the state column.
    return item != nullptr ? item->data(0, Qt::UserRole).toUInt() : kBlack;
}

void CDialogMerge::SetState(int row, const QString& text, uint32_t color)
{
    QTreeWidgetItem* item = m_list->topLevelItem(row);
    if (item == nullptr)
        return;
    item->setText(kStateColumn, text);
    // Must be stored before RefreshColors, which reads it back through GetStateTextColor.
    item->setData(0, Qt::UserRole, color);
    m_list->RefreshColors();
}

QString CDialogMerge::RefusalText(tools::MergeRefusal refusal) const
{
    switch (refusal) {
    case tools::MergeRefusal::None: return QString();
    case tools::MergeRefusal::VersionConflict: return ui::str(kStrVersionConflict);
    case tools::MergeRefusal::AlreadyMerged: return T("已经是合并文件", "Is Merged File.");
    case tools::MergeRefusal::Empty: return T("空文件", "Empty file.");
    case tools::MergeRefusal::TypeDifferent: return T("文件类型不一致", "File Type Is Different");
    case tools::MergeRefusal::FileError: return T("读取文件出错", "File read error.");
    }
    return QString();
}

// Called after every change to the list, because deleting the first row changes the proposed name.
// An empty list clears the name and disables the start button.
void CDialogMerge::UpdateOutputName()
{
    QTreeWidgetItem* first = m_list->topLevelItem(0);
    m_outputPath = first != nullptr
                       ? QString::fromStdString(tools::CMergeEngine::MergedName(first->text(1).toStdString()))
                       : QString();
    m_output->setText(m_outputPath);
    m_start->setEnabled(m_list->topLevelItemCount() > 0);
}

// Closes the gaps after a deletion: when row 2 of 3 goes, the remaining rows read 1 and 2.
void CDialogMerge::Renumber()
{
    for (int row = 0; row < m_list->topLevelItemCount(); ++row)
        m_list->topLevelItem(row)->setText(0, QString::number(row + 1));
}

void CDialogMerge::AddFiles()
{
    if (IsMerging())
        return;
    // A new choice replaces the old list. It is cleared before the file dialog opens, so choosing
    // nothing leaves it empty and the start button disabled.
    m_list->clear();
    ui::FileDialog dialog;
    dialog.defaultSuffix = QStringLiteral("aed");
    dialog.filter = QStringLiteral("Aed File(*.aed);;Para File(*.pra);;All Files (*.*)(*)");
    const QStringList paths = ui::host().openFiles(dialog);
    for (const QString& path : paths) {
        auto* item = new QTreeWidgetItem(m_list);
        // The constructor has already added the item to the list, so the count includes it and the
        // first file gets 1.
        item->setText(0, QString::number(m_list->topLevelItemCount()));
        item->setText(1, path);
        item->setText(2, FormatFileSize(QFileInfo(path).size()));
        item->setData(0, Qt::UserRole, kBlack);
        item->setTextAlignment(0, Qt::AlignRight);
        item->setTextAlignment(2, Qt::AlignRight);
    }
    m_list->RefreshColors();
    UpdateOutputName();
}

void CDialogMerge::OnListRightClick(const QPoint& pos)
{
    // Deleting rows during a merge would make the engine's row numbers point at other files.
    if (IsMerging() || m_list->topLevelItemCount() == 0)
        return;
    std::vector<ui::MenuItem> items{{1124, T("删除全部", "Delete All")}};
    if (!m_list->selectedItems().isEmpty())
        items.emplace_back(1125, T("删除选择条目", "Delete Selected"));
    // The position comes in viewport coordinates, so it is mapped from the viewport and not from
    // the list's outer frame.
    const int chosen = ui::host().popupMenu(items, m_list->viewport()->mapToGlobal(pos));
    if (chosen == 1124)
        OnDeleteAll();
    else if (chosen == 1125)
        OnDeleteSelected();
}

void CDialogMerge::OnDeleteAll()
{
    m_list->clear();
    UpdateOutputName();
}

void CDialogMerge::OnDeleteSelected()
{
    // Goes from the last row up, so removing one does not move the rows still to be checked. An
    // item taken out no longer belongs to the list and is deleted here.
    for (int row = m_list->topLevelItemCount() - 1; row >= 0; --row)
        if (m_list->topLevelItem(row)->isSelected())
            delete m_list->takeTopLevelItem(row);
    Renumber();
    UpdateOutputName();
}

void CDialogMerge::OnReplayCheck() { m_replay = m_replayBox->isChecked() ? 1 : 0; }

// The start button is left out because it serves as the cancel button while a merge runs.
void CDialogMerge::EnableIdle(bool idle)
{
    m_add->setEnabled(idle);
    m_replayBox->setEnabled(idle);
    m_progress->setEnabled(idle);
}

void CDialogMerge::OnStartMerge()
{
    // During a merge the same button asks whether to cancel. Once a cancel is under way, further
    // clicks do nothing.
    if (IsMerging()) {
        if (m_cancel.load() != 0)
            return;
        if (ui::messageBoxRes(kStrAskCancel, ui::Buttons::YesNo, ui::Icon::Question, 1) == ui::IdYes) {
            m_start->setText(ui::str(kStrCanceling));
            // This just asks: the dialog stays in its merging state until the worker's last post
            // reaches OnMergeFinished.
            m_cancel = 1;
        }
        return;
    }
    // The worker gets its own copy of the paths and need not touch the widgets. The order is that
    // of the list, so an index in m_rows is also the row in the reports.
    m_rows.clear();
    for (int row = 0; row < m_list->topLevelItemCount(); ++row)
        m_rows.push_back(m_list->topLevelItem(row)->text(1).toStdString());
    m_running = 1;
    // Still set after an earlier cancel, and would stop the new merge if it were not cleared
    // before the task is posted.
    m_cancel = 0;
    m_mergedPath.clear();
    EnableIdle(false);
    m_start->setText(T("取消合并", "Cancel Merge"));
    for (int row = 0; row < m_list->topLevelItemCount(); ++row)
        SetState(row, QString(), kBlack);
    m_progress->setValue(0);
    m_progress->show();
    m_status->show();
    // Has to come before PostTask: a reset after it could wipe out the signal of a task that had
    // already ended, and the destructor would then wait forever.
    m_workerDone.Reset();
    g_ThreadManager.PostTask(1, new MergeTask([this] { MergeWorker(); }, m_workerDone));
}

// Runs on the worker thread and changes no widget itself; it turns the engine's result into
// strings and leaves showing them to the UI thread.
void CDialogMerge::MergeWorker()
{
    Observer observer(this);
    tools::CMergeEngine engine(m_cancel);
    const tools::MergeResult r = engine.Run(m_rows, observer);
    // Filled when the merge failed. It stays empty for a completed and for a cancelled merge, and
    // OnMergeFinished tells those two apart by m_cancel.
    QString text;
    // What the user must hear about a merge that did what it was asked.
    QString note;
    const QString remarks = tool_dialog::RemarksText(r.ShortInputs, r.PairNotRetagged, r.PairNotRetaggedWhy);
    switch (r.Outcome) {
    case tools::MergeOutcome::Completed:
        // A merge that left a chosen file out says so, before the replay when one was asked.
        if (!r.Refused.empty()) {
            // Each file left out is listed with its reason, followed by the path that the others
            // were merged into.
            note = T("以下文件未合并：", "These files were left out of the merge:");
            for (const tools::MergeFileInfo& info : r.Refused)
                note += QStringLiteral("\n") + QString::fromStdString(info.Path) + QStringLiteral(" (") +
                        RefusalText(info.Refusal) + QStringLiteral(")");
            note += QStringLiteral("\n") + T("其余文件已合并到：", "The other files were merged into: ") +
                    QString::fromStdString(r.OutputPath);
            if (!remarks.isEmpty())
                note += QStringLiteral("\n") + remarks;
            break;
        }
        if (r.DamagedStretches > 0)
            note = m_chinese ? ui::fmt("文件合并完毕，跳过了 %u 段损坏的波形数据。", r.DamagedStretches)
                             : ui::fmt("Merge completed; %u damaged stretches of waveform data were skipped.",
                                       r.DamagedStretches);
        // When no damage was reported, the remarks follow the plain completion sentence, so they
        // do not appear without saying that the merge succeeded.
        if (!remarks.isEmpty())
            note = (note.isEmpty() ? T("文件合并完毕。", "Merge Completed.") : note) + QStringLiteral("\n") + remarks;
        break;
    case tools::MergeOutcome::Cancelled: break;
    case tools::MergeOutcome::NoFiles:
        text = T("没有可转换的数据文件，或者文件类型错误。",
                 "There is no convertible data file, or the file is of the wrong type.");
        break;
    case tools::MergeOutcome::CreateFailed:
        text = T("无法创建存储文件。", "Could not create file.") + QStringLiteral("\n") +
               tool_dialog::FailureText(r.FailedPath, r.FailedReason);
        break;
    case tools::MergeOutcome::HeaderTooLarge:
        text = T("合并后的设置信息超出文件头区域，合并中止。",
                 "The settings of the merged file do not fit its header area; the merge was stopped.");
        break;
    case tools::MergeOutcome::Failed:
        text = T("数据合并出现异常。", "An exception occurred in the data merge.") + QStringLiteral("\n") +
               tool_dialog::FailureText(r.FailedPath, r.FailedReason);
        break;
    case tools::MergeOutcome::OutputIsInput: text = tool_dialog::OutputIsInputText(r.OutputPath); break;
    case tools::MergeOutcome::TooLarge: text = ui::str(kStrMergeTooLarge); break;
    case tools::MergeOutcome::TagsTooMany:
        // The third number is the excess: 1200 tags where 1000 fit gives 200.
        text = ui::fmtRes(kStrMergeTagsTooMany, static_cast<unsigned>(r.Tags), static_cast<unsigned>(r.TagsFitting),
                          static_cast<unsigned>(r.Tags - r.TagsFitting));
        break;
    case tools::MergeOutcome::DiskFull:
        text = T("磁盘已满，数据合并未完成。", "The disk is full; the merge was not completed.");
        break;
    }
    // Added to a failure message alone; with an empty text it would turn a cancelled merge into a
    // warning.
    if (r.EarlierKept && !text.isEmpty())
        text += tool_dialog::EarlierKeptText({r.OutputPath});
    // The strings are captured by value, since MergeWorker has usually returned by the time the
    // lambda runs.
    ui::post(this, [this, text, note] {
        m_progress->hide();
        m_status->hide();
        OnMergeFinished(text, note);
    });
}

void CDialogMerge::OnMergeFinished(const QString& text, const QString& note)
{
    EnableIdle(true);
    m_start->setText(T("开始合并", "Start Merge"));
    // The flag keeps its value after the worker has ended, until the next start clears it, so it
    // still tells how this merge finished.
    const bool cancelled = m_cancel.load() != 0;
    m_running = 0;
    m_mergedPath.clear();
    // A failure ends here: the dialog stays open, nothing is replayed, and the list keeps its
    // states to show how far the merge came.
    if (!text.isEmpty()) {
        ui::messageBox(text, ui::Buttons::Ok, ui::Icon::Warning);
        return;
    }
    if (m_replay != 0) {
        if (!cancelled) {
            // Completed, but the user must hear what it met before the replay.
            if (!note.isEmpty())
                ui::messageBox(note, ui::Buttons::Ok, ui::Icon::Warning);
            // Filled on this path alone and cleared at each start and finish, so a path in it
            // means a completed merge that is to be replayed.
            m_mergedPath = m_outputPath;
            ui::Dialog::accept();
        }
        return;
    }
    // A cancelled merge gets no message; its half-finished states are wiped so that no row still
    // reads as being merged.
    if (cancelled) {
        for (int row = 0; row < m_list->topLevelItemCount(); ++row)
            SetState(row, QString(), kBlack);
        return;
    }
    // A remark is shown as a warning, a plain success as information.
    if (!note.isEmpty())
        ui::messageBox(note, ui::Buttons::Ok, ui::Icon::Warning);
    else
        ui::messageBox(T("文件合并完毕。", "Merge Completed."), ui::Buttons::Ok, ui::Icon::Information);
}

// Escape arrives here. It is ignored during a merge, so the way out is to cancel with the start
// button and wait for the end.
void CDialogMerge::reject()
{
    if (!IsMerging())
        ui::Dialog::reject();
}

// Keeps Enter from closing the dialog while the worker is still using it; OnMergeFinished calls
// the base class directly.
void CDialogMerge::accept()
{
    if (!IsMerging())
        ui::Dialog::accept();
}

void CDialogMerge::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the window open, so its close button follows the same rule as
    // reject.
    if (IsMerging())
        event->ignore();
    else
        ui::Dialog::closeEvent(event);
}
