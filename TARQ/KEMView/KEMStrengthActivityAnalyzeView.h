#pragma once
#include <QRect>
#include <QTimer>

#include <sys/types.h>

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Chart/ScChart.h"
#include "KEMView/KEMView.h"
#include "KEMView/RatingTableModel.h"
#include "KEMView/StrengthActivityRater.h"
#include "Platform/CriticalSection.h"
#include "Platform/MemBuffer.h"

class QTableView;

// Rates the hits of a running acquisition against the strength rules and activity
// thresholds of "Gradmoor.data" and shows the result as an alarm list, a rating list,
// strength charts or an activity chart. The rating program edits the settings and hands
// them back through the shared block.
class CKEMStrengthActivityAnalyzeView : public CKEMView {
    Q_OBJECT
public:
    static constexpr const char* kClassName = "CKEMStrengthActivityAnalyzeView";
    static constexpr int kShowIntervalMs = 500;
    static constexpr int kExchangeIntervalMs = 700;

    explicit CKEMStrengthActivityAnalyzeView(IAcquisitionSession& session, QWidget* parent = nullptr);
    ~CKEMStrengthActivityAnalyzeView() override;

    const char* GetRuntimeClassName() const override { return kClassName; }
    void OnInitialUpdate() override;
    void Poll() override;
    void Reset(int code) override;
    // Code 1 with a record: the display mode 0..3. No record and code -1: the rating
    // settings exchange. Always 1.
    int SetOptions(const int32_t* options, int code) override;
    int GetOptions(int32_t* options, int& which) override;

    int Mode() const { return m_mode; }
    bool ExchangeRunning() const { return m_block != nullptr; }
    GradmoorDataFile RatingSettings() const;
    // Moves the closed periods to the results and shows them (the 500 ms timer's work).
    void ShowFinished();
    const std::deque<PeriodResult>& Results() const { return m_results; }
    const CRatingTableModel& Table() const { return *m_model; }
    SIMPLE_CHART::CScChart& Chart(int which) { return which == 0 ? m_strengthChart : which == 1 ? m_levelChart : m_activityChart; }
    // The exchange timer's work: one look at the block and the rating program.
    void CheckExchange();
    // Mode 2's strength analysis chart and strength level chart in area, the client area
    // inside its margin.
    static std::pair<QRect, QRect> StrengthChartAreas(const QRect& area);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ReadRatingFile();
    void ResetResults();
    void ShowMode(bool repaint);
    void ShowResults(size_t first);
    void AddStartPoint(SIMPLE_CHART::CScSeries* a, SIMPLE_CHART::CScSeries* b);
    void StartExchange();
    void EndExchange();
    int CharWidth() const;

    mutable CMyCriticalSection m_lock; // the rater, between the polling and the UI thread
    CStrengthActivityRater m_rater;
    std::vector<HitRecord> m_batch; // polling thread only

    // UI thread only.
    int m_mode = 0;
    std::deque<PeriodResult> m_results;
    size_t m_chartPeriods = 0; // periods placed on the charts since the last set-up
    SYSTEMTIME m_shownStart{};
    int m_shownPeriod = 20;
    std::unique_ptr<CRatingTableModel> m_model;
    QTableView* m_grid = nullptr;
    SIMPLE_CHART::CScChart m_activityChart;
    SIMPLE_CHART::CScChart m_levelChart;
    SIMPLE_CHART::CScChart m_strengthChart;
    QTimer m_showTimer;
    QTimer m_exchangeTimer;
    std::unique_ptr<CMemBuffer> m_block;
    pid_t m_child = -1;
};

// The shared block's name: "Gradmoor", or GRADMOOR_BLOCK_NAME when set (tests side by side).
std::string GradmoorBlockName();

// Makes the rating view and the load-test view creatable by their class names; safe to
// call again.
int RegisterRatingViewClasses();
