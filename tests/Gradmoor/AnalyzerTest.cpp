#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTableView>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "Chart/QtChartCanvas.h"
#include "KEMCommon/Log.h"
#include "support/DialogFit.h"
#include "support/HeldTickClock.h"
#include "support/TempFolder.h"

#include "DialogFixture.h"
#include "DialogStrengthActivityAnalyzer.h"
#include "HitFileFixture.h"

using namespace gradmoor_test;

namespace {

// Level 1: AMP >= 40; level 2: AMP >= 60; activity at 2 and 4 rated hits; 20 s periods.
void Settings()
{
    GradmoorDataFile& data = RatingData();
    LoadDefaultRatingData(data);
    data.StrengthLevelCount = 2;
    data.StrengthLevels[0].RuleCount = 1;
    data.StrengthLevels[0].Rules[0] = StrengthRule{1, {0, -1, -1, -1, -1, -1, -1, -1}, 0, {40}};
    data.StrengthLevels[1].RuleCount = 1;
    data.StrengthLevels[1].Rules[0] = StrengthRule{1, {0, -1, -1, -1, -1, -1, -1, -1}, 0, {60}};
    data.Activity = ActivityBlock{2, {2, 4, 0, 0}};
    data.StatisticsTime = 20;
}

QString Cell(const QTableView* grid, int row, int column)
{
    return grid->model()->index(row, column).data().toString();
}

// A file whose walk takes a while: 400,000 hits rated at level 1.
std::string LongWalkFile(const tarq_test::TempFolder& folder)
{
    std::vector<HitRecord> hits;
    for (uint32_t i = 0; i < 400000; ++i)
        hits.push_back(Hit(i, i * 1000000ull, 45, 0));
    return WriteHitFile(folder, hits);
}

void WaitIdle(const CDialogStrengthActivityAnalyzer& dlg)
{
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg.Running(); }, 30000));
}

} // namespace

