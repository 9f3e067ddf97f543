// The planar and tank-floor graphs: located events as a 3D histogram of columns over the
// floor, flat sensor markers, the read-out of the floor point under the mouse and the
// selection circle.
#include "Graph3D/LocationGraphDraw.h"

#include "Graph3D/Engine/FloorNodes.h"
#include "Graph3D/Engine/GraphInternals.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <mutex>

using namespace irr;

namespace {

// Keeps the scene of the flat graphs in step with events, sensor placements and the mouse.
// BuildScene adds the background and the circle, which later calls look up by id and skip when
// absent. AddEvent sorts events into cells with one column each; the heights follow the counts
// only when UpdateEventColumns runs, usually through UpdateColumnsToCountScale after a batch.
// Mouse moves become floor points that drive the read-out, the circle and a sensor drag. Methods
// hold a DeviceGuard while they use the scene and call each other under it, so the lock has to be
// re-entrant.
constexpr s32 kBackgroundId = 1;
constexpr s32 kCircleId = 2;

} // namespace

// With w = 8.7, v = 20.9 is cut to 20, 20 / 8.7 to cell 2, and 17.4 + 4.35 to 21, the value
// returned. w must not be 0.
int32_t SnapToCell(float v, float w)
{
    const int32_t i = static_cast<int32_t>(v);
    const int32_t q = static_cast<int32_t>(static_cast<float>(i) / w);
    return static_cast<int32_t>(static_cast<double>(static_cast<float>(q) * w) + static_cast<double>(w) * 0.5);
}

float ColumnHeightFactor(int32_t count, int32_t countScale, int32_t heightScale, int32_t defaultCountScale)
{
    if (countScale < 1)
        countScale = defaultCountScale;
    // The count becomes a double first, so small counts are not lost to integer division. 15
    // events at count scale 30 and height scale 500 give 25, a column 250 mm high; 1 event at
    // height scale 200 gives 0.67, raised to 1.
    const float h = static_cast<float>(static_cast<double>(count) / countScale * heightScale / 10);
    return std::max(h, 1.f);
}

// The sizes are stored even without a device or background, and BuildScene then reads them. An
// existing background has to be rebuilt to show them.
void CKEMLocationGraphDraw_Plane::SetSize(int32_t x, int32_t y, int32_t z)
{
    CKEMLocationGraphDraw::SetSize(x, y, z);
    if (!Device)
        return;
    DeviceGuard guard(*this);
    scene::ISceneManager* smgr = Device->getSceneManager();
    if (auto* floor = dynamic_cast<CFloorBGSceneNode*>(smgr->getSceneNodeFromId(kBackgroundId, smgr->getRootSceneNode()))) {
        floor->SetSizes(x, y, z);
        floor->Rebuild();
    }
}

void CKEMLocationGraphDraw_TankFloor::SetSize(int32_t x, int32_t y, int32_t z)
{
    CKEMLocationGraphDraw_Plane::SetSize(x, y, z);
    // z = 10000 gives 237. The minimum of 2 keeps the cell width, 0.3 of the marker size, above
    // zero, as SnapToCell divides by it. This runs after the base call so that these marker sizes
    // are the ones that stay.
    const int32_t m = static_cast<int32_t>(z * 0.72 / 800 * 33 * 0.8);
    MarkerSize[0] = MarkerSize[1] = MarkerSize[2] = std::max(m, 2);
}

// Call it after SetSize, since the background takes its sizes here, and before anything that looks
// up the background or circle.
void CKEMLocationGraphDraw_Plane::BuildScene()
{
    if (!Device || !Device->getGUIEnvironment())
        return;
    DeviceGuard guard(*this);
    SetupSkinAndFonts();
    scene::ISceneManager* smgr = Device->getSceneManager();
    const s32 sizes[3] = {SizeX, SizeY, SizeZ};
    scene::ISceneNode* floor = IsTankFloor()
                                   ? static_cast<scene::ISceneNode*>(new CTankFloorBGSceneNode(sizes, smgr->getRootSceneNode(), smgr))
                                   : new CPlaneBGSceneNode(sizes, smgr->getRootSceneNode(), smgr);
    // The parent node holds its own reference, so this gives up only the one from new; the root
    // node then keeps the background alive.
    floor->drop();
    auto* circle = new CCircleSceneNode(core::vector3df(0, 100, -1), video::SColor(0xFFFF0000),
                                        smgr->getRootSceneNode(), smgr);
    circle->setVisible(false);
    circle->drop();
    AddStaticTexts(IsTankFloor() ? L"X: Y: " : L"");
}

