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

// A hit of 60 dB arriving us µs into the recording, peaking 20 µs and ending 500 µs later.
inline void SetArrival(HitRecord& hit, double us)
{
    hit.amplitudeDb = 60.0;
    hit.arrivalNs = static_cast<uint64_t>(std::llround(us * 1000.0));
    hit.arrivalUs = hit.arrivalNs / 1000;
    hit.arrivalUsLow = static_cast<uint32_t>(hit.arrivalUs);
    hit.arrivalSubMsNs = static_cast<uint32_t>(hit.arrivalNs % 1000000);
    hit.peakNs = hit.arrivalNs + 20000;
    hit.peakUs = hit.peakNs / 1000;
    hit.endNs = hit.arrivalNs + 500000;
    hit.endUs = hit.endNs / 1000;
}

// One hit of an event: its channel and its delay after the event's start.
struct Arrival {
    int32_t channel;
    double us;
};

// A recording of events 10 ms apart, each with the hits of one of the arrival lists in turn
// (every list sorted by time and of one length).
inline tarq_test::RecordingBuilder::Shape ArrivalsShape(uint32_t events, const std::vector<std::vector<Arrival>>& orders)
{
    const uint32_t perEvent = static_cast<uint32_t>(orders.front().size());
    tarq_test::RecordingBuilder::Shape shape;
    shape.Hits = events * perEvent;
    shape.Edit = [orders, perEvent](uint32_t k, HitRecord& hit) {
        const uint32_t event = k / perEvent;
        const Arrival& a = orders[event % orders.size()][k % perEvent];
        const double us = 10000.0 * (event + 1) + a.us;
        hit.channel = a.channel;
        SetArrival(hit, us);
    };
    return shape;
}

// The n nearest sensors of a source (distance in mm to each sensor by its channel), as hits
// arriving at distance / 3.2 µs.
inline std::vector<Arrival> NearestArrivals(const std::vector<std::pair<int32_t, double>>& distances, size_t n)
{
    std::vector<Arrival> order;
    for (const auto& [channel, mm] : distances)
        order.push_back({channel, mm / kVelocity});
    std::sort(order.begin(), order.end(), [](const Arrival& a, const Arrival& b) { return a.us < b.us; });
    order.resize(std::min(n, order.size()));
    return order;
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
