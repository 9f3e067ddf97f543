/*
 * Rates hits on a polling thread and shows the finished periods as a table or as charts. Poll
 * feeds hits to the rater under m_lock; the show timer moves finished periods into m_results, and
 * ShowResults adds them to the display of the current mode. Because m_results keeps the periods
 * since the last reset, a change of mode can rebuild the display from index 0. Apart from the
 * rater and the fetch batch, the state belongs to the UI thread. A second timer runs the settings
 * exchange with a separate program, watching a shared status until that program answers or ends.
 */
#include "KEMView/KEMStrengthActivityAnalyzeView.h"

#include <QEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QTableView>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "Chart/QtChartCanvas.h"
#include "KEMCommon/Language.h"
#include "KEMView/ViewClasses.h"
#include "Platform/ProgramFolder.h"
#include "UiKit/Res.h"

extern char** environ;

namespace {

std::wstring Wide(const QString& text)
{
    return text.toStdWString();
}

std::wstring ClockLabel(const SYSTEMTIME& t)
{
    return Wide(ui::fmt("%02d:%02d:%02d", t.wHour, t.wMinute, t.wSecond));
}

} // namespace

std::string GradmoorBlockName()
{
    // A variable that is set but empty counts as unset and gives the built-in name.
    const char* name = std::getenv("GRADMOOR_BLOCK_NAME");
    return name != nullptr && *name != '\0' ? std::string(name) : std::string(CMemBuffer::kName);
}

// The table model is handed m_results, which is declared before it in the class and so is built
// earlier and destroyed later; that order must stay.
CKEMStrengthActivityAnalyzeView::CKEMStrengthActivityAnalyzeView(IAcquisitionSession& session, QWidget* parent)
    : CKEMView(session, parent), m_model(std::make_unique<CRatingTableModel>(m_results))
{
    SetPollInterval(100);
    m_showTimer.setInterval(kShowIntervalMs);
    connect(&m_showTimer, &QTimer::timeout, this, [this] { ShowFinished(); });
    m_exchangeTimer.setInterval(kExchangeIntervalMs);
    connect(&m_exchangeTimer, &QTimer::timeout, this, [this] { CheckExchange(); });
}

// Polling stops first, while the rater and the batch that Poll uses still exist. WNOHANG collects
// the rating program if it has ended and otherwise lets it run on, so closing the view does not
// wait for it.
CKEMStrengthActivityAnalyzeView::~CKEMStrengthActivityAnalyzeView()
{
    StopPolling();
    if (m_block)
        m_block->Close();
    if (m_child > 0)
        ::waitpid(m_child, nullptr, WNOHANG);
}

int CKEMStrengthActivityAnalyzeView::CharWidth() const
{
    return std::max(1, fontMetrics().horizontalAdvance(QLatin1Char('A')));
}

// The rating file is read before polling starts, so the first hits are rated by it. ShowResults
// finds series by index, in the activity chart 0 for the level and 1 for the number, so the order
// of the AddSeries calls matters.
void CKEMStrengthActivityAnalyzeView::OnInitialUpdate()
{
    ReadRatingFile();
    m_activityChart.SetTitle(Wide(ui::L("活度分析（数量/级别）", "Activity Analysis (Number/Level)")).c_str());
    m_activityChart.AddSeries(1, 0x0000FF, Wide(ui::L("级别", "Level")).c_str(), 0, 0);
    m_activityChart.AddSeries(1, 0xFF7B00, Wide(ui::L("数量", "Number")).c_str(), 0, 0);
    m_levelChart.SetTitle(Wide(ui::L("强度等级", "Strength Level")).c_str());
    m_levelChart.AddSeries(0, 0xFF7B00, Wide(ui::L("数量", "Number")).c_str(), 0, 0);
    m_strengthChart.SetTitle(Wide(ui::L("强度分析", "Strength Analysis")).c_str());
    m_strengthChart.AddSeries(1, 0x0000FF, Wide(ui::L("级别", "Level")).c_str(), 0, 0);
    StartPolling();
    if (m_grid == nullptr) {
        m_grid = new QTableView(this);
        m_grid->setModel(m_model.get());
        m_grid->verticalHeader()->hide();
        m_grid->setFrameShape(QFrame::NoFrame);
        m_grid->setWordWrap(true);
        m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // Mouse events of a table and its header arrive at their viewports, so the filter is
        // installed there and not on the widgets themselves.
        m_grid->viewport()->installEventFilter(this);
        m_grid->horizontalHeader()->viewport()->installEventFilter(this);
        m_grid->setGeometry(rect());
    }
    ShowMode(true);
    m_showTimer.start();
}

GradmoorDataFile CKEMStrengthActivityAnalyzeView::RatingSettings() const
{
    std::lock_guard lock(m_lock);
    return m_rater.Settings();
}

