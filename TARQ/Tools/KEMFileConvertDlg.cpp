/*
 * Lets the user pick recording files, an output folder and conversion settings, then converts the
 * files to .txt and/or .csv on a worker thread. OnConvert validates the typed numbers and counts
 * the time window; StartConvert copies the widgets' state into m_settings and starts
 * ConvertThreadProc, which hands that copy to the engine. The two sides share m_running, cleared
 * to stop, and m_progressCount, which a one-second timer polls. New output names and the final
 * result come back through ui::post, and the posted result runs OnConvertFinished, which joins the
 * worker before the message boxes appear. While a conversion runs, the convert button acts as the
 * stop button.
 */
#include "Tools/KEMFileConvertDlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cerrno>
#include <climits>
#include <optional>

#include <tinyxml.h>

#include "HardDrive/FileGroupManager.h"
#include "HardDrive/RecordingFiles.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/ParamDescriptors.h"
#include "KEMCommon/SettingsXml.h"
#include "KEMCommon/WaveRecord.h"
#include "Platform/TickCount.h"
#include "Session/AcquisitionSession.h"
#include "Tools/RecordIo.h"
#include "Tools/RecordingHeader.h"
#include "Tools/ToolDialogControls.h"
#include "Tools/WaveFileWalker.h"
#include "UiKit/Dispatch.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "UiKit/WaitCursor.h"

