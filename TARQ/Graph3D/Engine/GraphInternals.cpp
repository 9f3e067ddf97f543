#include "Graph3D/Engine/GraphInternals.h"

#include "Graph3D/LocationGraphDraw.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

using namespace irr;

std::wstring MillimetreReadout(std::initializer_list<double> values)
{
    static const char* const names[3] = {"X:", ", Y:", ", Z:"};
    std::wstring text;
    size_t i = 0;
    for (double value : values) {
        if (i == 3)
            break;
        char number[64];
        const auto end = std::to_chars(number, number + sizeof number, value, std::chars_format::fixed, 1).ptr;
        text.append(names[i], names[i] + std::strlen(names[i]));
        text.append(number, end);
        text.append(L" mm");
        ++i;
    }
    return text;
}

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

namespace {

// Where the segment start + t x along (t in 0 ... 1) enters the box; false when it misses it.
bool SegmentEntersBox(const core::vector3df& start, const core::vector3df& along, const core::aabbox3df& box, f32& t)
{
    f32 enter = 0.f, leave = 1.f;
    const f32 s[3] = {start.X, start.Y, start.Z};
    const f32 d[3] = {along.X, along.Y, along.Z};
    const f32 lo[3] = {box.MinEdge.X, box.MinEdge.Y, box.MinEdge.Z};
    const f32 hi[3] = {box.MaxEdge.X, box.MaxEdge.Y, box.MaxEdge.Z};
    for (int i = 0; i < 3; ++i) {
        if (d[i] == 0.f) {
            if (s[i] < lo[i] || s[i] > hi[i])
                return false;
            continue;
        }
        f32 a = (lo[i] - s[i]) / d[i], b = (hi[i] - s[i]) / d[i];
        if (a > b)
            std::swap(a, b);
        enter = std::max(enter, a);
        leave = std::min(leave, b);
        if (enter > leave)
            return false;
    }
    t = enter;
    return true;
}

} // namespace

