#include "Graph3D/LocationGraphDraw.h"

#include "Graph3D/Engine/GraphInternals.h"
#include "Graph3D/Engine/SceneNodes.h"

#include <algorithm>
#include <cmath>
#include <mutex>

using namespace irr;

bool CKEMLocationGraphDraw_Cylinder::IsSolidCylinder() const
{
    return Title == "Solid Cylinder Graph" || Title == "柱体定位图";
}

void CKEMLocationGraphDraw_Cylinder::SetSize(int32_t x, int32_t y, int32_t z)
{
    SizeX = x;
    SizeY = y;
    SizeZ = z;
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
        scene::IMeshSceneNode* cap = smgr->addSphereSceneNode(radius, 64, smgr->getRootSceneNode(), id,
                                                              core::vector3df(0, 0, z));
        if (!cap)
            return;
        cap->setRotation(core::vector3df(90, 0, 0));
        cap->setMaterialTexture(0, texture);
        cap->setMaterialFlag(video::EMF_LIGHTING, false);
    };
    if (Model == 1 || Model == 3)
        addCap(static_cast<f32>(SizeZ), 2);
    if (Model == 2 || Model == 3)
        addCap(0.f, 3);
}

void CKEMLocationGraphDraw_Cylinder::SetSensors(SensorPlacement* table)
{
    if (!Device || table == nullptr)
        return;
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
        core::vector3df radial(static_cast<f32>(sensor.x), static_cast<f32>(sensor.y), 0);
        core::vector3df rotation = radial.normalize().getHorizontalAngle();
        rotation.X += 90;
        arrow->setRotation(rotation);
        arrow->setID(sensor.id + 1000);
    }
}

void CKEMLocationGraphDraw_Cylinder::PlaceCamera(scene::ICameraSceneNode* camera)
{
    const f64 reach = std::sqrt(static_cast<f64>(SizeX) * SizeX + static_cast<f64>(SizeY) * SizeY);
    camera->setPosition(core::vector3df(0, static_cast<f32>(1.2f * reach), SizeZ / 2.f));
    camera->setTarget(core::vector3df(0, 0, SizeZ / 2.f));
    camera->setUpVector(Horizon ? core::vector3df(1, 0, 0) : core::vector3df(0, 0, 1));
    camera->setFarValue(1000000.f);
}

void CKEMLocationGraphDraw_Cylinder::SetupCamera()
{
    if (!Device)
        return;
    const f32 moveSpeed = MarkerSize[0] * 0.0625f;
    InstallCamera(Horizon ? AddCylinderCamera(100.f, moveSpeed, 0.f) : AddSphereCamera(100.f, moveSpeed, 0.f));
}