scene::IAnimatedMesh* CKEMLocationGraphDraw_Plane::SensorMarkerMesh(bool selected, float size)
{
    // The hovered marker is the common red arrow; the others are flat discs lying on the
    // floor, the tank's without a cone.
    if (selected)
        return CKEMLocationGraphDraw::SensorMarkerMesh(true, size);
    const video::SColor colour(0xFF0000FF);
    const f32 cell = size * 0.3f;
    // The total height of 0 leaves just the cylinder part: for size 29 a disc 4.35 thick. The
    // engine returns the mesh already cached as "Arrow" if there is one, so the size counts only
    // when the mesh is first made.
    return Device->getSceneManager()->addArrowMesh("Arrow", colour, colour, 16, 16, 0.f, cell * 0.5f, size,
                                                   IsTankFloor() ? 0.f : size);
}

// Keeps the pointer, not a copy: a later drag writes the new position back into this table, which
// must therefore outlive its use here. Entries with an id of 0 or less are empty and get no
// marker.
void CKEMLocationGraphDraw_Plane::SetSensors(SensorPlacement* table)
{
    if (!Device || table == nullptr)
        return;
    DeviceGuard guard(*this);
    SensorTable = table;
    const int count = PlacementsWithMarkers();
    for (int i = 0; i < count; ++i) {
        const SensorPlacement& sensor = table[i];
        if (sensor.id <= 0)
            continue;
        scene::IMeshSceneNode* marker = AddSensorMarker(false, static_cast<f32>(MarkerSize[0]), sensor.id);
        if (!marker)
            continue;
        marker->setPosition(core::vector3df(static_cast<f32>(sensor.x), static_cast<f32>(sensor.y), MarkerZ()));
        // The arrow mesh stands along y; a quarter turn about x points it along z, so the disc
        // lies flat on the floor.
        marker->setRotation(core::vector3df(90, 0, 0));
        // Sensor 12 becomes node 1012. OnEvent takes ids 1000 to 1999 for sensors and subtracts
        // 1000 again, so the two places must change together.
        marker->setID(sensor.id + 1000);
    }
}

// Counts the event in its cell and makes the column on the cell's first event. The returned key
// identifies the cell, not the single event; without a device it is 0.
uint64_t CKEMLocationGraphDraw_Plane::AddEvent(float x, float y, float z)
{
    if (!Device)
        return 0;
    DeviceGuard guard(*this);
    ++EventsCount;
    const f32 w = static_cast<f32>(MarkerSize[0]) * 0.3f;
    // The cell key holds 16 bits of millimetres per axis: a point beyond them stays in the
    // edge cell instead of wrapping onto another cell. The plate's points are never negative.
    const int32_t low = IsTankFloor() ? -kCellKeyReach : 0;
    const int32_t high = IsTankFloor() ? kCellKeyReach : kCellKeyReachFromZero;
    const int32_t gx = std::clamp(SnapToCell(x, w), low, high);
    const int32_t gy = std::clamp(SnapToCell(y, w), low, high);
    // The plate leaves z out of the key, so events over one floor cell share a column whatever
    // their height. On the tank floor z takes part, and one floor position can have several cells.
    const uint64_t key = EncodeCellKey(gx, gy, IsTankFloor() ? z : 0.0);
    const auto found = Cells.find(key);
    if (found == Cells.end()) {
        scene::ISceneManager* smgr = Device->getSceneManager();
        scene::IMeshSceneNode* column = smgr->addCubeSceneNode(10, nullptr, -1, core::vector3df(0, 0, 0),
                                                              core::vector3df(0, 0, 0), core::vector3df(1, 1, 1));
        if (column != nullptr) {
            // The cube is 10 mm wide, so marker size 29 gives scale 0.87 and a column of 8.7 mm,
            // exactly one cell width.
            const f32 s = static_cast<f32>(MarkerSize[0]) / 10 * 0.3f;
            column->setScale(core::vector3df(s, s, s));
            // Up is negative z, towards the camera. On the plate, half a cell width puts the
            // cube's base on the floor at z = 0.
            const f32 z0 = IsTankFloor() ? -0.5f * static_cast<f32>(MarkerSize[0]) : -w / 2;
            column->setPosition(core::vector3df(static_cast<f32>(gx), static_cast<f32>(gy), z0));
            if (IsTankFloor()) {
                column->setID(10000 + EventNodeCounter++);
                column->setName("0");
            } else {
                column->setID(static_cast<s32>(static_cast<uint32_t>(key & 0xFFFFFFFFu)));
            }
            // Without lighting the vertex colours, which stand for the count, appear unshaded.
            column->setMaterialFlag(video::EMF_LIGHTING, false);
            NodeNameColour(column);
            Cell cell;
            cell.Count = 1;
            cell.Node = column;
            Cells.emplace(key, cell);
        }
    } else {
        Cell& cell = found->second;
        ++cell.Count;
        // MaxCellCount is initialised to 1, so a new cell with its single event needs no
        // comparison.
        MaxCellCount = std::max(MaxCellCount, cell.Count);
    }
    // Written once per frame: re-laying out the wrapped line per event would cost more than the event.
    EventsCountPending = true;
    return key;
}

