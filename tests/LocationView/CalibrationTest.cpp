// Velocity calibration on a located event: the records handed to the calibration dialog,
// the event chosen, the velocity taken back and the recording located again; and the export
// of a view's located events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>

#include "KEMCommon/EventCodes.h"
#include "KEMView/ParamView/KEMParamView.h"
#include "LocationView/LocationCalibration.h"
#include "LocationView/PlaneViews.h"
#include "LocationViewSupport.h"
#include "SurfaceSources.h"
#include "UiKit/Dispatch.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "support/FileLimits.h"
#include "support/TempFolder.h"

using namespace locview_test;
using tarq_test::RecordingSession;

namespace {

constexpr Source kSource{310.0, 420.0, 555.0};

HitRecord Hit(int32_t channel, uint32_t sequence, uint64_t arrivalUs, uint64_t peakUs, double amplitude = 60.0)
{
    HitRecord hit{};
    hit.channel = channel;
    hit.sequence = sequence;
    hit.arrivalUs = arrivalUs;
    hit.peakUs = peakUs;
    hit.amplitudeDb = amplitude;
    return hit;
}

// Sensor id k at (10 k, 20 k).
bool Grid(int32_t id, double& x, double& y)
{
    if (id > 20)
        return false;
    x = 10.0 * id;
    y = 20.0 * id;
    return true;
}

TEST(CalibrationInput, PairsInOrderWithArrivalOrPeakTimes)
{
    CalibrationEvent event{123.9, -45.6, {Hit(3, 40, 100, 130), Hit(5, 41, 250, 260), Hit(2, 42, 90, 200),
                                          Hit(7, 43, 400, 410)}};
    CalibrationInput in;
    ASSERT_EQ(BuildCalibrationInput(event, Grid, 0, in), 0);
    ASSERT_EQ(in.sensors.size(), 4u);
    EXPECT_EQ(in.sensors[2].id, 2);
    EXPECT_EQ(in.sensors[2].x, 20.0);
    EXPECT_EQ(in.sensors[2].y, 40.0);
    EXPECT_EQ(in.sensors[2].z, 0.0);
    struct Pair {
        int a, b, dT;
    };
    const Pair arrival[] = {{3, 5, -150}, {3, 2, 10}, {3, 7, -300}, {5, 2, 160}, {5, 7, -150}, {2, 7, -310}};
    const Pair peak[] = {{3, 5, -130}, {3, 2, -70}, {3, 7, -280}, {5, 2, 60}, {5, 7, -150}, {2, 7, -210}};
    ASSERT_EQ(in.pairs.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(in.pairs[i].channelA, arrival[i].a) << i;
        EXPECT_EQ(in.pairs[i].channelB, arrival[i].b) << i;
        EXPECT_EQ(in.pairs[i].deltaT, arrival[i].dT) << i;
        EXPECT_EQ(in.pairs[i].calibratedDeltaT, 0);
        EXPECT_EQ(in.pairs[i].color, 0u);
    }
    ASSERT_EQ(BuildCalibrationInput(event, Grid, 1, in), 0);
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(in.pairs[i].deltaT, peak[i].dT) << i;
    EXPECT_EQ(in.location.id, 0);
    EXPECT_EQ(in.location.x, 123.9);
    EXPECT_EQ(in.location.y, -45.6);
    EXPECT_EQ(in.location.hitSequence[3], 43);
    EXPECT_EQ(in.location.hitSequence[4], 0);
}

TEST(CalibrationInput, TwelveHitsGiveSixtySixPairsAndTenNumbersAndAMissingSensorIsNamed)
{
    CalibrationEvent event;
    for (uint32_t k = 0; k < 12; ++k)
        event.hits.push_back(Hit(static_cast<int32_t>(k + 1), 500 + k, 10 * k, 10 * k));
    CalibrationInput in;
    ASSERT_EQ(BuildCalibrationInput(event, Grid, 0, in), 0);
    EXPECT_EQ(in.pairs.size(), 66u);
    EXPECT_EQ(in.location.hitSequence[0], 500);
    EXPECT_EQ(in.location.hitSequence[9], 509);

    event.hits[4].channel = 33;
    EXPECT_EQ(BuildCalibrationInput(event, Grid, 0, in), 33);
    EXPECT_TRUE(in.sensors.empty());
}

// Stands in for the library: records every call and answers as told.
class StandIn final : public IVelocityCalibrationDialog {
public:
    struct Script {
        std::vector<std::string> calls;
        std::vector<COORDINATE> sensors;
        std::vector<HYPERBOLA> pairs;
        COORDINATE location{};
        int result = ui::IdOk;
        double velocity = 3200.0;
        int language = 0;
    };
    explicit StandIn(Script& s) : m_s(s) {}
    void InitData(QWidget* owner) override { m_s.calls.push_back(owner != nullptr ? "InitData view" : "InitData"); }
    void SetVel(double v) override { m_s.calls.push_back("SetVel " + std::to_string(std::lround(v))); }
    int SetSensorCoordinate(const COORDINATE* sensors, int n) override
    {
        m_s.calls.push_back("SetSensorCoordinate " + std::to_string(n));
        m_s.sensors.assign(sensors, sensors + std::max(n, 0));
        return n < 1 ? -1 : n * (n - 1) / 2;
    }
    int SetHyperbola(const HYPERBOLA* pairs, int n) override
    {
        m_s.calls.push_back("SetHyperbola " + std::to_string(n));
        m_s.pairs.assign(pairs, pairs + n);
        return 0;
    }
    int SetLocationOriCoordinate(int x, int y, int z) override
    {
        m_s.calls.push_back("Ori " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z));
        return 0;
    }
    int SetLocationCoordinate(const COORDINATE* points, int n) override
    {
        m_s.calls.push_back("Candidates " + std::to_string(n));
        m_s.location = points[0];
        return 0;
    }
    int SetLocationCoordinate(int x, int y, int z) override
    {
        m_s.calls.push_back("Target " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z));
        return 0;
    }
    int DoModal() override
    {
        m_s.calls.push_back("DoModal");
        return m_s.result;
    }
    double ReturnVel() override { return m_s.velocity; }

