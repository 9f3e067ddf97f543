#pragma once
// The box and cylinder nodes that draw the test object. Engine header: Graph3D and its tests only.
#include <irrlicht/irrlicht.h>

#include <string>
#include <vector>

// One tick label of the box: its text, where it stands, its node id and the row (axis or
// scale) it belongs to, which the graph thins as a whole.
struct BoxLabel {
    std::wstring Text;
    irr::core::vector3df Position;
    irr::s32 Id;
    int Row = 0;
};

// The textured open box of the object's size with tick labels along three edges.
class CCubeBGSceneNode : public irr::scene::ISceneNode {
public:
    CCubeBGSceneNode(const irr::s32* sizes, irr::scene::ISceneNode* parent, irr::scene::ISceneManager* manager);

    void OnRegisterSceneNode() override;
    void render() override;
    const irr::core::aabbox3df& getBoundingBox() const override { return Box; }
    irr::video::SMaterial& getMaterial(irr::u32) override { return Material; }
    irr::u32 getMaterialCount() const override { return 1; }

    void SetSizes(irr::s32 x, irr::s32 y, irr::s32 z) { SizeX = x; SizeY = y; SizeZ = z; }
    // Vertices, box and labels from the current sizes; earlier labels stay.
    void Rebuild();
    const irr::video::S3DVertex* GetVertices() const { return Vertices; }
    // The 33 tick labels of a box of the given sizes: Y, X and Z label of each tenth in turn
    // (rows 0, 1 and 2).
    static std::vector<BoxLabel> Labels(irr::s32 x, irr::s32 y, irr::s32 z);
    // The labels the graph draws after the scene, apart from each other (its text nodes stay
    // hidden), and the points the camera keeps in view: the box's corners and the labels.
    const std::vector<BoxLabel>& GetLabels() const { return ShownLabels; }
    std::vector<irr::core::vector3df> Extent() const;

    static constexpr irr::u16 kIndices[36] = {0, 1, 2, 0, 2, 3, 14, 15, 17, 15, 16, 17, 0, 3, 8, 8, 3, 9,
                                              4, 7, 6, 6, 5, 4, 10, 12, 11, 10, 13, 12, 18, 19, 20, 18, 20, 21};

private:
    irr::core::aabbox3df Box;
    irr::video::S3DVertex Vertices[22];
    irr::video::SMaterial Material;
    irr::s32 SizeX = 0;
    irr::s32 SizeY = 0;
    irr::s32 SizeZ = 0;
    std::vector<BoxLabel> ShownLabels;
};

// The corners of a box and the points of its labels.
std::vector<irr::core::vector3df> ExtentOf(const irr::core::aabbox3df& box, const std::vector<BoxLabel>& labels);

// A text node for the label under the parent, hidden: the graph draws the labels itself, so
// that it can thin a row whose labels would touch and keep them apart on the screen. Null when
// the scene manager makes none.
irr::scene::ITextSceneNode* AddHiddenLabel(irr::scene::ISceneManager* manager, irr::scene::ISceneNode* parent,
                                           const BoxLabel& label);

namespace irr {
namespace scene {

// A mesh node that builds and draws a cylinder along its local Y axis, plain or mirrored in Z.
class CCylinderSceneNode : public IMeshSceneNode {
public:
    CCylinderSceneNode(ISceneNode* parent, ISceneManager* manager, s32 id, f32 radius, f32 length,
                       u32 tessellation, video::SColor colour, bool closeTop,
                       const core::vector3df& position = core::vector3df(0, 0, 0),
                       const core::vector3df& rotation = core::vector3df(0, 0, 0),
                       const core::vector3df& scale = core::vector3df(1, 1, 1), bool mirrored = false);
    ~CCylinderSceneNode() override;

    void OnRegisterSceneNode() override;
    void render() override;
    const core::aabbox3d<f32>& getBoundingBox() const override;
    video::SMaterial& getMaterial(u32 i) override;
    u32 getMaterialCount() const override { return 1; }
    bool removeChild(ISceneNode* child) override;
    ESCENE_NODE_TYPE getType() const override { return ESNT_CUBE; }
    ISceneNode* clone(ISceneNode* newParent = 0, ISceneManager* newManager = 0) override;
    void setMesh(IMesh*) override {}
    IMesh* getMesh() override { return Mesh; }
    IShadowVolumeSceneNode* addShadowVolumeSceneNode(const IMesh* = 0, s32 = -1, bool = true, f32 = 10000.0f) override
    {
        return nullptr;
    }
    void setReadOnlyMaterials(bool) override {}
    bool isReadOnlyMaterials() const override { return false; }

private:
    void BuildMesh();

    IMesh* Mesh = nullptr;
    IShadowVolumeSceneNode* Shadow = nullptr;
    u32 Tessellation;
    f32 Length;
    f32 Radius;
    video::SColor Colour;
    bool CloseTop;
    bool Mirrored;
};

} // namespace scene
} // namespace irr
