// The box views on real recordings: batches, location of known sources, options, settings,
// reset and the lock between the polling thread and the UI thread.
#include <gtest/gtest.h>

#include <QTableView>

#include <atomic>
#include <thread>

#include "Graph3D/Widget/LocationGraphWidget.h"
#include "LocationViewSupport.h"
#include "KEMView/ViewClasses.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"

using namespace locview_test;
using tarq_test::RecordingSession;

namespace {

constexpr Source kSource{310.0, 420.0, 555.0};

class CubeView : public ::testing::Test {
protected:
    // A cube view with sensors 1 to 8 on the corners of a 1000 mm box, on a recording.
    RecordingSession& Build(const tarq_test::RecordingBuilder::Shape& shape)
    {
        session = std::make_unique<RecordingSession>(shape);
        EXPECT_TRUE(session->Ready());
        view = std::make_unique<CKEMLocationView_Cube>(*session);
        view->resize(400, 300);
        view->SetUpLocation();
        auto settings = CubeSettings();
        EXPECT_EQ(view->LoadSettings(settings.get()), 1);
        return *session;
    }

    // The view goes first.
    std::unique_ptr<RecordingSession> session;
    std::unique_ptr<CKEMLocationView_Cube> view;
};

TEST_F(CubeView, KnownSourceLocatedInBatchesIntoGraphAndNodeList)
{
    RecordingSession& session = Build(KnownSourceShape(500, kSource));
    ListFrame frame;
    session.SetDriver(true, 1, 4000);
    view->ShowLocationNodes(QStringLiteral("Cube"));

    // 4000 new hits: three steps of 1500, 1500 and 1000 in sequence order.
    for (uint32_t expected : {1500u, 3000u, 4000u}) {
        view->PollStep();
        EXPECT_EQ(view->NextHit(), expected);
    }
    EXPECT_EQ(view->LastFetched(), 1000u);

    // The last event closes once sampling has stopped and the view is idle.
    session.SetDriver(true, 0, 4000);
    ASSERT_TRUE(PollUntil([&] { return view->Clusters().size() == 500; }, [&] { view->PollStep(); }));
    for (const LocationCluster& c : view->Clusters()) {
        EXPECT_NEAR(c.x, kSource.x, 3.0);
        EXPECT_NEAR(c.y, kSource.y, 3.0);
        EXPECT_NEAR(c.z, kSource.z, 3.0);
    }
    CKEMLocationGraphDraw& graph = *view->Graph();
    EXPECT_EQ(graph.GetEventsCount(), 500);

    frame.dialog.DrainQueue();
    CLocationNodeModel& rows = frame.dialog.Model();
    ASSERT_EQ(rows.rowCount(), 500);
    EXPECT_EQ(rows.Text(0, 0), QStringLiteral("1"));
    EXPECT_NEAR(rows.Text(499, 1).toDouble(), kSource.x, 3.0);
    EXPECT_NEAR(rows.Text(499, 2).toDouble(), kSource.y, 3.0);
    EXPECT_NEAR(rows.Text(499, 3).toDouble(), kSource.z, 3.0);
    // The event id is the graph's cell of the located point, the cell of the source.
    const uint64_t id = rows.RowAt(0).EventId;
    EXPECT_EQ(id, graph.EncodeCellKey(rows.RowAt(0).X, rows.RowAt(0).Y, rows.RowAt(0).Z));
    const CellIndex located = graph.DecodeCellKey(id);
    const CellIndex truth = graph.DecodeCellKey(graph.EncodeCellKey(kSource.x, kSource.y, kSource.z));
    EXPECT_NEAR(located.X, truth.X, 1.0);
    EXPECT_NEAR(located.Y, truth.Y, 1.0);
    EXPECT_NEAR(located.Z, truth.Z, 1.0);
}

// Runs one poll step on a thread of its own, as the polling thread does: the step's points
// then reach the list through the UI thread's queue.
void StepOnAThread(CKEMLocationView_Cube& view)
{
    std::thread([&view] { view.PollStep(); }).join();
}

int ListedRows(ListFrame& frame)
{
    QApplication::processEvents();
    frame.dialog.DrainQueue();
    return frame.dialog.Model().rowCount();
}

TEST_F(CubeView, PointsLocatedBeforeAClearNeverReachTheNodeList)
{
    RecordingSession& session = Build(KnownSourceShape(300, kSource));
    ListFrame frame;
    session.SetDriver(true, 1, 800);
    view->ShowLocationNodes(QStringLiteral("Cube"));

    // A reset, and a rebuild of the scene by new options, each clear what was located before.
    const std::function<void()> clears[] = {
        [&] { view->Reset(1); },
        [&] {
            const int32_t box[4] = {1000, 1000, 1000, 8};
            ASSERT_EQ(view->SetOptions(box, 5), 1);
        },
    };
    for (const auto& clear : clears) {
        StepOnAThread(*view);
        ASSERT_FALSE(view->Clusters().empty());
        clear();
        EXPECT_EQ(ListedRows(frame), 0);
        EXPECT_TRUE(view->Points().empty());
    }

    // What is located after the clear is listed.
    view->Reset(1);
    StepOnAThread(*view);
    const size_t located = view->Clusters().size();
    ASSERT_GT(located, 0u);
    EXPECT_EQ(ListedRows(frame), static_cast<int>(located));
}

TEST_F(CubeView, PointsOfTheViewBeforeStayOutOfTheNodeListOfTheNext)
{
    RecordingSession& session = Build(KnownSourceShape(100, kSource));
    ListFrame frame;
    session.SetDriver(true, 1, 800);
    view->ShowLocationNodes(QStringLiteral("Cube"));
    StepOnAThread(*view);
    ASSERT_FALSE(view->Clusters().empty());

    CKEMLocationView_Cube other(session);
    other.SetUpLocation();
    other.ShowLocationNodes(QStringLiteral("Other"));
    EXPECT_EQ(ListedRows(frame), 0);
}

TEST_F(CubeView, InvalidChannelsAreSkippedAndTheViewKeepsLocating)
{
    // The first hit of the recording and of the second batch, and of every tenth event,
    // carries a bad channel.
    auto shape = KnownSourceShape(200, kSource);
    auto locate = shape.Edit;
    shape.Edit = [locate](uint32_t k, HitRecord& hit) {
        locate(k, hit);
        if (k == 0 || k == 1500)
            hit.channel = 129;
        else if (k % 80 == 8)
            hit.channel = 0;
    };
    RecordingSession& session = Build(shape);
    session.SetDriver(true, 0, 1600);
    view->PollStep();
    EXPECT_EQ(view->NextHit(), 1500u) << "a bad first record does not hold the batch back";
    view->PollStep();
    EXPECT_EQ(view->NextHit(), 1600u) << "nor one at the head of a later batch";
    // Events that lost their first hit still have seven sensors: all are located.
    ASSERT_TRUE(PollUntil([&] { return view->Clusters().size() >= 190; }, [&] { view->PollStep(); }));
}

TEST_F(CubeView, Channel128IsARealSensor)
{
    // Four sensors, one of them channel 128, and a source next to it, so that every batch
    // starts with a hit of channel 128 and no event is located without it.
    const Source nearCorner{60.0, 930.0, 940.0};
    auto shape = KnownSourceShape(40, nearCorner);
    auto locate = shape.Edit;
    shape.Edit = [locate](uint32_t k, HitRecord& hit) {
        locate(k, hit);
        if (hit.channel == 8)
            hit.channel = 128;
    };
    RecordingSession& session = Build(shape);
    auto settings = CubeSettings();
    TiXmlElement* location = settings->FirstChildElement("Location");
    std::vector<TiXmlElement*> sensors;
    for (TiXmlElement* s = location->FirstChildElement("Sensor"); s != nullptr; s = s->NextSiblingElement("Sensor"))
        sensors.push_back(s);
    sensors[7]->SetAttribute("SensorId", 128);
    for (int k : {6, 5, 4, 2})
        location->RemoveChild(sensors[static_cast<size_t>(k)]);
    ASSERT_EQ(view->LoadSettings(settings.get()), 1);
    session.SetDriver(true, 0, 320);
    view->PollStep();
    EXPECT_EQ(view->NextHit(), 320u);
    ASSERT_TRUE(PollUntil([&] { return view->Clusters().size() == 40; }, [&] { view->PollStep(); }));
    // Four sensors give a coarser fix than eight.
    EXPECT_NEAR(view->Clusters().back().x, nearCorner.x, 15.0);
    EXPECT_NEAR(view->Clusters().back().z, nearCorner.z, 15.0);
}

TEST_F(CubeView, AdvancesOnlyPastWhatTheStoreDelivered)
{
    RecordingSession& session = Build(KnownSourceShape(100, kSource));
    // The driver claims more than the recording holds: the view stops at the stored end and
    // takes the rest once it exists, instead of jumping over it.
    session.SetDriver(true, 1, 5000);
    view->PollStep();
    EXPECT_EQ(view->NextHit(), 800u);
    view->PollStep();
    EXPECT_EQ(view->NextHit(), 800u);
    EXPECT_EQ(view->LastFetched(), 0u);
}

TEST_F(CubeView, ResetClearsAndRunsAndCHoldsUntilTheNextReset)
{
    RecordingSession& session = Build(KnownSourceShape(50, kSource));
    session.SetDriver(true, 0, 400);
    ASSERT_TRUE(PollUntil([&] { return view->Clusters().size() == 50; }, [&] { view->PollStep(); }));

    view->TogglePause();
    view->Reset(1);
    view->Reset(1);
    EXPECT_FALSE(view->IsPaused());
    EXPECT_TRUE(view->Clusters().empty());
    EXPECT_EQ(view->NextHit(), 0u);
    EXPECT_EQ(view->Graph()->GetEventsCount(), 0);
    EXPECT_EQ(view->ParamFilter().EventCount, 0);

    view->ClearAndHold();
    view->PollStep();
    EXPECT_EQ(view->NextHit(), CKEMView::kNone);
    EXPECT_TRUE(view->Clusters().empty());
    view->Reset(1);
    view->PollStep();
    EXPECT_EQ(view->NextHit(), 400u);
}

TEST_F(CubeView, OptionsCheckTheGeometryAndTakeAnyCountOfTwoOrMore)
{
    Build(RecordingSession::SmallShape());
    struct Case {
        int32_t x, y, z, count;
        int result;
    };
    // A count the default layouts do not cover, up to more than there are placements, is
    // taken and places no sensor.
    for (const Case c : {Case{10, 10, 2, 2, 1}, Case{9, 10, 2, 4, 0}, Case{10, 9, 2, 4, 0}, Case{10, 10, 1, 4, 0},
                         Case{10, 10, 2, 1, 0}, Case{1000, 1000, 1000, 129, 1}, Case{1000, 1000, 1000, 500, 1}}) {
        const int32_t options[4] = {c.x, c.y, c.z, c.count};
        EXPECT_EQ(view->SetOptions(options, 5), c.result) << c.x << " " << c.y << " " << c.z << " " << c.count;
        if (c.result == 1) {
            EXPECT_EQ(view->SensorCount(), c.count);
            EXPECT_EQ(view->Geometry().Placements[0].id, 0) << c.count;
        }
    }
    const int32_t nine[4] = {1000, 600, 400, 9};
    ASSERT_EQ(view->SetOptions(nine, 5), 1);
    // Count 9 is kept although no sensor is placed; the refused ones changed nothing.
    int32_t out[4] = {};
    int which = 0;
    ASSERT_EQ(view->GetOptions(out, which), 1);
    EXPECT_EQ(which, 4);
    EXPECT_EQ(out[0], 1000);
    EXPECT_EQ(out[1], 600);
    EXPECT_EQ(out[2], 400);
    EXPECT_EQ(out[3], 9);
    EXPECT_EQ(view->Geometry().Placements[0].id, 0);

    // Size 16 only re-applies the parameters from the filter.
    view->ParamFilter().EDT = 100;
    EXPECT_EQ(view->SetOptions(nullptr, 16), 1);
    EXPECT_DOUBLE_EQ(view->TimeWindow(), 100.0);
    EXPECT_EQ(view->Geometry().XLen, 1000);

    // The default cube: diagonal sqrt(3) m.
    const int32_t cube[4] = {1000, 1000, 1000, 8};
    view->ParamFilter().EDT = 1000;
    ASSERT_EQ(view->SetOptions(cube, 5), 1);
    EXPECT_NEAR(view->TimeWindow(), 649.52, 0.01);
}

TEST_F(CubeView, SettingsRoundTripAndBounds)
{
    RecordingSession& session = Build(RecordingSession::SmallShape());
    view->ParamFilter().EDT = 777;
    view->ParamFilter().SoundVelocity = 4.5f;
    const int32_t options[4] = {1200, 800, 600, 14};
    ASSERT_EQ(view->SetOptions(options, 5), 1);

    TiXmlElement first("KEMView");
    ASSERT_EQ(view->SaveSettings(&first), 1);
    CKEMLocationView_Cube other(session);
    other.SetUpLocation();
    ASSERT_EQ(other.LoadSettings(&first), 1);
    TiXmlElement second("KEMView");
    ASSERT_EQ(other.SaveSettings(&second), 1);
    TiXmlPrinter a, b;
    first.Accept(&a);
    second.Accept(&b);
    EXPECT_EQ(std::string(a.CStr()), std::string(b.CStr()));
    EXPECT_EQ(other.Geometry().Placements[13].x, 600);
    EXPECT_FLOAT_EQ(other.ParamFilter().SoundVelocity, 4.5f);

    // 130 sensors fill the 128 placements; a count above 128 is taken as it stands.
    TiXmlElement many("KEMView");
    auto* location = new TiXmlElement("Location");
    location->SetAttribute("XLen", 100);
    location->SetAttribute("YLen", 100);
    location->SetAttribute("ZLen", 100);
    location->SetAttribute("SensorCount", 8);
    many.LinkEndChild(location);
    for (int k = 0; k < 130; ++k) {
        auto* s = new TiXmlElement("Sensor");
        s->SetAttribute("SensorId", k + 1);
        location->LinkEndChild(s);
    }
    ASSERT_EQ(other.LoadSettings(&many), 1);
    EXPECT_EQ(other.Geometry().Placements[127].id, 128);

    location->SetAttribute("SensorCount", 500);
    location->SetAttribute("XLen", 300);
    EXPECT_EQ(other.LoadSettings(&many), 1);
    EXPECT_EQ(other.SensorCount(), 500);
    EXPECT_EQ(other.Geometry().XLen, 300);
    EXPECT_EQ(other.Geometry().Placements[127].id, 128);
    // Fewer than four stops the loading with the values read kept.
    location->SetAttribute("SensorCount", 3);
    location->SetAttribute("XLen", 400);
    EXPECT_EQ(other.LoadSettings(&many), 0);
    EXPECT_EQ(other.SensorCount(), 3);
    EXPECT_EQ(other.Geometry().XLen, 400);
}

TEST_F(CubeView, SaveStopsAtTheFirstFreePlacement)
{
    Build(RecordingSession::SmallShape());
    auto settings = CubeSettings();
    TiXmlElement* location = settings->FirstChildElement("Location");
    location->FirstChildElement("Sensor")->NextSiblingElement("Sensor")->NextSiblingElement("Sensor")->SetAttribute(
        "SensorId", 0);
    ASSERT_EQ(view->LoadSettings(settings.get()), 1);
    TiXmlElement saved("KEMView");
    ASSERT_EQ(view->SaveSettings(&saved), 1);
    int sensors = 0;
    for (const TiXmlElement* s = saved.FirstChildElement("Location")->FirstChildElement("Sensor"); s != nullptr;
         s = s->NextSiblingElement("Sensor"))
        ++sensors;
    EXPECT_EQ(sensors, 2);
}

TEST_F(CubeView, HighlightRestoresThePreviousMarker)
{
    Build(RecordingSession::SmallShape());
    CKEMLocationGraphDraw& graph = *view->Graph();
    const uint64_t seven = graph.AddEvent(100, 100, 100);
    const uint64_t nine = graph.AddEvent(800, 800, 800);
    uint16_t r = 0, g = 0, b = 0;
    graph.SetEventNodeColour(seven, 1, 2, 3, &r, &g, &b); // read the original colour
    const uint16_t original[3] = {r, g, b};
    graph.SetEventNodeColour(seven, r, g, b, nullptr, nullptr, nullptr);

    view->HighlightPoint(seven);
    view->HighlightPoint(nine);
    EXPECT_EQ(view->HighlightedPoint(), nine);
    graph.SetEventNodeColour(seven, 0, 0, 0, &r, &g, &b);
    EXPECT_EQ(r, original[0]);
    EXPECT_EQ(g, original[1]);
    EXPECT_EQ(b, original[2]);
    graph.SetEventNodeColour(nine, 0, 0, 0, &r, &g, &b);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 0);
}