private:
    Script& m_s;
};

class CalibrationView : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetCalibrationDialogFactory([this](int language) {
            script.language = language;
            return std::make_unique<StandIn>(script);
        });
    }
    void TearDown() override
    {
        SetCalibrationDialogFactory({});
        view.reset();
        session.reset();
    }

    // Three events of eight hits from one source; the second and third each hold one hit of
    // 75 dB (hit 3 of event 1, hit 5 of event 2), all others 60 dB.
    void Build()
    {
        auto shape = KnownSourceShape(3, kSource);
        auto edit = shape.Edit;
        shape.Edit = [edit](uint32_t k, HitRecord& hit) {
            edit(k, hit);
            if (k == 8 + 3 || k == 16 + 5)
                hit.amplitudeDb = 75.0;
        };
        session = std::make_unique<RecordingSession>(shape);
        ASSERT_TRUE(session->Ready());
        view = std::make_unique<CKEMLocationView_Cube>(*session);
        view->resize(400, 300);
        view->SetUpLocation();
        auto settings = CubeSettings();
        ASSERT_EQ(view->LoadSettings(settings.get()), 1);
        LocateAll();
    }
    void LocateAll()
    {
        session->SetDriver(true, 0, 24);
        ASSERT_TRUE(PollUntil([&] { return view->Clusters().size() == 3; }, [&] { view->PollStep(); }));
    }

    StandIn::Script script;
    std::unique_ptr<RecordingSession> session;
    std::unique_ptr<CKEMLocationView_Cube> view;
};

TEST_F(CalibrationView, MaximumAmplitudeEventIsHandedOverAndTheAcceptedVelocityRelocates)
{
    Build();
    ListFrame frame;
    view->ShowLocationNodes(QStringLiteral("Cube"));
    const LocationCluster chosen = view->Clusters()[1];
    view->CalibrateWithMaxAmplitudePoint();

    const std::string x = std::to_string(static_cast<int>(chosen.x));
    const std::string y = std::to_string(static_cast<int>(chosen.y));
    EXPECT_EQ(script.calls, (std::vector<std::string>{"InitData view", "SetVel 3200", "SetSensorCoordinate 8",
                                                      "SetHyperbola 28", "Ori " + x + " " + y + " 0", "Candidates 1",
                                                      "Target " + x + " " + y + " 0", "DoModal"}));
    EXPECT_EQ(script.language, 4);
    // The tie between the second and third events goes to the second: hits 8 to 15.
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(script.location.hitSequence[k], 8 + k);
    EXPECT_EQ(script.location.hitSequence[8], 0);
    EXPECT_EQ(script.location.x, chosen.x);
    // Each sensor where the layout has it: channel k + 1 on corner k.
    for (const COORDINATE& s : script.sensors) {
        const Source corner = Corner(s.id - 1, 1000.0);
        EXPECT_EQ(s.x, corner.x) << s.id;
        EXPECT_EQ(s.y, corner.y) << s.id;
        EXPECT_EQ(s.z, 0.0);
    }
    ASSERT_EQ(script.pairs.size(), 28u);
    EXPECT_EQ(script.pairs[0].channelA, script.sensors[0].id);
    EXPECT_EQ(script.pairs[0].channelB, script.sensors[1].id);
    EXPECT_LE(script.pairs[0].deltaT, 0) << "the nearest sensor hears first";

    // 3200 m/s accepted: 3.2 mm/µs, every event cleared, then located again from hit 0.
    EXPECT_FLOAT_EQ(view->ParamFilter().SoundVelocity, 3.2f);
    EXPECT_TRUE(view->Clusters().empty());
    EXPECT_EQ(view->NextHit(), 0u);
    frame.dialog.DrainQueue();
    EXPECT_EQ(frame.dialog.Model().rowCount(), 0);
    // The diagonal of the box over the velocity, x 1.2, under the EDT of 1000 µs.
    EXPECT_NEAR(view->TimeWindow(), std::sqrt(3.0) * 1000.0 / 3.2 * 1.2, 1e-3);
    LocateAll();
    EXPECT_NEAR(view->Clusters()[2].x, kSource.x, 3.0);
}

TEST_F(CalibrationView, CancelOrAVelocityThatIsNotPositiveChangesNothing)
{
    Build();
    for (auto [result, velocity] : {std::pair{ui::IdCancel, 2000.0}, std::pair{ui::IdOk, 0.0}}) {
        script = {};
        script.result = result;
        script.velocity = velocity;
        view->CalibrateWithMaxAmplitudePoint();
        EXPECT_EQ(script.calls.back(), "DoModal");
        EXPECT_FLOAT_EQ(view->ParamFilter().SoundVelocity, 3.2f);
        EXPECT_EQ(view->Clusters().size(), 3u);
        EXPECT_EQ(view->NextHit(), 24u);
    }
}

TEST_F(CalibrationView, SelectedPointFindsTheFirstClusterWithinTheMarkerOrRadius)
{
    Build();
    // 40 mm off: beyond the marker size of 29, within the location radius of 50.
    view->CalibrateWithSelectedPoint(static_cast<float>(kSource.x + 40.0), static_cast<float>(kSource.y));
    ASSERT_EQ(script.calls.size(), 8u);
    EXPECT_EQ(script.calls[1], "SetVel 3200");
    EXPECT_EQ(script.location.hitSequence[0], 0) << "the first cluster's first event";
    EXPECT_EQ(script.location.hitSequence[7], 7);

    // Nothing near: the dialog was made and given its velocity, and is not run.
    script = {};
    view->CalibrateWithSelectedPoint(0.0f, 0.0f);
    EXPECT_EQ(script.calls, (std::vector<std::string>{"InitData view", "SetVel 3200"}));
}