bool CEventBatchSceneNode::PickSlot(const core::line3df& ray, u32& slot, f32& distance) const
{
    const core::vector3df along = ray.getVector();
    f32 t = 0.f;
    if (SlotCount == 0 || !SegmentEntersBox(ray.start, along, Box, t))
        return false;
    bool found = false;
    f32 nearest = 0.f;
    for (u32 i = 0; i < SlotCount; ++i) {
        const core::vector3df r(Radii[i]);
        if (!SegmentEntersBox(ray.start, along, core::aabbox3df(Centres[i] - r, Centres[i] + r), t))
            continue;
        if (!found || t < nearest) {
            found = true;
            nearest = t;
            slot = i;
        }
    }
    if (found)
        distance = nearest * along.getLength();
    return found;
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
    // Slots added since are drawn as they come; sorting them out again pays off once they
    // are many beside the drawn ones (all slots are walked each time).
    const u32 added = SlotCount - SlotsAtSortOut;
    const bool fewAdded =
        added == 0 || static_cast<u64>(added) * 4 < std::max(GetDrawnSlotCount() - added, SlotCount / 4);
    if (HiddenValid && !SlotsMoved && toClip == HiddenForClip && viewport == HiddenForViewport && fewAdded)
        return;
    DropHiddenSlots(toClip, viewport);
    HiddenForClip = toClip;
    HiddenForViewport = viewport;
    HiddenValid = true;
    SlotsMoved = false;
    SlotsAtSortOut = SlotCount;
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

// Pixels within this distance of an edge count as maybe filled and never as surely filled:
// it absorbs the rounding by which the renderer's placement may differ from ours.
constexpr f64 kEdgeMargin = 0.005;
// A slot hides another only when it is nearer by more than the depth buffer could blur.
constexpr f32 kDepthMargin = 1e-4f;

// A slot's triangle in the pixels of the view, as the software renderer places it: pixel
// (x, y) is filled when the point (x, y) lies inside. Edge distances are in pixels, positive
// inside.
struct ScreenTriangle {
    f32 A[3], B[3], C[3];
    f64 InverseA[3];     // 0 where A is 0
    s32 Y0 = 0, Y1 = -1; // rows that may hold pixels, clipped to the view

    // The pixels of row y at least margin inside every edge (margin < 0: at most -margin
    // outside), clipped to [0, width).
    bool Span(s32 y, f64 margin, s32 width, s32& x0, s32& x1) const
    {
        f64 lo = 0, hi = width - 1;
        for (int e = 0; e < 3; ++e) {
            const f64 rest = margin - static_cast<f64>(B[e]) * y - C[e]; // A x >= rest
            if (A[e] > 0)
                lo = std::max(lo, rest * InverseA[e]);
            else if (A[e] < 0)
                hi = std::min(hi, rest * InverseA[e]);
            else if (rest > 0)
                return false;
        }
        if (!(lo <= hi)) // also when a bound is far off the view
            return false;
        // Within [0, width) now: rounding towards zero is floor, and ceil is one more off whole numbers.
        x0 = static_cast<s32>(lo);
        x0 += static_cast<f64>(x0) < lo;
        x1 = static_cast<s32>(hi);
        return x0 <= x1;
    }
};

// The clip coordinates of a slot's centre, and of its corners less the centre per unit of
// radius: the corners are the centre moved along the screen axes, so they project linearly.
struct ClipPoint {
    f32 V[4];
};

// false: a corner lies off the near or far plane (the renderer clips it there, so its
// outline is not ours) or the triangle is degenerate.
bool Project(const ClipPoint& centre, f32 radius, const ClipPoint (&corners)[3], s32 width, s32 height,
             ScreenTriangle& t)
{
    f64 x[3], y[3];
    for (int i = 0; i < 3; ++i) {
        f32 clip[4];
        for (int k = 0; k < 4; ++k)
            clip[k] = centre.V[k] + radius * corners[i].V[k];
        if (!(clip[3] > 0.f) || clip[2] < 0.f || clip[2] > clip[3])
            return false;
        const f64 w = 1.0 / clip[3];
        // The renderer's viewport mapping: scale by (size - 0.75) / 2, centre less half a pixel.
        x[i] = clip[0] * w * (width - 0.75) * 0.5 + width * 0.5 - 0.5;
        y[i] = -clip[1] * w * (height - 0.75) * 0.5 + height * 0.5 - 0.5;
        if (!std::isfinite(x[i]) || !std::isfinite(y[i])) // a garbage position must not hide others
            return false;
    }
    const f64 area = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
    if (!(std::fabs(area) >= 1e-9))
        return false;
    const f64 sign = area > 0 ? 1.0 : -1.0;
    for (int e = 0; e < 3; ++e) {
        const int f = (e + 1) % 3;
        const f64 ex = x[f] - x[e], ey = y[f] - y[e];
        const f64 scale = sign / std::sqrt(ex * ex + ey * ey);
        t.A[e] = static_cast<f32>(-ey * scale);
        t.B[e] = static_cast<f32>(ex * scale);
        t.C[e] = static_cast<f32>((ey * x[e] - ex * y[e]) * scale);
        t.InverseA[e] = t.A[e] != 0 ? 1.0 / t.A[e] : 0.0;
    }
    const f64 minY = std::min(y[0], std::min(y[1], y[2])), maxY = std::max(y[0], std::max(y[1], y[2]));
    const f64 top = std::max(0.0, std::floor(minY - kEdgeMargin));
    const f64 bottom = std::min(height - 1.0, std::ceil(maxY + kEdgeMargin));
    if (top <= bottom) { // else no row of the view: the default rows are none
        t.Y0 = static_cast<s32>(top);
        t.Y1 = static_cast<s32>(bottom);
    }
    return true;
}

// Stable sort of keys whose upper 32 bits are a positive float (its bits order like it).
void SortKeys(std::vector<u64>& keys)
{
    std::vector<u64> other(keys.size());
    for (int shift = 32; shift < 64; shift += 8) {
        size_t counts[257] = {};
        for (u64 k : keys)
            ++counts[((k >> shift) & 0xFF) + 1];
        for (int i = 0; i < 256; ++i)
            counts[i + 1] += counts[i];
        for (u64 k : keys)
            other[counts[(k >> shift) & 0xFF]++] = k;
        keys.swap(other);
    }
}

} // namespace

