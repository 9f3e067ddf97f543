#pragma once
// What the linear view tests share: recordings of pairs of hits from known points on a 4000 mm
// line with sensors 1 to 5 every 1000 mm, and the view's settings element for that line.
#include <tinyxml.h>

#include <cmath>
#include <memory>
#include <vector>

#include "LocationViewSupport.h"

namespace lineview_test {

constexpr double kSpacing = 1000.0;
constexpr int kSensors = 5;

// A wall clock every hit carries: the 15th, 08:05:09.042.
inline SYSTEMTIME HitClock()
{
    SYSTEMTIME t{};
    t.wYear = 2026;
    t.wMonth = 12;
    t.wDay = 15;
    t.wHour = 8;
    t.wMinute = 5;
    t.wSecond = 9;
    t.wMilliseconds = 42;
    return t;
}

// Events of two hits, 10 ms apart, from the points in turn: the two sensors around the point
// hear it at distance / 3.2 µs after the event's start, the nearer one first.
inline tarq_test::RecordingBuilder::Shape LinePairsShape(uint32_t events, const std::vector<double>& points)
{
    tarq_test::RecordingBuilder::Shape shape;
    shape.Hits = events * 2;
    shape.Edit = [points](uint32_t k, HitRecord& hit) {
        const uint32_t event = k / 2;
        const double x = points[event % points.size()];
        const int below = std::min(static_cast<int>(x / kSpacing), kSensors - 2);
        const double d0 = x - below * kSpacing, d1 = (below + 1) * kSpacing - x;
        const bool nearFirst = k % 2 == 0;
        const bool lower = (d0 <= d1) == nearFirst;
        const double us = 10000.0 * (event + 1) + (lower ? d0 : d1) / locview_test::kVelocity;
        hit.channel = lower ? below + 1 : below + 2;
        hit.wallClock = HitClock();
        locview_test::SetArrival(hit, us);
    };
    return shape;
}

// The linear view's "KEMView" element: 4000 mm, sensors 1 to 5 every 1000 mm, rows as given.
inline std::unique_ptr<TiXmlElement> LineSettings(int rowsMinus1 = 0, int continuous = 0)
{
    auto view = std::make_unique<TiXmlElement>("KEMView");
    auto* location = new TiXmlElement("Location");
    location->SetAttribute("XLen", 4000);
    location->SetAttribute("SensorCount", kSensors);
    location->SetAttribute("RowCount", rowsMinus1);
    location->SetAttribute("Continuous", continuous);
    view->LinkEndChild(location);
    for (int k = 0; k < kSensors; ++k) {
        auto* sensor = new TiXmlElement("Sensor");
        sensor->SetAttribute("SensorId", k + 1);
        sensor->SetAttribute("SensorX", static_cast<int>(k * kSpacing));
        sensor->SetAttribute("SensorY", 0);
        sensor->SetAttribute("SensorZ", 0);
        location->LinkEndChild(sensor);
    }
    return view;
}

} // namespace lineview_test
