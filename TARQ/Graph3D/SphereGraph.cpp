/*
 * Draws a textured sphere around the origin and places things on its surface by longitude and
 * colatitude: arrows for the sensors of a caller's table and cubes that count events per cell. The
 * sizes stored by SetSize feed the body, the markers, the camera distance and the picking, so a
 * marker keeps the size and place it was created with until the scene is built again. Mouse moves
 * arrive through OnEvent, where the ray under the mouse is cut with the sphere. While a sensor is
 * dragged, the point found is turned back into angles and written into the caller's table, which
 * is kept by pointer only.
 */
#include "Graph3D/SphereGraph.h"

#include "Graph3D/Engine/GraphInternals.h"
#include "Graph3D/Engine/SceneNodes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

using namespace irr;

namespace {

constexpr f32 kPiF = 3.14159265f;

// The surface point of the angles on the sphere of radius r, and its outward normal.
void SurfacePoint(f32 r, double longitude, double colatitude, core::vector3df& point, core::vector3df& normal)
{
    const f32 lon = static_cast<f32>(longitude);
    const f32 colat = static_cast<f32>(colatitude);
    point = core::vector3df(r * std::sin(colat) * std::cos(lon), r * std::sin(colat) * std::sin(lon),
                            r * std::cos(colat));
    // The sphere is centred on the origin, so the point itself gives the outward direction. With r
    // = 400, longitude 0 and colatitude pi/2 the point is (400, 0, 0) and the normal (1, 0, 0). A
    // radius of 0 would leave no direction to normalize.
    normal = point;
    normal.normalize();
}

} // namespace

int32_t CKEMLocationGraphDraw_Sphere::SnapToCellDegrees(float angle)
{
    // Minus the whole degrees, then to the nearest multiple of 4 with a remainder of 2 going up.
    const int32_t d = static_cast<int32_t>(angle * -180.0f / kPiF);
    // 0.1 rad is 5.73 degrees: d is -5 and 4 * (7 / 4) gives 4. 0.11 rad is 6.3 degrees: d is -6
    // and 4 * (8 / 4) gives 8.
    return 4 * ((2 - d) / 4);
}

void CKEMLocationGraphDraw_Sphere::AnglesOfSurfacePoint(const GraphPoint& p, int32_t sizeZ, double& longitude,
                                                        double& colatitude)
{
    const f32 x = static_cast<f32>(p.X), y = static_cast<f32>(p.Y), z = static_cast<f32>(p.Z);
    // atan2 rather than atan(y / x): a point on the polar axis would give no longitude at all,
    // and a rounding just past the pole no colatitude.
    f32 a = std::atan2(y, x) * 180.0f / kPiF;
    // 2z / sizeZ is the height as a share of the radius: with sizeZ = 800, z = 200 gives 0.5 and
    // so 60 degrees of colatitude.
    const f32 c = std::acos(std::clamp(2.0f * z / static_cast<f32>(sizeZ), -1.0f, 1.0f)) * 180.0f / kPiF;
    // atan2 gives -180 to 180 degrees, and this brings it into 0 up to 360: a point on -y comes as
    // -90 and leaves as 270.
    a = std::fmod(a + 360.0f, 360.0f);
    longitude = static_cast<double>(a / 180.0f) * 3.141592653589793;
    colatitude = static_cast<double>(c / 180.0f) * 3.141592653589793;
}

void CKEMLocationGraphDraw_Sphere::SetSize(int32_t x, int32_t y, int32_t z)
{
    // The body's radius is fixed by BuildScene; the view clears the scene before it resizes.
    SizeX = x;
    SizeY = y;
    SizeZ = z;
    // The marker size grows with the sphere: z = 800 gives 19.008 and so 19. For z = 50 the
    // formula yields 1, and the lower bound makes it 2.
    const int32_t m = static_cast<int32_t>(std::floor(z * 0.72 / 800 * 33 * 0.8));
    MarkerSize[0] = MarkerSize[1] = MarkerSize[2] = std::max(m, 2);
}

