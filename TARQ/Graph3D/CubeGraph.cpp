/*
 * Draws a box-shaped location graph with its sensor arrows, events and camera, and lets the user
 * drag sensors over the box. SetSize fixes the dimensions that the scene, the markers and the
 * camera pose are derived from, so it comes before BuildScene, SetSensors and SetupCamera. Mouse
 * moves arrive through OnEvent and go to OnMouseMoved, which either drags the selected marker and
 * writes its new place into the caller's sensor table, or shows the point under the mouse.
 */
#include "Graph3D/LocationGraphDraw.h"

#include "Graph3D/Engine/GraphInternals.h"
#include "Graph3D/Engine/SceneNodes.h"

#include <algorithm>
#include <cmath>
#include <mutex>

using namespace irr;


void CKEMLocationGraphDraw_Cube::SetSize(int32_t x, int32_t y, int32_t z)
{
    SizeX = x;
    SizeY = y;
    SizeZ = z;
    // The marker grows with z alone: z = 1000 gives 23.76, floored to 23, while z = 50 gives 1 and
    // is raised to the minimum of 2.
    const int32_t m = static_cast<int32_t>(std::floor(z * 0.72 / 800 * 33 * 0.8));
    MarkerSize[0] = MarkerSize[1] = MarkerSize[2] = std::max(m, 2);
    // The sizes are stored before this return, so a graph sized without a device still builds its
    // scene from them.
    if (!Device)
        return;
    DeviceGuard guard(*this);
    scene::ISceneManager* smgr = Device->getSceneManager();
    if (auto* box = dynamic_cast<CCubeBGSceneNode*>(smgr->getSceneNodeFromId(1, smgr->getRootSceneNode()))) {
        box->SetSizes(x, y, z);
        box->Rebuild();
    }
}

void CKEMLocationGraphDraw_Cube::BuildScene()
{
    if (!Device || !Device->getGUIEnvironment())
        return;
    DeviceGuard guard(*this);
    SetupSkinAndFonts();
    scene::ISceneManager* smgr = Device->getSceneManager();
    const s32 sizes[3] = {SizeX, SizeY, SizeZ};
    auto* box = new CCubeBGSceneNode(sizes, smgr->getRootSceneNode(), smgr);
    box->setMaterialFlag(video::EMF_LIGHTING, false);
    box->setMaterialTexture(0, LoadTexture(Device->getVideoDriver(), MediaPath("/media/CubeBG.jpg")));
    // The root node holds its own reference to the box, so the one from new is given up here.
    box->drop();
    AddStaticTexts(L"X: Y: Z:");
}

void CKEMLocationGraphDraw_Cube::SetSensors(SensorPlacement* table)
{
    if (!Device || table == nullptr)
        return;
    // Keeps the pointer, not a copy, and OnMouseMoved writes through it. The table must hold
    // kMaxSensorPlacements entries and outlive its use here; entries with an id of 0 or less are
    // empty.
    SensorTable = table;
    DeviceGuard guard(*this);
    for (int i = 0; i < kMaxSensorPlacements; ++i) {
        const SensorPlacement& sensor = table[i];
        if (sensor.id <= 0)
            continue;
        scene::IMeshSceneNode* arrow = AddSensorMarker(false, static_cast<f32>(MarkerSize[0]), sensor.id);
        if (!arrow)
            continue;
        arrow->setPosition(core::vector3df(static_cast<f32>(sensor.x), static_cast<f32>(sensor.y),
                                           static_cast<f32>(sensor.z)));
        arrow->setRotation(core::vector3df(-90, 0, 0));
        // The offset sets sensors apart from other nodes: OnMouseMoved marks only ids 1000 to 1999
        // and subtracts 1000 to find the table entry.
        arrow->setID(sensor.id + 1000);
    }
}

uint64_t CKEMLocationGraphDraw_Cube::AddEvent(float x, float y, float z)
{
    if (!Device)
        return 0;
    return CountEventInCell(EncodeCellKey(x, y, z), x, y, z, MarkerSize[0] * 0.3f);
}

