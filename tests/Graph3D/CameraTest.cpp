// The camera controllers, driven frame by frame with chosen times on a null device.
#include "GraphTestSupport.h"

#include "Graph3D/Engine/CameraAnimators.h"
#include "Graph3D/Engine/GraphInternals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace irr;
using namespace irr::scene;

namespace {

// Drives one animator at a time without a running event loop. Events go straight to its OnEvent,
// the cursor is moved by hand, and a frame happens when a test calls animateNode with a time in
// milliseconds. What an event changes shows up on the camera after the next such call.
class Controllers : public ::testing::Test {
protected:
    void SetUp() override
    {
        device = graph3d_test::CreateQuietNullDevice();
        ASSERT_NE(device, nullptr);
        cursor = new CGraphCursorControl();
        cursor->SetWindowSize(800, 600);
        // The middle of the 800 by 600 window, from which the drag distances in the tests are
        // counted.
        cursor->setPosition(400, 300);
    }
    void TearDown() override
    {
        cursor->drop();
        if (device)
            device->drop();
    }

    // A camera at position looking at target with up, carrying the animator, after its first frame.
    template <class Animator, class... Args>
    ICameraSceneNode* Camera(core::vector3df position, core::vector3df target, core::vector3df up, Args... args)
    {
        ICameraSceneNode* camera = device->getSceneManager()->addCameraSceneNode(nullptr, position, target);
        camera->bindTargetAndRotation(false);
        camera->setUpVector(up);
        // Replaces the animator that Send and Key talk to, so after a second call events no longer
        // reach the first camera's animator.
        animator = new Animator(cursor, args...);
        camera->addAnimator(animator);
        // The camera holds its own reference from addAnimator, so the fixture's pointer is valid
        // only while the camera keeps the animator.
        animator->drop();
        // The first frame sets the starting time; a test's next frame at 1100 therefore covers 100
        // ms.
        animator->animateNode(camera, 1000);
        return camera;
    }
    // The event carries no cursor position, so the cursor object must be moved before the event is
    // sent, as MoveCursor does. The result is what the animator returns from OnEvent.
    bool Send(EMOUSE_INPUT_EVENT what, float wheel = 0)
    {
        SEvent event{};
        event.EventType = EET_MOUSE_INPUT_EVENT;
        event.MouseInput.Event = what;
        event.MouseInput.Wheel = wheel;
        return animator->OnEvent(event);
    }
    bool Key(EKEY_CODE key, bool down)
    {
        SEvent event{};
        event.EventType = EET_KEY_INPUT_EVENT;
        event.KeyInput.Key = key;
        event.KeyInput.PressedDown = down;
        return animator->OnEvent(event);
    }
    void MoveCursor(int x, int y)
    {
        cursor->setPosition(x, y);
        Send(EMIE_MOUSE_MOVED);
    }