void CKEMLocationGraphDraw_Sphere::BuildScene()
{
    if (!Device || !Device->getGUIEnvironment())
        return;
    DeviceGuard guard(*this);
    SetupSkinAndFonts();
    scene::ISceneManager* smgr = Device->getSceneManager();
    // The node ID 1 is how PickSpherePoint finds the body again. The radius comes from SizeX,
    // while markers and picking use SizeZ * 0.5, so they meet the drawn surface only when both
    // sizes are equal.
    scene::IMeshSceneNode* body = smgr->addSphereSceneNode(SizeX * 0.5f, 64, smgr->getRootSceneNode(), 1);
    SphereNode = body;
    if (body != nullptr) {
        body->setPosition(core::vector3df(0, 0, 0));
        // The engine's sphere has its poles on y; the scene's polar axis is z.
        body->setRotation(core::vector3df(90, 0, 0));
        body->setMaterialTexture(0, LoadTexture(Device->getVideoDriver(), MediaPath("/media/CubeBG.jpg")));
        body->setMaterialFlag(video::EMF_LIGHTING, false);
    }
    AddStaticTexts(L"");
}

void CKEMLocationGraphDraw_Sphere::SetSphereSensors(SphereSensor* table)
{
    if (!Device || table == nullptr)
        return;
    // The pointer is kept for the drag in OnEvent, so the table must stay alive and hold
    // kMaxSensorPlacements entries. A null table returns earlier and leaves the previous one in
    // use.
    SphereTable = table;
    DeviceGuard guard(*this);
    const f32 size = static_cast<f32>(MarkerSize[0]);
    for (int i = 0; i < kMaxSensorPlacements; ++i) {
        const SphereSensor& sensor = table[i];
        if (sensor.id <= 0)
            continue;
        scene::IMeshSceneNode* arrow = AddSensorMarker(false, size, sensor.id);
        if (!arrow)
            continue;
        core::vector3df point, normal;
        SurfacePoint(SizeZ * 0.5f, sensor.longitude, sensor.colatitude, point, normal);
        // The arrow mesh is built along +y: turned onto the outward normal.
        core::vector3df rotation = normal.getHorizontalAngle();
        // getHorizontalAngle holds the pitch and yaw that turn +z onto the normal. The added 90
        // degrees of pitch first bring the arrow's +y onto +z.
        rotation.X += 90;
        arrow->setRotation(rotation);
        arrow->setPosition(point + normal * size);
        // OnEvent relies on this offset: it subtracts 1000 to find the table entry and marks only
        // nodes from 1000 to 1999 under the mouse, so sensor ids have to stay below 1000.
        arrow->setID(sensor.id + 1000);
    }
}

uint64_t CKEMLocationGraphDraw_Sphere::AddEvent(float longitude, float colatitude, float third)
{
    if (!Device)
        return 0;
    // Both angles enter the key as snapped degrees, so longitudes of 0.08 and 0.1 rad both become
    // 4 and share a cell if the colatitude cell and third agree too.
    const uint64_t key = EncodeCellKey(SnapToCellDegrees(longitude), SnapToCellDegrees(colatitude), third);
    // A new cell's cube stands where its first event lies, one marker size out of the surface.
    core::vector3df point, normal;
    SurfacePoint(SizeZ * 0.5f, longitude, colatitude, point, normal);
    const core::vector3df at = point + normal * static_cast<f32>(MarkerSize[0]);
    return CountEventInCell(key, at.X, at.Y, at.Z, MarkerSize[0] * 0.3f);
}

void CKEMLocationGraphDraw_Sphere::PlaceCamera(scene::ICameraSceneNode* camera)
{
    // The camera stands on +y, 1.3 diameters from the centre: with SizeZ = 800 that is 1040, or
    // 640 above the surface. Its up vector is the polar axis, which must not run parallel to the
    // line of sight.
    camera->setPosition(core::vector3df(0, static_cast<f32>(1.3 * static_cast<f32>(SizeZ)), 0));
    camera->setTarget(core::vector3df(0, 0, 0));
    camera->setUpVector(core::vector3df(0, 0, 1));
    camera->setFarValue(1000000.f);
}