void CKEMStrengthActivityAnalyzeView::ReadRatingFile()
{
    const std::string path = (platform::ProgramFolder() / "Gradmoor.data").string();
    std::lock_guard lock(m_lock);
    m_rater.ReadSettingsFile(path);
}

void CKEMStrengthActivityAnalyzeView::Poll()
{
    if (!PollSleep())
        return;
    if (Session().Driver().State != 1)
        return;
    if (!FetchNewHits(m_batch))
        return;
    // One lock spans the whole batch, so ShowFinished meets the rater before or after it, not
    // halfway through.
    std::lock_guard lock(m_lock);
    for (const HitRecord& hit : m_batch)
        m_rater.RateHit(hit);
}

// Code 1 begins a new run: the rater restarts, the rating file is read again and the display is
// emptied, with polling at 10 ms instead of 100. After code 3, periods finished by the rater reach
// the display with the next ShowFinished. Other codes just set the interval.
void CKEMStrengthActivityAnalyzeView::Reset(int code)
{
    SetPollInterval(100);
    if (code == 1) {
        SetPollInterval(10);
        {
            std::lock_guard lock(m_lock);
            m_rater.Restart();
        }
        // Called outside the block above because it takes m_lock itself.
        ReadRatingFile();
        ResetResults();
    } else if (code == 3) {
        std::lock_guard lock(m_lock);
        m_rater.Finish();
    }
}

void CKEMStrengthActivityAnalyzeView::ResetResults()
{
    {
        std::lock_guard lock(m_lock);
        // The result is dropped on purpose: periods still waiting in the rater belong to the run
        // before and would otherwise appear at the next timer tick.
        m_rater.TakeFinished();
    }
    m_results.clear();
    // ShowMode clears the charts of the current mode alone, so all three are emptied here.
    for (SIMPLE_CHART::CScChart* chart : {&m_activityChart, &m_levelChart, &m_strengthChart})
        for (int i = 0; i < chart->SeriesCount(); ++i)
            chart->Series(i)->Clear();
    ShowMode(true);
}

// Sets up an empty display: modes 0 and 1 use the grid, 2 the strength and level charts, 3 the
// activity chart. The period counter returns to 0 because x positions are counted from it. Results
// already held are not put back; SetOptions calls ShowResults(0) for that.
void CKEMStrengthActivityAnalyzeView::ShowMode(bool repaint)
{
    m_chartPeriods = 0;
    if (m_mode <= 1) {
        m_model->Setup(m_mode);
        if (m_grid != nullptr) {
            const std::vector<int> cells = CRatingTableModel::ColumnCells(m_mode);
            for (size_t c = 0; c < cells.size(); ++c)
                m_grid->setColumnWidth(static_cast<int>(c), cells[c] * CharWidth());
            m_grid->show();
            m_grid->viewport()->update();
        }
        return;
    }
    SIMPLE_CHART::CScChart& first = m_mode == 2 ? m_strengthChart : m_activityChart;
    SIMPLE_CHART::CScChart& second = m_mode == 2 ? m_levelChart : m_activityChart;
    for (SIMPLE_CHART::CScChart* chart : {&first, &second})
        for (int i = 0; i < chart->SeriesCount(); ++i)
            chart->Series(i)->Clear();
    if (m_grid != nullptr)
        m_grid->hide();
    if (repaint)
        update();
}

void CKEMStrengthActivityAnalyzeView::ShowFinished()
{
    std::vector<PeriodResult> finished;
    {
        std::lock_guard lock(m_lock);
        // Start time and period length are read under the same lock as the periods, so they fit
        // together. They are refreshed even when no period has finished.
        finished = m_rater.TakeFinished();
        m_shownStart = m_rater.StartWallClock();
        m_shownPeriod = static_cast<int>(m_rater.Settings().StatisticsTime);
    }
    if (finished.empty())
        return;
    // With 3 results held and 2 arriving, first is 3 and ShowResults handles the indices 3 and 4.
    const size_t first = m_results.size();
    for (PeriodResult& period : finished)
        m_results.push_back(std::move(period));
    ShowResults(first);
}

void CKEMStrengthActivityAnalyzeView::AddStartPoint(SIMPLE_CHART::CScSeries* a, SIMPLE_CHART::CScSeries* b)
{
    // The point at x = 0 carries the time the run began, or "0" without a valid start time. b may
    // be null when one series needs the point.
    const std::wstring label = IsValidStartTime(m_shownStart) ? ClockLabel(m_shownStart) : std::wstring(L"0");
    a->AddPoint(0, 0);
    a->SetXLabel(0, label);
    if (b != nullptr) {
        b->AddPoint(0, 0);
        b->SetXLabel(0, label);
    }
}