TEST_F(CubeView, RebuildsFromTheUiThreadWhilePolling)
{
    // The polling thread locates while the UI thread rebuilds the package and clears it.
    RecordingSession& session = Build(KnownSourceShape(400, kSource));
    session.SetDriver(true, 0, 3200);
    std::atomic<bool> stop{false};
    std::thread poller([&] {
        while (!stop)
            view->PollStep();
    });
    const int32_t cube[4] = {1000, 1000, 1000, 8};
    for (int i = 0; i < 30; ++i) {
        auto settings = CubeSettings();
        EXPECT_EQ(view->LoadSettings(settings.get()), 1);
        EXPECT_EQ(view->ApplyLocationSettings(i % 2), 1);
        if (i % 5 == 0)
            view->Reset(1);
        if (i % 7 == 0) {
            EXPECT_EQ(view->SetOptions(cube, 5), 1);
        }
        QApplication::processEvents();
    }
    stop = true;
    poller.join();
    auto settings = CubeSettings();
    ASSERT_EQ(view->LoadSettings(settings.get()), 1);
    view->Reset(1);
    ASSERT_TRUE(PollUntil([&] { return view->Clusters().size() == 400; }, [&] { view->PollStep(); }));
}

// A store that reports to the views while a step reads it: stopping an acquisition reopens
// the recording under the store's lock, and the report has every view's settings saved.
class ReportingSession : public RecordingSession {
public:
    using RecordingSession::RecordingSession;
    std::function<void()> DuringRead;
    uint32_t ReadHits(uint32_t first, uint32_t count, HitRecord* out) override
    {
        if (DuringRead)
            DuringRead();
        return RecordingSession::ReadHits(first, count, out);
    }
};

