/*
 * Rates a hit file on a worker thread and shows the outcome in one modal dialog as two lists and
 * two chart views. AnalyzeFile drops the old results, prepares the engine and starts Walk on the
 * worker, which fills m_engine and counts in m_walk while a timer shows the progress. Walk then
 * posts OnAnalysisFinished to the window, which joins the worker, fills the charts and refreshes
 * the view. Until that join the engine's results belong to the worker, so Results() hands out an
 * empty set while m_running is true. The list model only points at the results, so it must let go
 * of them before the engine is reset.
 */
#include "DialogStrengthActivityAnalyzer.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QWindow>

#include <algorithm>

#include "Chart/QtChartCanvas.h"
#include "DialogGradmoor.h"
#include "GradmoorLog.h"
#include "Platform/TickCount.h"
#include "UiKit/Dispatch.h"
#include "UiKit/Host.h"
#include "UiKit/ItemColumns.h"
#include "UiKit/Res.h"

namespace {

// Colours have red in the lowest byte: 0xFF7B00 is blue 255, green 123, red 0.
constexpr SIMPLE_CHART::COLORREF kRed = 0x0000FF;
constexpr SIMPLE_CHART::COLORREF kBlue = 0xFF7B00;

// The fields are padded with zeros so that times line up in the column; 7 milliseconds show as
// 007.
QString WallClockText(const SYSTEMTIME& t)
{
    return ui::fmt("%04d/%02d/%02d %02d:%02d:%02d %03d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond,
                   t.wMilliseconds);
}

// The chart calls take wide text. Where a caller passes c_str() of the result, the temporary lives
// until the end of that full expression, so the pointer must not be stored.
std::wstring Wide(const QString& text)
{
    return text.toStdWString();
}

} // namespace

// Keeps the pointer and copies nothing, so the results must outlive their use here. The row list
// is worked out once in this call; after the results or the view change it has to be called again.
void CRatingResultModel::SetResults(const CRatingResults* results, int view, int strengthLevels,
                                    uint32_t statisticsTime)
{
    // The reset has to enclose all the assignments: the view changes the column count between 4
    // and 8 and the rows with it, and an attached grid must not see a mixture.
    beginResetModel();
    m_results = results;
    m_view = view;
    m_strengthLevels = strengthLevels;
    m_statisticsTime = statisticsTime;
    m_rows.clear();
    m_rowCount = 0;
    if (results != nullptr) {
        if (view == 0) {
            m_rowCount = results->EntryCount();
        } else {
            // Keeps the indexes of the periods that have activity entries. With counts 0, 3, 0, 2
            // the list becomes {1, 3}, and row 0 of the grid shows period 1.
            for (size_t p = 0; p < results->PeriodCount(); ++p)
                if (results->Period(p).ActivityEntryCount > 0)
                    m_rows.push_back(p);
            m_rowCount = m_rows.size();
        }
    }
    endResetModel();
}

int CRatingResultModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat, so a valid parent has no children. Qt counts rows in int, so a larger
    // entry count is capped instead of turning negative.
    return parent.isValid() ? 0 : static_cast<int>(std::min<size_t>(m_rowCount, INT32_MAX));
}

int CRatingResultModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : (m_view == 0 ? 4 : 8);
}

std::vector<int> CRatingResultModel::WidthFactors() const
{
    // One factor per column, in the same order as headerData and data; a new column needs a change
    // in all of these and in columnCount.
    return m_view == 0 ? std::vector<int>{5, 10, 50, 20} : std::vector<int>{5, 13, 13, 13, 18, 13, 13, 20};
}

QVariant CRatingResultModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    if (m_view == 0) {
        switch (section) {
        case 0: return ui::L("编号", "Index");
        case 1: return ui::L("级别", "Level");
        case 2: return ui::L("参数", "Parameter");
        default: return ui::L("采集时间", "Sample time");
        }
    }
    switch (section) {
    case 0: return ui::L("编号", "Index");
    case 1: return ui::L("强度等级", "Strength level");
    case 2: return ui::L("活度等级", "Activity level");
    case 3: return ui::L("综合等级", "Complex level");
    case 4: return ui::L("强度数据", "Strength Data");
    case 5: return ui::L("活度数据", "Activity Data");
    case 6: return ui::L("统计周期（s）", "Statistical period(s)");
    default: return ui::L("评级结束时间", "Rating end time");
    }
}