// Recomputes each column from its stored count, so it can be called repeatedly with different
// scales without errors adding up.
void CKEMLocationGraphDraw_Plane::UpdateEventColumns(int32_t heightScale, int32_t countScale)
{
    if (!Device)
        return;
    DeviceGuard guard(*this);
    if (countScale < 1)
        countScale = DefaultCountScale();
    // Every column, not only those the batch counted in: a column highlighted from the list
    // of located events takes its count's colour again.
    for (auto& [key, cell] : Cells) {
        auto* column = static_cast<scene::IMeshSceneNode*>(cell.Node);
        if (column == nullptr)
            continue;
        // Each cube node has a mesh of its own in Irrlicht, so recolouring these vertices leaves
        // the other columns alone.
        if (scene::IMesh* mesh = column->getMesh(); mesh && mesh->getMeshBufferCount() > 0) {
            const video::SColor colour(ColourOfIndex(ColourIndex(cell.Count)));
            scene::IMeshBuffer* buffer = mesh->getMeshBuffer(0);
            auto* vertices = static_cast<video::S3DVertex*>(buffer->getVertices());
            for (u32 i = 0; i < buffer->getVertexCount(); ++i)
                vertices[i].Color = colour;
            // Tells the driver that its hardware copy of the vertices, if it has one, is out of
            // date.
            buffer->setDirty(scene::EBT_VERTEX);
        }
        const f32 h = ColumnHeightFactor(cell.Count, countScale, heightScale, DefaultCountScale());
        core::vector3df scale = column->getScale();
        core::vector3df position = column->getPosition();
        scale.Z = h;
        // The scaled cube is 10 * h high around its centre, so -5 * h puts its base at 0 and -10
        // lifts it off the floor. For h = 25 the centre is at -135 and the column reaches from -10
        // to -260.
        position.Z = -5 * h - 10;
        column->setScale(scale);
        column->setPosition(position);
    }
}

bool CKEMLocationGraphDraw_Plane::UpdateColumnsToCountScale()
{
    if (!Device)
        return false;
    DeviceGuard guard(*this);
    scene::ISceneManager* smgr = Device->getSceneManager();
    auto* floor = dynamic_cast<CFloorBGSceneNode*>(smgr->getSceneNodeFromId(kBackgroundId, smgr->getRootSceneNode()));
    if (floor == nullptr)
        return false;
    // The label step must be set from the fullest cell before GetLabelMax is read below. A count
    // equal to that maximum then gets a column as high as the axis.
    floor->SetLabelStep(MaxCellCount);
    UpdateEventColumns(static_cast<int32_t>(floor->GetAxisHeight()), floor->GetLabelMax());
    return true;
}

// Cuts the view ray through the mouse pixel with the plane z = 0. The position is the last one
// stored in MouseX and MouseY, not a parameter.
bool CKEMLocationGraphDraw_Plane::ScreenToGroundPoint(GraphPoint& out) const
{
    if (!Device)
        return false;
    auto& self = const_cast<CKEMLocationGraphDraw_Plane&>(*this);
    DeviceGuard guard(self);
    scene::ISceneManager* smgr = Device->getSceneManager();
    scene::ICameraSceneNode* camera = smgr->getActiveCamera();
    scene::ISceneCollisionManager* collision = smgr->getSceneCollisionManager();
    if (!camera || !collision)
        return false;
    const core::line3df ray = collision->getRayFromScreenCoordinates(core::position2di(MouseX, MouseY), camera);
    const core::vector3df n(0, 0, -1);
    const core::vector3df d = ray.end - ray.start;
    const f32 along = n.dotProduct(d);
    if (along == 0)
        return false;
    // A ray from z = -1200 to z = 2800 has along = -4000 and t = 0.3, which lands on z = 0. t is
    // not limited to 0 to 1, so the point may lie beyond the ray's ends.
    const f32 t = -n.dotProduct(ray.start) / along;
    const core::vector3df p = ray.start + d * t;
    out.X = p.X;
    out.Y = p.Y;
    out.Z = p.Z;
    return true;
}

