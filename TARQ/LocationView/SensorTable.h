#pragma once
// The rows of the sensor-position dialog and how each kind of location view's sensor table
// turns into them and back: plain millimetres, degrees on the sphere, arc lengths round a
// circle, and the cylinder surface unrolled from its bottom pole.
#include <cstdint>
#include <vector>

#include "Location/LocationGeometry.h"

// One row of the sensor-position dialog.
struct CSenesorLocData {
    int32_t channel = 0;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    int32_t reserved = 0;
};
static_assert(sizeof(CSenesorLocData) == 20);

// The dialog's layout modes, one per kind of location view.
enum SensorLayoutMode : int {
    kSensorModeLine = 0,
    kSensorModePlane = 1,
    kSensorModeCube = 2,
    kSensorModeTankFloor = 3,
    kSensorModeSphere = 4,
    kSensorModeCylinder = 5,
    kSensorModeSolidCylinder = 6,
};

// The dialog holds no more rows than a sensor table.
constexpr int kMaxSensorRows = kMaxSensorPlacements;

// The rows of the table, in table order up to the first placement without a sensor (id
// below 1). The dimensions come from the record: the floor diameter (tank floor), the
// diameter XLen and, for the cylinder surface, the length YLen and the head model Model
// (0 none, 1 top, 2 bottom, 3 both). angles, when given, are the tank floor's angles of the
// placements (radians), which its arcs are worked from in place of the positions.
std::vector<CSenesorLocData> SensorRowsFromTable(int mode, const LocationGeometry& geometry,
                                                 const double* angles = nullptr);

// Writes the rows back into placements 0, 1 ... and clears the ids of the placements after
// them; rows beyond 128 are dropped. Cylinder rows whose axial position lies beyond the
// object are corrected in place. secondIds, when given, is the cylinder's second table
// (128 ids), whose ids follow the changed channels. angles, when given, take the tank
// floor's new angle of each written placement. A row whose coordinates are those shown for its
// placement, or for the sensor of its channel that a deleted row moved up, keeps that sensor's
// position and angle and takes only the row's channel; the cylinder surface's rows are always
// rolled back onto the object.
void SensorTableFromRows(int mode, std::vector<CSenesorLocData>& rows, LocationGeometry& geometry,
                         int32_t* secondIds = nullptr, double* angles = nullptr);
