/*
 * Draws the test object as a textured box or a cylinder, each a node of an Irrlicht scene. The box
 * derives its vertices and bounds from three sizes in Rebuild and hangs a hidden text node under
 * itself for each tick label; the labels recorded there, with the box's corners, are the points a
 * camera is fitted to. The cylinder builds one indexed mesh in its constructor and hands out its
 * bounds and material from that mesh. Both register themselves for drawing while visible and draw
 * with their absolute transformation.
 */
#include "Graph3D/Engine/SceneNodes.h"

#include <cmath>
#include <cstdio>
#include <cwchar>

using namespace irr;

// The node takes id 1, by which the graph looks up the floor or box of its scene. sizes must hold
// three values: x, y and z.
CCubeBGSceneNode::CCubeBGSceneNode(const s32* sizes, scene::ISceneNode* parent, scene::ISceneManager* manager)
    : scene::ISceneNode(parent, manager, 1), Box(-1, -1, -1, 1, 1, 1)
{
    Material.Wireframe = false;
    Material.Lighting = false;
    SizeX = sizes[0];
    SizeY = sizes[1];
    SizeZ = sizes[2];
    Rebuild();
}

// SetSizes only stores the numbers, so a new size takes effect once this has run again.
void CCubeBGSceneNode::Rebuild()
{
    const f32 x = static_cast<f32>(SizeX), y = static_cast<f32>(SizeY), z = static_cast<f32>(SizeZ);
    struct Corner { f32 x, y, z, u, v; };
    // Eight corners become 22 vertices because a corner needs other texture coordinates on another
    // face. Vertices 8 and 9, for instance, repeat the places of 4 and 7 with u = 1, so that the
    // side at x = 0 can share vertices 0 and 3 with the front.
    const Corner corners[22] = {
        {0, 0, 0, 0, 1}, {x, 0, 0, 1, 1}, {x, y, 0, 1, 0}, {0, y, 0, 0, 0},
        {0, 0, z, 0, 1}, {x, 0, z, 1, 1}, {x, y, z, 1, 0}, {0, y, z, 0, 0},
        {0, 0, z, 1, 1}, {0, y, z, 1, 0},
        {0, 0, 0, 0, 1}, {x, 0, 0, 1, 1}, {x, 0, z, 1, 0}, {0, 0, z, 0, 0},
        {x, 0, 0, 0, 1}, {x, 0, z, 1, 1}, {x, y, z, 1, 0}, {x, y, 0, 0, 0},
        {0, y, 0, 0, 1}, {x, y, 0, 1, 1}, {x, y, z, 1, 0}, {0, y, z, 0, 0}};
    for (int i = 0; i < 22; ++i)
        Vertices[i] = video::S3DVertex(corners[i].x, corners[i].y, corners[i].z, 0, 0, 1, video::SColor(0x80FFFFFF),
                                       corners[i].u, corners[i].v);
    // Starting from one vertex keeps the bounds of an earlier size, or the constructor's
    // placeholder, from lingering in the new box.
    Box.reset(Vertices[0].Pos);
    for (int i = 1; i < 22; ++i)
        Box.addInternalPoint(Vertices[i].Pos);

    if (SceneManager == nullptr)
        return;
    // A label is recorded only when its text node could be made; one without a node is neither
    // drawn by the graph nor counted in the extent.
    for (const BoxLabel& label : Labels(SizeX, SizeY, SizeZ)) {
        if (AddHiddenLabel(SceneManager, this, label) != nullptr)
            ShownLabels.push_back(label);
    }
}

// The points are in the node's own coordinates; the caller applies the absolute transformation.
std::vector<core::vector3df> CCubeBGSceneNode::Extent() const
{
    return ExtentOf(Box, ShownLabels);
}

scene::ITextSceneNode* AddHiddenLabel(scene::ISceneManager* manager, scene::ISceneNode* parent, const BoxLabel& label)
{
    gui::IGUIFont* font = nullptr;
    if (gui::IGUIEnvironment* gui = manager->getGUIEnvironment(); gui && gui->getSkin())
        font = gui->getSkin()->getFont(gui::EGDF_BUTTON);
    scene::ITextSceneNode* node = manager->addTextSceneNode(font, label.Text.c_str(), video::SColor(0xFF0000FF),
                                                            parent, label.Position, label.Id);
    if (node != nullptr)
        node->setVisible(false);
    return node;
}

std::vector<core::vector3df> ExtentOf(const core::aabbox3df& box, const std::vector<BoxLabel>& labels)
{
    // getEdges writes eight vectors through the bare pointer, so the vector must have its full
    // size beforehand.
    std::vector<core::vector3df> points(8);
    box.getEdges(points.data());
    for (const BoxLabel& label : labels)
        points.push_back(label.Position);
    return points;
}

