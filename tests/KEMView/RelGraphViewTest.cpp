// The correlation graph view on a real recording: polling, the key C, the keep-alive point,
// the context menu and the ribbon's display-mode box.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <tinyxml.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "KEMCommon/EventCodes.h"
#include "KEMCommon/ParamDescriptors.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMView/KEMRelGraphViewEx.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "UiKit/RibbonElements.h"
#include "support/TempFolder.h"
#include "support/ViewSession.h"

using tarq_test::RecordingBuilder;
using tarq_test::RecordingSession;

namespace {

template <typename Cond>
bool WaitFor(Cond cond)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A live driver (the recording session shows a replay one).
class LiveSession : public RecordingSession {
public:
    using RecordingSession::RecordingSession;
    SessionDriverStatus Driver() const override
    {
        SessionDriverStatus s = RecordingSession::Driver();
        s.Kind = 1;
        return s;
    }
};

GraphConfig OneSeries(int xType, int unitIndex, int yType)
{
    GraphConfig c;
    c.XValueType = xType;
    c.XTypeIndex = unitIndex;
    c.DefXRange = 1;
    c.Series[0].Enabled = 1;
    c.Series[0].YValueType = yType;
    c.Series[0].LineStyle = 2;
    c.Series[0].StatStyle = 2;
    c.Series[0].Color = 0xFF;
    c.Series[0].DefYRange = 1;
    return c;
}

// The graph counts hits along x type (unit index) and is polled by hand, without waiting.
void CountHitsAlong(CKEMRelGraphViewEx& view, int xType, int unitIndex)
{
    const GraphConfig config = OneSeries(xType, unitIndex, 24);
    view.SetGraphConfig(&config, 5);
    view.SetPollInterval(1);
}

double Total(const CKEMRelGraphViewEx& view)
{
    return view.WithModel([](const CRelGraphModel& m) {
        double sum = 0;
        const SIMPLE_CHART::CScSeries* s = m.Series[0].ChartSeries;
        for (int i = 0; s != nullptr && i < s->Count(); ++i)
            sum += s->Y(i);
        return sum;
    });
}

int PointCount(const CKEMRelGraphViewEx& view)
{
    return view.WithModel([](const CRelGraphModel& m) { return m.Series[0].ChartSeries->Count(); });
}

class RelGraphViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetParamDescriptors();
        ui::setHost(&host);
    }
    void TearDown() override { ui::setHost(nullptr); }

    ui::ScriptedHost host;
};

} // namespace

TEST_F(RelGraphViewTest, CyclesTakeAtMost8000HitsAndCountThemPerChannel)
{
    RecordingSession session; // 9000 hits over 16 channels
    ASSERT_TRUE(session.Ready());
    session.SetDriver(true, 1, 9000);
    CKEMRelGraphViewEx view(session);
    EXPECT_EQ(view.PollInterval(), 2000);
    CountHitsAlong(view, 2, 0);

    // Polls run here, on the test thread: the view's own thread is not started.
    view.Poll();
    EXPECT_EQ(Total(view), 8000);
    view.Poll();
    EXPECT_EQ(Total(view), 9000);
    view.WithModel([](const CRelGraphModel& m) {
        const SIMPLE_CHART::CScSeries& s = *m.Series[0].ChartSeries;
        EXPECT_EQ(s.Count(), 16);
        EXPECT_EQ(s.X(0), 1);
        EXPECT_EQ(s.Y(0), 563);
        EXPECT_EQ(s.Y(15), 562);
        return 0;
    });
    view.Poll();
    EXPECT_EQ(Total(view), 9000);
}

TEST_F(RelGraphViewTest, HitsLeftBehindWhenTheReplayEndsStillCome)
{
    RecordingSession session;
    ASSERT_TRUE(session.Ready());
    session.SetDriver(true, 1, 100);
    CKEMRelGraphViewEx view(session);
    CountHitsAlong(view, 2, 0);
    view.Poll();
    EXPECT_EQ(Total(view), 100);

    // The replay is over with 8900 hits not yet fetched: they come 8000 a cycle.
    session.SetDriver(true, 0, 9000);
    view.Poll();
    EXPECT_EQ(Total(view), 8100);
    view.Poll();
    EXPECT_EQ(Total(view), 9000);
}