QVariant CRatingResultModel::data(const QModelIndex& index, int role) const
{
    // Every role but the display text is left to the grid's defaults. Without results there is
    // nothing to look up, whatever index is asked for.
    if (role != Qt::DisplayRole || m_results == nullptr || !index.isValid())
        return {};
    const auto row = static_cast<size_t>(index.row());
    if (m_view == 0) {
        // The entries of the periods in order are the kept entries in order.
        switch (index.column()) {
        case 0: return QString::number(row + 1);
        case 1: return QString::number(m_results->Level(row));
        case 2:
            // AppendText adds to what is there, so the buffer is emptied first; it keeps its
            // memory from one row to the next. fromUtf8 copies the text, so the next call may
            // overwrite the buffer.
            m_text.clear();
            m_results->AppendText(m_text, row);
            return QString::fromUtf8(m_text.data(), static_cast<qsizetype>(m_text.size()));
        default: return WallClockText(m_results->WallClock(row));
        }
    }
    // A row number is not a period number here: m_rows leads from the grid row to the period.
    const RatedPeriod& period = m_results->Period(m_rows[row]);
    switch (index.column()) {
    case 0: return QString::number(row + 1);
    case 1: return QString::number(period.StrengthLevel());
    case 2: return QString::number(period.ActivityLevel());
    case 3: return QString::number(GetComplexLevel(period.StrengthLevel(), period.ActivityLevel()));
    case 4: {
        QStringList lines;
        // StrengthCount is read at indexes 0 to 2, so the level count is held to 3. Two levels
        // give two lines, five still give three, and zero gives an empty cell.
        for (int k = 1; k <= std::clamp(m_strengthLevels, 0, 3); ++k)
            lines << ui::fmt(ui::L("%d 级强度：%d", "Level %d Strength: %d").toUtf8().constData(), k,
                             period.StrengthCount[k - 1]);
        return lines.join(QLatin1Char('\n'));
    }
    case 5: return QString::number(period.EntryCount);
    case 6: return QString::number(m_statisticsTime);
    default: {
        const SYSTEMTIME& t = period.EndTime;
        return ui::fmt("%04d/%02d/%02d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    }
    }
}

// Places the controls for a 1000 x 600 window; OnInitDialog later adjusts, anchors and enlarges
// this layout.
CDialogStrengthActivityAnalyzer::CDialogStrengthActivityAnalyzer(QWidget* parent) : CResizableDialog(kTemplateId, parent)
{
    resize(1000, 600);
    auto* analyze = new QPushButton(this);
    ui::setControlId(analyze, IdAnalyze);
    analyze->setGeometry(10, 10, 120, 28);
    m_progress = new QProgressBar(this);
    ui::setControlId(m_progress, IdProgress);
    m_progress->setGeometry(140, 14, 200, 20);
    auto* status = new QLabel(this);
    ui::setControlId(status, IdStatus);
    status->setGeometry(350, 10, 400, 28);
    m_viewBox = new QComboBox(this);
    ui::setControlId(m_viewBox, IdView);
    m_viewBox->setGeometry(760, 10, 110, 28);
    auto* settings = new QPushButton(this);
    ui::setControlId(settings, IdSettings);
    settings->setGeometry(880, 10, 110, 28);
    m_grid = new QTableView(this);
    ui::setControlId(m_grid, IdGrid);
    m_grid->setGeometry(10, 48, 980, 542);
    m_grid->setModel(&m_model);
    m_grid->setWordWrap(true);
    m_grid->verticalHeader()->hide();
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->horizontalHeader()->setSortIndicatorShown(false);

    connect(analyze, &QPushButton::clicked, this, [this] { OnAnalyzeFile(); });
    connect(settings, &QPushButton::clicked, this, [this] { OnEditSettings(); });
    connect(m_viewBox, &QComboBox::currentIndexChanged, this, [this](int) { OnSelChangeView(); });
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
    // Comes last because it uses the controls and their ids. Called from the constructor, the
    // virtual call runs this class's version even if a class derives from it.
    OnInitDialog();
}

// Destroying a std::thread that is still joinable ends the program, and the walk writes to members
// of this object. After done() has stopped the worker this call returns at once.
CDialogStrengthActivityAnalyzer::~CDialogStrengthActivityAnalyzer()
{
    StopWorker();
}

QString CDialogStrengthActivityAnalyzer::Title() const
{
    return ui::L("系统评级", "System Rating");
}

bool CDialogStrengthActivityAnalyzer::OnInitDialog()
{
    CResizableDialog::OnInitDialog();
    const QFontMetrics metrics(font());
    // ShowResultLists multiplies its column widths by CharWidth, so this has to be set before the
    // first call below.
    Gradmoor_State().CharWidth = metrics.horizontalAdvance(QLatin1Char('A'));
    Gradmoor_State().CharHeight = metrics.height();

    const std::pair<const char*, const char*> views[] = {
        {"强度列表", "Strength alarm"}, {"综合列表", "Comprehensive rating"},
        {"统计强度", "Strength statistics"}, {"统计活度", "Activity statistics"}};
    // Adding the first item already changes the current index, which would run OnSelChangeView in
    // the middle of the setup. ShowResultLists is called explicitly below instead.
    m_viewBox->blockSignals(true);
    // Each item carries its view number as data, and ShowResultLists reads that back, so the order
    // of the names must match the View enum.
    for (int i = 0; i < 4; ++i)
        m_viewBox->addItem(ui::L(views[i].first, views[i].second), i);
    m_viewBox->setCurrentIndex(0);
    m_viewBox->blockSignals(false);
    // The box takes the width of its longest view name, growing to the left; the status text
    // keeps the room up to it.
    const int boxWidth = std::max(m_viewBox->width(), m_viewBox->sizeHint().width());
    const QRect settingsRect = control(IdSettings)->geometry();
    // With the settings button at 880 and a box 150 wide, the box starts at 880 - 10 - 150 = 720,
    // and the status text from 350 gets 720 - 10 - 350 = 360.
    m_viewBox->setGeometry(settingsRect.left() - 10 - boxWidth, settingsRect.top(), boxWidth, settingsRect.height());
    QWidget* status = control(IdStatus);
    status->setGeometry(status->x(), status->y(), m_viewBox->x() - 10 - status->x(), status->height());
    m_view = kStrengthAlarm;
    ShowResultLists();

    // The anchors are set while the window still has its initial layout, before the resize below.
    // The grid is tied to both corners and grows with the window; the settings button and the view
    // box follow the right edge.
    AnchorControl(m_grid, AnchorPoint{0, 0}, AnchorPoint{100, 100});
    AnchorControl(control(IdSettings), AnchorPoint{100, 0}, NOANCHOR);
    AnchorControl(m_viewBox, AnchorPoint{100, 0}, NOANCHOR);

    setItemText(IdAnalyze, ui::L("分析文件", "Analyze file"));
    setItemText(IdSettings, ui::L("评级设置", "Rating settings"));
    m_progress->setRange(0, 99);
    m_progress->hide();
    if (const QScreen* screen = this->screen()) {
        // The picture starts at the size of the screen, so paintEvent seldom has to make a larger
        // one.
        m_bitmap.Create(this, screen->geometry());
        const QRect available = screen->availableGeometry();
        resize(available.width() * 80 / 100, available.height() * 80 / 100);
        move(available.center() - rect().center());
    }
    setWindowTitle(Title());
    return true;
}

void CDialogStrengthActivityAnalyzer::OnAnalyzeFile()
{
    // The same button starts and stops. Stopping only leaves a request for the worker; the window
    // becomes idle again when the walk has posted its end.
    if (m_running) {
        m_walk.StopRequest = 1;
        return;
    }
    ui::FileDialog dialog;
    dialog.defaultSuffix = QStringLiteral("pra");
    dialog.filter = QStringLiteral("Pra File(*.pra);;All Files (*.*)(*)");
    dialog.confirmOverwrite = false;
    const QString path = ui::host().openFile(dialog);
    // An empty path means that no file was chosen, and the results shown so far stay.
    if (!path.isEmpty())
        AnalyzeFile(path.toStdString());
}

void CDialogStrengthActivityAnalyzer::AnalyzeFile(const std::string& path)
{
    // The old walk must be over before anything else: it uses the counters and the engine reset
    // below, and assigning to m_worker while it is joinable would end the program.
    StopWorker();
    m_walk.RecordCount = 0;
    m_walk.ProcessedCount = 0;
    m_walk.StopRequest = 0;
    m_running = true;
    m_progress->setValue(0);
    for (SIMPLE_CHART::CScChart* chart : {&m_activityChart, &m_strengthChart, &m_levelChart})
        chart->RemoveAllSeries();
    // The model points into the engine's results, so it is detached before Reset changes them.
    m_model.SetResults(nullptr, m_view, 0, 0);
    m_hasResults = false;
    // The rating data is read anew for each walk, so settings changed since the last one take
    // effect.
    if (m_engine)
        m_engine->Reset(RatingData());
    else
        m_engine = std::make_unique<CRatingEngine>(RatingData(),
                                                   CRatingEngine::ProgramLog{"DialogStrengthActivityAnalyzer"});
    m_startMs = GetTickCountMs64();
    m_path = QString::fromStdString(path);

    EnableCloseItem(false);
    control(IdSettings)->setEnabled(false);
    m_viewBox->setEnabled(false);
    m_progress->show();
    setItemText(IdAnalyze, ui::L("停止分析", "Stop analysis"));
    // m_running is already true, so Results() is empty and this clears the list on screen.
    ShowResultLists();
    m_timer.start(kTimerPeriodMs);
    // Started last, when everything the walk uses is ready. The path is copied because the thread
    // goes on after this call has returned.
    m_worker = std::thread([this, path] { Walk(path); });
}

// Runs on the worker thread and must not touch a widget. The end is posted rather than called,
// because OnAnalysisFinished updates the window and joins this very thread, which a thread cannot
// do to itself.
void CDialogStrengthActivityAnalyzer::Walk(std::string path)
{
    const bool opened = RateHitFile(path, *m_engine, m_walk);
    const QString message = opened ? QString() : ui::L("无法打开文件。", "Could not open file.");
    ui::post(this, [this, message] { OnAnalysisFinished(message); });
}

void CDialogStrengthActivityAnalyzer::StopWorker()
{
    if (!m_worker.joinable())
        return;
    // The request has to precede the join, or the caller would wait for the whole file. The join
    // still blocks until RateHitFile returns.
    m_walk.StopRequest = 1;
    m_worker.join();
}

const CRatingResults& CDialogStrengthActivityAnalyzer::Results() const
{
    // A lasting empty object, so that a reference can be returned even before the first walk, when
    // there is no engine. Callers need no check of their own.
    static const CRatingResults kNone;
    return m_hasResults && !m_running ? m_engine->Results() : kNone;
}

void CDialogStrengthActivityAnalyzer::ShowProgress()
{
    const int records = m_walk.RecordCount;
    // Until the record count is known there is nothing to divide by, and the display stays as it
    // is.
    if (records <= 0)
        return;
    const int processed = m_walk.ProcessedCount;
    // Multiplying by 100.0 makes the product a double, so a large count cannot overflow int. 1500
    // of 4000 records give 37.5, and the bar shows 37.
    const double percent = processed * 100.0 / records;
    if (static_cast<int>(percent) != m_lastPercent) {
        m_lastPercent = static_cast<int>(percent);
        // The bar's range ends at 99, so a finished walk with 100 percent is shown as 99.
        m_progress->setValue(std::min(m_lastPercent, 99));
    }
    // Whole seconds, split for the text below: 3725 becomes 01:02:05. The hours start again at 0
    // after 24.
    const int64_t elapsed = (GetTickCountMs64() - m_startMs) / 1000;
    setItemText(IdStatus, ui::fmt("Time: %02d:%02d:%02d,  Data: %d/%d,  %.3lf %%", static_cast<int>(elapsed / 3600 % 24),
                                  static_cast<int>(elapsed / 60 % 60), static_cast<int>(elapsed % 60), processed,
                                  records, percent));
}

void CDialogStrengthActivityAnalyzer::OnTimer()
{
    ShowProgress();
}

void CDialogStrengthActivityAnalyzer::OnAnalysisFinished(const QString& message)
{
    // The order matters. The join leaves the engine and the counters to this thread, ShowProgress
    // needs the counters before they are cleared, and both m_running and m_hasResults must be set
    // before FillCharts, which gets its data through Results().
    m_timer.stop();
    if (m_worker.joinable())
        m_worker.join(); // it has posted this as its last act
    ShowProgress();
    m_running = false;
    m_hasResults = message.isEmpty();
    if (m_hasResults) {
        FillCharts();
        setWindowTitle(Title() + QStringLiteral(" - ") + m_path);
    } else {
        setWindowTitle(Title());
    }
    ShowResultLists();
    m_walk.RecordCount = 0;
    m_walk.ProcessedCount = 0;
    SetIdle();
    // Shown last, so the window is already unlocked and refreshed when the message appears.
    if (!message.isEmpty())
        ui::messageBox(message);
}

// Takes back what AnalyzeFile locked. A control disabled there has to be enabled here, on success
// and on failure alike.
void CDialogStrengthActivityAnalyzer::SetIdle()
{
    EnableCloseItem(true);
    control(IdSettings)->setEnabled(true);
    m_viewBox->setEnabled(true);
    m_progress->hide();
    setItemText(IdAnalyze, ui::L("分析文件", "Analyze files"));
}

void CDialogStrengthActivityAnalyzer::OnSelChangeView()
{
    if (!m_running)
        ShowResultLists();
}

// Brings the window in line with the view box and the present results. It runs after the setup, at
// the start and end of a walk and on each change of view, so it must also cope with empty results.
void CDialogStrengthActivityAnalyzer::ShowResultLists()
{
    m_view = m_viewBox->currentData().toInt();
    if (m_view == kStrengthAlarm || m_view == kComprehensive) {
        m_grid->show();
        const GradmoorDataFile& rating = RatingData();
        m_model.SetResults(&Results(), m_view, rating.StrengthLevelCount, rating.StatisticsTime);
        const std::vector<int> widths = m_model.WidthFactors();
        // With characters 8 pixels wide, the level column of the strength list with factor 10 gets
        // 80 pixels.
        for (size_t c = 0; c < widths.size(); ++c)
            m_grid->setColumnWidth(static_cast<int>(c), widths[c] * Gradmoor_State().CharWidth);
        // A time or a caption longer than its factor allows is still shown whole.
        ui::widenColumnsToContents(*m_grid, *m_grid->horizontalHeader());
        // Every row of the comprehensive list has one line per strength level.
        const int lines = m_view == kComprehensive ? std::max(1, static_cast<int>(rating.StrengthLevelCount)) : 1;
        // One height serves all rows, so no row has to be measured. Three levels at a line spacing
        // of 16 give 3 * 16 + 6 = 54 pixels.
        m_grid->verticalHeader()->setDefaultSectionSize(lines * QFontMetrics(font()).lineSpacing() + 6);
        setItemText(IdStatus, QString::number(m_model.rowCount()));
    } else {
        // The hidden grid keeps its geometry, which paintEvent and DrawCharts use as the chart
        // area.
        m_grid->hide();
        setItemText(IdStatus, QString());
        update();
    }
}

// Adds new series each time and relies on AnalyzeFile having removed the old ones; a second call
// without that would double the curves.
void CDialogStrengthActivityAnalyzer::FillCharts()
{
    // The returned pointers are used after further series have been added to the same chart, so a
    // chart must keep its series at fixed addresses.
    const auto series = [](SIMPLE_CHART::CScChart& chart, int style, SIMPLE_CHART::COLORREF color, const char* zh, const char* en) {
        return chart.Series(chart.AddSeries(style, color, Wide(ui::L(zh, en)).c_str(), 0, 0));
    };
    m_activityChart.SetTitle(Wide(ui::L("活度分析（数量/级别）", "Activity Analysis (Number/Level)")).c_str());
    SIMPLE_CHART::CScSeries* activityLevel = series(m_activityChart, 1, kRed, "级别", "Level");
    SIMPLE_CHART::CScSeries* activityNumber = series(m_activityChart, 1, kBlue, "数量", "Number");
    m_strengthChart.SetTitle(Wide(ui::L("强度分析", "Strength Analysis")).c_str());
    SIMPLE_CHART::CScSeries* strengthLevel = series(m_strengthChart, 1, kRed, "级别", "Level");
    m_levelChart.SetTitle(Wide(ui::L("强度等级", "Strength Level")).c_str());
    SIMPLE_CHART::CScSeries* levelNumber = series(m_levelChart, 0, kBlue, "数量", "Number");
    // Every series starts at the origin, even when no period was rated. For the three time curves,
    // x = 0 is labelled below with the first wall clock time.
    for (SIMPLE_CHART::CScSeries* s : {activityLevel, activityNumber, strengthLevel, levelNumber})
        s->AddPoint(0, 0);

    const CRatingResults& results = Results();
    const size_t periods = results.PeriodCount();
    if (periods > 0) {
        const SYSTEMTIME& first = m_engine->FirstWallClock();
        const std::wstring label = Wide(ui::fmt("%04d-%02d-%02d %02d:%02d:%02d", first.wYear, first.wMonth, first.wDay,
                                                first.wHour, first.wMinute, first.wSecond));
        for (SIMPLE_CHART::CScSeries* s : {strengthLevel, activityLevel, activityNumber})
            s->SetXLabel(0, label);
    }
    const double period = RatingData().StatisticsTime;
    int perLevel[3] = {};
    for (size_t k = 0; k < periods; ++k) {
        const RatedPeriod& p = results.Period(k);
        // A period is drawn at its end: with 60 seconds per period the first lies at 60 and the
        // third at 180. The double factor keeps long files from overflowing.
        const double x = static_cast<double>(k + 1) * period;
        const std::wstring label =
            Wide(ui::fmt("%02d:%02d:%02d", p.EndTime.wHour, p.EndTime.wMinute, p.EndTime.wSecond));
        strengthLevel->AddPoint(x, p.StrengthLevel());
        strengthLevel->SetXLabel(x, label);
        // The same condition as in the comprehensive list. A period without activity entries adds
        // no point to these curves, not a zero, while the strength curve has a point for every
        // period.
        if (p.ActivityEntryCount > 0) {
            activityLevel->AddPoint(x, p.ActivityLevel());
            activityLevel->SetXLabel(x, label);
            activityNumber->AddPoint(x, static_cast<double>(p.EntryCount));
            activityNumber->SetXLabel(x, label);
        }
        // Sums the counts by level over all periods: {2, 0, 1} and {1, 4, 0} give {3, 4, 1}.
        for (int l = 0; l < 3; ++l)
            perLevel[l] += p.StrengthCount[l];
    }
    for (int l = 1; l <= 3; ++l) {
        levelNumber->AddPoint(l, perLevel[l - 1]);
        levelNumber->SetXLabel(l, Wide(ui::fmt(ui::L("等级%d", "Level %d").toUtf8().constData(), l)));
    }
}

bool CDialogStrengthActivityAnalyzer::DrawCharts(QImage& image)
{
    const QSize size = m_grid->geometry().size();
    const int margin = QFontMetrics(font()).height();
    const QRect shrunk = QRect(QPoint(0, 0), size).adjusted(margin, margin, -margin, -margin);
    // Something must remain beyond one more margin. With a text height of 16, an area 48 wide
    // shrinks to 16 and is refused, while 49 is enough.
    if (shrunk.width() <= margin || shrunk.height() <= margin)
        return false;
    QPainter painter(&image);
    painter.setFont(font());
    // Draws from the image's own origin, not from the grid's place in the window; the image must
    // be at least as large as the grid. For the list views only this white ground is drawn.
    painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    if (m_view == kStrengthCharts) {
        // The right chart takes what the division leaves, so no column of pixels is lost: a width
        // of 1001 splits into 700 and 301.
        const int split = shrunk.width() * 70 / 100;
        SIMPLE_CHART::DrawChart(m_strengthChart, painter, QRect(shrunk.topLeft(), QSize(split, shrunk.height())));
        SIMPLE_CHART::DrawChart(m_levelChart, painter,
                                QRect(shrunk.left() + split, shrunk.top(), shrunk.width() - split, shrunk.height()));
    } else if (m_view == kActivityChart) {
        SIMPLE_CHART::DrawChart(m_activityChart, painter, shrunk);
    }
    return true;
}

void CDialogStrengthActivityAnalyzer::paintEvent(QPaintEvent* event)
{
    CResizableDialog::paintEvent(event);
    if (m_view != kStrengthCharts && m_view != kActivityChart)
        return;
    const QRect area = m_grid->geometry();
    QImage& image = m_bitmap.Image();
    // The picture only grows. It may be larger than the area, so the copy to the window names its
    // source rectangle.
    if (image.isNull() || image.width() < area.width() || image.height() < area.height())
        image = QImage(area.size(), QImage::Format_RGB32);
    {
        // The block ends this painter before DrawCharts opens its own, as an image can have only
        // one active painter. The white ground also removes the previous picture when DrawCharts
        // finds the area too small.
        QPainter clear(&image);
        clear.fillRect(QRect(QPoint(0, 0), area.size()), Qt::white);
    }
    DrawCharts(image);
    QPainter painter(this);
    painter.drawImage(area.topLeft(), image, QRect(QPoint(0, 0), area.size()));
}

void CDialogStrengthActivityAnalyzer::resizeEvent(QResizeEvent* event)
{
    CResizableDialog::resizeEvent(event);
    // The charts are scaled to the area, so a new size needs a full repaint and not just the newly
    // exposed strip.
    if (m_view == kStrengthCharts || m_view == kActivityChart)
        update();
}

void CDialogStrengthActivityAnalyzer::OnEditSettings()
{
    Gradmoor_State().TopMost = false;
    RunRatingSettings();
}

void CDialogStrengthActivityAnalyzer::EnableCloseItem(bool enable)
{
    // closeEvent goes by this flag, so closing is refused even while there is no platform window
    // whose button could be changed.
    m_closeEnabled = enable;
    // The platform window's flags change in place: setWindowFlags would make the window anew
    // and hiding it would end the modal run.
    if (QWindow* window = windowHandle()) {
        // The customize hint makes the title bar follow the single flags, so the close button can
        // be switched alone in the next step.
        window->setFlags(window->flags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
        window->setFlag(Qt::WindowCloseButtonHint, enable);
    }
}

void CDialogStrengthActivityAnalyzer::closeEvent(QCloseEvent* event)
{
    // Covers requests to close that do not come from the title bar button. Enter does not pass
    // here: accept() leads to done(), which stops the walk itself.
    if (!m_closeEnabled) {
        event->ignore();
        return;
    }
    CResizableDialog::closeEvent(event);
}

void CDialogStrengthActivityAnalyzer::keyPressEvent(QKeyEvent* event)
{
    // Enter on a button presses it; anywhere else it ends the dialog as OK. The dialog has no
    // OK button, and the button that would stand in as default opens a file.
    const bool enter = (event->key() == Qt::Key_Return && event->modifiers() == Qt::NoModifier) ||
                       (event->key() == Qt::Key_Enter && (event->modifiers() & ~Qt::KeypadModifier) == 0);
    // Without a focused widget the cast gives null too, and Enter ends the dialog. Enter with
    // Shift or Ctrl goes on to the base class.
    if (enter && qobject_cast<QPushButton*>(focusWidget()) == nullptr) {
        accept();
        return;
    }
    CResizableDialog::keyPressEvent(event);
}

void CDialogStrengthActivityAnalyzer::done(int result)
{
    // The walk uses this dialog's state: it ends before the dialog does.
    StopWorker();
    CResizableDialog::done(result);
}

uint32_t RunStrengthActivityAnalyzer()
{
    CDialogStrengthActivityAnalyzer dialog;
    // Any result other than OK gives 0.
    return ui::host().runModal(dialog) == ui::IdOk ? 1 : 0;
}