void CKEMLocationGraphDraw_Sphere::SetupCamera()
{
    if (!Device)
        return;
    scene::ICameraSceneNode* camera = AddSphereCamera(100.f, 1.5f, 0.f);
    DeviceGuard guard(*this);
    if (!camera)
        return;
    PlaceCamera(camera);
    SetActiveCamera(camera);
}

void CKEMLocationGraphDraw_Sphere::ResetCamera()
{
    DeviceGuard guard(*this);
    if (!Device || !Device->getSceneManager())
        return;
    scene::ICameraSceneNode* camera = Device->getSceneManager()->getActiveCamera();
    if (!camera)
        return;
    // The active camera is moved back instead of a second one being added, so this has an effect
    // only once a camera exists.
    PlaceCamera(camera);
    SetActiveCamera(camera);
}

bool CKEMLocationGraphDraw_Sphere::PickSpherePoint(GraphPoint& out)
{
    if (!Device)
        return false;
    scene::ISceneManager* smgr = Device->getSceneManager();
    // The body goes with every clear of the scene; a stored pointer could be stale.
    SphereNode = smgr->getSceneNodeFromId(1, smgr->getRootSceneNode());
    if (SphereNode == nullptr)
        return false;
    scene::ICameraSceneNode* camera = smgr->getActiveCamera();
    if (camera == nullptr)
        return false;
    const core::line3df ray =
        smgr->getSceneCollisionManager()->getRayFromScreenCoordinates(core::position2di(MouseX, MouseY), camera);
    // The hit is computed on the ideal sphere, not on the mesh. t is the distance from the ray's
    // start to the nearer crossing, which is why the direction is normalized before it is scaled.
    // On a miss, out stays untouched.
    f64 t = 0;
    if (!ray.getIntersectionWithSphere(core::vector3df(0, 0, 0), SizeZ * 0.5f, t))
        return false;
    const core::vector3df p = ray.start + ray.getVector().normalize() * static_cast<f32>(t);
    out.X = p.X;
    out.Y = p.Y;
    out.Z = p.Z;
    return true;
}

bool CKEMLocationGraphDraw_Sphere::OnEvent(const SEvent& event)
{
    if (!Device)
        return false;
    DeviceGuard guard(*this);
    CKEMLocationGraphDraw::OnEvent(event);
    if (scene::ICameraSceneNode* camera = Device->getSceneManager()->getActiveCamera())
        camera->OnEvent(event);
    if (event.EventType != EET_MOUSE_INPUT_EVENT || event.MouseInput.Event != EMIE_MOUSE_MOVED)
        return false;
    gui::IGUIEnvironment* gui = Device->getGUIEnvironment();
    gui::IGUIElement* readout = gui ? gui->getRootGUIElement()->getElementFromId(100, true) : nullptr;
    GraphPoint p;
    // If the mouse leaves the sphere during a drag, the pick fails: the marker and its angles keep
    // their last values and the move is handled as plain hovering below.
    if (SelectedMarker && MiddleButton && PickSpherePoint(p)) {
        // Dragged onto the surface itself; the rotation stays.
        SelectedMarker->setPosition(core::vector3df(static_cast<f32>(p.X), static_cast<f32>(p.Y),
                                                    static_cast<f32>(p.Z)));
        if (readout)
            readout->setText(Readout(p.X, p.Y, p.Z).c_str());
        if (SphereTable) {
            const int32_t id = SelectedMarker->getID() - 1000;
            for (int i = 0; i < kMaxSensorPlacements; ++i) {
                SphereSensor& sensor = SphereTable[i];
                // The test for id > 0 keeps free entries from matching. The loop does not stop at
                // the first match, so entries with the same id all take the new angles. X and Y of
                // the entry are not updated here.
                if (sensor.id > 0 && sensor.id == id)
                    AnglesOfSurfacePoint(p, SizeZ, sensor.longitude, sensor.colatitude);
            }
        }
        return true;
    }
    scene::ISceneNode* node = PickNodeUnderMouse();
    // The ID range lets sensor markers through and keeps out the sphere body with its ID 1.
    MarkPickedNode(node && node->getID() >= 1000 && node->getID() <= 1999 ? node : nullptr);
    PickSpherePoint(p);
    if (readout)
        readout->setText(Readout(p.X, p.Y, p.Z).c_str());
    return false;
}
