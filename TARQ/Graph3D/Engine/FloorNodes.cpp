/*
 * Draws the floor a 3D graph stands on, with its grid, two walls, count scale and labels, plus a
 * ring marking a spot. Height runs towards negative z, so the tops of the walls lie at
 * -AxisHeight. A derived constructor calls Rebuild, which must run ResetScale first, because the
 * vertices, box and labels made after it use its Lift, AxisHeight and LabelMax. SetLabelStep later
 * rewrites only the count texts. When drawing, RenderFloor comes before the grid, walls and rim,
 * as it sets the material and world transformation they rely on.
 */
#include "Graph3D/Engine/FloorNodes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>

using namespace irr;

namespace {

// Two overloads keep the argument in step with the conversion in the format: this one serves %.0f,
// the s32 one %d.
std::wstring Format(const wchar_t* format, double value)
{
    wchar_t buffer[64];
    std::swprintf(buffer, 64, format, value);
    return buffer;
}

std::wstring Format(const wchar_t* format, s32 value)
{
    wchar_t buffer[64];
    std::swprintf(buffer, 64, format, value);
    return buffer;
}

// The five count labels, k x (labelMax / 5), bottom to top.
void AddCountLabels(std::vector<BoxLabel>& labels, f32 x, f32 y, double axisHeight, s32 labelMax)
{
    // With axisHeight 500 and labelMax 100, k = 1 gives "20" at z -100 with id 50, and k = 5 gives
    // "100" at z -500 with id 54. AddLabels and SetLabelStep recognise count labels by these ids
    // 50 to 54.
    for (s32 k = 1; k <= 5; ++k)
        labels.push_back({Format(L"%d", k * (labelMax / 5)),
                          core::vector3df(x, y, static_cast<f32>(-k * axisHeight / 5)), k + 49, 2});
}

} // namespace

// Reads three values from sizes. The box is a placeholder until Rebuild, which is pure virtual
// here and so is left to the derived constructors.
CFloorBGSceneNode::CFloorBGSceneNode(const s32* sizes, scene::ISceneNode* parent, scene::ISceneManager* manager)
    : scene::ISceneNode(parent, manager, 1), Box(-1, -1, -1, 1, 1, 1)
{
    SizeX = sizes[0];
    SizeY = sizes[1];
    SizeZ = sizes[2];
}

void CFloorBGSceneNode::OnRegisterSceneNode()
{
    if (IsVisible)
        SceneManager->registerNodeForRendering(this);
    ISceneNode::OnRegisterSceneNode();
}

void CFloorBGSceneNode::ResetScale(double axisRatio)
{
    // The longer side sets both scales. For 1000 by 500, Lift is -10 and a ratio of 0.5 makes the
    // walls 500 high; for sides up to 500, Lift stays at -5. The negative sign puts the grid above
    // the floor's plane at z 0.
    const s32 m = std::max(SizeX, SizeY);
    Lift = -std::max(5.f, static_cast<f32>(m) / 100.f);
    LabelMax = 100;
    AxisHeight = m * axisRatio;
    // AddLabels appends, so the lists must start empty: SetLabelStep takes entry k of CountLabels
    // for the (k + 1)th fifth of the scale.
    CountLabels.clear();
    CountTexts.clear();
    ShownLabels.clear();
    Material = video::SMaterial();
    Material.Wireframe = false;
    Material.Lighting = false;
}

// Without a scene manager the label lists stay empty, and Extent then has only the room to work
// from.
void CFloorBGSceneNode::AddLabels(const std::vector<BoxLabel>& labels)
{
    if (SceneManager == nullptr)
        return;
    for (const BoxLabel& label : labels) {
        scene::ITextSceneNode* node = AddHiddenLabel(SceneManager, this, label);
        if (node == nullptr)
            continue;
        ShownLabels.push_back(label);
        // Both lists grow together, so one index finds a node and its text.
        if (label.Id >= 50 && label.Id <= 54) {
            CountLabels.push_back(node);
            CountTexts.push_back(label.Text);
        }
    }
}

std::vector<core::vector3df> CFloorBGSceneNode::Extent() const
{
    // Works on a copy, as Box itself is flat at z 0. One point above the minimum corner is enough
    // to stretch the whole box up to the wall tops.
    core::aabbox3df room = Box;
    room.addInternalPoint(Box.MinEdge.X, Box.MinEdge.Y, static_cast<f32>(-AxisHeight));
    return ExtentOf(room, ShownLabels);
}