TEST_F(GradmoorDialogTest, AnalyzedFileFillsListsAndCharts)
{
    Settings();
    tarq_test::TempFolder folder("gradmoor_analyzer");
    // Period 0-20 s: three rated hits (activity level 1); 20-40 s: one; 40-60 s: none rated.
    const std::string path = WriteHitFile(folder, {Hit(0, 0, 45, 0), Hit(1, 5 * kSecond, 65, 0), Hit(2, 8 * kSecond, 41, 0),
                                                   Hit(3, 30 * kSecond, 70, 0), Hit(4, 50 * kSecond, 10, 0)});
    CDialogStrengthActivityAnalyzer dlg;
    dlg.AnalyzeFile(path);
    WaitIdle(dlg);
    EXPECT_EQ(dlg.windowTitle(), QString::fromStdString("System Rating - " + path));
    EXPECT_EQ(dlg.itemText(CDialogStrengthActivityAnalyzer::IdAnalyze), QStringLiteral("Analyze files"));
    ASSERT_EQ(dlg.Results().PeriodCount(), 2u);

    // The log's lines are gathered in blocks: the last hit's line, after the closing of the
    // period it ended, is in the log once the walk is over, with the dialog still open.
    {
        CLogFile& log = LogChannel0();
        log.Flush();
        std::ifstream in(log.CurrentPath(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t hitLine = text.rfind("参数[04 10:00:50 000]:  无强度条件 [DialogStrengthActivityAnalyzer 864]\r\n");
        ASSERT_NE(hitLine, std::string::npos);
        EXPECT_NE(text.rfind(" [DialogStrengthActivityAnalyzer 723]\r\n", hitLine), std::string::npos);
    }

    QTableView* grid = dlg.Grid();
    ASSERT_EQ(grid->model()->rowCount(), 4);
    EXPECT_EQ(dlg.itemText(CDialogStrengthActivityAnalyzer::IdStatus), QStringLiteral("4"));
    EXPECT_EQ(Cell(grid, 1, 1), QStringLiteral("2"));
    EXPECT_EQ(Cell(grid, 1, 2), QStringLiteral("AMP: 65.000, "));
    EXPECT_EQ(Cell(grid, 3, 0), QStringLiteral("4"));
    EXPECT_EQ(Cell(grid, 3, 3), QStringLiteral("2026/12/14 10:00:30 000"));

    dlg.ViewBox()->setCurrentIndex(CDialogStrengthActivityAnalyzer::kComprehensive);
    ASSERT_EQ(grid->model()->rowCount(), 1); // the second period reached no activity level
    EXPECT_EQ(Cell(grid, 0, 1), QStringLiteral("2"));
    EXPECT_EQ(Cell(grid, 0, 2), QStringLiteral("1"));
    EXPECT_EQ(Cell(grid, 0, 3), QStringLiteral("1"));
    EXPECT_EQ(Cell(grid, 0, 4), QStringLiteral("Level 1 Strength: 2\nLevel 2 Strength: 1"));
    EXPECT_EQ(Cell(grid, 0, 5), QStringLiteral("3"));
    EXPECT_EQ(Cell(grid, 0, 6), QStringLiteral("20"));
    EXPECT_EQ(Cell(grid, 0, 7), QStringLiteral("2026/12/14 10:00:20"));

    // Charts: the origin, then one point per period at k x 20 s; levels 1 to 3 counted.
    const SIMPLE_CHART::CScSeries* strength = dlg.StrengthChart().Series(0);
    ASSERT_EQ(strength->Count(), 3);
    EXPECT_EQ(strength->X(2), 40.0);
    EXPECT_EQ(strength->Y(2), 2.0);
    EXPECT_EQ(strength->XLabels.at(20.0), L"10:00:20");
    EXPECT_EQ(dlg.ActivityChart().Series(1)->Count(), 2);
    const SIMPLE_CHART::CScSeries* levels = dlg.LevelChart().Series(0);
    ASSERT_EQ(levels->Count(), 4);
    EXPECT_EQ(levels->Y(1), 2.0);
    EXPECT_EQ(levels->Y(2), 2.0);
    EXPECT_EQ(levels->Y(3), 0.0);

    dlg.ViewBox()->setCurrentIndex(CDialogStrengthActivityAnalyzer::kStrengthCharts);
    EXPECT_TRUE(grid->isHidden());
    QImage image(grid->size(), QImage::Format_RGB32);
    EXPECT_TRUE(dlg.DrawCharts(image));
    dlg.resize(dlg.minimumSize());
    grid->resize(200, 40); // about three character heights: no chart
    EXPECT_FALSE(dlg.DrawCharts(image));
}

// The charts start at the file's first hit, also when that hit is rated at no level.
TEST_F(GradmoorDialogTest, TheChartsStartAtTheFirstHit)
{
    Settings();
    tarq_test::TempFolder folder("gradmoor_analyzer");
    const std::string path = WriteHitFile(folder, {Hit(0, 0, 10, 0), Hit(1, 5 * kSecond, 65, 0)});
    CDialogStrengthActivityAnalyzer dlg;
    dlg.AnalyzeFile(path);
    WaitIdle(dlg);
    ASSERT_EQ(dlg.Results().PeriodCount(), 1u);
    EXPECT_EQ(dlg.StrengthChart().Series(0)->XLabels.at(0.0), L"2026-12-14 10:00:00");
    EXPECT_EQ(dlg.ActivityChart().Series(0)->XLabels.at(0.0), L"2026-12-14 10:00:00");
    EXPECT_EQ(dlg.ActivityChart().Series(1)->XLabels.at(0.0), L"2026-12-14 10:00:00");
}

// Each chart's first time label ("2026-12-14 10:00:00" under the axis) shows whole inside the
// chart's frame, in both chart views: its ink, drawn offscreen, starts and ends within the
// frame and is as wide as the same text drawn alone in the chart's font. Also with many hits
// in a period, whose counts widen the y axes and move the first tick to the right.
TEST_F(GradmoorDialogTest, EveryChartsFirstTimeLabelShowsWholeInsideItsFrame)
{
    Settings();
    tarq_test::TempFolder folder("gradmoor_analyzer");
    std::vector<HitRecord> many;
    for (uint32_t i = 0; i < 20000; ++i)
        many.push_back(Hit(i, i * (kSecond / 1000), 45, 0));
    many.push_back(Hit(20000, 30 * kSecond, 70, 0));
    for (const std::vector<HitRecord>& hits :
         {std::vector<HitRecord>{Hit(0, 0, 45, 0), Hit(1, 5 * kSecond, 65, 0), Hit(2, 30 * kSecond, 70, 0)}, many}) {
        SCOPED_TRACE(hits.size());
        const std::string path = WriteHitFile(folder, hits);
        CDialogStrengthActivityAnalyzer dlg;
        dlg.AnalyzeFile(path);
        WaitIdle(dlg);
        QImage scratch(8, 8, QImage::Format_RGB32);
        QPainter measuring(&scratch);
        measuring.setFont(dlg.font());
        SIMPLE_CHART::QtChartCanvas canvas(measuring);
        const QFont chartFont = canvas.Font(SIMPLE_CHART::ChartFont::Normal);
        const int h = QFontMetrics(dlg.font()).height();
        const auto dark = [](QRgb c) { return std::max({qRed(c), qGreen(c), qBlue(c)}) < 100; };
        // The columns of dark ink from `from` on, in a band of rows, up to the first gap of half a
        // character height: one label.
        const auto inkRun = [&](const QImage& picture, int top, int bottom, int from) {
            const auto inked = [&](int x) {
                for (int y = top; y < bottom; ++y)
                    if (dark(picture.pixel(x, y)))
                        return true;
                return false;
            };
            int left = std::max(from, 0);
            while (left < picture.width() && !inked(left))
                ++left;
            int right = left;
            for (int x = left, gap = 0; x < picture.width() && gap <= h / 2; ++x) {
                gap = inked(x) ? 0 : gap + 1;
                if (gap == 0)
                    right = x;
            }
            return std::pair{left, right};
        };
        const QString label = QStringLiteral("2026-12-14 10:00:00");
        QImage alone(QFontMetrics(chartFont).horizontalAdvance(label) + 20, 2 * h, QImage::Format_RGB32);
        alone.fill(Qt::white);
        {
            QPainter p(&alone);
            p.setFont(chartFont);
            p.setPen(Qt::black);
            p.drawText(QPoint(10, h), label);
        }
        const auto [aloneLeft, aloneRight] = inkRun(alone, 0, alone.height(), 0);

        QWidget* grid = dlg.Grid();
        grid->resize(640, 360);
        const QRect shrunk = QRect(QPoint(0, 0), grid->size()).adjusted(h, h, -h, -h);
        const int split = shrunk.width() * 70 / 100;
        const struct {
            int view;
            SIMPLE_CHART::CScChart* chart;
            QRect frame;
        } charts[] = {
            {CDialogStrengthActivityAnalyzer::kActivityChart, &dlg.ActivityChart(), shrunk},
            {CDialogStrengthActivityAnalyzer::kStrengthCharts, &dlg.StrengthChart(), QRect(shrunk.topLeft(), QSize(split, shrunk.height()))},
        };
        for (const auto& c : charts) {
            SCOPED_TRACE(c.view);
            dlg.ViewBox()->setCurrentIndex(c.view);
            QImage picture(grid->size(), QImage::Format_RGB32);
            ASSERT_TRUE(dlg.DrawCharts(picture));
            const int plotBottom = c.chart->DrawRecord(0)->PlotBox.bottom;
            const auto [left, right] = inkRun(picture, plotBottom + 2, plotBottom + h, 0);
            EXPECT_GE(left, c.frame.left());
            EXPECT_LE(right, c.frame.right());
            EXPECT_NEAR(right - left, aloneRight - aloneLeft, 1);
        }
    }
}

TEST_F(GradmoorDialogTest, AFileThatCannotBeOpenedIsToldAndLeavesTheDialogIdle)
{
    Settings();
    tarq_test::TempFolder folder("gradmoor_analyzer");
    CDialogStrengthActivityAnalyzer dlg;
    dlg.AnalyzeFile((folder.Path() / "missing.pra").string());
    WaitIdle(dlg);
    ASSERT_EQ(host.questions().size(), 1u);
    EXPECT_EQ(host.questions()[0].text, QStringLiteral("Could not open file."));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("System Rating"));
    EXPECT_TRUE(dlg.ViewBox()->isEnabled());
    EXPECT_EQ(dlg.Grid()->model()->rowCount(), 0);
}

TEST_F(GradmoorDialogTest, TheFileChooserOffersAllFilesByItsUsualName)
{
    CDialogStrengthActivityAnalyzer dlg;
    dlg.OnAnalyzeFile();   // cancelled: nothing is analyzed
    ASSERT_EQ(host.questions().size(), 1u);
    EXPECT_EQ(host.questions()[0].file.filter, QStringLiteral("Pra File(*.pra);;All Files (*.*)(*)"));
    EXPECT_FALSE(dlg.Running());
}

// Stop and close during a walk: the results so far stay; nothing runs after the dialog.
TEST_F(GradmoorDialogTest, StoppingOrClosingDuringAWalk)
{
    Settings();
    tarq_test::TempFolder folder("gradmoor_analyzer");
    const std::string path = LongWalkFile(folder);
    {
        CDialogStrengthActivityAnalyzer dlg;
        dlg.show();
        dlg.AnalyzeFile(path);
        EXPECT_FALSE(dlg.ViewBox()->isEnabled());
        // The Close item is greyed while the walk runs, and the window stays.
        EXPECT_FALSE(dlg.CloseItemEnabled());
        EXPECT_FALSE(dlg.windowHandle()->flags().testFlag(Qt::WindowCloseButtonHint));
        EXPECT_FALSE(dlg.close());
        EXPECT_TRUE(dlg.isVisible());
        dlg.OnAnalyzeFile(); // the button reads "Stop analysis" now
        WaitIdle(dlg);
        EXPECT_TRUE(dlg.CloseItemEnabled());
        EXPECT_TRUE(dlg.windowHandle()->flags().testFlag(Qt::WindowCloseButtonHint));
        EXPECT_EQ(dlg.itemText(CDialogStrengthActivityAnalyzer::IdAnalyze), QStringLiteral("Analyze files"));
        size_t entries = 0;
        for (size_t p = 0; p < dlg.Results().PeriodCount(); ++p)
            entries += dlg.Results().Period(p).EntryCount;
        EXPECT_EQ(static_cast<int>(entries), dlg.Grid()->model()->rowCount());
    }
    {
        auto dlg = std::make_unique<CDialogStrengthActivityAnalyzer>();
        dlg->AnalyzeFile(path);
        dlg->done(0);
        dlg.reset(); // the posted finish finds no dialog
        QTest::qWait(50);
    }
}

// The time an analysis has taken counts on the monotonic clock, which the PC's clock being
// set back or forward does not move.
TEST_F(GradmoorDialogTest, TheTimeTakenCountsOnTheMonotonicClock)
{
    Settings();
    tarq_test::TempFolder folder("gradmoor_analyzer");
    const std::string path = LongWalkFile(folder);
    CDialogStrengthActivityAnalyzer dlg;
    tarq_test::HeldTickClock clock(5000);
    dlg.AnalyzeFile(path);
    tarq_test::HeldTickClock::Set(5000 + 3725000);
    const auto status = [&] { return dlg.itemText(CDialogStrengthActivityAnalyzer::IdStatus); };
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            dlg.OnTimer();
            return status().startsWith(QStringLiteral("Time: 01:02:05,"));
        },
        30000))
        << status().toStdString();
    if (dlg.Running())
        dlg.OnAnalyzeFile(); // stop
    WaitIdle(dlg);
}

