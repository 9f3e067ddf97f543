/*
 * Draws a cylindrical location graph round the z axis, with optional spherical heads, and keeps
 * dragged sensors on its shell or heads. The shell runs from Z = 0 to SizeZ with a radius of half
 * SizeX, and BuildScene and DragTarget both rely on that geometry. A drag turns the mouse position
 * into a ray, solves a quadratic for its meeting with the shell or a head, and keeps mainly the
 * angle round the axis. Horizon chooses both the camera's controller and its up vector.
 */
#include "Graph3D/LocationGraphDraw.h"

#include "Graph3D/Engine/GraphInternals.h"
#include "Graph3D/Engine/SceneNodes.h"

#include <algorithm>
#include <cmath>
#include <mutex>

using namespace irr;

namespace {

// The arrow of a sensor at (x, y) points away from the axis.
core::vector3df RadialTurn(f32 x, f32 y)
{
    core::vector3df radial(x, y, 0);
    core::vector3df rotation = radial.normalize().getHorizontalAngle();
    // getHorizontalAngle aims the model's Z axis along the radius; the extra 90 degrees about X
    // aims its Y axis there instead. A sensor at (50, 0) gets the rotation (90, 90, 0).
    rotation.X += 90;
    return rotation;
}

// The smaller root t >= 0 of a·t² + b·t + q = 0, else the larger one: the ray's nearer
// meeting ahead of its start.
bool NearerRootAhead(f64 a, f64 b, f64 q, f64& t)
{
    const f64 disc = b * b - 4 * a * q;
    // a is 0 when the ray has no length or, for the shell, runs parallel to the axis. Otherwise a
    // must be positive, since the root taken first is the smaller one only then.
    if (a == 0 || disc < 0)
        return false;
    // A start 10 from the centre of a sphere of radius 3, aimed at it with a unit step, gives a =
    // 1, b = -20, q = 91 and t = 7. A start at the centre gives -3 first and then 3.
    t = (-b - std::sqrt(disc)) / (2 * a);
    if (t < 0)
        t = (-b + std::sqrt(disc)) / (2 * a);
    return t >= 0;
}

// The nearer of the ray's meetings with the sphere of radius r round c, ahead of its start.
bool MeetSphere(const core::line3df& ray, const core::vector3df& c, f64 r, GraphPoint& out)
{
    // Moving the centre to the origin leaves a plain quadratic in t, where t counts lengths of the
    // ray and may exceed 1.
    const core::vector3d<f64> s(ray.start.X - c.X, ray.start.Y - c.Y, ray.start.Z - c.Z);
    const core::vector3d<f64> d(ray.end.X - ray.start.X, ray.end.Y - ray.start.Y, ray.end.Z - ray.start.Z);
    const f64 a = d.dotProduct(d), b = 2 * s.dotProduct(d), q = s.dotProduct(s) - r * r;
    f64 t = 0;
    if (!NearerRootAhead(a, b, q, t))
        return false;
    out = {ray.start.X + t * d.X, ray.start.Y + t * d.Y, ray.start.Z + t * d.Z};
    return true;
}

// The same with the endless cylinder of radius r round the z axis.
bool MeetShell(const core::line3df& ray, f64 r, GraphPoint& out)
{
    const f64 sx = ray.start.X, sy = ray.start.Y;
    const f64 dx = f64(ray.end.X) - ray.start.X, dy = f64(ray.end.Y) - ray.start.Y,
              dz = f64(ray.end.Z) - ray.start.Z;
    // Z plays no part in the equation, which is what makes the cylinder endless; the caller limits
    // Z afterwards.
    const f64 a = dx * dx + dy * dy, b = 2 * (sx * dx + sy * dy), q = sx * sx + sy * sy - r * r;
    f64 t = 0;
    if (!NearerRootAhead(a, b, q, t))
        return false;
    out = {sx + t * dx, sy + t * dy, ray.start.Z + t * dz};
    return true;
}

} // namespace

bool CKEMLocationGraphDraw_Cylinder::IsSolidCylinder() const
{
    // The title alone decides this, and with it how the cylinder is drawn and how its sensors are
    // dragged, so a changed title text must be changed here too.
    return Title == "Solid Cylinder Graph" || Title == "柱体定位图";
}