void CFloorBGSceneNode::SetLabelStep(s32 value)
{
    // Integer division rounds down, then a remainder adds one step: 120 becomes 100, then 150,
    // while 150 stays as it is. A multiple of 50 also divides evenly by 5, so 150 reads 30, 60,
    // 90, 120, 150.
    s32 r = value / 50 * 50;
    if (r < value)
        r += 50;
    if (r == LabelMax)
        return;
    LabelMax = r;
    for (size_t k = 0; k < CountLabels.size(); ++k) {
        // The cast picks the s32 overload of Format; a size_t argument would be ambiguous between
        // the two.
        CountTexts[k] = Format(L"%d", static_cast<s32>(k + 1) * (r / 5));
        CountLabels[k]->setText(CountTexts[k].c_str());
    }
    // ShownLabels holds separate copies of the texts, so they are renewed too. Id 52 gives 52 - 49
    // = 3, the third fifth.
    for (BoxLabel& label : ShownLabels)
        if (label.Id >= 50 && label.Id <= 54)
            label.Text = Format(L"%d", (label.Id - 49) * (r / 5));
}

video::IVideoDriver* CFloorBGSceneNode::RenderFloor(const video::S3DVertex* corners)
{
    video::IVideoDriver* driver = SceneManager->getVideoDriver();
    driver->setMaterial(Material);
    driver->setTransform(video::ETS_WORLD, AbsoluteTransformation);
    // Seen from negative z, where the normals point, both triangles run clockwise, which Irrlicht
    // treats as the front. Corners must therefore come in the order (min, min), (max, min), (max,
    // max), (min, max).
    static const u16 indices[6] = {0, 3, 2, 0, 2, 1};
    driver->drawVertexPrimitiveList(corners, 4, indices, 2, video::EVT_STANDARD, scene::EPT_TRIANGLES,
                                    video::EIT_16BIT);
    return driver;
}

void CFloorBGSceneNode::RenderWallsAndGrid(f32 offsetX, f32 offsetY, f32 left, f32 bottom, f32 right, f32 top)
{
    video::IVideoDriver* driver = SceneManager->getVideoDriver();
    const f32 d = static_cast<f32>(-AxisHeight);
    // Whole-number tenths, the same steps the axis labels use, so lines and labels meet even when
    // a size is not a multiple of 10: 1005 gives lines at 100 to 900.
    const s32 sx = SizeX / 10, sy = SizeY / 10;
    const f32 x = static_cast<f32>(SizeX), y = static_cast<f32>(SizeY);
    const video::SColor grid(0xFF00C0C0);
    for (s32 k = 1; k <= 9; ++k) {
        const f32 gy = offsetY + static_cast<f32>(k * sy), gx = offsetX + static_cast<f32>(k * sx);
        driver->draw3DLine(core::vector3df(offsetX, gy, Lift), core::vector3df(offsetX + x, gy, Lift), grid);
        driver->draw3DLine(core::vector3df(gx, offsetY, Lift), core::vector3df(gx, offsetY + y, Lift), grid);
    }
    const video::SColor wall(0x0ADCDCDC);
    // Two triangles form the wall at x = left and two more the one at y = top. Both start at z -1,
    // just clear of the floor.
    driver->draw3DTriangle(core::triangle3df(core::vector3df(left, top, d), core::vector3df(left, top, -1),
                                             core::vector3df(left, bottom, -1)),
                           wall);
    driver->draw3DTriangle(core::triangle3df(core::vector3df(left, bottom, -1), core::vector3df(left, bottom, d),
                                             core::vector3df(left, top, d)),
                           wall);
    driver->draw3DTriangle(core::triangle3df(core::vector3df(right, top, d), core::vector3df(right, top, -1),
                                             core::vector3df(left, top, -1)),
                           wall);
    driver->draw3DTriangle(core::triangle3df(core::vector3df(left, top, -1), core::vector3df(left, top, d),
                                             core::vector3df(right, top, d)),
                           wall);
    const video::SColor scale(0x4600C0C0);
    // The same fifths as in AddCountLabels, so each line runs at its label's height. Lift is
    // negative, so left - Lift and top + Lift both move into the room: with Lift -10, left 0 and
    // top 1000, the lines run at x 10 and y 990, in front of the walls.
    const f32 e = d / 5;
    for (s32 j = 1; j <= 5; ++j) {
        const f32 z = j * e;
        driver->draw3DLine(core::vector3df(left - Lift, bottom, z), core::vector3df(left - Lift, top, z), scale);
        driver->draw3DLine(core::vector3df(left, top + Lift, z), core::vector3df(right, top + Lift, z), scale);
    }
}

