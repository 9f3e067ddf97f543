#pragma once
// What the location view tests share: recordings of events from known sources, a frame that
// hosts a location-node list, and the settings element of a cube with corner sensors.
#include <QApplication>
#include <QTest>

#include <tinyxml.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "KEMView/ViewFrame.h"
#include "LocationView/DialogLocationNode.h"
#include "LocationView/LocationView.h"
#include "support/ViewSession.h"

namespace locview_test {

constexpr double kVelocity = 3.2; // mm per µs
constexpr int kCorners = 8;

struct Source {
    double x, y, z;
};

inline Source Corner(int k, double size)
{
    return {size * ((k == 1 || k == 2 || k == 5 || k == 6) ? 1 : 0), size * ((k == 2 || k == 3 || k == 6 || k == 7) ? 1 : 0),
            size * (k >= 4 ? 1 : 0)};
}

// Sensor k (0-based) of the box corners in the views' default order, channel k + 1.
inline double DistanceToCorner(const Source& s, int k, double size)
{
    const Source c = Corner(k, size);
    return std::sqrt((s.x - c.x) * (s.x - c.x) + (s.y - c.y) * (s.y - c.y) + (s.z - c.z) * (s.z - c.z));
}

using tarq_test::Arrival;
using tarq_test::ArrivalsShape;
using tarq_test::SetArrival;

// The n nearest sensors of a source, as hits arriving at distance / 3.2 µs.
inline std::vector<Arrival> NearestArrivals(const std::vector<std::pair<int32_t, double>>& distances, size_t n)
{
    return tarq_test::NearestArrivals(distances, n, kVelocity);
}

// A recording of events of eight hits each, 10 ms apart, from the sources in turn; hit k of
// an event comes from the k-th nearest corner at distance / 3.2 µs after the event's start.
inline tarq_test::RecordingBuilder::Shape KnownSourcesShape(uint32_t events, const std::vector<Source>& sources,
                                                            double size = 1000.0)
{
    std::vector<std::vector<Arrival>> orders;
    for (const Source& source : sources) {
        std::vector<std::pair<int32_t, double>> distances;
        for (int k = 0; k < kCorners; ++k)
            distances.emplace_back(k + 1, DistanceToCorner(source, k, size));
        orders.push_back(NearestArrivals(distances, kCorners));
    }
    return ArrivalsShape(events, orders);
}

inline tarq_test::RecordingBuilder::Shape KnownSourceShape(uint32_t events, Source source, double size = 1000.0)
{
    return KnownSourcesShape(events, {source}, size);
}

// The view's "KEMView" element: a box with sensors 1 to 8 on its corners.
inline std::unique_ptr<TiXmlElement> CubeSettings(int size = 1000)
{
    auto view = std::make_unique<TiXmlElement>("KEMView");
    auto* location = new TiXmlElement("Location");
    location->SetAttribute("XLen", size);
    location->SetAttribute("YLen", size);
    location->SetAttribute("ZLen", size);
    location->SetAttribute("SensorCount", 8);
    location->SetAttribute("ColorR", 192);
    location->SetAttribute("ColorG", 192);
    location->SetAttribute("ColorB", 192);
    view->LinkEndChild(location);
    for (int k = 0; k < kCorners; ++k) {
        const Source c = Corner(k, size);
        auto* sensor = new TiXmlElement("Sensor");
        sensor->SetAttribute("SensorId", k + 1);
        sensor->SetAttribute("SensorX", static_cast<int>(c.x));
        sensor->SetAttribute("SensorY", static_cast<int>(c.y));
        sensor->SetAttribute("SensorZ", static_cast<int>(c.z));
        location->LinkEndChild(sensor);
    }
    return view;
}

// A frame whose location-node pane is a bare list.
class ListFrame : public IViewFrame, public ILocationNodeList {
public:
    ListFrame() { SetViewFrame(this); }
    ~ListFrame() override
    {
        if (ViewFrame() == this)
            SetViewFrame(nullptr);
    }
    void OnViewSelected(CKEMView*) override {}
    ILocationNodeList* ShowLocationNodePane(const QString&) override { return this; }
    ILocationNodeList* LocationNodeList() override { return this; }
    void SetView(ui::Callback callback, const QString& title) override
    {
        dialog.setNodeCallback(std::move(callback));
        dialog.SetColumns(title);
    }
    void ClearPoints() override { dialog.ClearPoints(); }
    void AddPoint(uint64_t handle, double x, double y, double z) override { dialog.AddPoint(handle, x, y, z); }
    bool IsOpen() const override { return true; }

    CDialogLocationNode dialog;
};

// Polls until done() holds or the deadline passes; events are processed between tries.
inline bool PollUntil(const std::function<bool()>& done, const std::function<void()>& step = {},
                      std::chrono::seconds limit = std::chrono::seconds(20))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        if (step)
            step();
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace locview_test