    IrrlichtDevice* device = nullptr;
    CGraphCursorControl* cursor = nullptr;
    // Not owned by the fixture: it points to the animator made by the latest call of Camera.
    CCameraSceneNodeAnimatorBase* animator = nullptr;
};

void ExpectNear(const core::vector3df& actual, const core::vector3df& expected, float tolerance = 0.01f)
{
    EXPECT_NEAR(actual.X, expected.X, tolerance);
    EXPECT_NEAR(actual.Y, expected.Y, tolerance);
    EXPECT_NEAR(actual.Z, expected.Z, tolerance);
}

TEST_F(Controllers, CubeDragOfAQuarterWindowOrbitsTwentyFiveDegrees)
{
    ICameraSceneNode* camera =
        Camera<CCameraSceneNodeAnimatorCube>(core::vector3df(500, 500, -1000), core::vector3df(500, 500, 500),
                                             core::vector3df(0, 1, 0), 100.f, 1.5f, 0.f, false);
    Send(EMIE_LMOUSE_PRESSED_DOWN);
    MoveCursor(600, 300);
    animator->animateNode(camera, 1010); // the first frame of a drag only records the cursor
    ExpectNear(camera->getPosition(), core::vector3df(500, 500, -1000));
    // 200 of 800 pixels is a quarter of the width, and a quarter of the 100 given to the animator
    // is 25 degrees. The 200 pixels moved before the first frame do not count.
    MoveCursor(800, 300);
    animator->animateNode(camera, 1020);
    const core::vector3df before = core::vector3df(0, 0, -1500);
    const core::vector3df after = camera->getPosition() - core::vector3df(500, 500, 500);
    // The angle is measured at the target, between the start offset and the new one, so it does
    // not depend on the direction of the turn.
    EXPECT_NEAR(std::acos(before.dotProduct(after) / (before.getLength() * after.getLength())) * 180 / core::PI64,
                25.0, 0.01);
    EXPECT_NEAR(after.Y, 0.f, 0.01f); // about the up vector
    ExpectNear(camera->getTarget(), core::vector3df(500, 500, 500));
}

TEST_F(Controllers, CubeWheelStepsTowardsTheTargetButNeverOntoIt)
{
    ICameraSceneNode* camera =
        Camera<CCameraSceneNodeAnimatorCube>(core::vector3df(0, 0, -300), core::vector3df(0, 0, 0),
                                             core::vector3df(0, 1, 0), 100.f, 1.5f, 0.f, false);
    // The event is reported as not handled, yet the next frame still applies it.
    EXPECT_FALSE(Send(EMIE_MOUSE_WHEEL, 1.f));
    animator->animateNode(camera, 1010);
    // One wheel unit moves the camera 75 towards the target: 300 becomes 225, then 150.
    ExpectNear(camera->getPosition(), core::vector3df(0, 0, -225));
    Send(EMIE_MOUSE_WHEEL, 1.f);
    animator->animateNode(camera, 1020);
    ExpectNear(camera->getPosition(), core::vector3df(0, 0, -150));
    Send(EMIE_MOUSE_WHEEL, 1.f); // 150 mm away: refused
    animator->animateNode(camera, 1030);
    ExpectNear(camera->getPosition(), core::vector3df(0, 0, -150));
    // A refused step is dropped, not saved up. Had it stayed, the -2 below would count as -1 and
    // end at -225 instead of -300.
    EXPECT_EQ(animator->GetWheelDelta(), 0.f);
    Send(EMIE_MOUSE_WHEEL, -2.f);
    animator->animateNode(camera, 1040);
    ExpectNear(camera->getPosition(), core::vector3df(0, 0, -300));
}

TEST_F(Controllers, HeldKeysPanTheCubeButDollyTheSphere)
{
    ICameraSceneNode* cube =
        Camera<CCameraSceneNodeAnimatorCube>(core::vector3df(500, 500, -1000), core::vector3df(500, 500, 500),
                                             core::vector3df(0, 1, 0), 100.f, 1.5f, 0.f, false);
    EXPECT_TRUE(Key(KEY_KEY_W, true));
    animator->animateNode(cube, 1100);
    // 100 ms at a speed of 1.5 is 150 units. Position and target move together, so the view
    // direction stays the same.
    ExpectNear(cube->getPosition(), core::vector3df(500, 650, -1000));
    ExpectNear(cube->getTarget(), core::vector3df(500, 650, 500));
    // W has to be released before the next frame, or the camera would go on rising while it pans
    // left.
    EXPECT_TRUE(Key(KEY_KEY_W, false));
    EXPECT_TRUE(Key(KEY_LEFT, true)); // left pans along -X in the start pose
    animator->animateNode(cube, 1200);
    ExpectNear(cube->getPosition(), core::vector3df(350, 650, -1000));
    // A key without an action is reported as not handled.
    EXPECT_FALSE(Key(KEY_KEY_Q, true));

    ICameraSceneNode* sphere =
        Camera<CCameraSceneNodeAnimatorSphere>(core::vector3df(0, 1000, 0), core::vector3df(0, 0, 0),
                                               core::vector3df(0, 0, 1), 100.f, 1.5f, 0.f);
    // Input moves only the active camera, as InactiveCameraIsLeftAlone checks, so the sphere's
    // camera is made active here.
    device->getSceneManager()->setActiveCamera(sphere);
    Key(KEY_UP, true);
    animator->animateNode(sphere, 1100);
    // The same 150 units now shorten the distance to the target, from 1000 to 850, and the target
    // stays where it is.
    ExpectNear(sphere->getPosition(), core::vector3df(0, 850, 0));
    ExpectNear(sphere->getTarget(), core::vector3df(0, 0, 0));
}

TEST_F(Controllers, InactiveCameraIsLeftAlone)
{
    ICameraSceneNode* camera =
        Camera<CCameraSceneNodeAnimatorCube>(core::vector3df(0, 0, -300), core::vector3df(0, 0, 0),
                                             core::vector3df(0, 1, 0), 100.f, 1.5f, 0.f, false);
    device->getSceneManager()->addCameraSceneNode(); // becomes the active one
    Key(KEY_KEY_W, true);
    // A full second with W held would move an active camera by 1500, so a slip would be plain to
    // see.
    animator->animateNode(camera, 2000);
    ExpectNear(camera->getPosition(), core::vector3df(0, 0, -300));

    // Switched off and on again, it forgets the keys held meanwhile.
    device->getSceneManager()->setActiveCamera(camera);
    camera->setInputReceiverEnabled(false);
    animator->animateNode(camera, 2100);
    camera->setInputReceiverEnabled(true);
    // W was pressed and not released. If it still counted as held, these 100 ms would lift the
    // camera by 150.
    animator->animateNode(camera, 2200);
    ExpectNear(camera->getPosition(), core::vector3df(0, 0, -300));
}

TEST_F(Controllers, PlaneTiltThatWouldCrossThePlaneKeepsThePosition)
{
    ICameraSceneNode* camera =
        Camera<CCameraSceneNodeAnimatorPlane>(core::vector3df(0, -100, -50), core::vector3df(0, 0, 0),
                                              core::vector3df(0, 0, 1), 100.f, 1.5f, 0.f, false);
    Send(EMIE_LMOUSE_PRESSED_DOWN);
    // Records the cursor at the middle of the window as the start of the drag.
    animator->animateNode(camera, 1010);
    MoveCursor(400, 0); // an upward drag tilts by 50 degrees away from the plane
    animator->animateNode(camera, 1020);
    const core::vector3df tilted = camera->getPosition();
    // The camera starts about 26.6 degrees below the plane Z = 0 at a distance of about 111.8.
    // Another 50 degrees brings it to about 76.6, where Z is about -108.7.
    EXPECT_LT(tilted.Z, -100.f);
    EXPECT_NEAR(tilted.getLength(), core::vector3df(0, -100, -50).getLength(), 0.01f);

    const core::vector3df up = camera->getUpVector();
    // From there 100 degrees back would end about 23.4 degrees above the plane, so the position is
    // kept.
    MoveCursor(400, 600); // a downward drag of 100 degrees would cross the plane
    animator->animateNode(camera, 1030);
    ExpectNear(camera->getPosition(), tilted);
    // Only the position is held back; the up vector still changes with the drag.
    EXPECT_GT((camera->getUpVector() - up).getLength(), 0.1f);
}

TEST_F(Controllers, EqualDragAmountsTiltTheCubeAndTurnTheSphereSideways)
{
    ICameraSceneNode* cube =
        Camera<CCameraSceneNodeAnimatorCube>(core::vector3df(0, 0, -1000), core::vector3df(0, 0, 0),
                                             core::vector3df(0, 1, 0), 100.f, 1.5f, 0.f, false);
    Send(EMIE_LMOUSE_PRESSED_DOWN);
    animator->animateNode(cube, 1010);
    // 80 of 800 and 60 of 600 pixels are both a tenth of the window, so neither direction is
    // larger and the controller's own preference decides.
    MoveCursor(480, 360); // rx = -10, ry = -10
    animator->animateNode(cube, 1020);
    EXPECT_NEAR(cube->getPosition().X, 0.f, 0.01f); // a tilt leaves X alone
    // 10 degrees at a distance of 1000 shifts the camera by about 174, well past the limit of 100.
    EXPECT_GT(std::fabs(cube->getPosition().Y), 100.f);

    // Back to the middle, so that the sphere gets exactly the same drag as the cube.
    cursor->setPosition(400, 300);
    ICameraSceneNode* sphere =
        Camera<CCameraSceneNodeAnimatorSphere>(core::vector3df(0, -1000, 0), core::vector3df(0, 0, 0),
                                               core::vector3df(0, 0, 1), 100.f, 1.5f, 0.f);
    device->getSceneManager()->setActiveCamera(sphere);
    Send(EMIE_MOUSE_MOVED);
    Send(EMIE_LMOUSE_PRESSED_DOWN);
    animator->animateNode(sphere, 1010);
    MoveCursor(480, 360);
    animator->animateNode(sphere, 1020);
    EXPECT_NEAR(sphere->getPosition().Z, 0.f, 0.01f); // sideways: about the Z axis
    EXPECT_NEAR(sphere->getPosition().getLength(), 1000.f, 0.1f);
    EXPECT_GT(std::fabs(sphere->getPosition().X), 100.f);
}

TEST_F(Controllers, ClonesKeepTheirClassAndSettings)
{
    auto* cylinder = new CCameraSceneNodeAnimatorCylinder(cursor, 100.f, 4.f, 0.f);
    // A map of one entry with an unusual key, so a clone that fell back to a default map would be
    // noticed.
    SKeyMap single[1] = {{EKA_MOVE_FORWARD, KEY_KEY_I}};
    cylinder->setKeyMap(single, 1);
    ISceneNodeAnimator* clone = cylinder->createClone(nullptr);
    auto* typed = dynamic_cast<CCameraSceneNodeAnimatorCylinder*>(clone);
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->getMoveSpeed(), 4.f);
    ASSERT_EQ(typed->getKeyMap().size(), 1u);
    EXPECT_EQ(typed->getKeyMap()[0].KeyCode, KEY_KEY_I);
    // The caller owns a clone, so it is dropped separately from the animator it was made from.
    clone->drop();
    cylinder->drop();