// ---- plate ----

CPlaneBGSceneNode::CPlaneBGSceneNode(const s32* sizes, scene::ISceneNode* parent, scene::ISceneManager* manager)
    : CFloorBGSceneNode(sizes, parent, manager)
{
    // During construction the virtual call resolves to this class's own Rebuild.
    Rebuild();
}

void CPlaneBGSceneNode::Rebuild()
{
    // Also puts LabelMax back to 100, so a step chosen earlier with SetLabelStep has to be set
    // again after a rebuild.
    ResetScale(0.5);
    const f32 x = static_cast<f32>(SizeX), y = static_cast<f32>(SizeY);
    const video::SColor white(0xFFFFFFFF);
    Vertices[0] = video::S3DVertex(0, 0, 0, 0, 0, -1, white, 0, 1);
    Vertices[1] = video::S3DVertex(x, 0, 0, 0, 0, -1, white, 1, 1);
    Vertices[2] = video::S3DVertex(x, y, 0, 0, 0, -1, white, 1, 0);
    Vertices[3] = video::S3DVertex(0, y, 0, 0, 0, -1, white, 0, 0);
    // Starting from a corner discards the former box, which adding points alone could only
    // enlarge.
    Box.reset(Vertices[0].Pos);
    for (int i = 1; i < 4; ++i)
        Box.addInternalPoint(Vertices[i].Pos);
    AddLabels(Labels(SizeX, SizeY, AxisHeight, LabelMax));
}

// For a plate of 1000 by 500, i = 3 gives "150" at (1020, 150) with id 13 and "300" at (300, -10)
// with id 23. The ids stay below 50, so AddLabels does not take them for count labels.
std::vector<BoxLabel> CPlaneBGSceneNode::Labels(s32 x, s32 y, double axisHeight, s32 labelMax)
{
    const s32 sx = x / 10, sy = y / 10;
    std::vector<BoxLabel> labels;
    for (s32 i = 0; i <= 10; ++i) {
        const bool last = i == 10;
        labels.push_back({Format(last ? L"%d Y(mm)" : L"%d", i * sy),
                          core::vector3df(1.02f * x, static_cast<f32>(i * sy), 0), i + 10, 0});
        labels.push_back({Format(last ? L"%d X(mm)" : L"%d", i * sx),
                          core::vector3df(static_cast<f32>(i * sx), -0.02f * y, 0), i + 20, 1});
    }
    AddCountLabels(labels, 0, -13, axisHeight, labelMax);
    return labels;
}

void CPlaneBGSceneNode::render()
{
    video::IVideoDriver* driver = RenderFloor(Vertices);
    const f32 x = static_cast<f32>(SizeX), y = static_cast<f32>(SizeY);
    RenderWallsAndGrid(0, 0, 0, 0, x, y);
    const f32 d = static_cast<f32>(-AxisHeight);
    const video::SColor edge(0xFF6464FF);
    driver->draw3DLine(core::vector3df(0, 0, -1), core::vector3df(0, 0, d), edge);
    driver->draw3DLine(core::vector3df(x, y, -1), core::vector3df(x, y, d), edge);
    // The edge where the two walls meet is moved 2 units into the room, out of both wall planes.
    driver->draw3DLine(core::vector3df(2, y - 2, -1), core::vector3df(2, y - 2, d), edge);
}

// ---- tank floor ----

CTankFloorBGSceneNode::CTankFloorBGSceneNode(const s32* sizes, scene::ISceneNode* parent,
                                             scene::ISceneManager* manager)
    : CFloorBGSceneNode(sizes, parent, manager)
{
    Rebuild();
}