bool CKEMLocationGraphDraw_Plane::IsInsideObject(const GraphPoint& p) const
{
    // The edges themselves count as outside, so a marker cannot be dropped exactly on the border.
    return p.X > 0 && p.X < SizeX && p.Y > 0 && p.Y < SizeY;
}

bool CKEMLocationGraphDraw_TankFloor::IsInsideObject(const GraphPoint& p) const
{
    // Compares squares with the radius SizeZ / 2. The cast to double comes before the
    // multiplication, as the square of a size such as 50000 does not fit in 32 bits.
    return p.X * p.X + p.Y * p.Y < 0.25 * static_cast<double>(SizeZ) * SizeZ;
}

// Returns true only for a move that dragged a sensor; other events return false even when the
// camera has used them.
bool CKEMLocationGraphDraw_Plane::OnEvent(const SEvent& event)
{
    if (!Device)
        return false;
    DeviceGuard guard(*this);
    // The base handler has to run first: the code below depends on MouseX, MouseY and
    // MiddleButton, which are not set here.
    CKEMLocationGraphDraw::OnEvent(event);
    scene::ISceneManager* smgr = Device->getSceneManager();
    if (scene::ICameraSceneNode* camera = smgr->getActiveCamera())
        camera->OnEvent(event);
    if (event.EventType != EET_MOUSE_INPUT_EVENT || event.MouseInput.Event != EMIE_MOUSE_MOVED)
        return false;
    GraphPoint p;
    gui::IGUIEnvironment* gui = Device->getGUIEnvironment();
    gui::IGUIElement* readout = gui ? gui->getRootGUIElement()->getElementFromId(100, true) : nullptr;
    // Both conditions guard the whole block: without the read-out element the circle does not
    // follow and no sensor can be dragged.
    if (ScreenToGroundPoint(p) && readout != nullptr) {
        readout->setText(MillimetreReadout({p.X, p.Y}).c_str());
        // In circle mode the circle is held slightly above the floor, at z = -3 for SizeX = 1000,
        // whether it is visible or not.
        if (DisplayMode != 0)
            if (scene::ISceneNode* circle = smgr->getSceneNodeFromId(kCircleId, smgr->getRootSceneNode()))
                circle->setPosition(core::vector3df(static_cast<f32>(p.X), static_cast<f32>(p.Y),
                                                    static_cast<f32>(-1 - SizeX / 500)));
        // Once the mouse leaves the object the marker stays at its last valid place, and the move
        // is handled as a hover below.
        if (SelectedMarker && MiddleButton && IsInsideObject(p)) {
            const f32 zd = DraggedMarkerZ();
            SelectedMarker->setPosition(core::vector3df(static_cast<f32>(p.X), static_cast<f32>(p.Y), zd));
            if (SensorTable) {
                const int32_t id = SelectedMarker->getID() - 1000;
                for (int i = 0; i < kMaxSensorPlacements; ++i) {
                    SensorPlacement& sensor = SensorTable[i];
                    if (sensor.id > 0 && sensor.id == id) {
                        sensor.x = p.X;
                        sensor.y = p.Y;
                        sensor.z = zd;
                    }
                }
            }
            // Returning before the pick keeps the dragged marker selected, even if another node
            // comes under the mouse.
            return true;
        }
    }
    scene::ISceneNode* node = PickNodeUnderMouse();
    // Other nodes, such as the tank's columns with ids from 10000, are passed on as null, so the
    // hover mark is for sensors.
    MarkPickedNode(node && node->getID() >= 1000 && node->getID() <= 1999 ? node : nullptr);
    return false;
}

void CKEMLocationGraphDraw_Plane::PlaceCamera(scene::ICameraSceneNode* camera, bool)
{
    camera->setPosition(core::vector3df(SizeX / 2.f, SizeY / 2.f, static_cast<f32>(-1.2 * SizeZ)));
    camera->setTarget(core::vector3df(SizeX / 2.f, SizeY / 2.f, 0));
    // Irrlicht's default far plane of 3000 would cut off larger objects.
    camera->setFarValue(1000000.f);
    // Comes last because the fit is worked out from the camera's position and target as they
    // stand.
    FitCamera(camera);
}

void CKEMLocationGraphDraw_TankFloor::PlaceCamera(scene::ICameraSceneNode* camera, bool reset)
{
    // A reset comes nearer than the first view.
    camera->setPosition(core::vector3df(0, 0, static_cast<f32>((reset ? -1.0 : -1.5) * SizeZ)));
    camera->setTarget(core::vector3df(0, 0, 0));
    camera->setFarValue(1000000.f);
    FitCamera(camera);
}

