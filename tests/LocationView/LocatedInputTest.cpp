// A plate view under real input once the store let its recording go (a replay's settings
// opened, a run without saving stopped): "View Param" and the circle pick list every hit of
// the events shown, and the calibration on the largest hit opens on its event.
#include <gtest/gtest.h>

#include <QTest>

#include "Graph3D/Widget/LocationGraphWidget.h"
#include "KEMCommon/EventCodes.h"
#include "LocationView/PlaneViews.h"
#include "FloorViewSupport.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "support/XInput.h"

using namespace locview_test;
using namespace floorview_test;
using tarq_test::RecordingSession;

namespace {

// Counts the dialog's calls and the sensors it was given; cancels.
class CountingDialog final : public IVelocityCalibrationDialog {
public:
    explicit CountingDialog(std::vector<std::string>& calls, int& sensors) : m_calls(calls), m_sensors(sensors) {}
    void InitData(QWidget*) override { m_calls.push_back("InitData"); }
    void SetVel(double) override { m_calls.push_back("SetVel"); }
    int SetSensorCoordinate(const COORDINATE*, int n) override
    {
        m_sensors = n;
        return n * (n - 1) / 2;
    }
    int SetHyperbola(const HYPERBOLA*, int) override { return 0; }
    int SetLocationOriCoordinate(int, int, int) override { return 0; }
    int SetLocationCoordinate(const COORDINATE*, int) override { return 0; }
    int SetLocationCoordinate(int, int, int) override { return 0; }
    int DoModal() override
    {
        m_calls.push_back("DoModal");
        return ui::IdCancel;
    }
    double ReturnVel() override { return 0.0; }

private:
    std::vector<std::string>& m_calls;
    int& m_sensors;
};

} // namespace

TEST(LocatedEventsInput, ViewParamThePickAndTheCalibrationKeepTheirHitsOnceTheStoreLetsGo)
{
    const Source a{300.0, 300.0, 0.0};
    const Source b{500.0, 600.0, 0.0};
    RecordingSession session(FloorSourcesShape(4, kPlateGrid, {a, b}));
    ASSERT_TRUE(session.Ready());
    std::vector<std::string> calls;
    int sensors = 0;
    SetCalibrationDialogFactory([&](int) { return std::make_unique<CountingDialog>(calls, sensors); });
    ui::ForwardingHost realMenus;
    ui::ScopedHost scoped{realMenus};
    std::vector<size_t> hitsRaised;
    const tarq_test::OpenLocatedList list(session);
    const int listener = session.Subscribe([&](const SessionNotification& n) {
        if (n.Code == kEventLocationParams)
            hitsRaised.push_back(n.LocatedEvents.empty() ? 0 : n.LocatedEvents[0].size());
    });
    {
        CKEMLocationView_Plane view(session);
        view.resize(500, 400);
        view.move(50, 50);
        view.SetUpLocation();
        const int32_t plate[5] = {1000, 1000, 4, 3, 1};
        ASSERT_EQ(view.SetOptions(plate, 5), 1);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        session.SetDriver(true, 0, session.Shape().Hits);
        ASSERT_TRUE(PollUntil([&] { return view.Clusters().size() == 4; }, [&] { view.PollStep(); }));

        session.Store().CloseAll(1);
        QWidget* graph = view.GraphWidget();
        const QPoint middle = graph->rect().center();

        // "View Param" turns the circle on; a click picks the events near it, or all of them.
        {
            tarq_test::FirstMenuEntryClicker viewParam(ui::str(345));
            tarq_test::ClickAt(graph, middle, 3);
            ASSERT_TRUE(QTest::qWaitFor([&] { return viewParam.Clicked() && view.FloorGraph()->IsCircleVisible(); }));
        }
        tarq_test::ClickAt(graph, middle, 1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !hitsRaised.empty(); }));
        // Twelve sensors hear each event; a group locates with at most eight (MaxSensorCount).
        constexpr size_t kEventHits = 8;
        for (size_t hits : hitsRaised)
            EXPECT_EQ(hits, kEventHits);

        // The largest hit's event (all are 60 dB: the first) goes to the calibration dialog.
        {
            tarq_test::FirstMenuEntryClicker calibrate(ui::str(347));
            tarq_test::ClickAt(graph, middle, 3);
            ASSERT_TRUE(QTest::qWaitFor([&] { return calibrate.Clicked() && !calls.empty() && calls.back() == "DoModal"; }))
                << "the calibration ran to its dialog";
        }
        EXPECT_EQ(sensors, static_cast<int>(kEventHits));
    }
    session.Unsubscribe(listener);
    SetCalibrationDialogFactory({});
}