// A new configuration starts an empty graph: what was stored before it is not read again.
TEST_F(RelGraphViewTest, ApplyShowsOnlyTheHitsStoredFromThenOn)
{
    RecordingSession session(RecordingSession::SmallShape());
    ASSERT_TRUE(session.Ready());
    session.SetDriver(true, 1, 60);
    CKEMRelGraphViewEx view(session);
    CountHitsAlong(view, 2, 0);
    view.Poll();
    ASSERT_EQ(Total(view), 60);

    CountHitsAlong(view, 3, 2);
    EXPECT_EQ(Total(view), 0);
    view.Poll();
    EXPECT_EQ(Total(view), 0) << "nothing new was stored";
    session.SetSavedHits(100);
    view.Poll();
    EXPECT_EQ(Total(view), 40);
}

// Hits 0..99 have counts 1 + g, peak-frequency bin 6 g and centroid bin 7 g. At 2048 kHz
// and a decimation of 4 a bin is 2048 / (2 x 4) / 512 = 0.5 kHz, so hit 10 (counts 11)
// shows 30 kHz peak and 35 kHz centroid frequency: whether the second series was shown at
// the start, added during the run, or the graph itself opened during the run.
TEST_F(RelGraphViewTest, FrequenciesAreInKHzWheneverTheSeriesCame)
{
    struct Restore {
        uint32_t rate = g_SystemConfig.Rows[0].SampleFreq;
        uint32_t decimation = g_SystemConfig.ExParam.Spectrum.DecimateRate;
        ~Restore()
        {
            g_SystemConfig.Rows[0].SampleFreq = rate;
            g_SystemConfig.ExParam.Spectrum.DecimateRate = decimation;
        }
    } restore;
    g_SystemConfig.Rows[0].SampleFreq = 2048;
    g_SystemConfig.ExParam.Spectrum.DecimateRate = 4;

    GraphConfig both = OneSeries(4, 0, 26);
    both.Series[0].LineStyle = 0;
    both.Series[1] = both.Series[0];
    both.Series[1].YValueType = 25;
    GraphConfig first = both;
    first.Series[1].Enabled = 0;
    enum Start { kShownAtStart, kAddedDuringRun, kOpenedDuringRun };
    for (const Start start : {kShownAtStart, kAddedDuringRun, kOpenedDuringRun}) {
        SCOPED_TRACE(start);
        RecordingSession session(RecordingSession::SmallShape());
        ASSERT_TRUE(session.Ready());
        session.SetDriver(true, 1, 100);
        CKEMRelGraphViewEx view(session);
        if (start == kShownAtStart) {
            view.SetGraphConfig(&both, 5);
            view.Reset(1);
        } else if (start == kAddedDuringRun) {
            view.SetGraphConfig(&first, 5);
            view.Reset(1);
            view.SetGraphConfig(&both, 5);
        } else {
            view.SetGraphConfig(&both, 5);
        }
        view.SetPollInterval(1);
        view.Poll();
        view.WithModel([](const CRelGraphModel& m) {
            for (const auto& [series, kHz] : {std::pair{0, 30.0}, std::pair{1, 35.0}}) {
                const SIMPLE_CHART::CScSeries& s = *m.Series[series].ChartSeries;
                const int k = s.FindX(11);
                EXPECT_GE(k, 0) << series;
                if (k >= 0) {
                    EXPECT_DOUBLE_EQ(s.Y(k), kHz) << series;
                }
            }
            return 0;
        });
    }
}

TEST_F(RelGraphViewTest, KeyCEmptiesTheGraphUntilTheNextStart)
{
    RecordingSession session(RecordingSession::SmallShape());
    ASSERT_TRUE(session.Ready());
    session.SetDriver(true, 1, 100);
    CKEMRelGraphViewEx view(session);
    CountHitsAlong(view, 3, 2);
    view.Poll();
    ASSERT_EQ(Total(view), 100);

    QKeyEvent key(QEvent::KeyPress, Qt::Key_C, Qt::NoModifier, QStringLiteral("c"));
    QCoreApplication::sendEvent(&view, &key);
    EXPECT_TRUE(view.IsFrozen());
    EXPECT_EQ(Total(view), 0);
    EXPECT_EQ(view.PollInterval(), 2000);
    view.SetPollInterval(1);
    session.SetSavedHits(100);
    view.Poll();
    EXPECT_EQ(Total(view), 0);

    session.Bus().MyErrorEvent(kEventSampleStart, "start", 0, __FILE__, __LINE__);
    ASSERT_TRUE(WaitFor([&] { return !view.IsFrozen(); }));
    EXPECT_FALSE(view.IsPaused());
    view.SetPollInterval(1);
    view.Poll();
    EXPECT_EQ(Total(view), 100);
}