void CKEMLocationGraphDraw_Cylinder::SetSize(int32_t x, int32_t y, int32_t z)
{
    SizeX = x;
    SizeY = y;
    SizeZ = z;
    // Without a device the smaller of x and y sets the marker size; with one, the diagonal of x
    // and z replaces it below. For 300 x 300 x 400 the first gives 8 and the second 11.
    int32_t m = static_cast<int32_t>(std::min(x, y) * 0.72 / 800 * 33);
    MarkerSize[0] = MarkerSize[1] = MarkerSize[2] = std::max(m, 2);
    if (!Device)
        return;
    m = static_cast<int32_t>(std::floor(std::sqrt(static_cast<double>(x) * x + static_cast<double>(z) * z) * 0.72 /
                                        800 * 33 * 0.8));
    MarkerSize[0] = MarkerSize[1] = MarkerSize[2] = std::max(m, 2);
    DeviceGuard guard(*this);
    scene::ISceneManager* smgr = Device->getSceneManager();
    if (auto* box = dynamic_cast<CCubeBGSceneNode*>(smgr->getSceneNodeFromId(1, smgr->getRootSceneNode()))) {
        box->SetSizes(x, y, z);
        box->Rebuild();
    }
}

void CKEMLocationGraphDraw_Cylinder::BuildScene()
{
    if (!Device || !Device->getGUIEnvironment())
        return;
    DeviceGuard guard(*this);
    SetupSkinAndFonts();
    scene::ISceneManager* smgr = Device->getSceneManager();
    video::ITexture* texture = LoadTexture(Device->getVideoDriver(), MediaPath("/media/CubeBG.jpg"));
    // SizeY is not used for the shape: the cross-section is a circle of diameter SizeX.
    const f32 radius = SizeX * 0.5f;
    auto* cylinder = new scene::CCylinderSceneNode(smgr->getRootSceneNode(), smgr, 0, radius,
                                                   static_cast<f32>(SizeZ), 16, video::SColor(0xFFFFFFFF), true,
                                                   core::vector3df(0, 0, 0), core::vector3df(90, 0, 0),
                                                   core::vector3df(1, 1, 1), IsSolidCylinder());
    cylinder->setMaterialTexture(0, texture);
    cylinder->setMaterialFlag(video::EMF_LIGHTING, false);
    cylinder->drop();
    AddStaticTexts(L"X: Y: Z:");
    auto addCap = [&](f32 z, s32 id) {
        // Each head is a whole sphere centred on an end of the shell, so half of it lies inside.
        // Unlike the cylinder made with new, the node belongs to the scene manager and must not be
        // dropped here.
        scene::IMeshSceneNode* cap = smgr->addSphereSceneNode(radius, 64, smgr->getRootSceneNode(), id,
                                                              core::vector3df(0, 0, z));
        if (!cap)
            return;
        cap->setRotation(core::vector3df(90, 0, 0));
        cap->setMaterialTexture(0, texture);
        cap->setMaterialFlag(video::EMF_LIGHTING, false);
    };
    // Model 1 has a head at SizeZ, model 2 one at Z = 0, and model 3 has both.
    if (Model == 1 || Model == 3)
        addCap(static_cast<f32>(SizeZ), 2);
    if (Model == 2 || Model == 3)
        addCap(0.f, 3);
}

void CKEMLocationGraphDraw_Cylinder::SetSensors(SensorPlacement* table)
{
    if (!Device || table == nullptr)
        return;
    // The caller's table is kept by pointer and must stay valid while the graph uses it.
    SensorTable = table;
    DeviceGuard guard(*this);
    const f32 size = static_cast<f32>(MarkerSize[0] * 0.3 * 2.3);
    for (int i = 0; i < kMaxSensorPlacements; ++i) {
        const SensorPlacement& sensor = table[i];
        if (sensor.id <= 0)
            continue;
        scene::IMeshSceneNode* arrow = AddSensorMarker(false, size, sensor.id);
        if (!arrow)
            continue;
        arrow->setPosition(core::vector3df(static_cast<f32>(sensor.x), static_cast<f32>(sensor.y),
                                           static_cast<f32>(sensor.z)));
        arrow->setRotation(RadialTurn(static_cast<f32>(sensor.x), static_cast<f32>(sensor.y)));
        // Adds the same offset of 1000 that the cube graph uses to tell sensors from other nodes.
        arrow->setID(sensor.id + 1000);
    }
}