std::vector<BoxLabel> CCubeBGSceneNode::Labels(s32 x, s32 y, s32 z)
{
    // Whole tenths: a size of 1234 gives steps of 123 and a last label "1230 mm", and a size under
    // 10 gives steps of 0.
    const s32 sx = x / 10, sy = y / 10, sz = z / 10;
    auto text = [](s32 value, bool last) {
        wchar_t buffer[64];
        std::swprintf(buffer, 64, last ? L"%d mm" : L"%d", value);
        return std::wstring(buffer);
    };
    std::vector<BoxLabel> labels;
    for (s32 i = 0; i <= 10; ++i) {
        const bool last = i == 10;
        // The Y labels stand outside their edge by 2 % of the x size and the X labels by 2 % of
        // the y size, so 20 units for 1000. The Z labels stand on their edge.
        labels.push_back({text(i * sy, last), core::vector3df(-0.02f * x, static_cast<f32>(i * sy), 0), i + 10, 0});
        labels.push_back({text(i * sx, last), core::vector3df(static_cast<f32>(i * sx), -0.02f * y, 0), i + 20, 1});
        labels.push_back({text(i * sz, last), core::vector3df(0, 0, static_cast<f32>(i * sz)), i + 30, 2});
    }
    return labels;
}

void CCubeBGSceneNode::OnRegisterSceneNode()
{
    if (IsVisible)
        SceneManager->registerNodeForRendering(this);
    // The base class passes the call on to the children.
    ISceneNode::OnRegisterSceneNode();
}

void CCubeBGSceneNode::render()
{
    video::IVideoDriver* driver = SceneManager->getVideoDriver();
    driver->setMaterial(Material);
    driver->setTransform(video::ETS_WORLD, AbsoluteTransformation);
    driver->drawVertexPrimitiveList(Vertices, 22, kIndices, 12, video::EVT_STANDARD, scene::EPT_TRIANGLES,
                                    video::EIT_16BIT);
}