namespace {

constexpr unsigned kStrVersionConflict = 316;
constexpr unsigned kStrCannotOpen = 370;
constexpr unsigned kStrNoParam = 372;
constexpr unsigned kStrCompleted = 376;
constexpr unsigned kStrConvert = 378;
constexpr unsigned kStrNoFormat = 381;
constexpr unsigned kStrStop = 383;
constexpr unsigned kStrThreadFailed = 385;
// The first of four consecutive ids, 186 to 189, from which the constructor fills the filter type
// list.
constexpr unsigned kStrLowPass = 186;

// Kept between dialogs, as the user set it last.
int g_sizeLimitMb = 0;

// The match is case-sensitive and takes the tail as given, without a dot: "run.aed" ends with
// "aed", "run.AED" does not. The length is tested first because s.size() - n is unsigned and would
// wrap for a string shorter than the tail.
bool EndsWith(const std::string& s, const char* tail)
{
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The user's names of the external parameters, from the hit-list columns of the settings.
bool ReadColumnNames(const std::string& header, ParamViewConfig& columns)
{
    // False means that columns holds no usable names: the header is empty, does not parse, or
    // lacks TARQ/ColumnConfig. The constructor then keeps the built-in parameter names.
    TiXmlDocument doc;
    if (header.empty() || !settings_xml::ParseText(header, doc))
        return false;
    const TiXmlElement* root = doc.FirstChildElement("TARQ");
    const TiXmlElement* e = root != nullptr ? root->FirstChildElement("ColumnConfig") : nullptr;
    return e != nullptr && columns.ReadXml(e) != 0;
}

} // namespace

using namespace tool_dialog;

// Returns the limit in MB shared by all dialogs; it is 0 until the first dialog has been
// constructed.
int CKEMFileConvertDlg::SizeLimit() { return g_sizeLimitMb; }

// Builds the widgets, lays them out, fills them with their starting values and connects the
// signals last. The handlers expect the widgets to exist already, so a new control has to be made
// before the first connect that can reach it.
CKEMFileConvertDlg::CKEMFileConvertDlg(IAcquisitionSession& session, QWidget* parent)
    : ui::Dialog(kTemplateId, parent), m_session(session)
{
    // 0 marks a limit that was never set. A value left by an earlier dialog is kept.
    if (g_sizeLimitMb == 0)
        g_sizeLimitMb = 100;
    setWindowTitle(ui::L("文件格式转换", "File Convert"));
    auto button = [this](int id, const QString& text) { return Make<QPushButton>(this, id, text); };
    auto check = [this](int id, const QString& text) { return Make<QCheckBox>(this, id, text); };
    auto edit = [this](int id) { return Make<QLineEdit>(this, id); };
    m_open = button(1109, ui::L("选择原始数据", "Open Data Files"));
    m_associated = check(1083, ui::L("打开关联文件", "Open Associated Files"));
    m_inputs = Make<QListWidget>(this, 1188);
    m_inputs->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_folderButton = button(1196, ui::L("设置文件保存路径", "Select Target Files Path"));
    m_folder = edit(1211);
    m_outputs = Make<QListWidget>(this, 1189);
    m_txt = check(1191, QStringLiteral(".txt"));
    m_csv = check(1193, QStringLiteral(".csv"));
    m_timeRange = check(1200, ui::L("时间范围", "Time Range"));
    m_startPicker = Make<QDateTimeEdit>(this, 1202);
    m_endPicker = Make<QDateTimeEdit>(this, 1204);
    for (QDateTimeEdit* p : {m_startPicker, m_endPicker})
        p->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    m_span = Make<QLabel>(this, 1214);
    m_columns = Make<QListWidget>(this, 1206);
    m_selectAll = check(1208, ui::L("全选 / 全不选", "Select All / Deselect All"));
    m_setupCheck = check(1217, ui::L("添加设置文件", "Assign Setup(.aes) File "));
    m_setupPath = edit(1221);
    m_setupBrowse = button(1219, QStringLiteral("..."));
    m_assignChannel = check(1223, ui::L("指定通道", "Assign Channel"));
    m_channel = Make<QComboBox>(this, 1158);
    m_filterEnable = check(1224, ui::L("启用", "Enable"));
    m_filterType = Make<QComboBox>(this, 1275);
    // OnConvert reads this edit and m_low, m_high and m_sizeLimit by their numbers (1226, 1099,
    // 1113, 1085), not through the pointers, so a number changed here has to be changed there too.
    m_order = edit(1226);
    m_low = edit(1099);
    m_high = edit(1113);
    m_sizeLimit = edit(1085);
    m_elapsed = Make<QLabel>(this, 1086);
    m_relative = check(1157, ui::L("参数到达时间采用相对时间（SSSSSSSSS.mmmuuunn）",
                                   "Arrival time uses relative time (SSSSSSSSS.mmmuuunn)"));
    m_convert = button(1103, ui::str(kStrConvert));
    m_progress = Make<QProgressBar>(this, 1198);
    m_timer = new QTimer(this);

    // The files on the left, the conversion setup on the right and the start below, so that
    // the dialog fits a screen 800 pixels high.
    auto* top = new QVBoxLayout(this);
    auto* panes = new QHBoxLayout;
    top->addLayout(panes);
    auto* files = new QGridLayout;
    panes->addLayout(files, 3);
    auto* setup = new QGroupBox(ui::L("设置", "Conversion Setup"), this);
    panes->addWidget(setup, 2);
    CompactFileList(m_inputs);
    CompactFileList(m_outputs);
    // r is the current grid row; the r++ stands on the last widget of a row, so a widget added to
    // a row goes before that one.
    int r = 0;
    files->addWidget(m_open, r, 0);
    files->addWidget(m_associated, r++, 1, 1, 3);
    files->addWidget(new QLabel(QStringLiteral("you can batch convert"), this), r, 0);
    files->addWidget(new QLabel(ui::L("（可用删除键删除选择项。）", "(Use the Delete key to delete selected)"), this), r++, 1,
                     1, 3);
    files->addWidget(m_inputs, r++, 0, 1, 4);
    files->addWidget(m_folderButton, r, 0);
    files->addWidget(m_folder, r++, 1, 1, 3);
    files->addWidget(m_outputs, r++, 0, 1, 4);
    files->addWidget(m_txt, r, 0);
    files->addWidget(m_csv, r++, 1);
    files->addWidget(m_timeRange, r, 0);
    files->addWidget(m_startPicker, r, 1);
    files->addWidget(new QLabel(QStringLiteral("to"), this), r, 2);
    files->addWidget(m_endPicker, r++, 3);
    files->addWidget(m_span, r++, 1, 1, 3);
    files->addWidget(m_relative, r++, 0, 1, 4);
    // r is now 9, one past the last used row. Stretching that empty row gives it a share of the
    // spare height below the controls.
    files->setRowStretch(r, 1);
    files->setColumnStretch(1, 1);
    files->setColumnStretch(3, 1);

    auto* s = new QGridLayout(setup);
    r = 0;
    s->addWidget(m_selectAll, r++, 0, 1, 3);
    s->addWidget(m_columns, r++, 0, 1, 3);
    s->addWidget(m_setupCheck, r, 0);
    s->addWidget(m_setupPath, r, 1);
    s->addWidget(m_setupBrowse, r++, 2);
    s->addWidget(m_assignChannel, r, 0);
    s->addWidget(m_channel, r++, 1);
    auto* filter = new QGroupBox(ui::L("波形数据滤波器设置", "Wave Data Filter Setup"), setup);
    auto* f = new QGridLayout(filter);
    f->addWidget(m_filterEnable, 0, 0);
    f->addWidget(m_filterType, 0, 1);
    f->addWidget(new QLabel(ui::L("阶数", "Order"), filter), 0, 2);
    f->addWidget(m_order, 0, 3);
    f->addWidget(new QLabel(ui::L("下限(kHz)", "Low(kHz)"), filter), 1, 0);
    f->addWidget(m_low, 1, 1);
    f->addWidget(new QLabel(ui::L("上限(kHz)", "High(kHz)"), filter), 1, 2);
    f->addWidget(m_high, 1, 3);
    s->addWidget(filter, r++, 0, 1, 3);
    s->addWidget(new QLabel(ui::L("保存文件大小(MB)：", "Save File Size(MB):"), setup), r, 0);
    s->addWidget(m_sizeLimit, r++, 1);
    s->setColumnStretch(1, 1);

    auto* run = new QHBoxLayout;
    top->addLayout(run);
    run->addWidget(m_elapsed);
    run->addWidget(m_progress, 1);
    run->addStretch();
    run->addWidget(m_convert);

    // OnInitDialog
    ParamViewConfig names;
    const bool haveNames = ReadColumnNames(m_session.SettingsHeader(), names);
    // Ids 23 and 24 get no row, so from there on the row number and the id differ: row 23 holds id
    // 25. The id is therefore stored in Qt::UserRole, and StartConvert reads it from there instead
    // of using the row.
    for (int id = 0; id < 32; ++id) {
        if (id == 23 || id == 24)
            continue;
        QString text = QString::fromStdString(g_ParamDescriptors[static_cast<size_t>(id)].name);
        // Ids 11 to 22 are the parameters the user can rename, held as ParamAlias[0] to
        // ParamAlias[11]. An empty alias leaves the built-in name.
        if (id >= 11 && id <= 22 && haveNames && !names.ParamAlias[id - 11].empty())
            text = QString::fromStdString(names.ParamAlias[id - 11]);
        auto* item = new QListWidgetItem(text, m_columns);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
        item->setData(Qt::UserRole, id);
    }
    m_selectAll->setChecked(true);
    // These widgets depend on a check box that starts unticked, or, for the time range, on exactly
    // one file being open.
    for (QWidget* w : std::initializer_list<QWidget*>{m_timeRange, m_startPicker, m_endPicker, m_setupPath, m_setupBrowse,
                                                     m_channel, m_filterType, m_order, m_low, m_high})
        w->setEnabled(false);
    m_progress->hide();
    for (unsigned id = kStrLowPass; id < kStrLowPass + 4; ++id)
        m_filterType->addItem(ui::str(id));
    m_filterType->setCurrentIndex(0);
    // The list index is the channel less one; StartConvert adds the one back.
    for (int c = 1; c <= 128; ++c)
        m_channel->addItem(QString::number(c));
    m_channel->setCurrentIndex(0);
    m_order->setText(QStringLiteral("100"));
    m_low->setText(QStringLiteral("0"));
    m_high->setText(QStringLiteral("0"));
    m_sizeLimit->setText(QString::number(g_sizeLimitMb));
    // Lets eventFilter see the Delete key pressed in the input list.
    m_inputs->installEventFilter(this);
    EnterClosesWithOk(this);

    // Connected after the lists are filled: adding the first entry to m_filterType changes its
    // index, and a connected OnFilterTypeChanged would enable the order and low edits disabled
    // above. The check boxes use clicked, which setChecked does not emit, so code that ticks a box
    // has to update the dependent widgets itself.
    connect(m_open, &QPushButton::clicked, this, [this] { OpenDataFiles(); });
    connect(m_folderButton, &QPushButton::clicked, this, [this] { OnSelectOutputFolder(); });
    connect(m_convert, &QPushButton::clicked, this, [this] { OnConvert(); });
    connect(m_selectAll, &QCheckBox::clicked, this, [this] { OnSelectAll(); });
    connect(m_timeRange, &QCheckBox::clicked, this, [this] { OnTimeRange(); });
    connect(m_setupCheck, &QCheckBox::clicked, this, [this] { OnSetupFileCheck(); });
    connect(m_setupBrowse, &QPushButton::clicked, this, [this] { OnBrowseSetupFile(); });
    connect(m_assignChannel, &QCheckBox::clicked, this, [this] { OnAssignChannel(); });
    connect(m_filterEnable, &QCheckBox::clicked, this, [this] { OnFilterEnable(); });
    connect(m_filterType, &QComboBox::currentIndexChanged, this, [this] { OnFilterTypeChanged(); });
    connect(m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
}

CKEMFileConvertDlg::~CKEMFileConvertDlg()
{
    // The flag is cleared before the join so that the engine can end early. The join is required
    // because destroying a std::thread that is still joinable terminates the program.
    m_running = 0;
    if (m_worker.joinable())
        m_worker.join();
}

// Appends to paths in the order chosen. With the associated box ticked, a chosen file is replaced
// by what GetGroupFiles puts in group; if that stays empty, the choice adds nothing, so the caller
// can end up with no paths at all.
void CKEMFileConvertDlg::CollectSelectedFiles(const QStringList& chosen, std::vector<std::string>& paths)
{
    for (const QString& path : chosen) {
        if (!m_associated->isChecked()) {
            paths.push_back(path.toStdString());
            continue;
        }
        std::vector<std::string> group;
        CFileGroupManager::GetGroupFiles(path.toStdString(), group);
        paths.insert(paths.end(), group.begin(), group.end());
    }
}

// Replaces the whole input list, proposes the output folder and sets up the time range. Cancelling
// the file dialog leaves the earlier list as it was.
void CKEMFileConvertDlg::OpenDataFiles()
{
    ui::FileDialog dialog;
    dialog.defaultSuffix = QStringLiteral("aed");
    dialog.filter = QStringLiteral("Aed File(*.aed);;Para File(*.pra);;FFT File(*.fft);;All Files (*.*)(*)");
    const QStringList chosen = ui::host().openFiles(dialog);
    if (chosen.isEmpty())
        return;
    m_inputPaths.clear();
    m_inputs->clear();
    {
        // Gathering a recording's files reads every file's header.
        ui::WaitCursor wait;
        std::vector<std::string> paths;
        CollectSelectedFiles(chosen, paths);
        for (const std::string& p : paths) {
            m_inputPaths.push_back(p);
            m_inputs->addItem(QString::fromStdString(p));
        }
    }
    if (!m_inputPaths.empty()) {
        const QString last = QString::fromStdString(m_inputPaths.back());
        // The folder is the text before the last slash: "/data/run/a.aed" gives "/data/run". A
        // path without a slash gives -1, raised to 0 so that the folder becomes empty; left(-1)
        // would return the whole name.
        m_folder->setText(last.left(std::max<qsizetype>(last.lastIndexOf(QLatin1Char('/')), 0)));
    }
    // A time window is offered for a single file alone. The pickers are enabled here by hand
    // because setChecked does not trigger OnTimeRange. The test comes after the group files are
    // gathered, so one chosen file that brings others with it counts as several.
    if (m_inputPaths.size() == 1) {
        m_timeRange->setEnabled(true);
        m_timeRange->setChecked(true);
        m_startPicker->setEnabled(true);
        m_endPicker->setEnabled(true);
        ShowSpan(m_inputPaths.front());
    } else {
        m_timeRange->setChecked(false);
        m_timeRange->setEnabled(false);
        m_startPicker->setEnabled(false);
        m_endPicker->setEnabled(false);
    }
}

// Presets the pickers to the span of the file's records and shows the exact span in the label. A
// file that cannot be opened is reported and stays in the list; one that does not read as a
// recording is reported and the list is emptied.
void CKEMFileConvertDlg::ShowSpan(const std::string& path)
{
    tools::CRecordReader reader;
    if (!reader.Open(path)) {
        ui::messageBox(ui::fmtRes(kStrCannotOpen, path.c_str(), errno));
        return;
    }
    tools::HeldRecords held;
    // The size has to exceed kDataOffset, so a file that ends with its header is refused like a
    // foreign one.
    if (!tools::StartsAsRecording(reader) || reader.Size() <= recording_file::kDataOffset ||
        !tools::ReadHeldRecords(reader, held)) {
        ui::messageBoxRes(kStrVersionConflict);
        m_inputPaths.clear();
        m_inputs->clear();
        return;
    }
    // Cleared before the records are read, so that the early returns below leave no span of an
    // earlier file on display. The pickers keep their previous values in those cases.
    m_span->clear();
    SYSTEMTIME first{};
    SYSTEMTIME last{};
    uint64_t firstNs = 0;
    uint64_t lastNs = 0;
    // The last record is the last one the header counts that the file holds, as a
    // conversion reads them. Cards of other sample lengths share a file, so the records are
    // stepped over by their own lengths.
    if (EndsWith(path, "aed")) {
        WaveRecord a{};
        WaveRecord b{};
        if (!tools::FirstAndLastWave(reader, held.Waves, a, b))
            return;
        first = a.wallClock;
        last = b.wallClock;
        firstNs = a.timeNs;
        lastNs = b.timeNs;
    } else if (EndsWith(path, "pra")) {
        HitRecord a{};
        HitRecord b{};
        // Zero hits has to be tested first, since held.Hits - 1 is unsigned and would wrap. Hit
        // records have one fixed size, so the last one is reached directly: with 10 hits it starts
        // 9 record sizes after kDataOffset. The 64-bit factor keeps the product from overflowing
        // in large files.
        if (held.Hits == 0 || !reader.ReadAt(recording_file::kDataOffset, &a, sizeof(a)) ||
            !reader.ReadAt(recording_file::kDataOffset + uint64_t{sizeof(HitRecord)} * (held.Hits - 1), &b, sizeof(b)))
            return;
        first = a.wallClock;
        last = b.wallClock;
        firstNs = a.arrivalNs;
        lastNs = b.arrivalNs;
    } else {
        // Other kinds of file get no span and leave the pickers unchanged.
        return;
    }
    // The pickers show whole seconds, so the milliseconds are dropped and the end is moved up by
    // one second to keep the last record inside. A last record at 10:00:05.700 becomes 10:00:05
    // and then 10:00:06; without the added second it would lie after the end.
    SYSTEMTIME start = first;
    start.wMilliseconds = 0;
    SYSTEMTIME end = last;
    end.wMilliseconds = 0;
    m_startPicker->setDateTime(ToDateTime(start));
    m_endPicker->setDateTime(ToDateTime(end).addSecs(1));
    m_span->setText(QStringLiteral("(") + SpanTime(first, firstNs) + QStringLiteral(" to ") + SpanTime(last, lastNs) +
                    QStringLiteral(")"));
}

void CKEMFileConvertDlg::OnSelectOutputFolder()
{
    PickOutputFolder(m_folder);
}

// Steps through the records the file really holds and counts those whose wall clock lies between
// the two pickers, both ends included. If the file cannot be read, the previous count is returned.
// A file that is neither aed nor pra counts 0.
uint32_t CKEMFileConvertDlg::CountInWindow(const std::string& path)
{
    // Sizes the progress bar only.
    tools::CRecordReader reader;
    tools::HeldRecords held;
    if (!reader.Open(path) || !tools::ReadHeldRecords(reader, held))
        return m_windowCount;
    const SYSTEMTIME start = FromDateTime(m_startPicker->dateTime());
    const SYSTEMTIME end = FromDateTime(m_endPicker->dateTime());
    uint32_t count = 0;
    auto inside = [&](const SYSTEMTIME& t) { return CompareSystemTime(t, start) >= 0 && CompareSystemTime(t, end) <= 0; };
    if (EndsWith(path, "aed")) {
        tools::CWaveFileWalker walker(reader, recording_file::kDataOffset);
        walker.LimitRecords(held.Waves);
        while (const WaveRecord* w = walker.Next())
            count += inside(w->wallClock) ? 1 : 0;
    } else if (EndsWith(path, "pra")) {
        reader.Seek(recording_file::kDataOffset);
        for (uint32_t k = 0; k < held.Hits; ++k) {
            // Peek returning null ends the count with what was found so far. The bytes are copied
            // into a HitRecord because the buffer pointer need not be aligned for that type.
            const unsigned char* p = reader.Peek(sizeof(HitRecord));
            if (p == nullptr)
                break;
            HitRecord h;
            std::memcpy(&h, p, sizeof(h));
            reader.Skip(sizeof(HitRecord));
            count += inside(h.wallClock) ? 1 : 0;
        }
    }
    return count;
}

// Handles both meanings of the button. During a run it goes straight to StartConvert, which stops
// the run without looking at the edits; otherwise it checks the input and prepares m_columnTable
// and m_windowCount, which StartConvert relies on.
void CKEMFileConvertDlg::OnConvert()
{
    if (IsRunning()) {
        StartConvert();
        return;
    }
    // The filter's order and the size limit are whole numbers and the band edges are
    // numbers: text that is none starts nothing.
    const std::optional<int> order = readInt(1226, INT_MIN, INT_MAX);
    if (!order)
        return;
    const std::optional<int> sizeLimit = readInt(1085, INT_MIN, INT_MAX);
    if (!sizeLimit)
        return;
    const std::optional<double> low = readNumber(1099);
    if (!low)
        return;
    const std::optional<double> high = readNumber(1113);
    if (!high)
        return;
    // Stored after all four edits have been read, so a refused number leaves the earlier values
    // untouched.
    m_filterOrder = *order;
    m_filterLow = *low;
    m_filterHigh = *high;
    m_sizeLimitTyped = *sizeLimit;
    bool any = false;
    for (int row = 0; row < m_columns->count(); ++row)
        any = any || m_columns->item(row)->checkState() == Qt::Checked;
    // Converting without a ticked column is allowed once the user confirms it with OK.
    if (!any && ui::messageBoxRes(kStrNoParam, ui::Buttons::OkCancel) != ui::IdOk)
        return;
    // Without a setup file, or when no table exists yet, a default one is built. Factor 1 and
    // offset 0 leave the values of ids 11 to 22 unscaled. StartConvert dereferences the table
    // without a test, so it has to exist from here on.
    if (!m_setupCheck->isChecked() || m_columnTable == nullptr) {
        m_columnTable = std::make_unique<ParamViewConfig>();
        for (int id = 0; id < ParamViewConfig::kColumnCount; ++id)
            m_columnTable->IsCheck[id] = (id <= 8 || id == 11) ? 1 : 0;
        for (int k = 0; k < 12; ++k) {
            m_columnTable->ParamAlias[k] = g_ParamDescriptors[static_cast<size_t>(11 + k)].name;
            m_columnTable->ParamFactor[k] = 1.0f;
            m_columnTable->ParamOffset[k] = 0.0f;
            m_columnTable->ParamUnit[k].assign(1, 'V');
        }
    }
    // The count is needed before StartConvert, which uses it as the length of the progress bar. A
    // file that opens but is no recording stops the start here; one that does not open is passed
    // on with the old count.
    if (m_timeRange->isChecked() && m_inputPaths.size() == 1) {
        tools::CRecordReader reader;
        if (reader.Open(m_inputPaths.front())) {
            if (!tools::StartsAsRecording(reader)) {
                ui::messageBoxRes(kStrVersionConflict);
                return;
            }
            m_windowCount = CountInWindow(m_inputPaths.front());
        }
    }
    StartConvert();
}

// Stops a running conversion or starts a new one. A stop merely clears the flag and resets the
// button and the bar: the inputs stay disabled and the timer keeps ticking until the worker's
// posted result reaches OnConvertFinished.
void CKEMFileConvertDlg::StartConvert()
{
    if (IsRunning()) {
        SetIdle();
        return;
    }
    if (!m_txt->isChecked() && !m_csv->isChecked()) {
        ui::messageBoxRes(kStrNoFormat);
        return;
    }
    // Nothing to convert is no conversion to report as done.
    if (m_inputPaths.empty()) {
        ui::messageBox(ui::L("没有可转换的数据文件，或者文件类型错误。",
                             "There is no convertible data file, or the file is of the wrong type."),
                       ui::Buttons::Ok, ui::Icon::Warning);
        return;
    }
    // Everything the worker reads is copied here; it never touches a widget.
    tools::ConvertSettings s;
    s.Inputs = m_inputPaths;
    s.Folder = m_folder->text().toStdString();
    s.Text = m_txt->isChecked();
    s.Csv = m_csv->isChecked();
    // The number of inputs is tested again because EnableControls(true) enables the time range box
    // however many files are listed.
    s.TimeRange = m_timeRange->isChecked() && m_inputPaths.size() == 1;
    s.Start = FromDateTime(m_startPicker->dateTime());
    s.End = FromDateTime(m_endPicker->dateTime());
    s.AssignChannel = m_assignChannel->isChecked();
    s.Channel = m_channel->currentIndex() + 1;
    for (int row = 0; row < m_columns->count(); ++row) {
        const int id = m_columns->item(row)->data(Qt::UserRole).toInt();
        s.Hits.Ticked[static_cast<size_t>(id)] = m_columns->item(row)->checkState() == Qt::Checked ? 1 : 0;
    }
    // Ids 11 to 22 map to table entries 0 to 11, so id 15 takes ParamFactor[4] and ParamOffset[4].
    for (int id = 11; id <= 22; ++id) {
        s.Hits.Factor[static_cast<size_t>(id)] = m_columnTable->ParamFactor[id - 11];
        s.Hits.Offset[static_cast<size_t>(id)] = m_columnTable->ParamOffset[id - 11];
    }
    s.Hits.Relative = m_relative->isChecked();
    s.Filter.Enabled = m_filterEnable->isChecked();
    s.Filter.Type = m_filterType->currentIndex() + 1;
    s.Filter.Order = m_filterOrder;
    s.Filter.Low = m_filterLow;
    s.Filter.High = m_filterHigh;
    // A limit from 1 to 1000 is taken as typed; anything else, such as 0 or 1001, becomes 100. The
    // value in force is written back to the edit and kept for the next dialog.
    g_sizeLimitMb = m_sizeLimitTyped >= 1 && m_sizeLimitTyped <= 1000 ? m_sizeLimitTyped : 100;
    m_sizeLimit->setText(QString::number(g_sizeLimitMb));
    s.SizeLimitMb = static_cast<uint32_t>(g_sizeLimitMb);
    m_settings = std::move(s);

    // One unit of progress is a record in the window when a time range is set, otherwise an input
    // file, counted once per output format. Three files to both formats give 6; 500 records in the
    // window to .csv alone give 500.
    const int kinds = (m_settings.Text ? 1 : 0) + (m_settings.Csv ? 1 : 0);
    const uint32_t units = m_settings.TimeRange ? m_windowCount : static_cast<uint32_t>(m_inputPaths.size());
    m_outputs->clear();
    // The flag, the progress counter and m_settings have to be set before the thread exists,
    // because the engine is given them as soon as it starts.
    m_running = 1;
    m_convert->setText(ui::str(kStrStop));
    // Multiplied in 64 bits and then capped, since the bar takes an int: 2 formats times
    // 3,000,000,000 records would not fit in 32 bits.
    m_progress->setRange(0, static_cast<int>(std::min<uint64_t>(uint64_t(kinds) * units, INT32_MAX)));
    m_progress->setValue(0);
    m_progress->show();
    m_progressCount = 0;
    m_startMs = GetTickCountMs64();
    m_timer->start(1000);
    m_elapsed->setText(QStringLiteral("00:00:00"));
    EnableControls(false);
    try {
        // std::thread throws when no thread can be created. The handler then undoes the steps
        // above, as no worker exists to post an ending.
        m_worker = std::thread([this] { ConvertThreadProc(); });
    } catch (const std::system_error&) {
        SetIdle();
        m_timer->stop();
        EnableControls(true);
        ui::messageBoxRes(kStrThreadFailed);
    }
}

// Puts the button and the bar back and clears the flag, but does not join the worker;
// OnConvertFinished does that.
void CKEMFileConvertDlg::SetIdle()
{
    m_running = 0;
    m_convert->setText(ui::str(kStrConvert));
    m_progress->hide();
}

QString CKEMFileConvertDlg::Elapsed() const
{
    // The hours wrap after a day: 90061 seconds, which is 25 hours, 1 minute and 1 second, shows
    // as 01:01:01.
    const int64_t s = (GetTickCountMs64() - m_startMs) / 1000;
    return ui::fmt("%02d:%02d:%02d", static_cast<int>(s / 3600 % 24), static_cast<int>(s / 60 % 60),
                   static_cast<int>(s % 60));
}

void CKEMFileConvertDlg::OnTimer()
{
    m_elapsed->setText(Elapsed());
    // The worker's counter is read here once a second, so the bar can lag behind the conversion.
    // It is capped because setValue takes an int.
    m_progress->setValue(static_cast<int>(std::min<uint32_t>(m_progressCount.load(), INT32_MAX)));
}

// Runs on the worker thread and reaches the widgets solely through closures given to ui::post. The
// path and the result are captured by value, since the closures run later, when the worker's own
// objects may be gone.
void CKEMFileConvertDlg::ConvertThreadProc()
{
    struct Observer : tools::IConvertObserver {
        explicit Observer(CKEMFileConvertDlg* d) : dialog(d) {}
        void OutputCreated(const std::string& path) override
        {
            ui::post(dialog, [d = dialog, p = QString::fromStdString(path)] { d->m_outputs->addItem(p); });
        }
        CKEMFileConvertDlg* dialog;
    } observer(this);
    const tools::ConvertResult r = tools::CConvertEngine(m_settings, m_running, m_progressCount, observer).Run();
    ui::post(this, [this, r] {
        // The dialog is idle, its inputs enabled, before it tells how the conversion ended.
        const QString elapsed = QStringLiteral("\r\n(") + Elapsed() + QStringLiteral(")");
        OnConvertFinished();
        // Each ending has its own words: a stop or a failure is never reported as done.
        if (r.DamagedStretches > 0)
            ui::messageBox(ui::L("跳过了 ", "Skipped ") + QString::number(r.DamagedStretches) +
                               ui::L(" 段损坏的波形数据。", " damaged stretches of waveform data."),
                           ui::Buttons::Ok, ui::Icon::Warning);
        const QString shorts = tool_dialog::ShortInputsText(r.ShortInputs);
        switch (r.Outcome) {
        case tools::ConvertOutcome::Completed:
            // A completed run whose inputs held fewer records than their headers count is shown as
            // a warning that lists them.
            if (shorts.isEmpty())
                ui::messageBox(ui::str(kStrCompleted) + elapsed, ui::Buttons::Ok, ui::Icon::Information);
            else
                ui::messageBox(ui::str(kStrCompleted) + QStringLiteral("\n") + shorts + elapsed, ui::Buttons::Ok,
                               ui::Icon::Warning);
            break;
        case tools::ConvertOutcome::Stopped:
            ui::messageBox(ui::L("转换已停止！", "Conversion stopped!") + (shorts.isEmpty() ? QString() : "\n" + shorts) +
                               tool_dialog::EarlierKeptText(r.EarlierKept) + elapsed,
                           ui::Buttons::Ok, shorts.isEmpty() ? ui::Icon::Information : ui::Icon::Warning);
            break;
        case tools::ConvertOutcome::InputRefused:
            ui::messageBox(ui::L("转换未进行。", "Nothing was converted. ") + RefusedFileText(r.Refusal, r.ForeignInput) +
                               elapsed,
                           ui::Buttons::Ok, ui::Icon::Warning);
            break;
        case tools::ConvertOutcome::OutputIsInput:
            ui::messageBox(tool_dialog::OutputIsInputText(r.FailedPath) + elapsed, ui::Buttons::Ok, ui::Icon::Warning);
            break;
        case tools::ConvertOutcome::Failed: {
            // A failure while converting takes precedence over a full disk, and a full disk over a
            // general write error, so one cause is named.
            QString text = r.FailedConverting
                               ? ui::L("转换失败！转换此文件时出错：", "Conversion failed while converting the file: ")
                           : r.DiskFull ? ui::L("转换失败！磁盘已满，无法写入文件：",
                                                "Conversion failed! The disk is full; the file could not be written: ")
                                        : ui::L("转换失败！无法写入文件：", "Conversion failed! The file could not be written: ");
            // A full disk is said above.
            text += tool_dialog::FailureText(r.FailedPath, r.DiskFull ? std::string() : r.FailedReason);
            for (const std::string& cut : r.CutOutputs)
                text += QStringLiteral("\n") + ui::L("已截去未写完的最后一行：", "The unfinished last line was cut off: ") +
                        QString::fromStdString(cut);
            text += tool_dialog::EarlierKeptText(r.EarlierKept);
            ui::messageBox(text + elapsed, ui::Buttons::Ok, ui::Icon::Warning);
            break;
        }
        }
    });
}

// Called from the closure the worker posts as its last step, so the join waits just for the thread
// to return. It must not run on the worker itself, because a thread cannot join itself. Without
// the join, the next start would assign to a joinable std::thread, which terminates the program.
void CKEMFileConvertDlg::OnConvertFinished()
{
    if (m_worker.joinable())
        m_worker.join();
    SetIdle();
    KEM_LOG("转换完毕");
    EnableControls(true);
    m_timer->stop();
    m_elapsed->clear();
}

void CKEMFileConvertDlg::EnableControls(bool enable)
{
    // m_convert is deliberately absent: it has to stay clickable during a run because it is then
    // the stop button.
    for (QWidget* w : std::initializer_list<QWidget*>{m_channel, m_assignChannel, m_timeRange, m_startPicker, m_endPicker,
                                                     m_inputs, m_selectAll, m_filterEnable, m_filterType, m_order, m_low,
                                                     m_high, m_open, m_associated, m_columns, m_txt, m_csv, m_sizeLimit,
                                                     m_folderButton, m_folder})
        w->setEnabled(enable);
    if (!enable)
        return;
    // The loop has enabled the channel list and the pickers regardless of their check boxes, so
    // they are set to follow those again.
    m_channel->setEnabled(m_assignChannel->isChecked());
    OnFilterEnable();
    OnFilterTypeChanged();
    m_startPicker->setEnabled(m_timeRange->isChecked());
    m_endPicker->setEnabled(m_timeRange->isChecked());
}

void CKEMFileConvertDlg::OnSelectAll()
{
    CheckAll(m_columns, m_selectAll->isChecked());
}

void CKEMFileConvertDlg::OnTimeRange()
{
    EnableWhileChecked(m_timeRange, {m_startPicker, m_endPicker});
}

void CKEMFileConvertDlg::OnSetupFileCheck()
{
    EnableWhileChecked(m_setupCheck, {m_setupPath, m_setupBrowse});
}

void CKEMFileConvertDlg::OnBrowseSetupFile()
{
    ui::FileDialog dialog;
    dialog.defaultSuffix = QStringLiteral("aes");
    dialog.filter = QStringLiteral("Set File(*.aes);;All Files (*.*)(*)");
    const QString path = ui::host().openFile(dialog);
    if (path.isEmpty())
        return;
    m_setupPath->setText(path);
}

void CKEMFileConvertDlg::OnAssignChannel() { m_channel->setEnabled(m_assignChannel->isChecked()); }

void CKEMFileConvertDlg::OnFilterEnable()
{
    if (m_filterEnable->isChecked()) {
        m_filterType->setEnabled(true);
        OnFilterTypeChanged();
        return;
    }
    // The index is reset before the edits are disabled. If it changes, the signal runs
    // OnFilterTypeChanged, which enables the order and low edits; in the other order they would
    // stay enabled with the filter off.
    m_filterType->setCurrentIndex(0);
    for (QWidget* w : std::initializer_list<QWidget*>{m_filterType, m_order, m_low, m_high})
        w->setEnabled(false);
}

// The type is the list index plus one, 1 to 4, and 0 without a selection. Types 1 and 2 use the
// order and the low edge; 3 and 4 use the high edge as well.
void CKEMFileConvertDlg::OnFilterTypeChanged()
{
    // The type alone decides which edits it needs; no selection needs none.
    const int type = m_filterType->currentIndex() + 1;
    m_order->setEnabled(type >= 1);
    m_low->setEnabled(type >= 1);
    m_high->setEnabled(type >= 3);
}

// Goes from the last row up, because removing a row shifts the ones below it and a downward loop
// would skip entries. The text is copied first, since takeItem hands the item over to the caller
// and it is deleted before the path is erased.
void CKEMFileConvertDlg::DeleteSelectedFiles()
{
    for (int row = m_inputs->count() - 1; row >= 0; --row) {
        if (!m_inputs->item(row)->isSelected())
            continue;
        const std::string text = m_inputs->item(row)->text().toStdString();
        delete m_inputs->takeItem(row);
        std::erase(m_inputPaths, text);
    }
}

bool CKEMFileConvertDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_inputs && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        // The Delete key is consumed even during a run, when it removes nothing, so the list
        // widget itself does not see it.
        if (!IsRunning())
            DeleteSelectedFiles();
        return true;
    }
    return ui::Dialog::eventFilter(watched, event);
}

// Closing is refused while a conversion runs, here and in accept and closeEvent, because the
// worker uses this dialog's members and posts to it. The user has to stop the run first.
void CKEMFileConvertDlg::reject()
{
    if (!IsRunning())
        ui::Dialog::reject();
}

void CKEMFileConvertDlg::accept()
{
    if (!IsRunning())
        ui::Dialog::accept();
}

void CKEMFileConvertDlg::closeEvent(QCloseEvent* event)
{
    // The window's close button arrives as this event; ignoring it keeps the dialog open.
    if (IsRunning())
        event->ignore();
    else
        ui::Dialog::closeEvent(event);
}