// Frames against scene changes: idle steps draw none, a batch of new events one, a change
// while the view cannot be seen one once it is shown again.
TEST_F(CubeView, FramesAreDrawnForSceneChangesOnlyAndOnlyWhenSeen)
{
    Build(KnownSourceShape(3, kSource));
    view->show();
    CKEMLocationGraphDraw& graph = *view->Graph();
    const auto handled = [] {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return graph.FramesDrawn() > 0; })) << "the first picture";
    handled();

    // Nothing recorded: fifty steps, no scene change.
    session->SetDriver(true, 0, 0);
    int64_t frames = graph.FramesDrawn();
    for (int i = 0; i < 50; ++i)
        view->PollStep();
    handled();
    EXPECT_EQ(graph.FramesDrawn(), frames) << "an idle view draws nothing";

    // Every event located in one step: one change, one frame, then idle again.
    session->SetDriver(true, 0, 24);
    view->PollStep();
    ASSERT_EQ(view->Clusters().size(), 2u) << "the third waits for its end";
    ASSERT_TRUE(QTest::qWaitFor([&] { return graph.FramesDrawn() > frames; }));
    handled();
    EXPECT_EQ(graph.FramesDrawn(), frames + 1);
    // The last event is closed by a step a while later: a change, drawn.
    ASSERT_TRUE(PollUntil([&] { return view->Clusters().size() == 3; }, [&] { view->PollStep(); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return graph.GetEventsCount() == 3 && graph.FramesDrawn() > frames; }));
    handled();
    frames = graph.FramesDrawn();
    for (int i = 0; i < 20; ++i)
        view->PollStep();
    handled();
    EXPECT_EQ(graph.FramesDrawn(), frames) << "read to its end, the recording changes nothing";

    // Hidden (its tab in the back), a reset clears the scene: drawn once shown again.
    view->hide();
    view->Reset(1);
    handled();
    EXPECT_EQ(graph.FramesDrawn(), frames) << "not drawn while it cannot be seen";
    view->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return graph.FramesDrawn() > frames; }));
    EXPECT_EQ(graph.GetEventsCount(), 0);
}

