#pragma once
#include <cstddef>
#include <cstdint>

// One sensor placed by a location view, in the view's coordinates (mm; for the sphere
// longitude 0 ... 2π and polar angle 0 ... π in radians). id 0 marks an unused placement.
struct SensorPlacement {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    int32_t id = 0;
    int32_t extra = 0; // copied into LocateSensor::extra by the cylinder view
    uint8_t reserved[16] = {};
};
static_assert(sizeof(SensorPlacement) == 48);

constexpr int kMaxSensorPlacements = 128;

// The geometry record a location view owns and hands to its package; the package keeps a
// pointer to it and reads it again whenever it applies the geometry.
struct LocationGeometry {
    int32_t XLen = 0;      // plane width, line length, box X, (solid) cylinder diameter
    int32_t YLen = 0;      // plane height, box Y, cylinder-surface length
    int32_t ZLen = 0;      // box Z, solid-cylinder height
    int32_t RowCount = 1;  // sensor rows on the cylinder surface
    int32_t Model = 0;     // cylinder-surface head model, 0 ... 3
    double Radius = 0.0;   // sphere radius
    double FDiameter = 0.0; // tank-floor diameter
    int32_t XYValueSum = 0; // tank-floor size handed to the plane layout
    SensorPlacement Placements[kMaxSensorPlacements] = {};
};

// One user-defined sensor group as the multi-sensor location dialog builds it.
struct SensorGroupEntry {
    uint32_t label = 0;
    int32_t value = 1;
    uint32_t sensorCount = 0;
    uint32_t placementSize = sizeof(SensorPlacement);
    const SensorPlacement* placements = nullptr; // sensorCount entries; only the ids are read
};

struct SensorGroupList {
    uint32_t count = 0;
    const SensorGroupEntry* groups = nullptr;
};