TEST_F(RelGraphViewTest, LiveTimeHistoryGainsAZeroPointWhenHitsStop)
{
    LiveSession session(RecordingSession::SmallShape()); // 100 hits within the first 100 ms
    ASSERT_TRUE(session.Ready());
    session.SetDriver(true, 1, 100);
    std::atomic<int64_t> now{10000};
    CKEMRelGraphViewEx view(session);
    view.SetClock([&] { return now.load(); });
    const GraphConfig config = OneSeries(1, 2, 24);
    view.SetGraphConfig(&config, 5);
    view.Reset(1); // the acquisition start: no time bin seen yet
    view.SetPollInterval(1);
    view.Poll();
    ASSERT_EQ(PointCount(view), 1);

    now += 2000; // not more than 2 s yet
    view.Poll();
    EXPECT_EQ(PointCount(view), 1);
    now += 1;
    view.Poll();
    ASSERT_EQ(PointCount(view), 2);
    view.WithModel([](const CRelGraphModel& m) {
        EXPECT_EQ(m.Series[0].ChartSeries->X(1), 10);
        EXPECT_EQ(m.Series[0].ChartSeries->Y(1), 0);
        return 0;
    });

    // Not while the driver is idle.
    session.SetDriver(true, 0, 100);
    now += 5000;
    view.Poll();
    EXPECT_EQ(PointCount(view), 2);
}

TEST_F(RelGraphViewTest, ContextMenuExportsAndToggles)
{
    tarq_test::TempFolder folder("relgraph");
    RecordingSession session(RecordingSession::SmallShape());
    ASSERT_TRUE(session.Ready());
    session.SetDriver(true, 1, 100);
    CKEMRelGraphViewEx view(session);
    view.resize(400, 300);
    const GraphConfig config = OneSeries(2, 0, 24);
    view.SetGraphConfig(&config, 5);
    view.SetPollInterval(1);
    view.Poll();

    const auto rightClick = [&] {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(50, 50), QPointF(50, 50), Qt::RightButton, Qt::RightButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &press);
    };
    // Sampling: everything is offered greyed.
    rightClick();
    ASSERT_EQ(host.questions().size(), 1u);
    const std::vector<ui::MenuItem>& items = host.questions()[0].menu;
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[0].id, 100);
    EXPECT_EQ(items[3].id, 0);
    for (const ui::MenuItem& item : items)
        EXPECT_FALSE(item.enabled && item.id != 0) << item.id;

    session.SetDriver(true, 0, 100);
    host.answerMenu(CKEMRelGraphViewEx::kMenuCsv);
    host.answerFile(QString::fromStdString((folder.Path() / "graph").string()));
    rightClick();
    std::ifstream csv(folder.Path() / "graph.csv", std::ios::binary);
    std::string first;
    std::getline(csv, first);
    EXPECT_EQ(first, "1,7\r"); // channel 1 saw 7 of the 100 hits

    host.answerMenu(CKEMRelGraphViewEx::kMenuMarkHistogram);
    rightClick();
    EXPECT_EQ(view.WithModel([](const CRelGraphModel& m) { return m.Chart.Series(0)->ShowValues; }), 1);
    host.answerMenu(CKEMRelGraphViewEx::kMenuReadout);
    rightClick();
    EXPECT_TRUE(view.InReadoutMode());
    EXPECT_TRUE(host.questions().back().menu[1].checked);

    host.answerMenu(CKEMRelGraphViewEx::kMenuSavePicture);
    host.answerFile(QString::fromStdString((folder.Path() / "shot.BMP").string()));
    view.grab(); // paints the picture the export saves
    rightClick();
    EXPECT_TRUE(std::filesystem::exists(folder.Path() / "shot.BMP"));
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "shot.BMP.bmp"));

    // A picture that cannot be written is said, with the file and why.
    const QString missing = QString::fromStdString((folder.Path() / "missing" / "shot.bmp").string());
    host.answerMenu(CKEMRelGraphViewEx::kMenuSavePicture);
    host.answerFile(missing);
    host.answerMessage(ui::IdOk);
    rightClick();
    ASSERT_EQ(host.questions().back().kind, ui::ScriptedHost::Kind::Message);
    EXPECT_EQ(host.questions().back().text,
              ui::str(329) + QStringLiteral("\n") + missing + QStringLiteral(": ") + QString::fromUtf8(std::strerror(ENOENT)));
}