TEST(CubeViewStore, SettingsAreSavedWhileAStepReadsTheStore)
{
    ReportingSession session(KnownSourceShape(100, kSource));
    ASSERT_TRUE(session.Ready());
    CKEMLocationView_Cube view(session);
    view.resize(400, 300);
    view.SetUpLocation();
    session.SetDriver(true, 1, 800);
    std::atomic<bool> saved{false};
    std::thread saver;
    bool savedDuringRead = false;
    session.DuringRead = [&] {
        if (saver.joinable())
            return;
        saver = std::thread([&] {
            TiXmlElement element("KEMView");
            view.SaveSettings(&element);
            saved = true;
        });
        // The store waits for the report; the report must not wait for the step.
        savedDuringRead = PollUntil([&] { return saved.load(); }, {}, std::chrono::seconds(5));
    };
    view.PollStep();
    saver.join();
    EXPECT_TRUE(savedDuringRead);
    EXPECT_EQ(view.NextHit(), 800u);
}

TEST_F(CubeView, ContextMenuShowsNodesAndSetsTheBackground)
{
    RecordingSession& session = Build(RecordingSession::SmallShape());
    ListFrame frame;
    session.SetDriver(true, 0, 0);
    ui::ScriptedHost host;
    ui::setHost(&host);
    host.answerMenu(105);
    view->OnContextMenu(QPoint(10, 10));
    EXPECT_EQ(CKEMView::CurrentLocationNodeView(), view.get());
    ASSERT_EQ(host.questions().size(), 1u);
    const auto& menu = host.questions()[0].menu;
    ASSERT_EQ(menu.size(), 8u);
    EXPECT_FALSE(menu[0].enabled) << "no cluster yet";
    EXPECT_FALSE(menu[3].enabled);
    EXPECT_TRUE(menu[7].enabled) << "not sampling";

    host.answerMenu(110);
    host.answerColor(0x00102030u);
    view->OnContextMenu(QPoint(10, 10));
    EXPECT_EQ(view->BackgroundColor(), 0x00102030u);
    ui::setHost(nullptr);
}

