#include "Graph3D/Engine/GraphInternals.h"

#include "Graph3D/LocationGraphDraw.h"

#include <algorithm>
#include <cmath>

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
    // Drawn: a new slot can only hide others, so the slots hidden so far stay hidden.
    Hidden.push_back(false);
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
    SlotsMoved = true;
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
    UpdateDrawnSlots(driver);
    for (scene::SMeshBuffer* buffer : Buffers)
        if (buffer->getIndexCount() > 0)
            driver->drawMeshBuffer(buffer);
}

bool CEventBatchSceneNode::IsSlotDrawn(u32 slot) const
{
    return slot < SlotCount && !Hidden[slot];
}

void CEventBatchSceneNode::UpdateDrawnSlots(video::IVideoDriver* driver)
{
    // A graphics card pays per pixel, not per triangle, and rasterises by its own rules.
    if (!DropHidden || driver->getDriverType() != video::EDT_BURNINGSVIDEO) {
        DrawAllSlots();
        return;
    }
    const core::matrix4 toClip =
        driver->getTransform(video::ETS_PROJECTION) * driver->getTransform(video::ETS_VIEW) * AbsoluteTransformation;
    const core::rect<s32> viewport = driver->getViewPort();
    if (HiddenValid && !SlotsMoved && toClip == HiddenForClip && viewport == HiddenForViewport)
        return;
    DropHiddenSlots(toClip, viewport);
    HiddenForClip = toClip;
    HiddenForViewport = viewport;
    HiddenValid = true;
    SlotsMoved = false;
}

void CEventBatchSceneNode::DrawAllSlots()
{
    HiddenValid = false;
    if (HiddenCount == 0)
        return;
    std::fill(Hidden.begin(), Hidden.end(), false);
    HiddenCount = 0;
    RebuildIndices();
}

void CEventBatchSceneNode::RebuildIndices()
{
    for (size_t b = 0; b < Buffers.size(); ++b) {
        scene::SMeshBuffer* buffer = Buffers[b];
        const u32 first = static_cast<u32>(b) * kSlotsPerBuffer;
        const u32 end = std::min(SlotCount, first + kSlotsPerBuffer);
        buffer->Indices.set_used(0);
        for (u32 slot = first; slot < end; ++slot) {
            if (Hidden[slot])
                continue;
            const u16 base = static_cast<u16>((slot - first) * kVerticesPerSlot);
            for (u32 i = 0; i < kIndicesPerSlot; ++i)
                buffer->Indices.push_back(static_cast<u16>(base + i));
        }
        buffer->setDirty(scene::EBT_INDEX);
    }
}

namespace {

// A slot's triangle in the pixels of the view, as the software renderer places it: pixel
// (x, y) is filled when the point (x, y) lies inside. Edge distances are in pixels, positive
// inside.
struct ScreenTriangle {
    f64 A[3], B[3], C[3];
    s32 X0, Y0, X1, Y1; // pixel bounds, inclusive, clipped to the view
    f32 NearW, FarW;    // depth range (clip w) of the corners
    bool Known = false; // false: near the camera plane or degenerate, never hidden nor hiding