TEST_F(CalibrationView, AHitWithoutASensorIsReportedWithItsChannel)
{
    Build();
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    // Channel 8 leaves the layout; the located events stay as they were.
    LocationGeometry g = view->Geometry();
    g.Placements[7].id = 0;
    view->SetSensorPlacements(g.Placements);
    ASSERT_EQ(view->ApplyLocationSettings(0), 1);
    view->CalibrateWithMaxAmplitudePoint();
    EXPECT_EQ(std::find(script.calls.begin(), script.calls.end(), "DoModal"), script.calls.end());
    ASSERT_EQ(host.questions().size(), 1u);
    EXPECT_TRUE(host.questions()[0].text.contains(QStringLiteral("8"))) << host.questions()[0].text.toStdString();
}

// The records each "View Param" event carried, by cluster.
std::vector<LocatedClusterEvents> ViewParams(RecordingSession& session, CKEMLocationView_Cube& view)
{
    std::vector<LocatedClusterEvents> raised;
    const tarq_test::OpenLocatedList list(session);
    const int id = session.Subscribe([&](const SessionNotification& n) {
        if (n.Code == kEventLocationParams)
            raised.push_back(n.LocatedEvents);
    });
    view.RaiseAllLocatedClusters();
    session.Unsubscribe(id);
    return raised;
}