TEST(SolidCylinderView, OptionsMessagesAndSettings)
{
    RecordingSession session(RecordingSession::SmallShape());
    ASSERT_TRUE(session.Ready());
    CKEMLocationView_SolidCylinder view(session);
    view.SetUpLocation();
    EXPECT_EQ(view.PollInterval(), 200);
    ui::ScriptedHost host;
    ui::setHost(&host);
    host.answerMessage(1);
    host.answerMessage(1);
    const int32_t tooMany[3] = {800, 1500, 9};
    const int32_t tooFew[3] = {800, 1500, 3};
    const int32_t small[3] = {9, 1500, 8};
    EXPECT_EQ(view.SetOptions(tooMany, 3), 0);
    EXPECT_EQ(view.SetOptions(tooFew, 3), 0);
    EXPECT_EQ(view.SetOptions(small, 3), 0);
    ASSERT_EQ(host.questions().size(), 2u);
    EXPECT_EQ(host.questions()[0].text, ui::str(284));
    EXPECT_EQ(host.questions()[1].text, ui::str(285));

    const int32_t ok[3] = {3000, 4000, 8};
    view.ParamFilter().EDT = 3000;
    ASSERT_EQ(view.SetOptions(ok, 3), 1);
    EXPECT_NEAR(view.TimeWindow(), 1875.0, 1e-3);
    const LocationGeometry g = view.Geometry();
    EXPECT_EQ(g.YLen, 3000);
    EXPECT_NEAR(g.Placements[1].y, 1500.0, 1e-9);
    EXPECT_EQ(g.Placements[4].z, 4000.0);
    int32_t out[3] = {};
    int which = 0;
    ASSERT_EQ(view.GetOptions(out, which), 1);
    EXPECT_EQ(which, 3);
    EXPECT_EQ(out[0], 3000);
    EXPECT_EQ(out[1], 4000);
    EXPECT_EQ(out[2], 8);

    TiXmlElement saved("KEMView");
    ASSERT_EQ(view.SaveSettings(&saved), 1);
    CKEMLocationView_SolidCylinder other(session);
    other.SetUpLocation();
    ASSERT_EQ(other.LoadSettings(&saved), 1);
    EXPECT_NEAR(other.TimeWindow(), 1875.0, 1e-3);
    ui::setHost(nullptr);
}

