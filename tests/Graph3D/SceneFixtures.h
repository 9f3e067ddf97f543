#pragma once
// Scenes that show every part of the cube and cylinder graphs, for screenshots and benchmarks.
#include "Graph3D/LocationGraphDraw.h"

#include <cmath>
#include <mutex>

namespace graph3d_test {

// Eight sensors on the faces of a 1000 mm box.
inline void CubeSensors(SensorPlacement* table)
{
    const double at[8][3] = {{100, 100, 0},  {900, 100, 0},   {900, 900, 0},  {100, 900, 0},
                             {500, 500, 0},  {1000, 500, 500}, {500, 1000, 500}, {0, 500, 500}};
    for (int i = 0; i < 8; ++i)
        table[i] = {at[i][0], at[i][1], at[i][2], i + 1};
}

// Six sensors around a cylinder of radius r, in two rings.
inline void CylinderSensors(SensorPlacement* table, double r, double length)
{
    for (int i = 0; i < 6; ++i) {
        const double a = i * 2 * 3.14159265358979 / 3 + (i >= 3 ? 1.0 : 0.0);
        table[i] = {r * std::cos(a), r * std::sin(a), i < 3 ? length * 0.25 : length * 0.75, i + 1};
    }
}

// Events in clusters of falling density, so the cells show the whole colour ramp.
inline void AddClusters(CKEMLocationGraphDraw& graph, float cx, float cy, float cz, float spread)
{
    std::lock_guard<CMyCriticalSection> hold(graph.Lock);
    unsigned seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return ((seed >> 8) & 0xFFFF) / 65535.f - 0.5f;
    };
    for (int k = 0; k < 3; ++k) {
        const float ox = cx + (k - 1) * spread * 3, oy = cy + (k - 1) * spread * 2;
        for (int i = 0; i < 400; ++i) {
            const float s = spread * (1 + i % 4);
            graph.AddEvent(ox + next() * s, oy + next() * s, cz + next() * s);
        }
    }
}

// Events on the surface of a standing cylinder of radius r, on the side facing +Y.
inline void AddSurfaceClusters(CKEMLocationGraphDraw& graph, float r, float length)
{
    std::lock_guard<CMyCriticalSection> hold(graph.Lock);
    unsigned seed = 777;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return ((seed >> 8) & 0xFFFF) / 65535.f - 0.5f;
    };
    for (int k = 0; k < 3; ++k) {
        const float a0 = 1.5708f + (k - 1) * 0.5f, z0 = length * (0.3f + 0.2f * k);
        for (int i = 0; i < 400; ++i) {
            const float s = 1.f + i % 4;
            const float a = a0 + next() * 0.08f * s;
            graph.AddEvent(r * std::cos(a), r * std::sin(a), z0 + next() * 40.f * s);
        }
    }
}

} // namespace graph3d_test