namespace irr {
namespace scene {

CCylinderSceneNode::CCylinderSceneNode(ISceneNode* parent, ISceneManager* manager, s32 id, f32 radius, f32 length,
                                       u32 tessellation, video::SColor colour, bool closeTop,
                                       const core::vector3df& position, const core::vector3df& rotation,
                                       const core::vector3df& scale, bool mirrored)
    : IMeshSceneNode(parent, manager, id, position, rotation, scale), Tessellation(tessellation), Length(length),
      Radius(radius), Colour(colour), CloseTop(closeTop), Mirrored(mirrored)
{
    // The mesh must exist from here on: getBoundingBox and getMaterial use it without a test.
    BuildMesh();
}

CCylinderSceneNode::~CCylinderSceneNode()
{
    if (Shadow)
        Shadow->drop();
    if (Mesh)
        Mesh->drop();
}

// Builds the side as 2n flat strips, then a fan for the bottom and, if asked, one for the top.
// Even ring vertices lie at y = 0, odd ones at y = length.
void CCylinderSceneNode::BuildMesh()
{
    if (Mesh) {
        Mesh->drop();
        Mesh = nullptr;
    }
    // At least 1: with 0 the steps would divide by zero and the unsigned bound 4 * n - 2 would
    // wrap to a huge number.
    const u32 n = Tessellation < 1 ? 1 : Tessellation;
    // Mirroring negates z but leaves the triangle order alone, so the front and back of the faces
    // swap with it.
    const f32 r = Radius, len = Length, s = Mirrored ? -1.f : 1.f;
    auto* buffer = new SMeshBuffer();
    buffer->Vertices.reallocate(4 * n + (CloseTop ? 6 : 5));
    buffer->Indices.reallocate((2 * n + 1) * (CloseTop ? 12 : 9));
    const f32 angleStep = (1.f / n) * 6.2831855f;
    const f32 texStep = 1.f / n;
    f32 u = 0.f;
    auto addVertex = [&](f32 x, f32 y, f32 z, f32 tu, f32 tv) {
        core::vector3df normal(x, y, z);
        normal.normalize();
        buffer->Vertices.push_back(video::S3DVertex(x, y, z, normal.X, normal.Y, normal.Z, Colour, tu, tv));
    };
    // Running to i = n repeats the start of the ring with u = 1, so the texture ends there instead
    // of running back to 0.
    for (u32 i = 0; i <= n; ++i) {
        const f32 theta = i * angleStep;
        const f32 half = theta + angleStep / 2.f;
        addVertex(r * std::cos(theta), 0, s * r * std::sin(theta), u, 0);
        addVertex(r * std::cos(theta), len, s * r * std::sin(theta), u, 1);
        addVertex(r * std::cos(half), 0, s * r * std::sin(half), u + 1.f / (2 * n), 0);
        addVertex(r * std::cos(half), len, s * r * std::sin(half), u + 1.f / (2 * n), 1);
        u += texStep;
    }
    auto tri = [&](u32 a, u32 b, u32 c) {
        // Indices have 16 bits, so the highest, 4n + 5, fits up to a tessellation of 16382.
        buffer->Indices.push_back(static_cast<u16>(a));
        buffer->Indices.push_back(static_cast<u16>(b));
        buffer->Indices.push_back(static_cast<u16>(c));
    };
    // With n = 8 there are 16 strips: k = 0 joins vertices 0 to 3, and the last, k = 30, reaches
    // 32 and 33.
    for (u32 k = 0; k <= 4 * n - 2; k += 2) {
        tri(k + 2, k, k + 1);
        tri(k + 2, k + 1, k + 3);
    }
    tri(0, 4 * n, 4 * n + 1);
    tri(0, 4 * n + 1, 1);

    // The centre follows the 4(n + 1) ring vertices, so it must be pushed right after them: index
    // 36 for n = 8.
    const u32 b = 4 * n + 4;
    buffer->Vertices.push_back(video::S3DVertex(0, 0, 0, 0, -1, 0, Colour, 1, 1));
    for (u32 k = 0; k <= 4 * n - 2; k += 2)
        tri(b, k, k + 2);
    tri(b, 4 * n, 0);
    if (CloseTop) {
        const u32 t = 4 * n + 5;
        buffer->Vertices.push_back(video::S3DVertex(0, len, 0, 0, 1, 0, Colour, 0, 0));
        // Wound the other way round from the bottom fan, as this disc faces the opposite way.
        for (u32 k = 0; k <= 4 * n - 2; k += 2)
            tri(k + 1, t, k + 3);
        tri(4 * n + 1, t, 1);
    }
    buffer->recalculateBoundingBox();
    auto* mesh = new SMesh();
    mesh->addMeshBuffer(buffer);
    // The mesh holds its own reference to the buffer now.
    buffer->drop();
    mesh->setHardwareMappingHint(EHM_STATIC);
    // The mesh's box is made from its buffers' boxes, so the buffer's had to be computed first.
    mesh->recalculateBoundingBox();
    Mesh = mesh;
}

void CCylinderSceneNode::OnRegisterSceneNode()
{
    if (IsVisible)
        SceneManager->registerNodeForRendering(this);
    ISceneNode::OnRegisterSceneNode();
}

void CCylinderSceneNode::render()
{
    video::IVideoDriver* driver = SceneManager->getVideoDriver();
    if (Mesh == nullptr || driver == nullptr)
        return;
    IMeshBuffer* buffer = Mesh->getMeshBuffer(0);
    driver->setTransform(video::ETS_WORLD, AbsoluteTransformation);
    // A copy, so that the debug blending does not stick to the mesh.
    video::SMaterial material = buffer->getMaterial();
    if (DebugDataVisible & EDS_HALF_TRANSPARENCY)
        material.MaterialType = video::EMT_TRANSPARENT_ADD_COLOR;
    driver->setMaterial(material);
    driver->drawMeshBuffer(buffer);

    if (DebugDataVisible) {
        video::SMaterial debug;
        debug.Lighting = false;
        debug.AntiAliasing = 0;
        driver->setMaterial(debug);
        if (DebugDataVisible & EDS_BBOX)
            driver->draw3DBox(buffer->getBoundingBox(), video::SColor(255, 255, 255, 255));
        if (DebugDataVisible & EDS_BBOX_BUFFERS)
            driver->draw3DBox(buffer->getBoundingBox(), video::SColor(0xFFBE8080));
        if (DebugDataVisible & EDS_NORMALS) {
            const f32 length = SceneManager->getParameters()->getAttributeAsFloat(DEBUG_NORMAL_LENGTH);
            const video::SColor colour = SceneManager->getParameters()->getAttributeAsColor(DEBUG_NORMAL_COLOR);
            driver->drawMeshBufferNormals(buffer, length, colour);
        }
        if (DebugDataVisible & EDS_MESH_WIRE_OVERLAY) {
            debug.Wireframe = true;
            driver->setMaterial(debug);
            driver->drawMeshBuffer(buffer);
        }
    }
}

const core::aabbox3d<f32>& CCylinderSceneNode::getBoundingBox() const
{
    return Mesh->getMeshBuffer(0)->getBoundingBox();
}

video::SMaterial& CCylinderSceneNode::getMaterial(u32)
{
    return Mesh->getMeshBuffer(0)->getMaterial();
}

bool CCylinderSceneNode::removeChild(ISceneNode* child)
{
    if (child != nullptr && Shadow == child) {
        Shadow->drop();
        Shadow = nullptr;
    }
    return ISceneNode::removeChild(child);
}

ISceneNode* CCylinderSceneNode::clone(ISceneNode* newParent, ISceneManager* newManager)
{
    if (!newParent)
        newParent = Parent;
    if (!newManager)
        newManager = SceneManager;
    auto* node = new CCylinderSceneNode(newParent, newManager, ID, Radius, Length, Tessellation, Colour, CloseTop,
                                        RelativeTranslation, RelativeRotation, RelativeScale, Mirrored);
    node->cloneMembers(this, newManager);
    // The clone built a mesh with a default material, so this node's is copied over.
    node->getMaterial(0) = getMaterial(0);
    // With a parent, the parent's reference keeps the clone alive; without one, the caller owns
    // it.
    if (newParent)
        node->drop();
    return node;
}

} // namespace scene
} // namespace irr