// Adds the results from index first on. With 0 the display must have just been emptied by
// ShowMode, or the periods would appear twice.
void CKEMStrengthActivityAnalyzeView::ShowResults(size_t first)
{
    if (m_mode <= 1) {
        int period = 20;
        int levels = 0;
        {
            std::lock_guard lock(m_lock);
            period = static_cast<int>(m_rater.Settings().StatisticsTime);
            levels = m_rater.Settings().StrengthLevelCount;
        }
        m_model->Append(first, period, levels);
        if (m_grid != nullptr) {
            if (m_mode == 1)
                m_grid->resizeRowsToContents();
            m_grid->viewport()->update();
        }
        return;
    }
    if (m_mode == 2) {
        SIMPLE_CHART::CScSeries* strength = m_strengthChart.Series(0);
        SIMPLE_CHART::CScSeries* levels = m_levelChart.Series(0);
        if (strength == nullptr || levels == nullptr)
            return;
        if (strength->Count() == 0) {
            AddStartPoint(strength, nullptr);
            levels->AddPoint(0, 0);
        }
        for (size_t p = first; p < m_results.size(); ++p) {
            const PeriodResult& period = m_results[p];
            // The counter is raised before use: with a period of 20 the points sit at 20, 40, 60,
            // and 0 is left to the start point. A rebuild spaces older periods by the present
            // m_shownPeriod too.
            const double x = static_cast<double>(++m_chartPeriods) * m_shownPeriod;
            strength->AddPoint(x, period.StrengthLevel());
            strength->SetXLabel(x, ClockLabel(period.EndTime));
        }
        // The level bars count every alarm shown since the last reset.
        int counts[3] = {};
        for (const PeriodResult& period : m_results)
            for (int l = 0; l < 3; ++l)
                counts[l] += period.StrengthCount[l];
        for (int l = 0; l < 3; ++l) {
            const double x = l + 1;
            // A negative index means that the bar is not there yet, as after clearing. Otherwise
            // the new total replaces the old one: counts of {2, 0, 1} and {1, 1, 0} give bars of
            // 3, 1 and 1.
            const int at = levels->FindX(x);
            if (at < 0)
                levels->AddPoint(x, counts[l]);
            else
                levels->SetPoint(at, x, counts[l]);
            levels->SetXLabel(x, Wide(ui::L("等级%1", "Level %1").arg(l + 1)));
        }
    } else {
        SIMPLE_CHART::CScSeries* level = m_activityChart.Series(0);
        SIMPLE_CHART::CScSeries* number = m_activityChart.Series(1);
        if (level == nullptr || number == nullptr)
            return;
        if (number->Count() == 0)
            AddStartPoint(level, number);
        for (size_t p = first; p < m_results.size(); ++p) {
            const PeriodResult& period = m_results[p];
            const double x = static_cast<double>(++m_chartPeriods) * m_shownPeriod;
            // Skipped after the counter has moved, so a period without activity leaves a gap and
            // does not shift later ones: if the second of three is empty, a period of 20 gives
            // points at 20 and 60.
            if (period.ActivityEntries.empty())
                continue;
            const std::wstring label = ClockLabel(period.EndTime);
            level->AddPoint(x, period.ActivityLevel());
            level->SetXLabel(x, label);
            number->AddPoint(x, static_cast<double>(period.StrengthEntries.size()));
            number->SetXLabel(x, label);
        }
    }
    update();
}

int CKEMStrengthActivityAnalyzeView::SetOptions(const int32_t* options, int code)
{
    if (options != nullptr && code == 1) {
        const int mode = options[0];
        // A mode out of range or already set is ignored, and the call still returns 1.
        if (mode >= 0 && mode <= 3 && mode != m_mode) {
            m_mode = mode;
            // No repaint is asked for here, since ShowResults requests one when the points are
            // back.
            ShowMode(false);
            ShowResults(0);
        }
    } else if (options == nullptr && code == -1) {
        StartExchange();
    }
    return 1;
}

int CKEMStrengthActivityAnalyzeView::GetOptions(int32_t* options, int& which)
{
    (void)which;
    // options needs room for one value, the mode; which is left as it was.
    options[0] = m_mode;
    return 1;
}

void CKEMStrengthActivityAnalyzeView::StartExchange()
{
    if (m_block)
        return; // one exchange at a time
    auto block = std::make_unique<CMemBuffer>(GradmoorBlockName());
    // The timer and the program have not been started yet, so a failed Create leaves m_block null
    // and a later request can try again.
    if (block->Create() != 1)
        return;
    // Written before the program starts, so that it finds the block ready and CheckExchange has a
    // status to compare with.
    block->WriteStatus(kGradmoorStatusEditing);
    m_block = std::move(block);
    // The timer fires from this thread's event loop, so CheckExchange cannot run before m_child is
    // set below.
    m_exchangeTimer.start();

    // The rating program's language digit: 1 Chinese, 0 English.
    std::string program = (platform::ProgramFolder() / "Gradmoor").string();
    std::string language = g_LanguageIndex.load() == 0 ? "1" : "0";
    std::string keyword = "Gradmoor";
    // posix_spawn takes writable char pointers closed by a null; the strings they point into live
    // until the call has returned.
    char* argv[] = {program.data(), language.data(), keyword.data(), nullptr};
    pid_t pid = -1;
    // posix_spawn returns an error number, not -1, so any value but 0 is a failure.
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
        // Nothing will ever answer: the request ends as if cancelled.
        EndExchange();
        return;
    }
    m_child = pid;
}