// Front to back over the slots: a slot none of whose maybe-filled pixels is left uncovered
// by the surely-filled pixels of nearer drawn slots cannot show, and is not handed over.
void CEventBatchSceneNode::DropHiddenSlots(const core::matrix4& toClip, const core::rect<s32>& viewport)
{
    const s32 width = viewport.getWidth(), height = viewport.getHeight();
    std::fill(Hidden.begin(), Hidden.end(), false);
    HiddenCount = 0;
    if (width <= 0 || height <= 0) {
        RebuildIndices();
        return;
    }
    // As PlaceSlot lays the corners out.
    const core::vector3df cornerOffsets[3] = {Up, Right * 0.8660254f - Up * 0.5f, Right * -0.8660254f - Up * 0.5f};
    ClipPoint corners[3];
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 4; ++k) // a direction: no translation
            corners[i].V[k] = toClip[k] * cornerOffsets[i].X + toClip[4 + k] * cornerOffsets[i].Y +
                              toClip[8 + k] * cornerOffsets[i].Z;
    // Nearest corner depth first; slot order among equals, as the renderer draws them.
    std::vector<ClipPoint> centres(SlotCount);
    std::vector<u64> order;
    order.reserve(SlotCount);
    for (u32 slot = 0; slot < SlotCount; ++slot) {
        toClip.transformVect(centres[slot].V, Centres[slot]);
        f32 nearW = 1e30f;
        for (const ClipPoint& corner : corners)
            nearW = std::min(nearW, centres[slot].V[3] + Radii[slot] * corner.V[3]);
        if (nearW > 0.f) { // else the renderer clips it: it is left to draw
            u32 bits;
            std::memcpy(&bits, &nearW, sizeof bits);
            order.push_back(static_cast<u64>(bits) << 32 | slot);
        }
    }
    SortKeys(order);

    std::vector<ScreenTriangle> screen(order.size());
    std::vector<bool> known(order.size());
    std::vector<f32> nearW(order.size()), farW(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        const u32 slot = static_cast<u32>(order[i]);
        known[i] = Project(centres[slot], Radii[slot], corners, width, height, screen[i]);
        const u32 bits = static_cast<u32>(order[i] >> 32);
        std::memcpy(&nearW[i], &bits, sizeof bits);
        farW[i] = 0.f;
        for (const ClipPoint& corner : corners)
            farW[i] = std::max(farW[i], centres[slot].V[3] + Radii[slot] * corner.V[3]);
    }

    Coverage.assign(static_cast<size_t>(width) * height, 0);
    size_t covering = 0; // the slots before this one in the order are in Coverage
    for (size_t i = 0; i < order.size(); ++i) {
        if (!known[i])
            continue;
        for (; covering < i && farW[covering] < nearW[i] * (1.f - kDepthMargin); ++covering) {
            if (!known[covering] || Hidden[static_cast<u32>(order[covering])])
                continue; // its pixels are covered already, or it hides nothing
            const ScreenTriangle& near = screen[covering];
            s32 x0, x1;
            for (s32 y = near.Y0; y <= near.Y1; ++y)
                if (near.Span(y, kEdgeMargin, width, x0, x1))
                    std::memset(&Coverage[static_cast<size_t>(y) * width + x0], 1, static_cast<size_t>(x1 - x0 + 1));
        }
        const ScreenTriangle& t = screen[i];
        bool shows = false;
        s32 x0, x1;
        for (s32 y = t.Y0; y <= t.Y1 && !shows; ++y) {
            if (!t.Span(y, -kEdgeMargin, width, x0, x1))
                continue;
            const u8* row = &Coverage[static_cast<size_t>(y) * width];
            for (s32 x = x0; x <= x1 && !shows; ++x)
                shows = row[x] == 0;
        }
        if (!shows) {
            Hidden[static_cast<u32>(order[i])] = true;
            ++HiddenCount;
        }
    }
    RebuildIndices();
}

// "X:%.1f mm, Y:%.1f mm, Z:%.1f mm" in the C locale whatever the process locale is.
std::wstring Readout(double x, double y, double z)
{
    std::wstring text;
    const char* names[3] = {"X:", ", Y:", ", Z:"};
    const double values[3] = {x, y, z};
    for (int i = 0; i < 3; ++i) {
        char number[64];
        const auto end = std::to_chars(number, number + sizeof number, values[i], std::chars_format::fixed, 1).ptr;
        text.append(names[i], names[i] + std::strlen(names[i]));
        text.append(number, end);
        text.append(L" mm");
    }
    return text;
}

namespace {

bool IsPowerOfTwo(u32 n)
{
    return n != 0 && (n & (n - 1)) == 0;
}

// Channel sums over a pixel's block of the full image, kept whole so that every level
// truncates once, like a box filter run on the full image.
struct ChannelSums {
    u32 A = 0, R = 0, G = 0, B = 0;
    void Add(const ChannelSums& o)
    {
        A += o.A;
        R += o.R;
        G += o.G;
        B += o.B;
    }
};

// The level below one of width x height, whose blocks' sums `at` gives; its pixels go to
// `levels` and its sums to `next`.
template <class At>
void HalveLevel(At at, u32 width, u32 height, u32& shift, std::vector<ChannelSums>& next, std::vector<u32>& levels)
{
    const u32 stepX = width > 1 ? 2 : 1, stepY = height > 1 ? 2 : 1;
    const u32 w = width / stepX, h = height / stepY;
    shift += (stepX == 2) + (stepY == 2);
    next.assign(static_cast<size_t>(w) * h, ChannelSums{});
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x) {
            ChannelSums& sum = next[static_cast<size_t>(y) * w + x];
            for (u32 dy = 0; dy < stepY; ++dy)
                for (u32 dx = 0; dx < stepX; ++dx)
                    sum.Add(at(x * stepX + dx, y * stepY + dy));
            levels.push_back(video::SColor(sum.A >> shift, sum.R >> shift, sum.G >> shift, sum.B >> shift).color);
        }
}

} // namespace

