#pragma once
#include <QAbstractTableModel>
#include <QTimer>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Chart/ScChart.h"
#include "KEMCommon/Log.h"
#include "RatingEngine.h"
#include "ResizableDialog/ResizableDialog.h"
#include "UiKit/MemBitmap.h"

class QComboBox;
class QProgressBar;
class QTableView;

// The result lists, formatted on demand: one row per strength entry (view 0) or per period
// that reached an activity level (view 1).
class CRatingResultModel final : public QAbstractTableModel {
public:
    void SetResults(const CRatingResults* results, int view, int strengthLevels, uint32_t statisticsTime);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Width factors of the columns, in character widths.
    std::vector<int> WidthFactors() const;

private:
    const CRatingResults* m_results = nullptr;
    int m_view = 0;
    int m_strengthLevels = 0;
    uint32_t m_statisticsTime = 0;
    // View 1: the listed periods (view 0 lists the entries as they are kept).
    std::vector<size_t> m_rows;
    size_t m_rowCount = 0;
    mutable std::string m_text; // a row's text, made when the view asks for it
};

// The offline analyzer: rates a chosen hit file on a worker thread and shows the results
// as two lists and two chart views.
class CDialogStrengthActivityAnalyzer : public CResizableDialog {
public:
    enum Id {
        kTemplateId = 1010,
        IdAnalyze = 1003,
        IdSettings = 1004,
        IdGrid = 1005,
        IdProgress = 1007,
        IdStatus = 1008,
        IdView = 1011,
    };
    enum View { kStrengthAlarm = 0, kComprehensive = 1, kStrengthCharts = 2, kActivityChart = 3 };
    static constexpr int kTimerPeriodMs = 250;

    explicit CDialogStrengthActivityAnalyzer(QWidget* parent = nullptr);
    ~CDialogStrengthActivityAnalyzer() override;

    bool OnInitDialog() override;
    void OnAnalyzeFile();
    // Starts the walk over path (steps after the file choice).
    void AnalyzeFile(const std::string& path);
    void OnAnalysisFinished(const QString& message);
    void OnSelChangeView();
    void ShowResultLists();
    void OnTimer();
    void OnEditSettings();

    bool Running() const { return m_running; }
    // The window's Close item: greyed while an analysis runs.
    bool CloseItemEnabled() const { return m_closeEnabled; }
    int ViewIndex() const { return m_view; }
    const RatingWalk& Walk() const { return m_walk; }
    const CRatingResults& Results() const;
    QTableView* Grid() const { return m_grid; }
    QComboBox* ViewBox() const { return m_viewBox; }
    SIMPLE_CHART::CScChart& ActivityChart() { return m_activityChart; }
    SIMPLE_CHART::CScChart& StrengthChart() { return m_strengthChart; }
    SIMPLE_CHART::CScChart& LevelChart() { return m_levelChart; }
    // Draws the charts of the view into a picture of the chart area's size; false when the
    // area is too small for any chart.
    bool DrawCharts(QImage& image);

    void done(int result) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Walk(std::string path);
    void FillCharts();
    void ShowProgress();
    void StopWorker();
    void SetIdle();
    void EnableCloseItem(bool enable);
    QString Title() const;

    QProgressBar* m_progress = nullptr;
    QComboBox* m_viewBox = nullptr;
    QTableView* m_grid = nullptr;
    CRatingResultModel m_model;
    int m_view = kStrengthAlarm;
    bool m_running = false;
    bool m_closeEnabled = true;
    bool m_analyzedOnce = false;
    int m_lastPercent = -10;
    int64_t m_startMs = 0; // when the analysis started, on the monotonic clock
    QString m_path;
    QTimer m_timer;
    RatingWalk m_walk;
    // One engine for every walk: its results' memory serves the next walk.
    std::unique_ptr<CRatingEngine> m_engine;
    bool m_hasResults = false;
    std::thread m_worker;
    CMemBitmap m_bitmap;
    SIMPLE_CHART::CScChart m_activityChart;
    SIMPLE_CHART::CScChart m_strengthChart;
    SIMPLE_CHART::CScChart m_levelChart;
};

// Runs the analyzer modally; 1 when it ended with OK.
uint32_t RunStrengthActivityAnalyzer();
