// What each location view keeps of a located event: a test of a week locates millions of
// them, so each may cost what the view shows of it, not copies of its whole hit records.
#include <gtest/gtest.h>

#include <malloc.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "LocationView/CylinderSurfView.h"
#include "LocationView/PlaneViews.h"
#include "LocationView/SphereView.h"
#include "FloorViewSupport.h"
#include "SurfaceSources.h"

using namespace locview_test;
using namespace floorview_test;
using tarq_test::RecordingSession;

namespace {

double HeapInUse()
{
    malloc_trim(0);
    const struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks) + static_cast<double>(m.hblkhd);
}

struct ViewCase {
    const char* name;
    tarq_test::RecordingBuilder::Shape (*shape)(uint32_t events);
    std::function<std::unique_ptr<CKEMLocationView_Cube>(RecordingSession&)> make;
};

void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.name; }

template <class View>
std::unique_ptr<CKEMLocationView_Cube> Made(RecordingSession& session)
{
    auto view = std::make_unique<View>(session);
    view->resize(400, 300);
    view->SetUpLocation();
    return view;
}

// Events from points inside the solid cylinder's default column (1000 mm across and high)
// heard by its eight default sensors, four on each end's rim.
tarq_test::RecordingBuilder::Shape ColumnShape(uint32_t events)
{
    const std::vector<Source> sources = {{100, -150, 400}, {-200, 100, 650}};
    std::vector<std::vector<Arrival>> orders;
    for (const Source& s : sources) {
        std::vector<std::pair<int32_t, double>> distances;
        for (int k = 0; k < 8; ++k) {
            const double theta = (k % 4) * std::numbers::pi / 2;
            const double dx = s.x - 500 * std::cos(theta), dy = s.y - 500 * std::sin(theta);
            const double dz = s.z - (k < 4 ? 0.0 : 1000.0);
            distances.emplace_back(k + 1, std::sqrt(dx * dx + dy * dy + dz * dz));
        }
        orders.push_back(NearestArrivals(distances, 8));
    }
    return tarq_test::ArrivalsShape(events, orders);
}

const ViewCase kCases[] = {
    {"plate", [](uint32_t n) { return FloorSourcesShape(n, kPlateGrid, {{300, 300, 0}, {500, 600, 0}}); },
     Made<CKEMLocationView_Plane>},
    {"tank floor", [](uint32_t n) { return FloorSourcesShape(n, TankRim(5, 1000), {{120, -230, 0}, {0, 150, 0}}); },
     Made<CKEMLocationView_TankFloor>},
    {"cube", [](uint32_t n) { return KnownSourcesShape(n, {{300, 400, 550}, {700, 250, 650}}); },
     [](RecordingSession& session) {
         auto view = Made<CKEMLocationView_Cube>(session);
         auto settings = CubeSettings();
         view->LoadSettings(settings.get());
         return view;
     }},
    {"solid cylinder", ColumnShape, Made<CKEMLocationView_SolidCylinder>},
    {"sphere", [](uint32_t n) { return SphereShape(n, {{1.0, 1.2}, {4.0, 2.0}}); },
     [](RecordingSession& session) -> std::unique_ptr<CKEMLocationView_Cube> {
         auto view = std::make_unique<CKEMLocationView_Sphere>(session);
         view->resize(400, 300);
         view->SetUpLocation();
         view->SetSphereOptions(kSphere, 5);
         view->ApplyLocationSettings(0);
         return view;
     }},
    {"cylinder surface", [](uint32_t n) { return ShellShape(n, {{1.0, 700}, {3.5, 1300}}); },
     [](RecordingSession& session) -> std::unique_ptr<CKEMLocationView_Cube> {
         auto view = std::make_unique<CKEMLocationView_Cylinder>(session);
         view->resize(400, 300);
         view->SetUpLocation();
         view->SetOptions(kVessel, 9);
         return view;
     }},
};

// One view a case: each locates thousands of events, so they run side by side.
class LocatedEventMemory : public ::testing::TestWithParam<ViewCase> {};

TEST_P(LocatedEventMemory, EachLocatedEventCostsWhatIsShownOfItNotItsHitRecords)
{
    constexpr uint32_t kEvents = 3000;
    const ViewCase& c = GetParam();
    RecordingSession session(c.shape(kEvents));
    ASSERT_TRUE(session.Ready());
    auto view = c.make(session);
    const uint32_t hitsPerEvent = session.Shape().Hits / kEvents;
    const auto locate = [&](uint32_t events) {
        session.SetDriver(true, 0, events * hitsPerEvent);
        return PollUntil([&] { return view->Graph()->GetEventsCount() == static_cast<int>(events); },
                         [&] { view->PollStep(); }, std::chrono::seconds(120));
    };
    ASSERT_TRUE(locate(kEvents / 10));
    const double before = HeapInUse();
    ASSERT_TRUE(locate(kEvents));
    const double perEvent = (HeapInUse() - before) / (kEvents - kEvents / 10);
    // Kept per event: its cluster (48 bytes), its attachment (48) and its hits (24 bytes
    // each, at most 8), the graph's marker and the node list's row: well under 1 KB with
    // the slack of growing arrays, where the records alone of 4 to 8 hits took 1 to 2 KB.
    EXPECT_LT(perEvent, 1000.0) << hitsPerEvent << " hits an event";
}

INSTANTIATE_TEST_SUITE_P(EachView, LocatedEventMemory, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ViewCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p != 0; ++p)
                                 if (*p != ' ')
                                     name += *p;
                             return name;
                         });

} // namespace
