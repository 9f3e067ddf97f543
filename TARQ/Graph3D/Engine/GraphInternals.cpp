#include "Graph3D/Engine/GraphInternals.h"

#include "Graph3D/LocationGraphDraw.h"

using namespace irr;

bool CGraphEventReceiver::OnEvent(const SEvent& event)
{
    return Graph->OnEvent(event);
}

CEventBatchSceneNode::CEventBatchSceneNode(scene::ISceneNode* parent, scene::ISceneManager* manager, s32 id)
    : scene::ISceneNode(parent, manager, id), Box(0, 0, 0, 0, 0, 0)
{
    Material.Lighting = false;
    // One colour per cell: flat fill draws the same picture for less per pixel.
    Material.GouraudShading = false;
    // The triangles face the camera; no winding test is needed to show them.
    Material.BackfaceCulling = false;
    // Never picked: cells are found by their key, not by rays.
    setAutomaticCulling(scene::EAC_BOX);
}

CEventBatchSceneNode::~CEventBatchSceneNode()
{
    for (scene::SMeshBuffer* buffer : Buffers)
        buffer->drop();
}

u32 CEventBatchSceneNode::AddSlot(const core::vector3df& centre, f32 radius, video::SColor colour)
{
    if (SlotCount % kSlotsPerBuffer == 0) {
        auto* buffer = new scene::SMeshBuffer();
        buffer->Vertices.reallocate(kSlotsPerBuffer * kVerticesPerSlot);
        buffer->Indices.reallocate(kSlotsPerBuffer * kIndicesPerSlot);
        buffer->setHardwareMappingHint(scene::EHM_DYNAMIC);
        Buffers.push_back(buffer);
    }
    scene::SMeshBuffer* buffer = Buffers.back();
    const u16 base = static_cast<u16>(buffer->Vertices.size());
    for (u32 i = 0; i < kVerticesPerSlot; ++i) {
        buffer->Vertices.push_back(video::S3DVertex(centre, core::vector3df(0, 0, -1), colour, core::vector2df(0, 0)));
        buffer->Indices.push_back(static_cast<u16>(base + i));
    }
    Centres.push_back(centre);
    Radii.push_back(radius);
    PlaceSlot(SlotCount);
    const core::aabbox3df slotBox(centre - core::vector3df(radius), centre + core::vector3df(radius));
    if (base == 0)
        buffer->BoundingBox = slotBox;
    else
        buffer->BoundingBox.addInternalBox(slotBox);
    if (SlotCount == 0)
        Box = slotBox;
    else
        Box.addInternalBox(slotBox);
    buffer->setDirty();
    return SlotCount++;
}

// A triangle with its corners on the cell sphere, in the screen plane: at the few pixels an
// event covers it reads as a dot, and it is one triangle where a sphere would be dozens.
void CEventBatchSceneNode::PlaceSlot(u32 slot)
{
    const f32 r = Radii[slot];
    const core::vector3df up = Up * r;
    const core::vector3df side = Right * (r * 0.8660254f);
    const core::vector3df& c = Centres[slot];
    video::S3DVertex* v = &Buffers[slot / kSlotsPerBuffer]->Vertices[(slot % kSlotsPerBuffer) * kVerticesPerSlot];
    v[0].Pos = c + up;
    v[1].Pos = c + side - up * 0.5f;
    v[2].Pos = c - side - up * 0.5f;
}

void CEventBatchSceneNode::FaceCamera()
{
    const scene::ICameraSceneNode* camera = SceneManager->getActiveCamera();
    if (camera == nullptr)
        return;
    core::vector3df forward = camera->getTarget() - camera->getAbsolutePosition();
    if (forward.getLengthSQ() == 0.f)
        return;
    forward.normalize();
    core::vector3df right = camera->getUpVector().crossProduct(forward);
    if (right.getLengthSQ() == 0.f)
        return;
    right.normalize();
    const core::vector3df up = forward.crossProduct(right);
    if (right == Right && up == Up)
        return;
    Right = right;
    Up = up;
    for (u32 slot = 0; slot < SlotCount; ++slot)
        PlaceSlot(slot);
    for (scene::SMeshBuffer* buffer : Buffers)
        buffer->setDirty(scene::EBT_VERTEX);
}

void CEventBatchSceneNode::SetSlotColour(u32 slot, video::SColor colour)
{
    if (slot >= SlotCount)
        return;
    scene::SMeshBuffer* buffer = Buffers[slot / kSlotsPerBuffer];
    const u32 first = (slot % kSlotsPerBuffer) * kVerticesPerSlot;
    for (u32 i = 0; i < kVerticesPerSlot; ++i)
        buffer->Vertices[first + i].Color = colour;
    buffer->setDirty(scene::EBT_VERTEX);
}

video::SColor CEventBatchSceneNode::GetSlotColour(u32 slot) const
{
    if (slot >= SlotCount)
        return video::SColor(0);
    return Buffers[slot / kSlotsPerBuffer]->Vertices[(slot % kSlotsPerBuffer) * kVerticesPerSlot].Color;
}

core::vector3df CEventBatchSceneNode::GetSlotCentre(u32 slot) const
{
    return slot < SlotCount ? Centres[slot] : core::vector3df(0);
}

const video::S3DVertex* CEventBatchSceneNode::GetSlotVertices(u32 slot) const
{
    if (slot >= SlotCount)
        return nullptr;
    return &Buffers[slot / kSlotsPerBuffer]->Vertices[(slot % kSlotsPerBuffer) * kVerticesPerSlot];
}

void CEventBatchSceneNode::OnRegisterSceneNode()
{
    if (IsVisible && SlotCount > 0) {
        FaceCamera();
        SceneManager->registerNodeForRendering(this);
    }
    ISceneNode::OnRegisterSceneNode();
}

void CEventBatchSceneNode::render()
{
    video::IVideoDriver* driver = SceneManager->getVideoDriver();
    driver->setMaterial(Material);
    driver->setTransform(video::ETS_WORLD, AbsoluteTransformation);
    for (scene::SMeshBuffer* buffer : Buffers)
        driver->drawMeshBuffer(buffer);
}
