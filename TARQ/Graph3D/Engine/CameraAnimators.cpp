/*
 * Turns mouse and keyboard input into camera movement for cube, plane, sphere and cylinder views.
 * OnEvent only records keys, buttons, wheel and cursor; the movement happens once a frame, when
 * animateNode calls BeginFrame for the elapsed time and the drag, then rotates, zooms and pans the
 * camera. BeginFrame must come first, since it also restores Target, the point that most turns
 * pivot on, from the LastTarget saved at the end of the previous frame. Each controller keeps its
 * up vector in step with its turns, because the next frame derives its axes from it.
 */
#include "Graph3D/Engine/CameraAnimators.h"

#include <cmath>
#include <utility>

namespace irr {
namespace scene {

namespace {

const f32 kDegToRad = core::PI / 180.f;

// Takes a copy because normalize changes the vector in place.
core::vector3df Normalised(core::vector3df v)
{
    return v.normalize(); // a zero vector stays zero
}

} // namespace

// The angle is in radians, and a and b must differ, as their difference gives the axis.
core::vector3df RotateAboutLine(const core::vector3df& p, const core::vector3df& a, const core::vector3df& b,
                                f32 angle)
{
    core::matrix4 m;
    m.setRotationAxisRadians(angle, Normalised(b - a));
    // The matrix turns about the origin, so the line is moved there first and back afterwards.
    core::vector3df v = p - a;
    m.transformVect(v);
    return a + v;
}

// A turn about a line parallel to Z through t, with the angle in radians. Z is kept and t.Z is
// ignored: (10, 0, 5) turned by 90 degrees about the origin becomes (0, 10, 5).
core::vector3df TurnXY(const core::vector3df& p, const core::vector3df& t, f64 angle)
{
    const f64 dx = p.X - t.X;
    const f64 dy = p.Y - t.Y;
    const f64 c = std::cos(angle);
    const f64 s = std::sin(angle);
    return core::vector3df(static_cast<f32>(t.X + dx * c - dy * s), static_cast<f32>(t.Y + dx * s + dy * c), p.Z);
}

CCameraSceneNodeAnimatorBase::CCameraSceneNodeAnimatorBase(gui::ICursorControl* cursorControl, f32 rotateSpeed,
                                                           f32 moveSpeed, f32 jumpSpeed, bool noVerticalMovement)
    : CursorControl(cursorControl), MoveSpeed(moveSpeed), RotateSpeed(rotateSpeed), JumpSpeed(jumpSpeed),
      MouseYDirection(1.f), LastAnimationTime(0), WheelDelta(0.f), Dragging(false), LeftButton(false),
      MiddleButton(false), RightButton(false), FirstUpdate(true), FirstInput(true),
      NoVerticalMovement(noVerticalMovement)
{
    // The cursor control may be null. This reference is released in the destructor, so the control
    // lives as long as the animator.
    if (CursorControl)
        CursorControl->grab();
    for (bool& key : CursorKeys)
        key = false;
    const EKEY_CODE keys[] = {KEY_KEY_W, KEY_KEY_S, KEY_KEY_A, KEY_KEY_D, KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT};
    const EKEY_ACTION actions[] = {EKA_MOVE_FORWARD, EKA_MOVE_BACKWARD, EKA_STRAFE_LEFT, EKA_STRAFE_RIGHT};
    for (int i = 0; i < 8; ++i) {
        SKeyMap entry;
        // The four actions repeat over eight keys, so W and the up arrow share one, as do S and
        // down, A and left, and D and right.
        entry.Action = actions[i % 4];
        entry.KeyCode = keys[i];
        KeyMap.push_back(entry);
    }
}

CCameraSceneNodeAnimatorBase::~CCameraSceneNodeAnimatorBase()
{
    if (CursorControl)
        CursorControl->drop();
}

void CCameraSceneNodeAnimatorBase::setKeyMap(SKeyMap* map, u32 count)
{
    KeyMap.clear();
    // A null map or a count of 0 leaves the map empty, and then no key moves the camera.
    for (u32 i = 0; map != nullptr && i < count; ++i)
        KeyMap.push_back(map[i]);
}

// Only mapped keys and mouse moves are reported as handled. Wheel and button events are recorded
// but return false, so that others may still act on them.
bool CCameraSceneNodeAnimatorBase::OnEvent(const SEvent& event)
{
    if (event.EventType == EET_KEY_INPUT_EVENT) {
        for (u32 i = 0; i < KeyMap.size(); ++i) {
            // The first entry for a key wins. Press and release both come through here, so the
            // flag holds for as long as the key is down.
            if (KeyMap[i].KeyCode == event.KeyInput.Key) {
                CursorKeys[KeyMap[i].Action] = event.KeyInput.PressedDown;
                return true;
            }
        }
        return false;
    }
    if (event.EventType != EET_MOUSE_INPUT_EVENT)
        return false;
    switch (event.MouseInput.Event) {
    case EMIE_MOUSE_MOVED:
        if (CursorControl)
            CursorPos = CursorControl->getRelativePosition();
        return true;
    case EMIE_MOUSE_WHEEL:
        // Replaces the stored value rather than adding to it; animateNode sets it back to 0 once
        // used.
        WheelDelta = event.MouseInput.Wheel;
        return false;
    case EMIE_LMOUSE_PRESSED_DOWN: LeftButton = true; return false;
    case EMIE_LMOUSE_LEFT_UP: LeftButton = false; return false;
    case EMIE_MMOUSE_PRESSED_DOWN: MiddleButton = true; return false;
    case EMIE_MMOUSE_LEFT_UP: MiddleButton = false; return false;
    case EMIE_RMOUSE_PRESSED_DOWN: RightButton = true; return false;
    case EMIE_RMOUSE_LEFT_UP: RightButton = false; return false;
    default: return false;
    }
}

// Returns false when the camera must not be moved this frame: for a node that is no camera, with
// input switched off, or while another camera is active. The drag values rx and ry are set only on
// true.
bool CCameraSceneNodeAnimatorBase::BeginFrame(ISceneNode* node, u32 timeMs, ICameraSceneNode*& camera, f32& dt,
                                              f32& rx, f32& ry)
{
    if (node == nullptr || node->getType() != ESNT_CAMERA)
        return false;
    camera = static_cast<ICameraSceneNode*>(node);
    if (FirstUpdate) {
        camera->updateAbsolutePosition();
        if (CursorControl)
            CursorPos = CursorControl->getRelativePosition();
        // Makes dt 0 on the first frame, so the camera doesn't jump by the whole running time.
        LastAnimationTime = timeMs;
        Target = LastTarget = camera->getTarget();
        FirstUpdate = false;
    }
    if (!camera->isInputReceiverEnabled()) {
        // Remembers that input was off, so that keys and buttons recorded before are forgotten
        // when it comes back; a release may have been missed in between.
        FirstInput = true;
        return false;
    }
    if (FirstInput) {
        for (bool& key : CursorKeys)
            key = false;
        LeftButton = MiddleButton = RightButton = false;
        FirstInput = false;
    }
    ISceneManager* smgr = camera->getSceneManager();
    if (smgr != nullptr && smgr->getActiveCamera() != camera)
        return false;
    // The elapsed time is in milliseconds, so MoveSpeed is a distance per millisecond.
    dt = static_cast<f32>(timeMs - LastAnimationTime);
    LastAnimationTime = timeMs;
    Target = LastTarget;
    rx = ry = 0.f;
    if (LeftButton) {
        if (!Dragging) {
            // The first frame of a drag only notes the cursor, so that pressing the button doesn't
            // turn the camera by the distance from the previous drag.
            LastCursorPos = CursorPos;
            Dragging = true;
        } else {
            // Cursor positions are fractions of the window. With RotateSpeed 100, a move from 0.5
            // to 0.6 gives -10, which the cube and plane controllers use as degrees.
            rx = (LastCursorPos.X - CursorPos.X) * RotateSpeed;
            ry = (LastCursorPos.Y - CursorPos.Y) * RotateSpeed;
            LastCursorPos = CursorPos;
        }
    } else {
        Dragging = false;
    }
    return true;
}

namespace {

// The tilt of the cube and plane controllers: about the camera's side axis through the target.
core::vector3df Tilt(ICameraSceneNode* camera, const core::vector3df& position, const core::vector3df& target, f32 ry)
{
    const core::vector3df up = camera->getUpVector();
    const core::vector3df d = Normalised(target - position);
    const core::vector3df s = Normalised(up.crossProduct(d));
    // The second point only gives the axis a direction; its distance of 2 has no effect.
    const core::vector3df turned = RotateAboutLine(position, target, target + s * 2.f, -ry * kDegToRad);
    const core::vector3df d2 = Normalised(target - turned);
    // Rebuilds up from the unchanged side axis, so it stays perpendicular to the view and the
    // camera can pass over the top without flipping.
    camera->setUpVector(Normalised(d2.crossProduct(s)));
    return turned;
}

// Side and lift directions of the pan, both in the XY plane of the screen's start pose.
void PanDirections(const core::vector3df& up, const core::vector3df& target, const core::vector3df& position,
                   bool noVertical, core::vector3df& side, core::vector3df& lift)
{
    // For up (0, 1, 0) and a view along +Z, side becomes (-1, 0, 0), which is left, and lift
    // becomes (0, 1, 0). Both have Z = 0, so a pan never changes the distance to the XY plane.
    side = core::vector3df(-up.Y, up.X, 0.f);
    if (noVertical)
        side.Y = 0.f;
    side = Normalised(side);
    const core::vector3df s = Normalised(up.crossProduct(Normalised(target - position)));
    lift = Normalised(core::vector3df(-s.Y, s.X, 0.f));
}

} // namespace

// Shared pan step of the cube and plane controllers: true when a key moved the camera.
static bool Pan(const bool keys[], const core::vector3df& side, const core::vector3df& lift, f32 step,
                core::vector3df& position, core::vector3df& target)
{
    bool moved = false;
    const std::pair<EKEY_ACTION, core::vector3df> moves[] = {
        {EKA_STRAFE_LEFT, side}, {EKA_STRAFE_RIGHT, -side}, {EKA_MOVE_FORWARD, lift}, {EKA_MOVE_BACKWARD, -lift}};
    for (const auto& [action, direction] : moves) {
        if (keys[action]) {
            // Camera and target shift by the same amount, which keeps the view's direction and its
            // distance. Two opposite keys cancel out but still report a move.
            position += direction * step;
            target += direction * step;
            moved = true;
        }
    }
    return moved;
}

void CCameraSceneNodeAnimatorCube::animateNode(ISceneNode* node, u32 timeMs)
{
    ICameraSceneNode* camera = nullptr;
    f32 dt = 0.f, rx = 0.f, ry = 0.f;
    if (!BeginFrame(node, timeMs, camera, dt, rx, ry))
        return;
    core::vector3df position = camera->getPosition();
    if (rx != 0.f || ry != 0.f) {
        core::vector3df turned;
        // Only the larger of the two drag components is applied in a frame, so a slanted drag
        // doesn't mix both turns; a tie tilts.
        if (std::fabs(rx) > std::fabs(ry))
            turned = RotateAboutLine(position, Target, Target + camera->getUpVector() * 2.f, -rx * kDegToRad);
        else
            turned = Tilt(camera, position, Target, ry);
        camera->setPosition(turned);
        camera->setTarget(Target);
        // Zoom and pan below must start from the turned position, or they would undo the turn.
        position = turned;
    }
    core::vector3df target = camera->getTarget();
    const core::vector3df d = Normalised(target - position);
    bool zoomed = false;
    if (std::fabs(WheelDelta) > 0.001f) {
        // A step is taken only when it leaves more distance than it covers. From 100 away, a step
        // of 40 leaves 60 and is accepted, while one of 60 leaves 40 and is refused. Steps away
        // from the target pass.
        const core::vector3df q = position + d * WheelDelta * MoveSpeed * 50.f;
        // Never step onto or past the target.
        if (q.getDistanceFrom(target) > q.getDistanceFrom(position)) {
            position = q;
            zoomed = true;
        }
        // Cleared even when the step was refused, or it would be tried again each frame.
        WheelDelta = 0.f;
    }
    core::vector3df side, lift;
    PanDirections(camera->getUpVector(), Target, position, NoVerticalMovement, side, lift);
    const bool moved = Pan(CursorKeys, side, lift, dt * MoveSpeed, position, target);
    if (moved || zoomed) {
        camera->setPosition(position);
        camera->setTarget(target);
    }
    // Becomes the pivot of the next frame, so a pan moves the point that later drags turn about.
    LastTarget = camera->getTarget();
}

ISceneNodeAnimator* CCameraSceneNodeAnimatorCube::createClone(ISceneNode*, ISceneManager*)
{
    // By the engine's rule for create methods, the caller owns the new reference and must drop it.
    auto* clone = new CCameraSceneNodeAnimatorCube(CursorControl, RotateSpeed, MoveSpeed, JumpSpeed,
                                                   NoVerticalMovement);
    CopyInto(clone);
    return clone;
}

void CCameraSceneNodeAnimatorPlane::animateNode(ISceneNode* node, u32 timeMs)
{
    ICameraSceneNode* camera = nullptr;
    f32 dt = 0.f, rx = 0.f, ry = 0.f;
    if (!BeginFrame(node, timeMs, camera, dt, rx, ry))
        return;
    core::vector3df position = camera->getPosition();
    if (rx != 0.f || ry != 0.f) {
        core::vector3df turned;
        if (std::fabs(rx) > std::fabs(ry)) {
            const f64 a = static_cast<f64>(rx) * core::PI64 / 180.0;
            const core::vector3df up = camera->getUpVector();
            // Up is turned by the same angle as the position. When the camera stands straight
            // before the target, the position doesn't change in this turn, and up alone makes the
            // picture rotate.
            camera->setUpVector(Normalised(core::vector3df(static_cast<f32>(up.X * std::cos(a) - up.Y * std::sin(a)),
                                                           static_cast<f32>(up.X * std::sin(a) + up.Y * std::cos(a)),
                                                           up.Z)));
            turned = TurnXY(position, Target, a);
        } else {
            turned = Tilt(camera, position, Target, ry);
        }
        // The camera stays in front of the plane.
        if (turned.Z < -1.f) {
            camera->setPosition(turned);
            camera->setTarget(Target);
        }
        position = turned;
    }
    core::vector3df target = camera->getTarget();
    const core::vector3df d = Normalised(target - position);
    if (std::fabs(WheelDelta) > 0.001f) {
        position += d * WheelDelta * MoveSpeed * 50.f;
        WheelDelta = 0.f;
    }
    core::vector3df side, lift;
    PanDirections(camera->getUpVector(), Target, position, NoVerticalMovement, side, lift);
    Pan(CursorKeys, side, lift, dt * MoveSpeed, position, target);
    // The same limit again, because the zoom may have changed Z. When it fails, the position and
    // target of this frame are dropped together, so the view isn't left half moved.
    if (position.Z < -1.f) {
        camera->setPosition(position);
        camera->setTarget(target);
    }
    LastTarget = camera->getTarget();
}

ISceneNodeAnimator* CCameraSceneNodeAnimatorPlane::createClone(ISceneNode*, ISceneManager*)
{
    auto* clone = new CCameraSceneNodeAnimatorPlane(CursorControl, RotateSpeed, MoveSpeed, JumpSpeed,
                                                    NoVerticalMovement);
    CopyInto(clone);
    return clone;
}

void CCameraSceneNodeAnimatorSphere::Rotate(ICameraSceneNode* camera, core::vector3df& position, f32 rx, f32 ry)
{
    const core::vector3df up = camera->getUpVector();
    core::vector3df turned;
    if (std::fabs(ry) > std::fabs(rx)) {
        const core::vector3df d = Normalised(Target - position);
        const core::vector3df s = Normalised(d.crossProduct(up));
        // Turns about a line through the origin, not through Target. The angle is ry / 60 radians,
        // so a ry of 60 gives one radian, about 57 degrees.
        turned = RotateAboutLine(position, core::vector3df(0.f), s, ry / 60.f);
        const core::vector3df d2 = Normalised(Target - turned);
        camera->setUpVector(Normalised(s.crossProduct(d2)));
    } else {
        // Tells whether the camera is upside down. It flips both the direction of the turn and the
        // reference axis below, so that up stays on its side of the XY plane.
        const f32 g = Normalised(up).Z > 0.f ? 1.f : -1.f;
        turned = TurnXY(position, Target, -g * rx * core::PI64 / 180.0);
        const core::vector3df d2 = Normalised(Target - turned);
        // Taking the side axis from Z rather than from the old up levels the view after a sideways
        // turn.
        const core::vector3df s = Normalised(d2.crossProduct(core::vector3df(0.f, 0.f, g)));
        camera->setUpVector(Normalised(s.crossProduct(d2)));
    }
    camera->setPosition(turned);
    camera->setTarget(Target);
    position = turned;
}

void CCameraSceneNodeAnimatorSphere::animateNode(ISceneNode* node, u32 timeMs)
{
    ICameraSceneNode* camera = nullptr;
    f32 dt = 0.f, rx = 0.f, ry = 0.f;
    if (!BeginFrame(node, timeMs, camera, dt, rx, ry))
        return;
    core::vector3df position = camera->getPosition();
    // Called without testing for a drag, so with rx and ry at 0 the sideways branch still runs,
    // turns by 0 and sets up anew.
    Rotate(camera, position, rx, ry);
    const core::vector3df target = camera->getTarget();
    const core::vector3df d = Normalised(target - position);
    // The keys move the camera along its line of sight while the target stays put; the strafe keys
    // have no effect here.
    if (CursorKeys[EKA_MOVE_FORWARD])
        position += d * dt * MoveSpeed;
    if (CursorKeys[EKA_MOVE_BACKWARD])
        position -= d * dt * MoveSpeed;
    if (std::fabs(WheelDelta) > 0.001f) {
        // A wheel value of 1 moves the camera as far as holding a key for 50 ms.
        position += d * WheelDelta * MoveSpeed * 50.f;
        WheelDelta = 0.f;
    }
    camera->setPosition(position);
    camera->setTarget(target);
    LastTarget = camera->getTarget();
}

ISceneNodeAnimator* CCameraSceneNodeAnimatorSphere::createClone(ISceneNode*, ISceneManager*)
{
    auto* clone = new CCameraSceneNodeAnimatorSphere(CursorControl, RotateSpeed, MoveSpeed, JumpSpeed);
    CopyInto(clone);
    return clone;
}

void CCameraSceneNodeAnimatorCylinder::Rotate(ICameraSceneNode* camera, core::vector3df& position, f32 rx, f32 ry)
{
    core::vector3df turned;
    if (std::fabs(ry) > std::fabs(rx)) {
        turned = TurnXY(position, Target, ry * core::PI64 / 180.0);
        const core::vector3df d2 = Normalised(Target - turned);
        // Up is the view direction turned by 90 degrees in the XY plane. A camera on the +Y side
        // looks along (0, -1, 0) and gets (1, 0, 0), the up vector that the cylinder graph sets
        // for Horizon.
        camera->setUpVector(Normalised(core::vector3df(-d2.Y, d2.X, 0.f)));
    } else {
        const core::vector3df up = camera->getUpVector();
        // The axis is up itself, drawn through the origin, so up needs no correction after this
        // turn. As in the sphere controller, the divisor of 60 gives radians.
        turned = RotateAboutLine(position, core::vector3df(0.f), up, -rx / 60.f);
        camera->setUpVector(up);
    }
    camera->setPosition(turned);
    camera->setTarget(Target);
    position = turned;
}

ISceneNodeAnimator* CCameraSceneNodeAnimatorCylinder::createClone(ISceneNode*, ISceneManager*)
{
    auto* clone = new CCameraSceneNodeAnimatorCylinder(CursorControl, RotateSpeed, MoveSpeed, JumpSpeed);
    CopyInto(clone);
    return clone;
}

} // namespace scene
} // namespace irr