// The dialog ends with the usual dialog keys: Enter as OK, Escape as cancel.
TEST_F(GradmoorDialogTest, EnterEndsTheAnalyzerWithOkAndEscapeCancels)
{
    for (const auto& [key, result] : {std::pair{Qt::Key_Return, 1}, std::pair{Qt::Key_Escape, 0}}) {
        CDialogStrengthActivityAnalyzer dlg;
        dlg.show();
        dlg.ViewBox()->setFocus();
        QTest::keyClick(dlg.ViewBox(), key);
        EXPECT_FALSE(dlg.isVisible()) << key;
        EXPECT_EQ(dlg.result(), result) << key;
    }
}

// Every view name shows whole in the view box, in both languages, and the status text of a
// long walk over the largest hit file shows whole beside it without running under the box.
TEST_F(GradmoorDialogTest, TheViewNamesAndTheStatusShowWhole)
{
    for (int language : {0, 1}) {
        SCOPED_TRACE(language);
        SetGradmoorLanguage(language);
        CDialogStrengthActivityAnalyzer dlg;
        dlg.show();
        QComboBox* box = dlg.ViewBox();
        QStyleOptionComboBox option;
        option.initFrom(box);
        option.editable = false;
        const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
        const QFontMetrics boxMetrics(box->font());
        for (int i = 0; i < box->count(); ++i)
            EXPECT_LE(boxMetrics.horizontalAdvance(box->itemText(i)), field.width()) << box->itemText(i).toStdString();
        QWidget* status = dlg.control(CDialogStrengthActivityAnalyzer::IdStatus);
        const QString longest = QStringLiteral("Time: 23:59:59,  Data: 16776704/16776704,  100.000 %");
        EXPECT_LE(QFontMetrics(status->font()).horizontalAdvance(longest), status->width());
        EXPECT_LT(status->geometry().right(), box->geometry().left());
    }
}

// Both lists show their captions and the texts of their rows whole at the dialog's size, in
// both languages: the sample times and the end times too.
TEST_F(GradmoorDialogTest, TheListsShowTheirCaptionsAndTextsWhole)
{
    Settings();
    tarq_test::TempFolder folder("gradmoor_columns");
    const std::string path = WriteHitFile(folder, {Hit(0, 0, 45, 0), Hit(1, 5 * kSecond, 65, 0), Hit(2, 8 * kSecond, 41, 0)});
    for (int language : {0, 1}) {
        SetGradmoorLanguage(language);
        CDialogStrengthActivityAnalyzer dlg;
        dlg.show();
        dlg.AnalyzeFile(path);
        WaitIdle(dlg);
        for (int view : {CDialogStrengthActivityAnalyzer::kStrengthAlarm, CDialogStrengthActivityAnalyzer::kComprehensive}) {
            dlg.ViewBox()->setCurrentIndex(view);
            ASSERT_GT(dlg.Grid()->model()->rowCount(), 0);
            tarq_test::ExpectColumnsWhole(*dlg.Grid(), *dlg.Grid()->horizontalHeader(),
                                          "language " + std::to_string(language) + ", view " + std::to_string(view));
        }
    }
}