    f64 Distance(s32 x, s32 y) const
    {
        const f64 a = A[0] * x + B[0] * y + C[0], b = A[1] * x + B[1] * y + C[1], c = A[2] * x + B[2] * y + C[2];
        return std::min(a, std::min(b, c));
    }
};

// Pixels within this distance of an edge count as maybe filled and never as surely filled:
// it absorbs the rounding by which the renderer's placement may differ from ours.
constexpr f64 kEdgeMargin = 0.02;
// A slot hides another only when it is nearer by more than the depth buffer could blur.
constexpr f32 kDepthMargin = 1e-3f;

ScreenTriangle Project(const video::S3DVertex* v, const core::matrix4& toClip, s32 width, s32 height)
{
    ScreenTriangle t;
    f64 x[3], y[3];
    t.NearW = 1e30f;
    t.FarW = -1e30f;
    for (int i = 0; i < 3; ++i) {
        f32 clip[4];
        toClip.transformVect(clip, v[i].Pos);
        // Corners the renderer clips against the near or far plane: its outline is not ours.
        if (!(clip[3] > 0.f) || clip[2] < 0.f || clip[2] > clip[3])
            return t;
        const f64 w = 1.0 / clip[3];
        // The renderer's viewport mapping: scale by (size - 0.75) / 2, centre less half a pixel.
        x[i] = clip[0] * w * (width - 0.75) * 0.5 + width * 0.5 - 0.5;
        y[i] = -clip[1] * w * (height - 0.75) * 0.5 + height * 0.5 - 0.5;
        t.NearW = std::min(t.NearW, clip[3]);
        t.FarW = std::max(t.FarW, clip[3]);
    }
    const f64 area = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
    if (std::fabs(area) < 1e-9)
        return t;
    const f64 sign = area > 0 ? 1.0 : -1.0;
    for (int e = 0; e < 3; ++e) {
        const int f = (e + 1) % 3;
        const f64 ex = x[f] - x[e], ey = y[f] - y[e];
        const f64 scale = sign / std::sqrt(ex * ex + ey * ey);
        t.A[e] = -ey * scale;
        t.B[e] = ex * scale;
        t.C[e] = (ey * x[e] - ex * y[e]) * scale;
    }
    const f64 minX = std::min(x[0], std::min(x[1], x[2])), maxX = std::max(x[0], std::max(x[1], x[2]));
    const f64 minY = std::min(y[0], std::min(y[1], y[2])), maxY = std::max(y[0], std::max(y[1], y[2]));
    t.X0 = static_cast<s32>(std::max(0.0, std::floor(minX - kEdgeMargin)));
    t.Y0 = static_cast<s32>(std::max(0.0, std::floor(minY - kEdgeMargin)));
    t.X1 = static_cast<s32>(std::min(width - 1.0, std::ceil(maxX + kEdgeMargin)));
    t.Y1 = static_cast<s32>(std::min(height - 1.0, std::ceil(maxY + kEdgeMargin)));
    t.Known = true;
    return t;
}

} // namespace

// Front to back over the slots: a slot none of whose maybe-filled pixels is left uncovered
// by the surely-filled pixels of nearer drawn slots cannot show, and is not handed over.
void CEventBatchSceneNode::DropHiddenSlots(const core::matrix4& toClip, const core::rect<s32>& viewport)
{
    const s32 width = viewport.getWidth(), height = viewport.getHeight();
    std::fill(Hidden.begin(), Hidden.end(), false);
    HiddenCount = 0;
    if (width > 0 && height > 0) {
        std::vector<ScreenTriangle> screen(SlotCount);
        std::vector<u32> order;
        order.reserve(SlotCount);
        for (u32 slot = 0; slot < SlotCount; ++slot) {
            screen[slot] = Project(GetSlotVertices(slot), toClip, width, height);
            if (screen[slot].Known)
                order.push_back(slot);
        }
        std::sort(order.begin(), order.end(), [&](u32 a, u32 b) {
            return screen[a].NearW < screen[b].NearW || (screen[a].NearW == screen[b].NearW && a < b);
        });
        Coverage.assign(static_cast<size_t>(width) * height, 0);
        size_t covering = 0; // slots before this one in the order are in Coverage
        for (size_t i = 0; i < order.size(); ++i) {
            const ScreenTriangle& t = screen[order[i]];
            for (; covering < i && screen[order[covering]].FarW < t.NearW * (1.f - kDepthMargin); ++covering) {
                if (Hidden[order[covering]])
                    continue; // its pixels are covered already
                const ScreenTriangle& near = screen[order[covering]];
                for (s32 y = near.Y0; y <= near.Y1; ++y)
                    for (s32 x = near.X0; x <= near.X1; ++x)
                        if (near.Distance(x, y) >= kEdgeMargin)
                            Coverage[static_cast<size_t>(y) * width + x] = 1;
            }
            bool shows = false;
            for (s32 y = t.Y0; y <= t.Y1 && !shows; ++y)
                for (s32 x = t.X0; x <= t.X1 && !shows; ++x)
                    shows = t.Distance(x, y) > -kEdgeMargin && Coverage[static_cast<size_t>(y) * width + x] == 0;
            if (!shows) {
                Hidden[order[i]] = true;
                ++HiddenCount;
            }
        }
    }
    RebuildIndices();
}