void CKEMStrengthActivityAnalyzeView::CheckExchange()
{
    if (!m_block)
        return;
    // Whether the program has gone, looked at before the status so that an answer
    // written just before it ended is still taken.
    bool gone = m_child <= 0;
    if (m_child > 0) {
        int status = 0;
        // The result is 0 while the program runs, its pid once it has ended, and negative when
        // there is no such child; the last two count as gone. Clearing m_child keeps later checks
        // from waiting on a pid that the system may have given out again.
        const pid_t r = ::waitpid(m_child, &status, WNOHANG);
        if (r == m_child || r < 0) {
            gone = true;
            m_child = -1;
        }
    }
    const uint32_t status = m_block->ReadStatus();
    if (status == kGradmoorStatusEditing && !gone)
        return;
    if (status == kGradmoorStatusAccepted) {
        GradmoorSettings settings{};
        // The settings have to be read before EndExchange closes the block. If the read fails, the
        // rater keeps the settings it has.
        if (m_block->ReadSettings(settings) == 1) {
            std::lock_guard lock(m_lock);
            m_rater.TakeSharedSettings(settings);
        }
    }
    // Accepted, cancelled, another value, or the program ended without an answer.
    EndExchange();
}

void CKEMStrengthActivityAnalyzeView::EndExchange()
{
    // Resetting m_block is what lets StartExchange run again. The program itself is not stopped
    // here.
    m_exchangeTimer.stop();
    if (m_block) {
        m_block->Close();
        m_block.reset();
    }
}

void CKEMStrengthActivityAnalyzeView::paintEvent(QPaintEvent* event)
{
    if (m_mode < 2) {
        CKEMView::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const int cx = CharWidth();
    const QRect area = rect().adjusted(cx, cx, -cx, -cx);
    // A view too small for its margins shows the white ground alone.
    if (!(area.left() + cx < area.right() && area.top() + cx < area.bottom()))
        return;
    // No lock is needed: the charts are filled and drawn on the UI thread.
    if (m_mode == 2) {
        const auto [analysis, levels] = StrengthChartAreas(area);
        SIMPLE_CHART::DrawChart(m_strengthChart, painter, analysis);
        SIMPLE_CHART::DrawChart(m_levelChart, painter, levels);
    } else {
        SIMPLE_CHART::DrawChart(m_activityChart, painter, area);
    }
}

std::pair<QRect, QRect> CKEMStrengthActivityAnalyzeView::StrengthChartAreas(const QRect& area)
{
    // The meeting point is 0.7 of the width inside the margin, taken from the view's own
    // left edge, not from the margin's. It is the left chart's edge, not its last column: a
    // QRect ends one pixel before the edge the chart is given. In integers: 0.7 * w in double
    // falls just below a whole number for some widths (w = 90 gives 62.99...).
    const int split = 7 * area.width() / 10;
    // For an area with left edge 10 and width 90 the split is 63: the left chart covers columns 10
    // to 62, the right one 63 to 99, with no column shared or lost.
    return {QRect(QPoint(area.left(), area.top()), QPoint(split - 1, area.bottom())),
            QRect(QPoint(split, area.top()), area.bottomRight())};
}

void CKEMStrengthActivityAnalyzeView::resizeEvent(QResizeEvent* event)
{
    CKEMView::resizeEvent(event);
    if (m_grid != nullptr)
        m_grid->setGeometry(rect());
}

bool CKEMStrengthActivityAnalyzeView::eventFilter(QObject* watched, QEvent* event)
{
    // The grid covers the view: its left presses select the view and its left double clicks
    // maximise it, on the header row as on the cells, as the view's own clicks do.
    const bool onGrid =
        m_grid != nullptr && (watched == m_grid->viewport() || watched == m_grid->horizontalHeader()->viewport());
    // The event type is tested before the cast, as other events are not mouse events. A click is
    // acted on but not swallowed here; the base class's answer decides whether the grid gets it
    // too.
    if (onGrid && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (event->type() == QEvent::MouseButtonPress)
            SelectByClick();
        else
            ToggleMaximiseByDoubleClick();
    }
    return CKEMView::eventFilter(watched, event);
}