void CTankFloorBGSceneNode::Rebuild()
{
    ResetScale(0.35);
    const f32 hx = SizeX / 2.f, hy = SizeY / 2.f;
    const video::SColor white(0xFFFFFFFF);
    Vertices[0] = video::S3DVertex(-hx, -hy, 0, 0, 0, -1, white, 0, 1);
    Vertices[1] = video::S3DVertex(hx, -hy, 0, 0, 0, -1, white, 1, 1);
    Vertices[2] = video::S3DVertex(hx, hy, 0, 0, 0, -1, white, 1, 0);
    Vertices[3] = video::S3DVertex(-hx, hy, 0, 0, 0, -1, white, 0, 0);
    Box.reset(Vertices[0].Pos);
    for (int i = 1; i < 4; ++i)
        Box.addInternalPoint(Vertices[i].Pos);
    // 64 steps of PI / 32 make a full turn, so the 65th rim point falls on the first again and
    // render needs no wrap-around. With SizeZ 1000, point 16 lies at (0, -500).
    const f32 step = core::PI / 32;
    const f32 r = SizeZ / 2.f;
    for (int k = 0; k < kRimPoints; ++k) {
        const f32 a = k * step;
        Vertices[4 + k] = video::S3DVertex(std::cos(a) * r, -std::sin(a) * r, Lift, 0, 0, -1,
                                           video::SColor(0xFF880015), 0, 0);
    }
    AddLabels(Labels(SizeX, SizeY, AxisHeight, LabelMax));
}

std::vector<BoxLabel> CTankFloorBGSceneNode::Labels(s32 x, s32 y, double axisHeight, s32 labelMax)
{
    const s32 sx = x / 10, sy = y / 10;
    const f32 hx = x / 2.f, hy = y / 2.f;
    std::vector<BoxLabel> labels;
    for (s32 i = 0; i <= 10; ++i) {
        const bool last = i == 10;
        // Values count from the centre: a size of 1000 runs from -500 through 0 at i = 5 to 500.
        // They are floating point because half of an odd size is not whole.
        const f32 yv = static_cast<f32>(i * sy) - hy, xv = static_cast<f32>(i * sx) - hx;
        labels.push_back({Format(last ? L"%.0f Y(mm)" : L"%.0f", static_cast<double>(yv)),
                          core::vector3df(0.52f * x, yv, 0), i + 10, 0});
        labels.push_back({Format(last ? L"%.0f X(mm)" : L"%.0f", static_cast<double>(xv)),
                          core::vector3df(xv - 15, -0.52f * y, 0), i + 20, 1});
    }
    AddCountLabels(labels, static_cast<f32>(-(x / 2)), static_cast<f32>(-40 - y / 2), axisHeight, labelMax);
    return labels;
}

void CTankFloorBGSceneNode::render()
{
    video::IVideoDriver* driver = RenderFloor(Vertices);
    const f32 hx = static_cast<f32>(SizeX / 2), hy = static_cast<f32>(SizeY / 2);
    RenderWallsAndGrid(-SizeX / 2.f, -SizeY / 2.f, -hx, -hy, hx, hy);
    // Joins 64 neighbouring pairs; the last one ends at Vertices[68], the end of the array.
    for (int k = 0; k + 1 < kRimPoints; ++k)
        driver->draw3DLine(Vertices[4 + k].Pos, Vertices[5 + k].Pos, video::SColor(0xFF880015));
}

// ---- selection circle ----

CCircleSceneNode::CCircleSceneNode(const core::vector3df& position, video::SColor colour, scene::ISceneNode* parent,
                                   scene::ISceneManager* manager)
    : scene::ISceneNode(parent, manager, 2), Colour(colour)
{
    // Must precede Rebuild, which reads the position for the box.
    setPosition(position);
    Rebuild();
}

// SetRadius only stores the number; the ring changes size when this runs again.
void CCircleSceneNode::Rebuild()
{
    Material = video::SMaterial();
    Material.Wireframe = false;
    Material.Lighting = false;
    const f32 step = core::PI / 32;
    for (int k = 0; k < kPoints; ++k) {
        const f32 a = k * step;
        // Points are relative to the node, whose transformation moves them into place, and sit
        // half a unit above it.
        Vertices[k] = video::S3DVertex(std::cos(a) * Radius, -std::sin(a) * Radius, -0.5f, 0, 0, -1, Colour, 0, 0);
    }
    Box.reset(getPosition());
    for (int k : {0, 16, 32, 48})
        Box.addInternalPoint(Vertices[k].Pos);
}

void CCircleSceneNode::OnRegisterSceneNode()
{
    if (IsVisible)
        SceneManager->registerNodeForRendering(this);
    ISceneNode::OnRegisterSceneNode();
}

void CCircleSceneNode::render()
{
    video::IVideoDriver* driver = SceneManager->getVideoDriver();
    driver->setMaterial(Material);
    driver->setTransform(video::ETS_WORLD, AbsoluteTransformation);
    // These 64 points do not repeat the first, so the modulo joins point 63 back to point 0.
    for (int k = 0; k < kPoints; ++k)
        driver->draw3DLine(Vertices[k].Pos, Vertices[(k + 1) % kPoints].Pos, Colour);
}