TEST(SolidCylinderView, LocatesAKnownSource)
{
    // Diameter 800, height 1500, sensors on both rims (ids 1..8 set by the settings).
    constexpr double r = 400.0, h = 1500.0;
    const double pi = 3.14159265358979323846;
    Source sensors[8];
    for (int k = 0; k < 8; ++k)
        sensors[k] = {r * std::cos(pi / 2 * (k % 4)), r * std::sin(pi / 2 * (k % 4)), k < 4 ? 0.0 : h};
    const Source source{60.0, -80.0, 700.0};
    struct Arrival {
        int32_t channel;
        double us;
    };
    std::vector<Arrival> order;
    for (int k = 0; k < 8; ++k) {
        const double dx = source.x - sensors[k].x, dy = source.y - sensors[k].y, dz = source.z - sensors[k].z;
        order.push_back({k + 1, std::sqrt(dx * dx + dy * dy + dz * dz) / kVelocity});
    }
    std::sort(order.begin(), order.end(), [](const Arrival& a, const Arrival& b) { return a.us < b.us; });
    auto shape = KnownSourceShape(20, source);
    auto base = shape.Edit;
    shape.Edit = [base, order](uint32_t k, HitRecord& hit) {
        base(k, hit);
        const double us = 10000.0 * (k / 8 + 1) + order[k % 8].us;
        hit.channel = order[k % 8].channel;
        hit.arrivalNs = static_cast<uint64_t>(std::llround(us * 1000.0));
        hit.arrivalUs = hit.arrivalNs / 1000;
        hit.arrivalUsLow = static_cast<uint32_t>(hit.arrivalUs);
        hit.arrivalSubMsNs = static_cast<uint32_t>(hit.arrivalNs % 1000000);
        hit.peakNs = hit.arrivalNs + 20000;
        hit.peakUs = hit.peakNs / 1000;
    };
    RecordingSession session(shape);
    ASSERT_TRUE(session.Ready());
    CKEMLocationView_SolidCylinder view(session);
    view.SetUpLocation();
    const int32_t options[3] = {800, 1500, 8};
    ASSERT_EQ(view.SetOptions(options, 3), 1);
    TiXmlElement settings("KEMView");
    ASSERT_EQ(view.SaveSettings(&settings), 1);
    // Channels 1..8 whatever the channel rows say.
    int id = 1;
    for (TiXmlElement* s = settings.FirstChildElement("Location")->FirstChildElement("Sensor"); s != nullptr;
         s = s->NextSiblingElement("Sensor"))
        s->SetAttribute("SensorId", id++);
    ASSERT_EQ(view.LoadSettings(&settings), 1);

    session.SetDriver(true, 0, 160);
    ASSERT_TRUE(PollUntil([&] { return view.Clusters().size() == 20; }, [&] { view.PollStep(); }));
    for (const LocationCluster& c : view.Clusters()) {
        EXPECT_NEAR(c.x, source.x, 3.0);
        EXPECT_NEAR(c.y, source.y, 3.0);
        EXPECT_NEAR(c.z, source.z, 3.0);
    }
}