TEST_F(CalibrationView, ViewParamAndTheCalibrationKeepTheHitsOnceTheStoreLetsTheRecordingGo)
{
    Build();
    // The store closes the recording (a replay's settings opened, a run without saving
    // stopped): the views keep what they show, and what View Param and the calibration need.
    session->Store().CloseAll(1);
    HitRecord probe{};
    ASSERT_EQ(session->ReadHits(0, 1, &probe), 0u) << "the store holds nothing now";

    const std::vector<LocatedClusterEvents> raised = ViewParams(*session, *view);
    ASSERT_EQ(raised.size(), 3u);
    for (uint32_t c = 0; c < 3; ++c) {
        ASSERT_EQ(raised[c].size(), 1u);
        const std::vector<HitRecord>& hits = raised[c][0];
        ASSERT_EQ(hits.size(), 8u) << "cluster " << c;
        for (uint32_t k = 0; k < 8; ++k) {
            EXPECT_EQ(hits[k].sequence, 8 * c + k);
            // Hit k of an event is the k-th nearest corner's, 10 ms x (event + 1) plus the path.
            const double us = 10000.0 * (c + 1) + DistanceToCorner(kSource, hits[k].channel - 1, 1000.0) / kVelocity;
            EXPECT_EQ(uint64_t{hits[k].arrivalNs}, static_cast<uint64_t>(std::llround(us * 1000.0))) << c << " " << k;
        }
    }
    EXPECT_EQ(double{raised[1][0][3].amplitudeDb}, 75.0);

    // The table of located events reads only what the view holds: every row with its hits.
    {
        tarq_test::TempFolder folder;
        ui::ScriptedHost host;
        ui::ScopedHost scoped(host);
        host.answerFile(QString::fromStdString((folder.Path() / "events").string()));
        view->ExportLocatedEvents();
        std::ifstream in(folder.Path() / "events.xls", std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_NE(text.find("    <td>17</td>\r\n"), std::string::npos) << "the third row's first hit";
    }

    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    script.velocity = 3000.0;
    view->CalibrateWithMaxAmplitudePoint();
    ASSERT_EQ(script.calls.size(), 8u);
    EXPECT_EQ(script.calls.back(), "DoModal");
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(script.location.hitSequence[k], 8 + k);
    // The velocity accepted counts from the next hits on: the recording it would locate again
    // is gone, so the events shown stay, with what View Param needs, and the user is told.
    EXPECT_FLOAT_EQ(view->ParamFilter().SoundVelocity, 3.0f);
    // The diagonal of the box over the new velocity, x 1.2, under the EDT of 1000 µs.
    EXPECT_NEAR(view->TimeWindow(), std::sqrt(3.0) * 1000.0 / 3.0 * 1.2, 1e-3);
    for (int step = 0; step < 5; ++step)
        view->PollStep();
    EXPECT_EQ(view->Clusters().size(), 3u);
    EXPECT_EQ(view->NextHit(), 24u);
    ASSERT_EQ(host.questions().size(), 1u);
    EXPECT_EQ(host.questions()[0].text, ui::str(681));
    EXPECT_EQ(ViewParams(*session, *view)[2][0].size(), 8u);
    ASSERT_EQ(script.pairs.size(), 28u);
    // The first pair: the nearest and second nearest corners, their whole-µs arrivals apart.
    const auto arrivalUs = [](int32_t channel) {
        return std::llround((20000.0 + DistanceToCorner(kSource, channel - 1, 1000.0) / kVelocity) * 1000.0) / 1000;
    };
    EXPECT_EQ(script.pairs[0].deltaT, arrivalUs(script.pairs[0].channelA) - arrivalUs(script.pairs[0].channelB));
    EXPECT_EQ(script.pairs[27].deltaT, arrivalUs(script.pairs[27].channelA) - arrivalUs(script.pairs[27].channelB));
}

// The stand-in answers every calibration while it lives.
struct ScopedStandIn {
    ScopedStandIn() { SetCalibrationDialogFactory([this](int) { return std::make_unique<StandIn>(script); }); }
    ~ScopedStandIn() { SetCalibrationDialogFactory({}); }
    StandIn::Script script;
};

// A cube view with sensors on the corners that located every event of the session's recording.
template <class View>
std::unique_ptr<View> LocatedCube(RecordingSession& session, size_t events)
{
    auto view = std::make_unique<View>(session);
    view->SetUpLocation();
    auto settings = CubeSettings();
    EXPECT_EQ(view->LoadSettings(settings.get()), 1);
    session.SetDriver(true, 0, session.Shape().Hits);
    EXPECT_TRUE(PollUntil([&] { return view->Clusters().size() == events; }, [&] { view->PollStep(); },
                          std::chrono::seconds(120)));
    return view;
}

TEST(LocatedEvents, AnEventCutByCyclingKeepsEveryHitAndTheCalibrationUsesTheLargestHit)
{
    // Events of eight hits over three pairs of about 3700 hits: one event straddles the end of
    // the first pair. Its largest hit lies in the first pair.
    constexpr uint32_t kEvents = 1125;
    auto shape = KnownSourceShape(kEvents, kSource);
    auto edit = shape.Edit;
    shape.Edit = [edit](uint32_t k, HitRecord& hit) {
        edit(k, hit);
        if (k == 8 * 10 + 2)
            hit.amplitudeDb = 80.0;
    };
    RecordingSession session(shape);
    ASSERT_TRUE(session.Ready());
    ScopedStandIn standIn;
    StandIn::Script& script = standIn.script;
    {
        const auto located = LocatedCube<CKEMLocationView_Cube>(session, kEvents);
        ASSERT_FALSE(::testing::Test::HasFailure());
        CKEMLocationView_Cube& view = *located;
        const uint32_t held = session.DropOldestPair();
        ASSERT_GT(held % 8, 0u) << "the first pair ends inside an event";
        const uint32_t cut = held / 8;

        const std::vector<LocatedClusterEvents> raised = ViewParams(session, view);
        ASSERT_EQ(raised.size(), kEvents);
        for (uint32_t c : {0u, cut, cut + 1}) {
            ASSERT_EQ(raised[c].size(), 1u);
            ASSERT_EQ(raised[c][0].size(), 8u) << "cluster " << c << " of the recording cut at hit " << held;
            for (uint32_t k = 0; k < 8; ++k)
                EXPECT_EQ(raised[c][0][k].sequence, 8 * c + k);
        }

        view.CalibrateWithMaxAmplitudePoint();
        EXPECT_EQ(script.calls.back(), "DoModal");
        EXPECT_EQ(script.location.hitSequence[0], 80) << "event 10, whose hits were cycled away";
    }
}

// A view that lost the records it kept (its scratch file could not be written).
class ForgettingView : public CKEMLocationView_Cube {
public:
    using CKEMLocationView_Cube::CKEMLocationView_Cube;
    void ForgetKeptRecords()
    {
        std::lock_guard lock(m_packageLock);
        m_keptRecords.Clear();
    }
};

TEST(LocatedEvents, WithoutKeptRecordsTheStoreIsReadAndWithoutBothTheCalibrationSaysWhy)
{
    RecordingSession session(KnownSourceShape(3, kSource));
    ASSERT_TRUE(session.Ready());
    ScopedStandIn standIn;
    StandIn::Script& script = standIn.script;
    {
        const auto located = LocatedCube<ForgettingView>(session, 3);
        ASSERT_FALSE(::testing::Test::HasFailure());
        ForgettingView& view = *located;
        view.ForgetKeptRecords();

        // The store still holds the recording: its records stand in.
        std::vector<LocatedClusterEvents> raised = ViewParams(session, view);
        ASSERT_EQ(raised.size(), 3u);
        EXPECT_EQ(raised[2][0].size(), 8u);
        script.result = ui::IdCancel;
        view.CalibrateWithMaxAmplitudePoint();
        EXPECT_EQ(script.calls.back(), "DoModal");

        // Neither holds them: the calibration says so and opens nothing.
        session.Store().CloseAll(1);
        script = {};
        ui::ScriptedHost host;
        ui::ScopedHost scoped(host);
        view.CalibrateWithMaxAmplitudePoint();
        EXPECT_TRUE(script.calls.empty());
        ASSERT_EQ(host.questions().size(), 1u);
        EXPECT_EQ(host.questions()[0].text, ui::str(680));
        raised = ViewParams(session, view);
        ASSERT_EQ(raised.size(), 3u);
        EXPECT_TRUE(raised[0][0].empty());
    }
}

// The notice naming the event chosen and the one that stands in for it.
constexpr unsigned kStandInText = 760;

// Events located in two runs with the view's file emptied between them, as a file that kept
// only its newest records: the first run's records are left to the store. Sources A and B in
// turn; the largest hit (80 dB) lies in event 3 of the first run, the largest of the second
// run (70 dB) in event 15.
TEST(LocatedEvents, TheEventChosenIsTheSameWhicheverOfTheFileAndTheStoreHoldsItsRecords)
{
    constexpr Source kA{200.0, 300.0, 500.0};
    constexpr Source kB{700.0, 650.0, 400.0};
    auto shape = KnownSourcesShape(20, {kA, kB});
    auto edit = shape.Edit;
    shape.Edit = [edit](uint32_t k, HitRecord& hit) {
        edit(k, hit);
        if (k == 8 * 3 + 4)
            hit.amplitudeDb = 80.0;
        else if (k == 8 * 15 + 5)
            hit.amplitudeDb = 70.0;
    };
    RecordingSession session(shape);
    ASSERT_TRUE(session.Ready());
    ScopedStandIn standIn;
    StandIn::Script& script = standIn.script;
    ForgettingView view(session);
    view.SetUpLocation();
    auto settings = CubeSettings();
    ASSERT_EQ(view.LoadSettings(settings.get()), 1);
    for (const uint32_t events : {10u, 20u}) {
        session.SetDriver(true, 0, 8 * events);
        ASSERT_TRUE(PollUntil([&] { return view.Clusters().size() == events; }, [&] { view.PollStep(); }));
        if (events == 10)
            view.ForgetKeptRecords();
    }
    const std::vector<LocationCluster> clusters = view.Clusters();
    for (size_t c : {0u, 3u, 10u, 15u}) {
        const Source& at = c % 2 == 0 ? kA : kB;
        EXPECT_NEAR(clusters[c].x, at.x, 3.0) << c;
        EXPECT_NEAR(clusters[c].y, at.y, 3.0) << c;
    }

    // The largest hit of all, its records read back from the store.
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    script.result = ui::IdCancel;
    view.CalibrateWithMaxAmplitudePoint();
    EXPECT_EQ(script.calls.back(), "DoModal");
    EXPECT_EQ(script.location.hitSequence[0], 24) << "event 3";
    EXPECT_EQ(script.location.hitSequence[7], 31);
    EXPECT_EQ(script.location.x, clusters[3].x);
    ASSERT_EQ(script.pairs.size(), 28u);

    // The first cluster within the radius of a point by A, not the first whose records the
    // file holds (event 10).
    script = {};
    script.result = ui::IdCancel;
    view.CalibrateWithSelectedPoint(static_cast<float>(kA.x + 20.0), static_cast<float>(kA.y));
    EXPECT_EQ(script.calls.back(), "DoModal");
    EXPECT_EQ(script.location.hitSequence[0], 0) << "event 0";
    EXPECT_TRUE(host.questions().empty()) << host.questions()[0].text.toStdString();

    // Neither holds event 3 any more: the largest whose records are held stands in, and the
    // user is told which, by where the dialog shows it.
    session.Store().CloseAll(1);
    script = {};
    script.result = ui::IdCancel;
    view.CalibrateWithMaxAmplitudePoint();
    EXPECT_EQ(script.calls.back(), "DoModal");
    EXPECT_EQ(script.location.hitSequence[0], 120) << "event 15";
    ASSERT_EQ(host.questions().size(), 1u);
    // Both places as the dialog shows a position, cut to whole millimetres.
    const auto told = [&](size_t chosen, size_t used) {
        return ui::fmtRes(kStandInText, static_cast<int>(clusters[chosen].x), static_cast<int>(clusters[chosen].y),
                          static_cast<int>(clusters[used].x), static_cast<int>(clusters[used].y));
    };
    EXPECT_EQ(host.questions()[0].text, told(3, 15));
    EXPECT_EQ(host.questions()[0].icon, ui::Icon::Information);

    // By A the first cluster the file holds is event 10.
    script = {};
    script.result = ui::IdCancel;
    view.CalibrateWithSelectedPoint(static_cast<float>(kA.x + 20.0), static_cast<float>(kA.y));
    EXPECT_EQ(script.calls.back(), "DoModal");
    EXPECT_EQ(script.location.hitSequence[0], 80) << "event 10";
    ASSERT_EQ(host.questions().size(), 2u);
    EXPECT_EQ(host.questions()[1].text, told(0, 10));
}

TEST(CalibrationChoice, OnlyEventsTheViewCanUseAreChosen)
{
    LocationGeometry g;
    g.XLen = g.YLen = 1000;
    CPlanarLocatePackage package(&g);
    for (int k = 0; k < 4; ++k) {
        LocateSensor s;
        s.index = static_cast<uint32_t>(k);
        s.id = k + 1;
        s.x = (k == 1 || k == 2) ? 1000 : 0;
        s.y = k >= 2 ? 1000 : 0;
        package.AddSensor(s);
    }
    package.GetSolver()->SetVelocity(kVelocity);
    // Three events from (300, 400), the largest hit in the second (70 dB), then the third (65).
    std::vector<HitRecord> batch;
    for (uint32_t e = 0; e < 3; ++e) {
        for (int k = 0; k < 4; ++k) {
            const double sx = (k == 1 || k == 2) ? 1000 : 0, sy = k >= 2 ? 1000 : 0;
            HitRecord& h = batch.emplace_back();
            h.sequence = 4 * e + static_cast<uint32_t>(k);
            h.channel = k + 1;
            SetArrival(h, 10000.0 * (e + 1) + std::hypot(300 - sx, 400 - sy) / kVelocity);
            h.amplitudeDb = k == 0 ? (e == 1 ? 70.0 : e == 2 ? 65.0 : 60.0) : 50.0;
        }
        batch.push_back(MakeSeparatorRecord());
    }
    ASSERT_EQ(package.Process(batch.data(), static_cast<int>(batch.size())), 0);
    ASSERT_EQ(package.ClusterCount(), 3u);
    const auto all = [](const LocationCluster&, uint32_t) { return true; };
    const auto notSecond = [&](const LocationCluster& c, uint32_t) { return &c != &package.Cluster(1); };
    const auto none = [](const LocationCluster&, uint32_t) { return false; };
    ASSERT_TRUE(EventOfMaxAmplitude(package, all).has_value());
    EXPECT_EQ(EventOfMaxAmplitude(package, all)->cluster, 1u);
    EXPECT_EQ(EventOfMaxAmplitude(package, notSecond)->cluster, 2u);
    EXPECT_FALSE(EventOfMaxAmplitude(package, none).has_value());
    EXPECT_EQ(EventNearPoint(package, 300, 400, 50, notSecond)->cluster, 0u);
    EXPECT_FALSE(EventNearPoint(package, 300, 400, 50, none).has_value());
}

// The package's own sensor positions go to the dialog (as a cylinder surface unrolls them),
// not the placements: here a package that swaps x and y.
class SwappingPackage : public CCubeLocatePackage {
public:
    using CCubeLocatePackage::CCubeLocatePackage;
    void ToInternal(double* p) override { std::swap(p[0], p[1]); }
};
class SwappingView : public CKEMLocationView_Cube {
public:
    using CKEMLocationView_Cube::CKEMLocationView_Cube;

protected:
    std::unique_ptr<CMultiSensorLocatePackage> MakePackage(const LocationGeometry* g) const override
    {
        return std::make_unique<SwappingPackage>(g);
    }
};

TEST_F(CalibrationView, SensorsAreTakenAsThePackageLocatesWithThem)
{
    session = std::make_unique<RecordingSession>(KnownSourceShape(1, kSource));
    ASSERT_TRUE(session->Ready());
    view = std::make_unique<SwappingView>(*session);
    view->SetUpLocation();
    auto settings = CubeSettings();
    ASSERT_EQ(view->LoadSettings(settings.get()), 1);
    session->SetDriver(true, 0, 8);
    ASSERT_TRUE(PollUntil([&] { return view->Clusters().size() == 1; }, [&] { view->PollStep(); }));
    view->CalibrateWithMaxAmplitudePoint();
    ASSERT_EQ(script.sensors.size(), 8u);
    for (const COORDINATE& s : script.sensors) {
        const Source corner = Corner(s.id - 1, 1000.0);
        EXPECT_EQ(s.x, corner.y) << s.id;
        EXPECT_EQ(s.y, corner.x) << s.id;
    }
}

// A view that offers the calibration from its menu.
class CalibratingView : public CKEMLocationView_Cube {
public:
    using CKEMLocationView_Cube::CKEMLocationView_Cube;

protected:
    bool OffersMaxAmplitudeCalibration() const override { return true; }
};

TEST_F(CalibrationView, MenuOffersTheCalibrationWhereTheViewDoes)
{
    Build();
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    host.answerMenu(103);
    view->OnContextMenu(QPoint(5, 5));
    EXPECT_FALSE(host.questions()[0].menu[4].enabled) << "the box view does not calibrate";
    EXPECT_TRUE(script.calls.empty());

    session->SetDriver(true, 0, 0);
    view = std::make_unique<CalibratingView>(*session);
    view->SetUpLocation();
    auto settings = CubeSettings();
    ASSERT_EQ(view->LoadSettings(settings.get()), 1);
    LocateAll();
    host.answerMenu(103);
    view->OnContextMenu(QPoint(5, 5));
    EXPECT_TRUE(host.questions()[1].menu[4].enabled);
    EXPECT_FALSE(host.questions()[1].menu[3].enabled) << "no point to pick";
    EXPECT_EQ(script.calls.size(), 8u);
}

TEST_F(CalibrationView, TheVesselCalibratesOnItsLargestHitWithTheSensorsUnrolled)
{
    session = std::make_unique<RecordingSession>(ShellShape(4, {{1.0, 700}, {3.5, 1300}}));
    ASSERT_TRUE(session->Ready());
    auto vessel = std::make_unique<CKEMLocationView_Cylinder>(*session);
    vessel->resize(600, 400);
    vessel->SetUpLocation();
    ASSERT_EQ(vessel->SetOptions(kVessel, 9), 1);
    session->SetDriver(true, 0, 24);
    ASSERT_TRUE(PollUntil([&] { return vessel->Clusters().size() == 4; }, [&] { vessel->PollStep(); }));
    // Every hit is 60 dB: the first hit met wins, so the first cluster's event.
    const LocationCluster chosen = vessel->Clusters()[0];
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    host.answerMenu(103);
    script.velocity = 6000.0;
    vessel->OnContextMenu(QPoint(5, 5));
    const std::vector<ui::MenuItem>& menu = host.questions().at(0).menu;
    ASSERT_EQ(menu.at(3).id, 103);
    EXPECT_TRUE(menu[3].enabled);

    const std::string u = std::to_string(static_cast<int>(chosen.x));
    const std::string v = std::to_string(static_cast<int>(chosen.y));
    // The three hits of the sensor group the solver took.
    EXPECT_EQ(script.calls, (std::vector<std::string>{"InitData view", "SetVel 3200", "SetSensorCoordinate 3",
                                                      "SetHyperbola 3", "Ori " + u + " " + v + " 0", "Candidates 1",
                                                      "Target " + u + " " + v + " 0", "DoModal"}));
    EXPECT_EQ(script.location.x, chosen.x);
    EXPECT_EQ(script.location.y, chosen.y);
    // Sensor k of ring r, column j: u = (j + r mod 2 / 2) x π/2 x 500 mm, v = 1000 r mm.
    ASSERT_EQ(script.sensors.size(), 3u);
    for (const COORDINATE& s : script.sensors) {
        const int r = (s.id - 1) / 4, j = (s.id - 1) % 4;
        EXPECT_NEAR(s.x, (j + (r % 2) / 2.0) * kPi / 2 * 500, 1e-9) << s.id;
        EXPECT_NEAR(s.y, 1000.0 * r, 1e-9) << s.id;
    }
    // 6000 m/s: cleared and located again, the window from the shell's diameter and length
    // (not the unrolled turn): sqrt(1000² + 2000²) = 2236.07 mm, / 6 x 1.2 = 447.2 µs, under
    // the EDT of 1000.
    EXPECT_FLOAT_EQ(vessel->ParamFilter().SoundVelocity, 6.0f);
    EXPECT_TRUE(vessel->Clusters().empty());
    EXPECT_EQ(vessel->NextHit(), 0u);
    EXPECT_NEAR(vessel->TimeWindow(), 447.2, 0.05);
    vessel.reset();
}

// The shown top-level window of that object name: the running calibration dialog is
// "dlg27000", an export's progress "progressWnd".
QWidget* ShownWindow(const char* name)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == QLatin1String(name))
            return w;
    return nullptr;
}