TEST_F(RelGraphViewTest, DisplayModesFollowTheXParameter)
{
    ui::RibbonComboBox xBox(CKEMRelGraphViewEx::kXParameterBoxId, false, 100);
    ui::RibbonComboBox modes(CKEMRelGraphViewEx::kDisplayModeBoxId, false, 100);
    xBox.addItem(QStringLiteral("time"), 1);
    xBox.addItem(QStringLiteral("amplitude"), 3);
    xBox.selectItem(1);
    CKEMRelGraphViewEx::OnXParameterChanged(&xBox, &modes);
    ASSERT_EQ(modes.count(), 4);
    EXPECT_EQ(modes.itemData(modes.curSel()), 2); // "Bar"
    xBox.selectItem(0);
    CKEMRelGraphViewEx::OnXParameterChanged(&xBox, &modes);
    ASSERT_EQ(modes.count(), 3);
    EXPECT_EQ(modes.itemData(modes.curSel()), 3); // "FastLine"
    CKEMRelGraphViewEx::OnXParameterChanged(&xBox, nullptr);
    EXPECT_EQ(modes.count(), 3);
}

// An external input plotted on y takes its name, unit and scaling from the hit-list columns
// as they stand when the hits come: renamed and rescaled after Apply, it is shown under its
// new name and unit, in the legend and the saved layout, with values of its new factor and
// offset.
TEST_F(RelGraphViewTest, ExternalParametersTakeTheirColumnSettings)
{
    RecordingBuilder::Shape shape = RecordingSession::SmallShape();
    shape.Edit = [](uint32_t, HitRecord& hit) { hit.params[0] = 2.0; };
    RecordingSession session(shape);
    ASSERT_TRUE(session.Ready());
    session.SetDriver(true, 1, 100);
    const ParamViewConfig kept = session.ColumnConfig();
    ParamViewConfig columns = kept;
    columns.ParamAlias[0] = "Pressure";
    columns.ParamUnit[0] = "MPa";
    columns.ParamFactor[0] = 1.0f;
    columns.ParamOffset[0] = 0.0f;
    session.SetColumnConfig(columns);

    CKEMRelGraphViewEx view(session);
    GraphConfig config = OneSeries(2, 0, 11);
    config.Series[0].StatStyle = 0; // the largest of each channel
    view.SetGraphConfig(&config, 5);
    EXPECT_EQ(view.WithModel([](const CRelGraphModel& m) { return m.Series[0].ChartSeries->Name; }),
              L"Pressure(MPa)");

    columns.ParamAlias[0] = "Load";
    columns.ParamUnit[0] = "kN";
    columns.ParamFactor[0] = 10.0f;
    columns.ParamOffset[0] = 1.0f;
    session.SetColumnConfig(columns);
    view.SetPollInterval(1);
    view.Poll();
    view.WithModel([](const CRelGraphModel& m) {
        const SIMPLE_CHART::CScSeries& s = *m.Series[0].ChartSeries;
        EXPECT_EQ(s.Name, L"Load(kN)");
        EXPECT_EQ(s.Count(), 16);
        for (int i = 0; i < s.Count(); ++i)
            EXPECT_DOUBLE_EQ(s.Y(i), 21.0) << i; // 2 x 10 + 1
        return 0;
    });

    TiXmlElement saved("KEMView");
    ASSERT_EQ(view.SaveSettings(&saved), 1);
    const TiXmlElement* series = saved.FirstChildElement("Param")->FirstChildElement("Series0");
    ASSERT_NE(series, nullptr);
    EXPECT_STREQ(series->Attribute("YName"), "Load");
    EXPECT_STREQ(series->Attribute("YUnit"), "kN");
    session.SetColumnConfig(kept);
}