std::vector<u32> BoxFilteredMipLevels(video::IImage& image)
{
    const core::dimension2d<u32> size = image.getDimension();
    std::vector<u32> levels;
    if (image.getColorFormat() != video::ECF_A8R8G8B8 || !IsPowerOfTwo(size.Width) || !IsPowerOfTwo(size.Height))
        return levels;
    levels.reserve(static_cast<size_t>(size.Width) * size.Height / 2);
    u32 shift = 0; // log2 of the image's pixels in a block
    std::vector<ChannelSums> sums, next;
    const auto* pixels = static_cast<const u32*>(image.lock());
    const u32 pitch = image.getPitch() / 4;
    HalveLevel(
        [&](u32 x, u32 y) {
            const u32 c = pixels[y * pitch + x];
            return ChannelSums{c >> 24, (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF};
        },
        size.Width, size.Height, shift, sums, levels);
    image.unlock();
    u32 width = std::max(size.Width / 2, 1u), height = std::max(size.Height / 2, 1u);
    while (width > 1 || height > 1) {
        HalveLevel([&](u32 x, u32 y) { return sums[static_cast<size_t>(y) * width + x]; }, width, height, shift, next,
                   levels);
        sums.swap(next);
        width = std::max(width / 2, 1u);
        height = std::max(height / 2, 1u);
    }
    return levels;
}

namespace {

// A media image in the software renderer's format with its mip levels: every 3D view has a
// device of its own, and each would decode and filter the same file again.
struct PreparedImage {
    core::dimension2d<u32> Size;
    std::vector<u32> Pixels;
    std::vector<u32> Levels;
};

std::shared_ptr<const PreparedImage> Prepare(video::IVideoDriver* driver, const std::string& path)
{
    static std::mutex lock;
    static std::map<std::string, std::shared_ptr<const PreparedImage>> prepared;
    std::lock_guard guard(lock);
    if (auto found = prepared.find(path); found != prepared.end())
        return found->second;
    video::IImage* file = driver->createImageFromFile(path.c_str());
    if (file == nullptr)
        return nullptr;
    video::IImage* image = driver->createImage(video::ECF_A8R8G8B8, file->getDimension());
    file->copyTo(image);
    file->drop();
    auto result = std::make_shared<PreparedImage>();
    result->Size = image->getDimension();
    result->Levels = BoxFilteredMipLevels(*image);
    const auto* pixels = static_cast<const u32*>(image->lock());
    const u32 pitch = image->getPitch() / 4;
    for (u32 y = 0; y < result->Size.Height; ++y)
        result->Pixels.insert(result->Pixels.end(), pixels + y * pitch, pixels + y * pitch + result->Size.Width);
    image->unlock();
    image->drop();
    if (result->Levels.empty())
        return nullptr; // sides not powers of two: the engine's own way
    prepared.emplace(path, result);
    return result;
}

} // namespace

video::ITexture* LoadTexture(video::IVideoDriver* driver, const std::string& path)
{
    if (video::ITexture* loaded = driver->findTexture(path.c_str()))
        return loaded;
    if (driver->getDriverType() != video::EDT_BURNINGSVIDEO ||
        !driver->getTextureCreationFlag(video::ETCF_CREATE_MIP_MAPS))
        return driver->getTexture(path.c_str());
    const std::shared_ptr<const PreparedImage> prepared = Prepare(driver, path);
    if (!prepared)
        return driver->getTexture(path.c_str()); // the engine loads it, or reports why not
    video::IImage* image = driver->createImageFromData(video::ECF_A8R8G8B8, prepared->Size,
                                                       const_cast<u32*>(prepared->Pixels.data()), false, true);
    video::ITexture* texture = driver->addTexture(path.c_str(), image, const_cast<u32*>(prepared->Levels.data()));
    image->drop();
    return texture;
}
