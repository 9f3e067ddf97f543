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
    // A tetrahedron: at the few pixels an event covers it reads as a dot, at a fraction of the
    // triangles of a tessellated sphere (the software renderer pays per triangle).
    const f32 k = radius * 0.57735027f;
    const core::vector3df tips[kVerticesPerSlot] = {{k, k, k}, {k, -k, -k}, {-k, k, -k}, {-k, -k, k}};
    for (const core::vector3df& tip : tips) {
        core::vector3df normal = tip;
        normal.normalize();
        buffer->Vertices.push_back(video::S3DVertex(centre + tip, normal, colour, core::vector2df(0, 0)));
    }
    static const u16 faces[kIndicesPerSlot] = {0, 1, 2, 0, 3, 1, 0, 2, 3, 1, 3, 2};
    for (u16 index : faces)
        buffer->Indices.push_back(static_cast<u16>(base + index));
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
    if (slot >= SlotCount)
        return core::vector3df(0);
    const video::S3DVertex* v = &Buffers[slot / kSlotsPerBuffer]->Vertices[(slot % kSlotsPerBuffer) * kVerticesPerSlot];
    return (v[0].Pos + v[1].Pos + v[2].Pos + v[3].Pos) * 0.25f;
}

void CEventBatchSceneNode::OnRegisterSceneNode()
{
    if (IsVisible && SlotCount > 0)
        SceneManager->registerNodeForRendering(this);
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