    auto* sphere = new CCameraSceneNodeAnimatorSphere(cursor, 100.f, 1.f, 0.f);
    clone = sphere->createClone(nullptr);
    EXPECT_NE(dynamic_cast<CCameraSceneNodeAnimatorSphere*>(clone), nullptr);
    EXPECT_EQ(dynamic_cast<CCameraSceneNodeAnimatorCylinder*>(clone), nullptr);
    // The sphere's controller reports the general camera type, so getType cannot tell the
    // controllers apart; the casts above do that.
    EXPECT_EQ(clone->getType(), ESNAT_CAMERA_FPS);
    clone->drop();
    sphere->drop();
}

TEST_F(Controllers, LyingCylinderSpinsAboutItsAxisOnAnUpDownDrag)
{
    ICameraSceneNode* camera =
        Camera<CCameraSceneNodeAnimatorCylinder>(core::vector3df(0, 1000, 500), core::vector3df(0, 0, 500),
                                                 core::vector3df(1, 0, 0), 100.f, 1.f, 0.f);
    Send(EMIE_LMOUSE_PRESSED_DOWN);
    animator->animateNode(camera, 1010);
    // 135 of 600 pixels is 0.225 of the height, times 100.
    MoveCursor(400, 165); // ry = 22.5 degrees
    animator->animateNode(camera, 1020);
    const core::vector3df p = camera->getPosition();
    EXPECT_NEAR(p.Z, 500.f, 0.01f);
    // The camera starts straight above the axis, at 90 degrees in the XY plane, and ends at 112.5,
    // which is about (-383, 924) with Z unchanged.
    EXPECT_NEAR(std::atan2(p.Y, p.X) * 180 / core::PI64, 90 + 22.5, 0.05);
    const core::vector3df d = (core::vector3df(0, 0, 500) - p).normalize();
    // The expected up vector is the view direction turned by a quarter in the XY plane. At the
    // start the view is (0, -1, 0), which gives the (1, 0, 0) passed in; after the drag it is
    // about (0.924, 0.383, 0).
    ExpectNear(camera->getUpVector(), core::vector3df(-d.Y, d.X, 0).normalize(), 0.001f);
}

} // namespace