TEST_F(CalibrationView, TheLibrarysDialogTakesTheEventAndGivesTheTypedVelocity)
{
    SetCalibrationDialogFactory({});
    Build();
    int rows = -1;
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, &rows] {
        QWidget* dlg = ShownWindow("dlg27000");
        if (dlg == nullptr)
            return;
        timer->stop();
        timer->deleteLater();
        if (auto* list = dlg->findChild<QTreeWidget*>(QStringLiteral("c27009")))
            rows = list->topLevelItemCount();
        dlg->findChild<QLineEdit*>(QStringLiteral("c27010"))->setText(QStringLiteral("2500"));
        dlg->findChild<QPushButton*>(QStringLiteral("c27022"))->click();
    });
    timer->start();
    view->CalibrateWithMaxAmplitudePoint();
    EXPECT_EQ(rows, 28) << "one row per pair of the event's eight hits";
    EXPECT_FLOAT_EQ(view->ParamFilter().SoundVelocity, 2.5f);
    EXPECT_EQ(view->NextHit(), 0u);
}

TEST_F(CalibrationView, ExportWritesEveryClusterWithItsLastEventsHits)
{
    Build();
    tarq_test::TempFolder folder;
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    host.answerMenu(101);
    host.answerFile(QString::fromStdString((folder.Path() / "events").string()));
    view->OnContextMenu(QPoint(5, 5));
    EXPECT_TRUE(host.questions()[0].menu[1].enabled) << "there are located events";
    std::ifstream in(folder.Path() / "events.xls", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    size_t rowsSeen = 0;
    for (size_t at = text.find("  <tr>\r\n"); at != std::string::npos; at = text.find("  <tr>\r\n", at + 1))
        ++rowsSeen;
    EXPECT_EQ(rowsSeen, 3u);
    // Eight hits: 24 cells filled and 6 empty in each row; the third row starts at hit 16,
    // shown as number 17.
    size_t empty = 0;
    for (size_t at = text.find("<td></td>"); at != std::string::npos; at = text.find("<td></td>", at + 1))
        ++empty;
    EXPECT_EQ(empty, 18u);
    EXPECT_NE(text.find("<td>3</td>\r\n"), std::string::npos);
    EXPECT_NE(text.find("    <td>17</td>\r\n"), std::string::npos);
}

// A session whose recording is worked out rather than stored: hit k as the shape makes it.
// A long test's worth of hits without writing them first.
class ComputedSession : public RecordingSession {
public:
    explicit ComputedSession(tarq_test::RecordingBuilder::Shape shape)
        : RecordingSession(RecordingSession::SmallShape()), m_computed(std::move(shape))
    {
    }
    uint32_t ReadHits(uint32_t first, uint32_t count, HitRecord* out) override
    {
        const uint32_t n = first < m_computed.Hits ? std::min(count, m_computed.Hits - first) : 0;
        for (uint32_t i = 0; i < n; ++i) {
            out[i] = tarq_test::GeneratorDrive::MakeHit(first + i, m_computed.Plan);
            out[i].sequence = first + i;
            m_computed.Edit(first + i, out[i]);
        }
        return n;
    }

private:
    tarq_test::RecordingBuilder::Shape m_computed;
};

// A cube view that located the 18,000 events of eight hits of a long test.
class LongLocatedTest : public ::testing::Test {
protected:
    static constexpr uint32_t kEvents = 18000;
    void SetUp() override
    {
        if (!tarq_test::kPlainAllocator)
            GTEST_SKIP() << "memory limits mean nothing to the sanitizer's allocator";
        ASSERT_TRUE(session.Ready());
        view.SetUpLocation();
        auto settings = CubeSettings();
        ASSERT_EQ(view.LoadSettings(settings.get()), 1);
        session.SetDriver(true, 0, kEvents * 8);
        // The last event is located once the view has waited for more hits.
        ASSERT_TRUE(PollUntil([&] { return view.Clusters().size() == kEvents; }, [&] { while (view.PollStep()) {} }));
    }

    ComputedSession session{KnownSourcesShape(kEvents, {{300, 400, 550}, {700, 250, 650}})};
    CKEMLocationView_Cube view{session};
};

// A long test's located events exported with little memory to spare, through the menu as the
// program runs it (an exception is caught and logged there): the table is formed and written a
// stretch at a time, so it is whole where a table made whole in memory first would not fit.
// The table stays short of a length that shows progress: a forked child has none of the
// threads that painting waits for.
TEST_F(LongLocatedTest, TheTableIsExportedWholeWithLittleMemoryToSpare)
{
    tarq_test::TempFolder folder;
    const std::filesystem::path table = folder.Path() / "events.xls";
    const bool done = tarq_test::InChildWithMemoryToSpare(8 << 20, [&] {
        ui::ScriptedHost host;
        ui::ScopedHost scoped(host);
        host.answerMenu(101);
        host.answerFile(QString::fromStdString(table.string()));
        ui::send([&] { view.OnContextMenu(QPoint(5, 5)); });
        return host.questions().size() == 3 && host.questions()[2].text == ui::str(328);
    });
    EXPECT_TRUE(done) << "the export said it was done";
    // Every event a row, the last one numbered 18000 with its eight hits numbered from
    // 8 x 17999 + 1 = 143993 to 144000.
    const std::string text = tarq_test::ReadFile(table);
    size_t rows = 0;
    for (size_t at = text.find("  <tr>\r\n"); at != std::string::npos; at = text.find("  <tr>\r\n", at + 1))
        ++rows;
    EXPECT_EQ(rows, kEvents);
    const size_t last = text.rfind("  <tr>\r\n");
    ASSERT_NE(last, std::string::npos);
    const std::string opening = "  <tr>\r\n\t\t\t\t\t\t\t<td>18000</td>";
    EXPECT_EQ(text.substr(last, opening.size()), opening);
    EXPECT_NE(text.find("    <td>143993</td>\r\n", last), std::string::npos);
    EXPECT_NE(text.find("    <td>144000</td>\r\n", last), std::string::npos);
    EXPECT_TRUE(text.ends_with("</table>\r\n</body>\r\n</html>\r\n"));
}

// "View Param" over a long test's 18,000 located events of eight hits, into the hit list open
// beside the view: only the events whose hits the list takes are read and raised, each whole on
// its line, and the user is told how many were left out. A list of 2000 hits (the default)
// takes 2000 / 8 = 250 events and leaves 17,750; one of 80,000 (the most a list shows) takes
// 10,000 and leaves 8000, read with little memory to spare; with no list nothing is raised and
// nothing said.
TEST_F(LongLocatedTest, ViewParamReadsAndRaisesOnlyTheEventsTheListShows)
{
    const struct {
        const char* setting; // the lists' "ParamViewCount"
        bool open;
        uint32_t listed;
        size_t rows;
        const char* told;
    } cases[] = {
        {"", true, 250, 2000, "撞击列表最多显示 2000 个撞击：列出了前 250 个定位事件，其余 17750 个定位事件未列出。"},
        {"80000", true, 10000, 80000, "撞击列表最多显示 80000 个撞击：列出了前 10000 个定位事件，其余 8000 个定位事件未列出。"},
        {"", false, 0, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        session.SetProgramSetting("ParamViewCount", c.setting);
        std::optional<CKEMParamView> list;
        if (c.open)
            list.emplace(session);
        ui::ScriptedHost host;
        ui::ScopedHost scoped(host);
        // Each cluster's one event of eight hits, numbered 8 c to 8 c + 7, on line c.
        uint32_t lines = 0;
        bool whole = true;
        SessionSubscription listening(session, [&](const SessionNotification& n) {
            if (n.Code != kEventLocationParams)
                return;
            const uint32_t k = static_cast<uint32_t>(n.Line);
            whole = whole && k == lines && n.LocatedEvents.size() == 1 && n.LocatedEvents[0].size() == 8 &&
                    n.LocatedEvents[0][0].sequence == 8 * k && n.LocatedEvents[0][7].sequence == 8 * k + 7;
            ++lines;
        });
        const auto pick = [&] { return view.RaiseAllLocatedClusters() == static_cast<int>(c.listed); };
        if (c.rows > 2000) {
            EXPECT_TRUE(tarq_test::InChildWithMemoryToSpare(8 << 20, [&] { return pick() && whole && lines == c.listed; }));
        }
        EXPECT_TRUE(pick());
        EXPECT_TRUE(whole);
        EXPECT_EQ(lines, c.listed);
        EXPECT_EQ(list ? list->RowCount() : 0u, c.rows);
        if (c.told == nullptr) {
            EXPECT_TRUE(host.questions().empty());
        } else {
            ASSERT_EQ(host.questions().size(), 1u);
            EXPECT_EQ(host.questions()[0].text, QString::fromUtf8(c.told));
        }
    }
    session.SetProgramSetting("ParamViewCount", "");
}

TEST(LocationExportProgress, ALongTableShowsItsProgressAndCanBeCancelledThere)
{
    tarq_test::TempFolder folder;
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    QWidget owner;
    const std::filesystem::path target = folder.Path() / "long.xls";
    std::ofstream(target) << "the earlier table";
    const auto names = tarq_test::FolderNames(folder.Path());
    // 100,000 rows of one event of two hits, read as they are written.
    constexpr size_t kRows = 100000;
    const LocatedEventRow row{1.0, 2.0, 0.0, {LocateHit{7, 1, 10.0, 10.0}, LocateHit{8, 2, 20.0, 20.0}}};
    // Cancelled while row 50,000 is read: by the window's close, or by its Cancel button.
    for (const bool button : {false, true}) {
        SCOPED_TRACE(button ? "the Cancel button" : "the window's close");
        bool shownMidway = false;
        bool cancelShown = false;
        size_t lastRead = 0;
        const auto read = [&](size_t first, size_t count, std::vector<LocatedEventRow>& out) {
            out.assign(count, row);
            if (first <= 50000 && 50000 < first + count) {
                QWidget* progress = ShownWindow("progressWnd");
                shownMidway = progress != nullptr && !owner.isEnabled();
                auto* cancel = progress != nullptr ? progress->findChild<QPushButton*>(QStringLiteral("c10")) : nullptr;
                cancelShown = cancel != nullptr && cancel->isVisible() && !cancel->text().trimmed().isEmpty();
                if (button && cancelShown)
                    QTest::mouseClick(cancel, Qt::LeftButton);
                else if (!button && progress != nullptr)
                    progress->close();
            }
            lastRead = first + count;
            return true;
        };
        const size_t asked = host.questions().size();
        host.answerFile(QString::fromStdString(target.string()));
        EXPECT_FALSE(ExportLocationTable(kRows, read, &owner));
        EXPECT_TRUE(shownMidway) << "the progress is shown over its owner, which takes no input meanwhile";
        EXPECT_TRUE(cancelShown) << "the progress shows its Cancel button";
        EXPECT_LT(lastRead, kRows);
        // Cancelled: no message, the earlier table as it was, nothing beside it, the owner usable.
        EXPECT_EQ(host.questions().size(), asked + 1) << "the save dialog only";
        EXPECT_TRUE(tarq_test::ReadFile(target) == "the earlier table") << "the earlier table as it was";
        EXPECT_EQ(tarq_test::FolderNames(folder.Path()), names);
        EXPECT_EQ(ShownWindow("progressWnd"), nullptr);
        EXPECT_TRUE(owner.isEnabled());
    }

    // Run to its end: every row, the window gone and the owner usable again.
    host.answerFile(QString::fromStdString(target.string()));
    EXPECT_TRUE(ExportLocationTable(
        kRows, [&](size_t, size_t count, std::vector<LocatedEventRow>& out) { out.assign(count, row); return true; },
        &owner));
    const std::string text = tarq_test::ReadFile(target);
    EXPECT_NE(text.find("\t<td>100000</td>\r\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("</table>\r\n</body>\r\n</html>\r\n"));
    EXPECT_EQ(ShownWindow("progressWnd"), nullptr);
    EXPECT_TRUE(owner.isEnabled());
    EXPECT_EQ(host.questions().back().text, ui::str(328));
}

} // namespace