// A head sensor follows the mouse even past the head's outline, while a shell sensor gives false
// when the ray misses the shell, and point is then untouched.
bool CKEMLocationGraphDraw_Cylinder::DragTarget(scene::ISceneNode* marker, GraphPoint& point)
{
    if (marker == nullptr)
        return false;
    scene::ISceneManager* smgr = Device->getSceneManager();
    scene::ICameraSceneNode* camera = smgr->getActiveCamera();
    if (camera == nullptr)
        return false;
    const core::line3df ray =
        smgr->getSceneCollisionManager()->getRayFromScreenCoordinates(core::position2di(MouseX, MouseY), camera);
    const f64 radius = SizeX * 0.5;
    const f64 length = SizeZ;
    const core::vector3df at = marker->getPosition();
    GraphPoint hit;
    // The solid cylinder's sensors stand on its shell; a surface sensor beyond an end is on a
    // head, whose ring it keeps (the unrolled map has each head's sensors on one line).
    const bool onHead = !IsSolidCylinder() && (at.Z < -0.5f || at.Z > length + 0.5);
    if (onHead) {
        const core::vector3df centre(0, 0, at.Z < 0 ? 0.f : static_cast<f32>(length));
        if (!MeetSphere(ray, centre, radius, hit)) {
            // Past the head's outline: the ray's nearest point to the head gives the turn.
            const core::vector3d<f64> s(ray.start.X - centre.X, ray.start.Y - centre.Y, ray.start.Z - centre.Z);
            const core::vector3d<f64> d(f64(ray.end.X) - ray.start.X, f64(ray.end.Y) - ray.start.Y,
                                        f64(ray.end.Z) - ray.start.Z);
            // This t makes the vector from the centre to the ray perpendicular to the ray, which
            // is the closest approach.
            const f64 t = -s.dotProduct(d) / d.dotProduct(d);
            // Z stays 0 because only the angle of hit is read below.
            hit = {ray.start.X + t * d.X, ray.start.Y + t * d.Y, 0};
        }
        const f64 ring = std::hypot(f64(at.X), f64(at.Y));
        const f64 angle = std::atan2(hit.Y, hit.X);
        // Only the angle changes: a marker at (30, 40, -20) has a ring of 50, and a hit straight
        // along +Y moves it to (0, 50, -20).
        point = {ring * std::cos(angle), ring * std::sin(angle), at.Z};
        return true;
    }
    if (!MeetShell(ray, radius, hit))
        return false;
    const f64 angle = std::atan2(hit.Y, hit.X);
    // The clamp keeps a shell sensor within the ends, so a drag can't carry it onto a head.
    point = {radius * std::cos(angle), radius * std::sin(angle), std::clamp(hit.Z, 0.0, length)};
    return true;
}

void CKEMLocationGraphDraw_Cylinder::TurnDraggedMarker(scene::ISceneNode* marker)
{
    // Reads the node's own position, so the marker must be moved before it is turned.
    const core::vector3df at = marker->getPosition();
    marker->setRotation(RadialTurn(at.X, at.Y));
}

void CKEMLocationGraphDraw_Cylinder::PlaceCamera(scene::ICameraSceneNode* camera)
{
    const f64 reach = std::sqrt(static_cast<f64>(SizeX) * SizeX + static_cast<f64>(SizeY) * SizeY);
    // Looks at the middle of the axis from the +Y side. For SizeX = SizeY = 300 the distance is
    // 1.2 x 424.3, about 509.
    camera->setPosition(core::vector3df(0, static_cast<f32>(1.2f * reach), SizeZ / 2.f));
    camera->setTarget(core::vector3df(0, 0, SizeZ / 2.f));
    // With X up, the cylinder's axis lies across the screen; with Z up, it stands upright.
    camera->setUpVector(Horizon ? core::vector3df(1, 0, 0) : core::vector3df(0, 0, 1));
    camera->setFarValue(1000000.f);
}

void CKEMLocationGraphDraw_Cylinder::SetupCamera()
{
    if (!Device)
        return;
    const f32 moveSpeed = MarkerSize[0] * 0.0625f;
    // The controller is chosen once, here, while PlaceCamera reads Horizon again on each call.
    // After a change of Horizon, set the camera up anew so that the two agree.
    InstallCamera(Horizon ? AddCylinderCamera(100.f, moveSpeed, 0.f) : AddSphereCamera(100.f, moveSpeed, 0.f));
}