void CKEMLocationGraphDraw_Plane::SetupCamera()
{
    if (!Device)
        return;
    scene::ICameraSceneNode* camera = AddPlaneCamera(100.f, 1.5f, 0.f);
    DeviceGuard guard(*this);
    if (!camera)
        return;
    // The camera is placed before it becomes active, so no frame is drawn from its initial
    // position.
    PlaceCamera(camera, false);
    SetActiveCamera(camera);
}

void CKEMLocationGraphDraw_Plane::ResetCamera()
{
    DeviceGuard guard(*this);
    if (!Device || !Device->getSceneManager())
        return;
    scene::ICameraSceneNode* camera = Device->getSceneManager()->getActiveCamera();
    if (!camera)
        return;
    // Moving the camera may have tilted it; y must be up again before PlaceCamera fits the view.
    camera->setUpVector(core::vector3df(0, 1, 0));
    PlaceCamera(camera, true);
}

namespace {

// Gives null before BuildScene or when the id belongs to another kind of node. The caller must
// hold the guard, as the node is used after the return.
CCircleSceneNode* FindCircle(IrrlichtDevice* device)
{
    scene::ISceneManager* smgr = device->getSceneManager();
    return dynamic_cast<CCircleSceneNode*>(smgr->getSceneNodeFromId(kCircleId, smgr->getRootSceneNode()));
}

} // namespace

bool CKEMLocationGraphDraw_Plane::IsCircleVisible() const
{
    if (!Device)
        return false;
    DeviceGuard guard(const_cast<CKEMLocationGraphDraw_Plane&>(*this));
    const CCircleSceneNode* circle = FindCircle(Device);
    return circle != nullptr && circle->isVisible();
}

// Returns show unchanged, even if there is no circle to switch, so the result does not prove that
// one is visible.
int32_t CKEMLocationGraphDraw_Plane::SetCircleVisible(int32_t show)
{
    if (!Device)
        return show;
    DeviceGuard guard(*this);
    if (CCircleSceneNode* circle = FindCircle(Device))
        circle->setVisible(show != 0);
    return show;
}

void CKEMLocationGraphDraw_Plane::SetCircleRadius(int32_t radius)
{
    if (!Device)
        return;
    DeviceGuard guard(*this);
    if (CCircleSceneNode* circle = FindCircle(Device)) {
        circle->SetRadius(radius);
        // The new radius needs a rebuild to reach the circle's geometry; position and visibility
        // are not touched here.
        circle->Rebuild();
    }
}

// Tests the mouse's current floor point against the circle's last position, which lags behind when
// the circle is not following. A hidden circle contains nothing.
bool CKEMLocationGraphDraw_Plane::IsMouseInCircle() const
{
    if (!Device)
        return false;
    DeviceGuard guard(const_cast<CKEMLocationGraphDraw_Plane&>(*this));
    const CCircleSceneNode* circle = FindCircle(Device);
    if (circle == nullptr || !circle->isVisible())
        return false;
    const core::vector3df c = circle->getPosition();
    GraphPoint p;
    // Without a floor point the test is made with the origin.
    if (!ScreenToGroundPoint(p))
        p = GraphPoint{};
    const int32_t r = circle->GetRadius();
    const f32 dx = static_cast<f32>(p.X) - c.X, dy = static_cast<f32>(p.Y) - c.Y;
    // Comparing squares saves the root. With r = 50, an offset of (30, 39) gives 2421 < 2500 and
    // is inside; (30, 40) lies on the rim and is not.
    return static_cast<f32>(r * r) > dx * dx + dy * dy;
}

// All zeros can mean no device or no circle as well as a real centre; CircleRadius helps to tell
// them apart.
GraphPoint CKEMLocationGraphDraw_Plane::CircleCentre() const
{
    GraphPoint p;
    if (!Device)
        return p;
    DeviceGuard guard(const_cast<CKEMLocationGraphDraw_Plane&>(*this));
    if (const CCircleSceneNode* circle = FindCircle(Device)) {
        p.X = circle->getPosition().X;
        p.Y = circle->getPosition().Y;
        p.Z = circle->getPosition().Z;
    }
    return p;
}

int32_t CKEMLocationGraphDraw_Plane::CircleRadius() const
{
    if (!Device)
        return 0;
    DeviceGuard guard(const_cast<CKEMLocationGraphDraw_Plane&>(*this));
    const CCircleSceneNode* circle = FindCircle(Device);
    return circle != nullptr ? circle->GetRadius() : 0;
}
