#pragma once
// The floor of the planar and tank-floor scenes (floor, grid, two walls with the count scale,
// axis labels; the tank's rim) and the red selection circle. Engine header: Graph3D and its
// tests only.
#include "Graph3D/Engine/SceneNodes.h"

#include <vector>

// What the planar and tank-floor backgrounds share: sizes, the count scale and its labels.
class CFloorBGSceneNode : public irr::scene::ISceneNode {
public:
    void OnRegisterSceneNode() override;
    const irr::core::aabbox3df& getBoundingBox() const override { return Box; }
    irr::video::SMaterial& getMaterial(irr::u32) override { return Material; }
    irr::u32 getMaterialCount() const override { return 1; }
    irr::scene::ISceneNode* clone(irr::scene::ISceneNode* = 0, irr::scene::ISceneManager* = 0) override
    {
        return nullptr;
    }

    void SetSizes(irr::s32 x, irr::s32 y, irr::s32 z) { SizeX = x; SizeY = y; SizeZ = z; }
    // Vertices, box and labels from the sizes; labels made before stay in the scene.
    virtual void Rebuild() = 0;
    // Rounds the largest cell count up to a multiple of 50 and relabels the count scale.
    void SetLabelStep(irr::s32 value);

    double GetAxisHeight() const { return AxisHeight; }
    irr::s32 GetLabelMax() const { return LabelMax; }
    irr::f32 GetLift() const { return Lift; }
    // The texts of the count-scale labels, bottom to top (none without a scene manager).
    const std::vector<std::wstring>& GetCountLabelTexts() const { return CountTexts; }
    // The axis and count labels as they read now, at their points of the floor. The graph
    // draws them after the scene, apart from each other (its text nodes stay hidden).
    const std::vector<BoxLabel>& GetLabels() const { return ShownLabels; }
    // The points the camera keeps in view: the floor with the room above it up to the walls'
    // height (a column as high as the scale's top stands anywhere on it), and the labels.
    std::vector<irr::core::vector3df> Extent() const;

protected:
    CFloorBGSceneNode(const irr::s32* sizes, irr::scene::ISceneNode* parent, irr::scene::ISceneManager* manager);
    // Lift, axis height and label maximum of a floor of the sizes; wall height = m x axisRatio.
    void ResetScale(double axisRatio);
    void AddLabels(const std::vector<BoxLabel>& labels);
    // Material, transformation and the floor's four corners as two triangles.
    irr::video::IVideoDriver* RenderFloor(const irr::video::S3DVertex* corners);
    // Grid, walls and count-scale lines; offsetX/Y move the plate's corner (0, 0) to the scene.
    void RenderWallsAndGrid(irr::f32 offsetX, irr::f32 offsetY, irr::f32 wallX, irr::f32 wallY, irr::f32 farX,
                            irr::f32 farY);

    irr::core::aabbox3df Box;
    irr::video::SMaterial Material;
    irr::s32 SizeX = 0;
    irr::s32 SizeY = 0;
    irr::s32 SizeZ = 0;
    irr::f32 Lift = 0.f;
    double AxisHeight = 0.0;
    irr::s32 LabelMax = 100;
    std::vector<irr::scene::ITextSceneNode*> CountLabels;
    std::vector<std::wstring> CountTexts; // what the engine's text nodes do not tell
    std::vector<BoxLabel> ShownLabels;
};

// The plate 0 ... X by 0 ... Y.
class CPlaneBGSceneNode : public CFloorBGSceneNode {
public:
    CPlaneBGSceneNode(const irr::s32* sizes, irr::scene::ISceneNode* parent, irr::scene::ISceneManager* manager);
    void Rebuild() override;
    void render() override;
    const irr::video::S3DVertex* GetVertices() const { return Vertices; }
    // Axis labels (Y then X of each tenth: rows 0 and 1) and the five count labels of a plate
    // (row 2).
    static std::vector<BoxLabel> Labels(irr::s32 x, irr::s32 y, double axisHeight, irr::s32 labelMax);

private:
    irr::video::S3DVertex Vertices[4];
};

// The tank floor: a square of X by Y centred on the origin with the rim of diameter Z.
class CTankFloorBGSceneNode : public CFloorBGSceneNode {
public:
    static constexpr int kRimPoints = 65;

    CTankFloorBGSceneNode(const irr::s32* sizes, irr::scene::ISceneNode* parent, irr::scene::ISceneManager* manager);
    void Rebuild() override;
    void render() override;
    // The four floor corners followed by the rim points.
    const irr::video::S3DVertex* GetVertices() const { return Vertices; }
    static std::vector<BoxLabel> Labels(irr::s32 x, irr::s32 y, double axisHeight, irr::s32 labelMax);

private:
    irr::video::S3DVertex Vertices[4 + kRimPoints];
};

// A ring of 64 points around the node's position.
class CCircleSceneNode : public irr::scene::ISceneNode {
public:
    static constexpr int kPoints = 64;

    CCircleSceneNode(const irr::core::vector3df& position, irr::video::SColor colour, irr::scene::ISceneNode* parent,
                     irr::scene::ISceneManager* manager);

    void OnRegisterSceneNode() override;
    void render() override;
    const irr::core::aabbox3df& getBoundingBox() const override { return Box; }
    irr::video::SMaterial& getMaterial(irr::u32) override { return Material; }
    irr::u32 getMaterialCount() const override { return 1; }
    irr::scene::ISceneNode* clone(irr::scene::ISceneNode* = 0, irr::scene::ISceneManager* = 0) override
    {
        return nullptr;
    }

    void SetRadius(irr::s32 radius) { Radius = radius; }
    irr::s32 GetRadius() const { return Radius; }
    void Rebuild();
    const irr::video::S3DVertex* GetVertices() const { return Vertices; }

private:
    irr::core::aabbox3df Box;
    irr::video::S3DVertex Vertices[kPoints];
    irr::video::SMaterial Material;
    irr::video::SColor Colour;
    irr::s32 Radius = 100;
};
