/*
 * Keeps a dragged marker on the surface of a box that reaches from the origin to (SizeX, SizeY,
 * SizeZ). DragOnBoxSurface sends a ray through the mouse, finds the face the marker stands on and
 * meets that face's plane; when the meeting lies off the face, it tries a neighbouring one. The
 * face tests and the clamp share one numbering of the faces, 0 to 5, and one notion of where a
 * marker rests, so that a position set by the clamp is recognised on the next drag.
 */
#include "Graph3D/LocationGraphDraw.h"

#include <irrlicht/irrlicht.h>

#include <cmath>

using namespace irr;

namespace {

struct Plane {
    double nx, ny, nz, d; // n · p + d = 0
};

// The normals have unit length, so n · p + d is a distance, but those of faces 3 and 5 point into
// the box. Don't rely on the sign: the drag uses the absolute value, or a ratio in which the sign
// cancels.
Plane FacePlane(double X, double Y, double Z, int face)
{
    switch (face) {
    case 0: return {0, 0, -1, 0};
    case 1: return {1, 0, 0, -X};
    case 2: return {0, 0, 1, -Z};
    case 3: return {1, 0, 0, 0};
    case 4: return {0, -1, 0, 0};
    default: return {0, -1, 0, Y};
    }
}

// Leaves p.d out so that it serves directions as well; for the distance of a point, add p.d.
double Dot(const Plane& p, const GraphPoint& v) { return p.nx * v.X + p.ny * v.Y + p.nz * v.Z; }

} // namespace

// Faces 0 and 2 are met exactly at the ends of Z, the four sides half a marker inside the box. A
// point on an end belongs to that end alone, because the sides need it clear of both.
bool IsOnBoxFace(const CKEMLocationGraphDraw& g, int face, const GraphPoint& p)
{
    const double X = g.SizeX, Y = g.SizeY, Z = g.SizeZ;
    const double hx = g.MarkerSize[0] / 2, hy = g.MarkerSize[1] / 2;
    auto near = [](double a, double b) { return std::fabs(a - b) < 0.001; };
    auto clearOfZandY = [&] { return !near(p.Z, 0) && !near(p.Z, Z) && !near(p.Y, 0) && !near(p.Y, Y); };
    auto clearOfZandX = [&] { return !near(p.Z, 0) && !near(p.Z, Z) && !near(p.X, 0) && !near(p.X, X); };
    switch (face) {
    case 0: return near(p.Z, 0);
    case 1: return near(p.X, X - hx) && clearOfZandY();
    case 2: return near(p.Z, Z);
    case 3: return near(p.X, hx) && clearOfZandY();
    case 4: return near(p.Y, hy) && clearOfZandX();
    case 5: return near(p.Y, Y - hy) && clearOfZandX();
    default: return false;
    }
}

bool IsOutsideBoxFace(const CKEMLocationGraphDraw& g, int face, const GraphPoint& p)
{
    const double X = g.SizeX, Y = g.SizeY, Z = g.SizeZ;
    const double hx = g.MarkerSize[0] / 2, hy = g.MarkerSize[1] / 2, hz = g.MarkerSize[2] / 2;
    // The slack of 0.5 is added to the range that ClampToBoxFace allows. With SizeX 1000 and half
    // a marker of 5, X 995.4 still counts as on the face and is then pulled to 995, while 995.6 is
    // off it.
    auto outside = [](double v, double low, double high) { return v < low - 0.5 || v > high + 0.5; };
    switch (face) {
    case 0:
    case 2: return outside(p.X, hx, X - hx) || outside(p.Y, hy, Y - hy);
    case 1:
    case 3: return outside(p.Z, hz, Z - hz) || outside(p.Y, hy, Y - hy);
    case 4:
    case 5: return outside(p.Z, hz, Z - hz) || outside(p.X, hx, X - hx);
    default: return false;
    }
}

void ClampToBoxFace(const CKEMLocationGraphDraw& g, int face, GraphPoint& p)
{
    const int32_t X = g.SizeX, Y = g.SizeY, Z = g.SizeZ;
    const double hx = g.MarkerSize[0] / 2, hy = g.MarkerSize[1] / 2, hz = g.MarkerSize[2] / 2;
    auto clamp = [](double v, double low, double high) { return v < low ? low : (v > high ? high : v); };
    switch (face) {
    case 0:
    case 2:
        p.X = clamp(p.X, hx, X - hx);
        p.Y = clamp(p.Y, hy, Y - hy);
        // The half of the box the point lies in chooses between the two opposite faces, so each
        // pair can share a case.
        p.Z = p.Z > Z / 2 ? Z : 0;
        break;
    case 1:
    case 3:
        p.Z = clamp(p.Z, hz, Z - hz);
        p.Y = clamp(p.Y, hy, Y - hy);
        p.X = p.X > X / 2 ? X - hx : hx;
        break;
    case 4:
    case 5:
        p.Z = clamp(p.Z, hz, Z - hz);
        p.X = clamp(p.X, hx, X - hx);
        p.Y = p.Y > Y / 2 ? Y - hy : hy;
        break;
    default: break;
    }
}

// out is written only when the result is true.
bool DragOnBoxSurface(CKEMLocationGraphDraw& g, scene::ISceneNode* node, GraphPoint& out)
{
    if (node == nullptr || g.Device == nullptr)
        return false;
    scene::ISceneManager* smgr = g.Device->getSceneManager();
    scene::ISceneCollisionManager* collision = smgr->getSceneCollisionManager();
    scene::ICameraSceneNode* camera = smgr->getActiveCamera();
    if (!collision || !camera)
        return false;
    const core::line3df ray = collision->getRayFromScreenCoordinates(core::position2di(g.MouseX, g.MouseY), camera);
    const GraphPoint s{ray.start.X, ray.start.Y, ray.start.Z};
    const GraphPoint d{ray.end.X - ray.start.X, ray.end.Y - ray.start.Y, ray.end.Z - ray.start.Z};
    const core::vector3df position = node->getPosition();
    const GraphPoint p0{position.X, position.Y, position.Z};
    auto intersect = [&](const Plane& plane) {
        // Divides by the slope of the ray against the plane, so both uses below first skip a plane
        // parallel to the ray.
        const double t = -(Dot(plane, s) + plane.d) / Dot(plane, d);
        return GraphPoint{s.X + t * d.X, s.Y + t * d.Y, s.Z + t * d.Z};
    };
    for (int i = 0; i < 6; ++i) {
        if (!IsOnBoxFace(g, i, p0))
            continue;
        const Plane plane = FacePlane(g.SizeX, g.SizeY, g.SizeZ, i);
        if (Dot(plane, d) == 0)
            continue;
        GraphPoint p = intersect(plane);
        if (!IsOutsideBoxFace(g, i, p)) {
            ClampToBoxFace(g, i, p);
            out = p;
            return true;
        }
        // Off this face: move onto a neighbouring face whose plane the marker is close to.
        for (int j = 0; j < 6; ++j) {
            if (j == i)
                continue;
            const Plane other = FacePlane(g.SizeX, g.SizeY, g.SizeZ, j);
            // The first face in number order within 30 units of the marker wins, not the nearest
            // one.
            if (Dot(other, d) == 0 || std::fabs(Dot(other, p0) + other.d) >= 30)
                continue;
            GraphPoint q = intersect(other);
            ClampToBoxFace(g, j, q);
            out = q;
            return true;
        }
    }
    return false;
}
