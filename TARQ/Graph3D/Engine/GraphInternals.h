#pragma once
// Engine-side helpers of the graph base. Engine header: Graph3D and its tests only.
#include <irrlicht/irrlicht.h>

#include <initializer_list>
#include <string>
#include <vector>

class CKEMLocationGraphDraw;

// "X:%.1f mm, Y:%.1f mm[, Z:%.1f mm]" of two or three values, in the C locale whatever the
// process locale is.
std::wstring MillimetreReadout(std::initializer_list<double> values);

// The cursor the camera controllers read: fed by the hosting widget's mouse events, so it
// works the same on every device and never queries the window system.
class CGraphCursorControl : public irr::gui::ICursorControl {
public:
    void setVisible(bool visible) override { Visible = visible; }
    bool isVisible() const override { return Visible; }
    void setPosition(const irr::core::position2d<irr::f32>& pos) override { setPosition(pos.X, pos.Y); }
    void setPosition(irr::f32 x, irr::f32 y) override
    {
        setPosition(static_cast<irr::s32>(x * Width), static_cast<irr::s32>(y * Height));
    }
    void setPosition(const irr::core::position2d<irr::s32>& pos) override { Position = pos; }
    void setPosition(irr::s32 x, irr::s32 y) override { Position = irr::core::position2d<irr::s32>(x, y); }
    const irr::core::position2d<irr::s32>& getPosition() override { return Position; }
    irr::core::position2d<irr::f32> getRelativePosition() override
    {
        return irr::core::position2d<irr::f32>(Position.X / static_cast<irr::f32>(Width),
                                               Position.Y / static_cast<irr::f32>(Height));
    }
    void setReferenceRect(irr::core::rect<irr::s32>*) override {}

    void SetWindowSize(irr::s32 width, irr::s32 height)
    {
        Width = width > 0 ? width : 1;
        Height = height > 0 ? height : 1;
    }

private:
    irr::core::position2d<irr::s32> Position{0, 0};
    irr::s32 Width = 800;
    irr::s32 Height = 600;
    bool Visible = true;
};

// The device's event receiver: hands engine events to the graph.
class CGraphEventReceiver : public irr::IEventReceiver {
public:
    explicit CGraphEventReceiver(CKEMLocationGraphDraw* graph) : Graph(graph) {}
    bool OnEvent(const irr::SEvent& event) override;

private:
    CKEMLocationGraphDraw* Graph;
};

// All located-event cells of a scene as one batched mesh: each cell is one small triangle
// (a slot) facing the camera, so a recording with many events adds no scene node per event
// and the software renderer pays one triangle per cell. The triangles are turned towards
// the camera only when its orientation changes, never on a frame that did not move it.
// With the software renderer, whose cost is per triangle, the slots whose pixels nearer
// slots fully cover (or that cover no pixel of the view) are left out of the index lists
// each time the view changes (and once many slots were added); the picture stays the same.
class CEventBatchSceneNode : public irr::scene::ISceneNode {
public:
    static constexpr irr::u32 kVerticesPerSlot = 3;
    static constexpr irr::u32 kIndicesPerSlot = 3;
    static constexpr irr::u32 kSlotsPerBuffer = 8192; // keeps indices within 16 bits

    CEventBatchSceneNode(irr::scene::ISceneNode* parent, irr::scene::ISceneManager* manager, irr::s32 id);
    ~CEventBatchSceneNode() override;

    void OnRegisterSceneNode() override;
    void render() override;
    const irr::core::aabbox3df& getBoundingBox() const override { return Box; }
    irr::video::SMaterial& getMaterial(irr::u32) override { return Material; }
    irr::u32 getMaterialCount() const override { return 1; }

    irr::u32 AddSlot(const irr::core::vector3df& centre, irr::f32 radius, irr::video::SColor colour);
    void SetSlotColour(irr::u32 slot, irr::video::SColor colour);
    irr::video::SColor GetSlotColour(irr::u32 slot) const;
    irr::core::vector3df GetSlotCentre(irr::u32 slot) const;
    // The slot whose marker box the ray meets first (each cell is picked by the box around its
    // marker, as a node with a box selector is), and how far along the ray from its start.
    bool PickSlot(const irr::core::line3df& ray, irr::u32& slot, irr::f32& distance) const;
    irr::u32 GetSlotCount() const { return SlotCount; }
    irr::u32 GetBufferCount() const { return static_cast<irr::u32>(Buffers.size()); }
    const irr::video::S3DVertex* GetSlotVertices(irr::u32 slot) const;
    // Whether the slot's triangle is handed to the renderer.
    bool IsSlotDrawn(irr::u32 slot) const;
    irr::u32 GetDrawnSlotCount() const { return SlotCount - HiddenCount; }
    // Off: every slot is drawn whatever the renderer (frames to compare against).
    void SetHiddenSlotsDropped(bool on) { DropHidden = on; }

private:
    // Turns every slot to the active camera when the camera's axes changed.
    void FaceCamera();
    void PlaceSlot(irr::u32 slot);
    // Re-derives the drawn slots when the view or the slot positions changed since last time.
    void UpdateDrawnSlots(irr::video::IVideoDriver* driver);
    void DropHiddenSlots(const irr::core::matrix4& toClip, const irr::core::rect<irr::s32>& viewport);
    void DrawAllSlots();
    void RebuildIndices();

    std::vector<irr::scene::SMeshBuffer*> Buffers;
    std::vector<irr::core::vector3df> Centres;
    std::vector<irr::f32> Radii;
    irr::core::aabbox3df Box;
    irr::video::SMaterial Material;
    irr::u32 SlotCount = 0;
    // The screen axes in the scene the slots were built for.
    irr::core::vector3df Right{1, 0, 0};
    irr::core::vector3df Up{0, 1, 0};

    bool DropHidden = true;
    std::vector<bool> Hidden;
    irr::u32 HiddenCount = 0;
    // The view the hidden slots were found for; slots added since are drawn.
    bool HiddenValid = false;
    bool SlotsMoved = false;
    irr::u32 SlotsAtSortOut = 0;
    irr::core::matrix4 HiddenForClip;
    irr::core::rect<irr::s32> HiddenForViewport;
    std::vector<irr::u8> Coverage;
};

// The texture of an image file, as getTexture gives it. The software renderer would box-filter
// every mip level from the full image, once per level and per device; for an image whose
// sides are powers of two the levels are summed here in one pass from the level above (the
// same values), and the decoded image and its levels are kept for the next device.
irr::video::ITexture* LoadTexture(irr::video::IVideoDriver* driver, const std::string& path);

// The mip levels below a 32-bit image whose sides are powers of two, smallest last, each the
// box average of the image's pixels it covers, truncated as the engine's box filter does.
std::vector<irr::u32> BoxFilteredMipLevels(irr::video::IImage& image);

// The read-out line "X:%.1f mm, Y:%.1f mm, Z:%.1f mm", in the C locale whatever the process locale is.
std::wstring Readout(double x, double y, double z);