TEST(LocationViewClasses, CreatedByName)
{
    RegisterLocationViewClasses();
    RecordingSession session(RecordingSession::SmallShape());
    for (const char* name : {"CKEMLocationView_Cube", "CKEMLocationView_SolidCylinder"}) {
        std::unique_ptr<CKEMView> view(CreateViewByName(name, session));
        ASSERT_NE(view, nullptr) << name;
        EXPECT_STREQ(view->GetRuntimeClassName(), name);
    }
}

// Every kind that lists its located points: a point still on its way from the polling thread
// when the view is reset stays out of the list, and one located after it is listed.
TEST(LocationViewClasses, AResetKeepsPointsOnTheirWayOutOfTheNodeList)
{
    RegisterLocationViewClasses();
    RecordingSession session(RecordingSession::SmallShape());
    session.SetDriver(true, 1, 0);
    ListFrame frame;
    for (const char* name : {"CKEMLocationView_Cube", "CKEMLocationView_SolidCylinder", "CKEMLocationView_Plane",
                             "CKEMLocationView_TankFloor", "CKEMLocationView_Cylinder", "CKEMLocationView_Sphere"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<CKEMView> created(CreateViewByName(name, session));
        auto* view = dynamic_cast<CKEMLocationView_Cube*>(created.get());
        ASSERT_NE(view, nullptr);
        view->SetUpLocation();
        view->ShowLocationNodes(QString::fromLatin1(name));
        std::thread([view] { view->AddPoint(7, 1.0, 2.0, 3.0); }).join();
        view->Reset(1);
        EXPECT_EQ(ListedRows(frame), 0);
        std::thread([view] { view->AddPoint(8, 1.0, 2.0, 3.0); }).join();
        EXPECT_EQ(ListedRows(frame), 1);
        frame.dialog.ClearPoints();
    }
}

} // namespace
