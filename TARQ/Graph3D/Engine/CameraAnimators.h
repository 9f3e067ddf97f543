#pragma once
// Camera controllers of the location graphs. Engine header: only Graph3D and its tests include it.
#include <irrlicht/irrlicht.h>

namespace irr {
namespace scene {

// The state and input handling the four controllers share; each one adds its own frame step.
class CCameraSceneNodeAnimatorBase : public ISceneNodeAnimatorCameraFPS {
public:
    CCameraSceneNodeAnimatorBase(gui::ICursorControl* cursorControl, f32 rotateSpeed, f32 moveSpeed,
                                 f32 jumpSpeed, bool noVerticalMovement);
    ~CCameraSceneNodeAnimatorBase() override;

    void serializeAttributes(io::IAttributes*, io::SAttributeReadWriteOptions*) const override {}
    void deserializeAttributes(io::IAttributes*, io::SAttributeReadWriteOptions*) override {}
    bool isEventReceiverEnabled() const override { return true; }
    ESCENE_NODE_ANIMATOR_TYPE getType() const override { return ESNAT_CAMERA_FPS; }
    bool hasFinished() const override { return false; }
    f32 getMoveSpeed() const override { return MoveSpeed; }
    void setMoveSpeed(f32 moveSpeed) override { MoveSpeed = moveSpeed; }
    f32 getRotateSpeed() const override { return RotateSpeed; }
    void setRotateSpeed(f32 rotateSpeed) override { RotateSpeed = rotateSpeed; }
    void setKeyMap(SKeyMap* map, u32 count) override;
    void setKeyMap(const core::array<SKeyMap>& keymap) override { KeyMap = keymap; }
    const core::array<SKeyMap>& getKeyMap() const override { return KeyMap; }
    void setVerticalMovement(bool allow) override { NoVerticalMovement = !allow; }
    void setInvertMouse(bool invert) override { MouseYDirection = invert ? -1.f : 1.f; }
    bool OnEvent(const SEvent& event) override;

    f32 GetWheelDelta() const { return WheelDelta; }
    bool IsNoVerticalMovement() const { return NoVerticalMovement; }
    f32 GetJumpSpeed() const { return JumpSpeed; }

protected:
    // Steps 1 to 7 shared by every controller: false when this frame must leave the camera alone.
    bool BeginFrame(ISceneNode* node, u32 timeMs, ICameraSceneNode*& camera, f32& dt, f32& rx, f32& ry);
    void CopyInto(CCameraSceneNodeAnimatorBase* clone) const { clone->setKeyMap(KeyMap); }

    gui::ICursorControl* CursorControl;
    core::vector3df Target;
    core::vector3df LastTarget;
    core::position2d<f32> LastCursorPos;
    f32 MoveSpeed;
    f32 RotateSpeed;
    f32 JumpSpeed;
    f32 MouseYDirection;
    u32 LastAnimationTime;
    f32 WheelDelta;
    bool Dragging;
    bool LeftButton;
    bool MiddleButton;
    bool RightButton;
    core::array<SKeyMap> KeyMap;
    core::position2d<f32> CursorPos;
    bool CursorKeys[EKA_COUNT];
    bool FirstUpdate;
    bool FirstInput;
    bool NoVerticalMovement;
};

class CCameraSceneNodeAnimatorCube : public CCameraSceneNodeAnimatorBase {
public:
    using CCameraSceneNodeAnimatorBase::CCameraSceneNodeAnimatorBase;
    void animateNode(ISceneNode* node, u32 timeMs) override;
    ISceneNodeAnimator* createClone(ISceneNode* node, ISceneManager* newManager = 0) override;
};

class CCameraSceneNodeAnimatorPlane : public CCameraSceneNodeAnimatorBase {
public:
    using CCameraSceneNodeAnimatorBase::CCameraSceneNodeAnimatorBase;
    void animateNode(ISceneNode* node, u32 timeMs) override;
    ISceneNodeAnimator* createClone(ISceneNode* node, ISceneManager* newManager = 0) override;
};

class CCameraSceneNodeAnimatorSphere : public CCameraSceneNodeAnimatorBase {
public:
    CCameraSceneNodeAnimatorSphere(gui::ICursorControl* cursorControl, f32 rotateSpeed, f32 moveSpeed,
                                   f32 jumpSpeed)
        : CCameraSceneNodeAnimatorBase(cursorControl, rotateSpeed, moveSpeed, jumpSpeed, false) {}
    void animateNode(ISceneNode* node, u32 timeMs) override;
    ISceneNodeAnimator* createClone(ISceneNode* node, ISceneManager* newManager = 0) override;

protected:
    // The turn of the frame's first step; the cylinder controller turns about other axes.
    virtual void Rotate(ICameraSceneNode* camera, core::vector3df& position, f32 rx, f32 ry);
};

class CCameraSceneNodeAnimatorCylinder : public CCameraSceneNodeAnimatorSphere {
public:
    using CCameraSceneNodeAnimatorSphere::CCameraSceneNodeAnimatorSphere;
    ISceneNodeAnimator* createClone(ISceneNode* node, ISceneManager* newManager = 0) override;

protected:
    void Rotate(ICameraSceneNode* camera, core::vector3df& position, f32 rx, f32 ry) override;
};

// p turned by angle radians about the line through a towards b.
core::vector3df RotateAboutLine(const core::vector3df& p, const core::vector3df& a, const core::vector3df& b,
                                f32 angle);
// p turned by angle radians about the line through t parallel to the Z axis.
core::vector3df TurnXY(const core::vector3df& p, const core::vector3df& t, f64 angle);

} // namespace scene
} // namespace irr