void CKEMLocationGraphDraw_Cube::PlaceCamera(scene::ICameraSceneNode* camera)
{
    // Widening before the multiplication keeps the squares from overflowing int32_t. A box of 300
    // x 400 x 1200 has a diagonal of 1300, which puts the camera at Z = -928.6, centred before the
    // face at Z = 0.
    const f64 d = std::sqrt(static_cast<f64>(SizeX) * SizeX + static_cast<f64>(SizeY) * SizeY +
                            static_cast<f64>(SizeZ) * SizeZ);
    camera->setPosition(core::vector3df(SizeX / 2.f, SizeY / 2.f, static_cast<f32>(-d / 1.4)));
    camera->setTarget(core::vector3df(SizeX / 2.f, SizeY / 2.f, SizeZ / 2.f));
    camera->setUpVector(core::vector3df(0, 1, 0));
    camera->setFarValue(1000000.f);
    FitCamera(camera);
}

void CKEMLocationGraphDraw_Cube::InstallCamera(scene::ICameraSceneNode* camera)
{
    DeviceGuard guard(*this);
    if (!camera)
        return;
    // The pose is set first, so the camera is already in place when it becomes active.
    PlaceCamera(camera);
    SetActiveCamera(camera);
}

void CKEMLocationGraphDraw_Cube::SetupCamera()
{
    if (Device)
        InstallCamera(AddCubeCamera(100.f, 1.5f, 0.f));
}

void CKEMLocationGraphDraw_Cube::ResetCamera()
{
    DeviceGuard guard(*this);
    if (!Device || !Device->getSceneManager())
        return;
    scene::ICameraSceneNode* camera = Device->getSceneManager()->getActiveCamera();
    if (!camera)
        return;
    PlaceCamera(camera);
    SetActiveCamera(camera);
}

bool CKEMLocationGraphDraw_Cube::DragTarget(scene::ISceneNode* marker, GraphPoint& point)
{
    return DragOnBoxSurface(*this, marker, point);
}

// Returns true only when a marker was moved. It uses Device unchecked, so the caller must have
// tested it, as OnEvent does.
bool CKEMLocationGraphDraw_Cube::OnMouseMoved(bool showDragReadout)
{
    gui::IGUIEnvironment* gui = Device->getGUIEnvironment();
    gui::IGUIElement* readout = gui ? gui->getRootGUIElement()->getElementFromId(100, true) : nullptr;
    // Without the readout element nothing happens, dragging included.
    if (!readout)
        return false;
    GraphPoint p;
    if (SelectedMarker && MiddleButton && DragTarget(SelectedMarker, p)) {
        SelectedMarker->setPosition(core::vector3df(static_cast<f32>(p.X), static_cast<f32>(p.Y),
                                                    static_cast<f32>(p.Z)));
        // Comes after setPosition, because the turn may depend on the new place, as it does on a
        // cylinder.
        TurnDraggedMarker(SelectedMarker);
        if (showDragReadout)
            readout->setText(MillimetreReadout({p.X, p.Y, p.Z}).c_str());
        if (SensorTable) {
            const int32_t id = SelectedMarker->getID() - 1000;
            for (int i = 0; i < kMaxSensorPlacements; ++i) {
                SensorPlacement& sensor = SensorTable[i];
                if (sensor.id > 0 && sensor.id == id) {
                    sensor.x = p.X;
                    sensor.y = p.Y;
                    sensor.z = p.Z;
                }
            }
        }
        return true;
    }
    GraphPoint at;
    scene::ISceneNode* node = PickUnderMouse(at);
    // Anything but a sensor passes null, so no other node is marked.
    MarkPickedNode(node && node->getID() >= 1000 && node->getID() <= 1999 ? node : nullptr);
    readout->setText(MillimetreReadout({at.X, at.Y, at.Z}).c_str());
    return false;
}

bool CKEMLocationGraphDraw_Cube::OnEvent(const SEvent& event)
{
    if (!Device)
        return false;
    DeviceGuard guard(*this);
    CKEMLocationGraphDraw::OnEvent(event);
    // The active camera gets the event before the drag is handled, as its animators live on events
    // passed to it.
    if (scene::ICameraSceneNode* camera = Device->getSceneManager()->getActiveCamera())
        camera->OnEvent(event);
    if (event.EventType == EET_MOUSE_INPUT_EVENT && event.MouseInput.Event == EMIE_MOUSE_MOVED)
        return OnMouseMoved(ShowsDragReadout());
    return false;
}
