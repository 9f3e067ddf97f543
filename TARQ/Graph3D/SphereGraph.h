#pragma once
// The sphere graph: the body, sensor arrows standing out of the surface, event cubes counted
// per cell of longitude and colatitude, and the drag of a sensor over the surface. No engine
// header, like LocationGraphDraw.h.
#include "Graph3D/LocationGraphDraw.h"

#include <cstdint>

// One sensor of the sphere view's record: angles in radians, X and Y its place in the
// equal-area projection (mm), V and the ring number only kept. id below 1 marks a free entry.
struct SphereSensor {
    int32_t id = 0;
    double longitude = 0.0;
    double colatitude = 0.0;
    int32_t X = 0;
    int32_t Y = 0;
    int32_t V = 0;
    int32_t ring = 0;
};

// Longitude φ and colatitude θ point along (sin θ cos φ, sin θ sin φ, cos θ): colatitude 0 is
// the pole on +z, longitude 0 points along +x.
class CKEMLocationGraphDraw_Sphere : public CKEMLocationGraphDraw {
public:
    // An angle (radians) snapped to whole degrees on the 4-degree grid of the event cells.
    static int32_t SnapToCellDegrees(float angle);
    // The angles (radians) the drag writes for a surface point of a sphere of diameter sizeZ.
    static void AnglesOfSurfacePoint(const GraphPoint& p, int32_t sizeZ, double& longitude, double& colatitude);

    bool OnEvent(const irr::SEvent& event) override;
    void SetSize(int32_t x, int32_t y, int32_t z) override;
    void BuildScene() override;
    // The sphere has no placement table; its sensors come through SetSphereSensors.
    void SetSensors(SensorPlacement*) override {}
    // Longitude, colatitude (radians) and a third value that only enters the cell key.
    uint64_t AddEvent(float longitude, float colatitude, float third) override;
    void SetupCamera() override;
    void ResetCamera() override;

    // table: the 128 sensors of the view's record; not owned. The drag writes their angles.
    void SetSphereSensors(SphereSensor* table);
    // The surface point under the mouse: false when the ray misses the sphere.
    bool PickSpherePoint(GraphPoint& out);

protected:
    void PlaceCamera(irr::scene::ICameraSceneNode* camera);

    irr::scene::ISceneNode* SphereNode = nullptr;
    SphereSensor* SphereTable = nullptr;
};
