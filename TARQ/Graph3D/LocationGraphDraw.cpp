/*
 * Runs an interactive 3D view of located events and sensors on an Irrlicht device, drawing into a
 * native window with OpenGL or into a pixel buffer with the software renderer. AttachToWindow
 * makes the device the scene depends on, and DetachFromWindow gives it back with whatever pointed
 * into it. Events are counted per cell, and the cell's count picks the colour of its slot in one
 * batched mesh. Posted input passes through OnEvent, whose mouse position later serves picking.
 * RenderFrame draws the scene, then the labels, then the GUI; guards nest between these methods,
 * so the lock behind them must be re-enterable.
 */
#include "Graph3D/LocationGraphDraw.h"

#include "Graph3D/Engine/CameraAnimators.h"
#include "Graph3D/Engine/FloorNodes.h"
#include "Graph3D/Engine/GraphInternals.h"
#include "Graph3D/Engine/GUITTFont.h"
#include "Graph3D/LabelLayout.h"
#include "Platform/ProgramFolder.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <GL/glx.h>
#include <cstdlib>
#include <cwchar>
#include <map>
#include <mutex>

using namespace irr;

namespace {

// UTF-8 into wide characters; a malformed byte becomes U+FFFD.
void Utf8ToWide(const std::string& in, wchar_t* out, size_t capacity)
{
    // The loop stops one short of capacity to leave room for the final 0, so capacity must be at
    // least 1. Text that does not fit is cut.
    size_t n = 0;
    for (size_t i = 0; i < in.size() && n + 1 < capacity;) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        uint32_t code = 0xFFFD;
        size_t length = 1;
        if (c < 0x80) {
            code = c;
        } else if ((c >> 5) == 0x6 && i + 1 < in.size()) {
            // The bytes C3 A9 give (3 << 6) | 0x29 = 0xE9. A sequence cut off by the end of the
            // string fails the length tests, and its bytes are replaced one by one.
            code = ((c & 0x1Fu) << 6) | (in[i + 1] & 0x3Fu);
            length = 2;
        } else if ((c >> 4) == 0xE && i + 2 < in.size()) {
            code = ((c & 0x0Fu) << 12) | ((in[i + 1] & 0x3Fu) << 6) | (in[i + 2] & 0x3Fu);
            length = 3;
        } else if ((c >> 3) == 0x1E && i + 3 < in.size()) {
            code = ((c & 0x07u) << 18) | ((in[i + 1] & 0x3Fu) << 12) | ((in[i + 2] & 0x3Fu) << 6) | (in[i + 3] & 0x3Fu);
            length = 4;
        }
        out[n++] = static_cast<wchar_t>(code);
        i += length;
    }
    out[n] = 0;
}

// The engine's console device installs its own handlers; the program's crash handler keeps its.
class SignalHandlersKept {
public:
    // A null new action makes sigaction only read the current handler. The destructor puts the
    // handlers back, so the object's scope must enclose the creation of the device.
    SignalHandlersKept()
    {
        for (size_t i = 0; i < kCount; ++i)
            sigaction(kSignals[i], nullptr, &Saved[i]);
    }
    ~SignalHandlersKept()
    {
        for (size_t i = 0; i < kCount; ++i)
            sigaction(kSignals[i], &Saved[i], nullptr);
    }

private:
    static constexpr int kSignals[] = {SIGABRT, SIGTERM, SIGINT};
    static constexpr size_t kCount = sizeof kSignals / sizeof kSignals[0];
    struct sigaction Saved[kCount] = {};
};

// AddCamera takes these as an int and treats a value outside the first three as the cylinder
// camera.
enum CameraKind { kPlaneCamera, kCubeCamera, kSphereCamera, kCylinderCamera };

} // namespace

// The whole part of log2(n + 1), held within 0 to 5: n = 0 gives 0, n = 5 gives 2 (log2 of 6 is
// 2.58), and n = 100 gives 5 instead of 6. Callers pass the number of events beyond the first.
int32_t CKEMLocationGraphDraw::ColourIndex(int32_t n)
{
    if (n < 0)
        n = 0;
    // In single precision, as the thresholds of the ramp were set with it.
    const int32_t index = static_cast<int32_t>(std::log(static_cast<float>(n + 1)) / std::log(2.0f));
    return index > 5 ? 5 : index;
}

uint32_t CKEMLocationGraphDraw::ColourOfIndex(int32_t index)
{
    static const uint32_t ramp[6] = {0xFF68CB00, 0xFFD6C500, 0xFFFB890F, 0xFFDF2D00, 0xFFB414BB, 0xFF6F0474};
    // Clamped, so that an index from elsewhere cannot read outside the ramp.
    return ramp[index < 0 ? 0 : (index > 5 ? 5 : index)];
}

CKEMLocationGraphDraw::CKEMLocationGraphDraw()
{
    Utf8ToWide(Title, TitleText, 1024);
}

CKEMLocationGraphDraw::~CKEMLocationGraphDraw()
{
    // The device goes first: it was created with Receiver as its event receiver, and the camera
    // animators were given CursorControl.
    DetachFromWindow();
    if (CursorControl)
        CursorControl->drop();
    delete Receiver;
}

void CKEMLocationGraphDraw::DetachFromWindow()
{
    DeviceGuard guard(*this);
    // The selectors, cells and marker pointers refer to objects of the scene, so they are let go
    // before the device that owns the scene is dropped.
    ReleaseAllSelectors();
    Cells.clear();
    SensorMarkers.clear();
    SelectedMarker = nullptr;
    Batch = nullptr;
    EventsCount = 0;
    EventsCountPending = false;
    EventNodeCounter = 0;
    MaxCellCount = 1;
    // The fonts belong to the skin of this device; the next device needs its own.
    FontsMade = false;
    // The engine releases its context while it is current, on a window that still exists.
    if (Device)
        Device->drop();
    Device = nullptr;
    // The X11 device opened a display connection of its own and leaves it open for a
    // window it did not make: one connection (and one GL screen) per view ever shown.
    if (GlDisplay)
        XCloseDisplay(static_cast<Display*>(GlDisplay));
    GlDisplay = nullptr;
    GlDrawable = 0;
    // A null context turns MakeContextCurrent into a no-op until the next OpenGL device.
    GlContext = nullptr;
    DeviceThread = std::thread::id();
    Frame.clear();
    FrameWidth = FrameHeight = 0;
    ResizePending = false;
    // Closed only after the device is gone, since the console device writes to it until then.
    if (ConsoleOutput)
        std::fclose(ConsoleOutput);
    ConsoleOutput = nullptr;
}

// Creates the device for the window's driver. False means a missing native window, an empty size,
// a device already attached or a creation that failed.
bool CKEMLocationGraphDraw::AttachToWindow(const GraphWindow& window)
{
    if (window.driver == GraphWindow::Driver::OpenGL && window.nativeWindow == 0)
        return false;
    if (window.width < 1 || window.height < 1)
        return false;
    DeviceGuard guard(*this);
    // One device at a time: DetachFromWindow must run before the graph can be attached again.
    if (Device)
        return false;
    SIrrlichtCreationParameters params;
    params.WindowSize = core::dimension2d<u32>(static_cast<u32>(window.width), static_cast<u32>(window.height));
    params.Bits = 16;
    params.ZBufferBits = 16;
    params.Fullscreen = false;
    params.Stencilbuffer = false;
    params.Vsync = false;
    params.AntiAlias = 0;
    params.HandleSRGB = false;
    params.WithAlphaChannel = false;
    params.Doublebuffer = true;
    params.IgnoreInput = true; // input comes from the hosting widget
    params.Stereobuffer = false;
    params.HighPrecisionFPU = false;
    params.LoggingLevel = ELL_WARNING;
    params.DriverMultithreaded = false;
    params.UsePerformanceTimer = true;
    // Made once and reused by later devices, as it refers only to the graph.
    if (!Receiver)
        Receiver = new CGraphEventReceiver(this);
    params.EventReceiver = Receiver;
    if (window.driver != GraphWindow::Driver::OpenGL) {
        // The console device writes its terminal codes and each frame as text; they go
        // nowhere (the software frame is copied before it is presented).
        ConsoleOutput = std::fopen("/dev/null", "w");
        if (ConsoleOutput == nullptr)
            return false;
        params.DeviceType = EIDT_CONSOLE;
        params.WindowId = ConsoleOutput;
    }
    switch (window.driver) {
    case GraphWindow::Driver::Null:
        params.DriverType = video::EDT_NULL;
        break;
    case GraphWindow::Driver::Software:
        params.DriverType = video::EDT_BURNINGSVIDEO;
        break;
    case GraphWindow::Driver::OpenGL:
        params.DeviceType = EIDT_X11;
        params.DriverType = video::EDT_OPENGL;
        params.Bits = 24;
        params.ZBufferBits = 24;
        params.WindowId = reinterpret_cast<void*>(window.nativeWindow);
        break;
    }
    {
        // The inner block ends the keeper's life as soon as the device exists, which restores the
        // handlers at once.
        SignalHandlersKept keep;
        Device = createDeviceEx(params);
    }
    Window = window;
    if (Device == nullptr)
        return false;
    if (window.driver == GraphWindow::Driver::OpenGL) {
        // The device made its context current on creating it.
        GlDisplay = glXGetCurrentDisplay();
        // Remembered for MakeContextCurrent, which must restore exactly this context and drawable
        // on this thread, and for closing the display on detach.
        GlDrawable = glXGetCurrentDrawable();
        GlContext = glXGetCurrentContext();
        DeviceThread = std::this_thread::get_id();
    }
    // Warnings are let through while the device is being created; from here on the engine's log is
    // silent.
    if (Device->getLogger())
        Device->getLogger()->setLogLevel(ELL_NONE);
    if (Device->getVideoDriver() == nullptr)
        return false;
    if (!CursorControl)
        CursorControl = new CGraphCursorControl();
    // Sized before a camera reads it, as relative cursor positions are divided by these numbers.
    CursorControl->SetWindowSize(window.width, window.height);
    CursorControl->setVisible(true);
    Device->setResizable(true);
    return true;
}

void CKEMLocationGraphDraw::MakeContextCurrent()
{
    // Without OpenGL there is no context to switch, and on a thread other than the one that
    // created the device the context is left alone.
    if (GlContext == nullptr || std::this_thread::get_id() != DeviceThread)
        return;
    // Several views can share a thread, each with its own context, so the current one is compared
    // first and the switch made only when it differs.
    if (glXGetCurrentContext() == static_cast<GLXContext>(GlContext) && glXGetCurrentDrawable() == GlDrawable)
        return;
    glXMakeCurrent(static_cast<Display*>(GlDisplay), GlDrawable, static_cast<GLXContext>(GlContext));
}

void CKEMLocationGraphDraw::SetBackground(int32_t red, int32_t green, int32_t blue)
{
    BackgroundRed = red;
    BackgroundGreen = green;
    BackgroundBlue = blue;
}

// Draws one frame in a fixed order: pending resize, clock, count text, scene, labels, GUI. A
// software frame ends as a copy in Frame, an OpenGL frame is presented by endScene.
void CKEMLocationGraphDraw::RenderFrame()
{
    DeviceGuard guard(*this);
    if (!Device || !Device->getVideoDriver())
        return;
    video::IVideoDriver* driver = Device->getVideoDriver();
    // Applied before beginScene, so that the buffers have their new size when drawing starts.
    if (ResizePending) {
        driver->OnResize(core::dimension2d<u32>(static_cast<u32>(Window.width), static_cast<u32>(Window.height)));
        ResizePending = false;
    }
    // Irrlicht's time stands still between ticks, and the scene's animators move by it.
    Device->getTimer()->tick();
    ++FramesDrawnCount;
    // Must come before the GUI is drawn for the new count to appear in this frame.
    UpdateEventsCountText();
    driver->beginScene(true, true,
                       video::SColor(255, BackgroundRed & 0xFF, BackgroundGreen & 0xFF, BackgroundBlue & 0xFF));
    if (scene::ISceneManager* smgr = Device->getSceneManager())
        smgr->drawAll();
    // After the scene, so that the labels lie on top of it, with the camera as drawAll left it.
    DrawSceneLabels();
    if (gui::IGUIEnvironment* gui = Device->getGUIEnvironment())
        gui->drawAll();
    if (Window.driver == GraphWindow::Driver::Software) {
        if (video::IImage* shot = driver->createScreenShot(video::ECF_A8R8G8B8)) {
            const core::dimension2d<u32> size = shot->getDimension();
            FrameWidth = static_cast<int32_t>(size.Width);
            FrameHeight = static_cast<int32_t>(size.Height);
            Frame.resize(static_cast<size_t>(size.Width) * size.Height);
            const auto* src = static_cast<const uint8_t*>(shot->lock());
            for (u32 y = 0; y < size.Height; ++y) {
                // Rows are found by the pitch, which may be larger than width * 4 bytes, while
                // Frame is packed without gaps.
                const auto* row = reinterpret_cast<const uint32_t*>(src + static_cast<size_t>(y) * shot->getPitch());
                uint32_t* out = &Frame[static_cast<size_t>(y) * size.Width];
                for (u32 x = 0; x < size.Width; ++x)
                    out[x] = row[x] | 0xFF000000u; // the back buffer has no alpha of its own
            }
            shot->unlock();
            // createScreenShot hands over a reference that has to be dropped, or each frame would
            // leak an image.
            shot->drop();
        }
        // Not presented: the console device would write the frame as text, into a buffer of
        // the window size it was made with, past its end once the view has grown.
        return;
    }
    driver->endScene();
}

bool CKEMLocationGraphDraw::CopyFrame(std::vector<uint32_t>& pixels, int32_t& width, int32_t& height)
{
    return ReadFrame([&](const uint32_t* frame, int32_t w, int32_t h) {
        pixels.assign(frame, frame + static_cast<size_t>(w) * h);
        width = w;
        height = h;
    });
}

// Lends the last software frame to the callback while the guard is held, so the pointer must not
// be kept after it returns. False while no such frame has been drawn, which is the lasting state
// with the other drivers.
bool CKEMLocationGraphDraw::ReadFrame(const std::function<void(const uint32_t*, int32_t, int32_t)>& read)
{
    DeviceGuard guard(*this);
    if (Frame.empty())
        return false;
    read(Frame.data(), FrameWidth, FrameHeight);
    return true;
}

void CKEMLocationGraphDraw::OnResize(int32_t width, int32_t height)
{
    // Sizes below 2, as a collapsed layout may give, are ignored and the previous size stays.
    if (width < 2 || height < 2)
        return;
    DeviceGuard guard(*this);
    if (!Device || !Device->getVideoDriver())
        return;
    // Stored before the camera is fitted, because FitCamera takes its size from Window.
    Window.width = width;
    Window.height = height;
    // The software driver reallocates its frame and depth buffers at every size, and a
    // layout resizes a view several times before it is first drawn: the size waits for
    // the next frame, and until then picking matches the frame still shown.
    if (Window.driver == GraphWindow::Driver::Software)
        ResizePending = true;
    else
        Device->getVideoDriver()->OnResize(core::dimension2d<u32>(static_cast<u32>(width), static_cast<u32>(height)));
    if (CursorControl)
        CursorControl->SetWindowSize(width, height);
    if (scene::ICameraSceneNode* camera = Device->getSceneManager()->getActiveCamera()) {
        // Setting the aspect ratio makes the camera rebuild its own projection, so the fitted one
        // has to be put back afterwards.
        camera->setAspectRatio(static_cast<f32>(width) / static_cast<f32>(height));
        FitCamera(camera);
    }
}

void CKEMLocationGraphDraw::SetActiveCamera(scene::ICameraSceneNode* camera)
{
    DeviceGuard guard(*this);
    if (!Device || camera == nullptr)
        return;
    scene::ISceneManager* smgr = Device->getSceneManager();
    // Switched off before the new camera is switched on: two cameras would otherwise both follow
    // the mouse, and when both are the same one it must end up switched on.
    if (scene::ICameraSceneNode* active = smgr->getActiveCamera())
        active->setInputReceiverEnabled(false);
    camera->setInputReceiverEnabled(true);
    smgr->setActiveCamera(camera);
}

// Makes a camera at the origin looking along z, already the active one, and gives it the animator
// of its kind, which does the steering. Null without a device.
scene::ICameraSceneNode* CKEMLocationGraphDraw::AddCamera(int kind, float rotateSpeed, float moveSpeed, float jumpSpeed)
{
    DeviceGuard guard(*this);
    if (!Device)
        return nullptr;
    scene::ISceneManager* smgr = Device->getSceneManager();
    scene::ICameraSceneNode* camera =
        smgr->addCameraSceneNode(nullptr, core::vector3df(0, 0, 0), core::vector3df(0, 0, 100), -1, true);
    if (camera == nullptr)
        return nullptr;
    scene::ISceneNodeAnimator* animator = nullptr;
    switch (kind) {
    case kPlaneCamera:
        animator = new scene::CCameraSceneNodeAnimatorPlane(CursorControl, rotateSpeed, moveSpeed, jumpSpeed, false);
        break;
    case kCubeCamera:
        animator = new scene::CCameraSceneNodeAnimatorCube(CursorControl, rotateSpeed, moveSpeed, jumpSpeed, false);
        break;
    case kSphereCamera:
        animator = new scene::CCameraSceneNodeAnimatorSphere(CursorControl, rotateSpeed, moveSpeed, jumpSpeed);
        break;
    default:
        animator = new scene::CCameraSceneNodeAnimatorCylinder(CursorControl, rotateSpeed, moveSpeed, jumpSpeed);
        break;
    }
    // Unbound, so the rotation does not follow from the target and the animator can set each on
    // its own.
    camera->bindTargetAndRotation(false);
    camera->addAnimator(animator);
    // The camera holds its own reference to the animator.
    animator->drop();
    return camera;
}

scene::ICameraSceneNode* CKEMLocationGraphDraw::AddPlaneCamera(float r, float m, float j) { return AddCamera(kPlaneCamera, r, m, j); }
scene::ICameraSceneNode* CKEMLocationGraphDraw::AddCubeCamera(float r, float m, float j) { return AddCamera(kCubeCamera, r, m, j); }
scene::ICameraSceneNode* CKEMLocationGraphDraw::AddSphereCamera(float r, float m, float j) { return AddCamera(kSphereCamera, r, m, j); }
scene::ICameraSceneNode* CKEMLocationGraphDraw::AddCylinderCamera(float r, float m, float j) { return AddCamera(kCylinderCamera, r, m, j); }

// Records the state of keys, buttons and mouse for later queries. It returns false in every case,
// so an event does not count as used up here.
bool CKEMLocationGraphDraw::OnEvent(const SEvent& event)
{
    if (!Device)
        return false;
    DeviceGuard guard(*this);
    if (event.EventType == EET_KEY_INPUT_EVENT) {
        const u32 key = static_cast<u32>(event.KeyInput.Key);
        // sizeof counts bytes, so this bound, like the one in IsKeyDown, is right only while an
        // entry takes one byte.
        if (key < sizeof KeyDown)
            KeyDown[key] = event.KeyInput.PressedDown ? 1 : 0;
        // Tests the stored state and not the event's key, so another key's event while R is held
        // resets the camera as well.
        if (KeyDown[KEY_KEY_R])
            ResetCamera();
    } else if (event.EventType == EET_MOUSE_INPUT_EVENT) {
        switch (event.MouseInput.Event) {
        case EMIE_LMOUSE_PRESSED_DOWN: LeftButton = true; break;
        case EMIE_LMOUSE_LEFT_UP: LeftButton = false; break;
        case EMIE_MMOUSE_PRESSED_DOWN: MiddleButton = true; break;
        case EMIE_MMOUSE_LEFT_UP: MiddleButton = false; break;
        case EMIE_RMOUSE_PRESSED_DOWN: RightButton = true; break;
        case EMIE_RMOUSE_LEFT_UP: RightButton = false; break;
        case EMIE_MOUSE_MOVED:
            // Picking uses this last moved position; a button event leaves it unchanged.
            MouseX = event.MouseInput.X;
            MouseY = event.MouseInput.Y;
            break;
        default: break;
        }
    }
    return false;
}

bool CKEMLocationGraphDraw::IsKeyDown(int32_t keyCode) const
{
    return keyCode >= 0 && keyCode < static_cast<int32_t>(sizeof KeyDown) && KeyDown[keyCode] != 0;
}

namespace {

int16_t CellIndexOf(double v)
{
    // Truncation towards zero twice (so cell 0 is twice as wide), each step wrapped to 16 bits.
    const int16_t t = static_cast<int16_t>(static_cast<int64_t>(v + 0.5));
    return static_cast<int16_t>(t / 20);
}

} // namespace

uint64_t CKEMLocationGraphDraw::EncodeCellKey(double x, double y, double z) const
{
    // Packs the three indices into one map key, x highest and z lowest: the cell (2, 3, 1) becomes
    // 0x1000000200030001. The constant added to x keeps that part positive for a negative index.
    const int64_t qx = CellIndexOf(x), qy = CellIndexOf(y), qz = CellIndexOf(z);
    return static_cast<uint64_t>((qx + 0x10000000LL) << 32) + static_cast<uint64_t>(qy * 65536) +
           static_cast<uint16_t>(qz);
}

CellIndex CKEMLocationGraphDraw::DecodeCellKey(uint64_t key) const
{
    CellIndex cell;
    cell.X = static_cast<float>(static_cast<int16_t>((key >> 32) & 0xFFFF));
    cell.Y = static_cast<float>(static_cast<int16_t>((key >> 16) & 0xFFFF));
    cell.Z = static_cast<float>(static_cast<int16_t>(key & 0xFFFF));
    return cell;
}

void CKEMLocationGraphDraw::SetSize(int32_t x, int32_t y, int32_t z)
{
    SizeX = x;
    SizeY = y;
    SizeZ = z;
    // The marker size follows the smaller of x and y: 800 gives 23 (23.76 cut off), and 50 gives
    // 1, which is raised to 2 so that a marker stays visible.
    const int32_t m = static_cast<int32_t>(std::min(x, y) * 0.72 / 800 * 33);
    MarkerSize[0] = MarkerSize[1] = MarkerSize[2] = std::max(m, 2);
}

// Takes the node's name as a number and gives its vertices the matching colour. atoi returns 0 for
// a name that is no number, which selects the first colour.
void CKEMLocationGraphDraw::NodeNameColour(scene::IMeshSceneNode* node)
{
    if (node == nullptr || node->getMesh() == nullptr || node->getMesh()->getMeshBufferCount() == 0)
        return;
    const video::SColor colour(ColourOfIndex(ColourIndex(std::atoi(node->getName()))));
    scene::IMeshBuffer* buffer = node->getMesh()->getMeshBuffer(0);
    for (u32 i = 0; i < buffer->getVertexCount(); ++i)
        static_cast<video::S3DVertex*>(buffer->getVertices())[i].Color = colour;
    // Tells the driver that a copy of the vertices in graphics memory is out of date.
    buffer->setDirty(scene::EBT_VERTEX);
}

// Adds one event to its cell. The first event of a cell fixes the marker's place and size; later
// ones raise the count and change the colour. It takes no guard itself, so the caller must hold
// one. The key comes back unchanged.
uint64_t CKEMLocationGraphDraw::CountEventInCell(uint64_t key, float x, float y, float z, float size)
{
    ++EventsCount;
    const auto found = Cells.find(key);
    if (found == Cells.end()) {
        // Without a device there is no batch and the cell is not stored, though the event has been
        // counted.
        if (CEventBatchSceneNode* batch = EventBatch()) {
            Cell cell;
            cell.Count = 1;
            cell.Slot = batch->AddSlot(core::vector3df(x, y, z), size, video::SColor(ColourOfIndex(0)));
            ++EventNodeCounter;
            Cells.emplace(key, cell);
        }
    } else {
        Cell& cell = found->second;
        ++cell.Count;
        MaxCellCount = std::max(MaxCellCount, cell.Count);
        // Cells drawn by a node of their own, and cells in column mode, keep their slot's colour.
        // Otherwise the sixth event passes 5 and gets ramp colour 2.
        if (!ColumnMode && cell.Node == nullptr)
            EventBatch()->SetSlotColour(cell.Slot, video::SColor(ColourOfIndex(ColourIndex(cell.Count - 1))));
    }
    // Written once per frame: re-laying out the wrapped line per event would cost more than the event.
    EventsCountPending = true;
    return key;
}

// Recolours one cell, whether it is a slot of the batch or a node, and reports the colour it had
// so that a caller can restore it. The old-colour pointers may be null. False leaves them
// unwritten.
bool CKEMLocationGraphDraw::SetEventNodeColour(uint64_t key, uint16_t r, uint16_t g, uint16_t b, uint16_t* oldR,
                                               uint16_t* oldG, uint16_t* oldB)
{
    DeviceGuard guard(*this);
    const auto found = Cells.find(key);
    if (found == Cells.end())
        return false;
    // Only the low byte of each component counts: 256 becomes 0.
    const video::SColor colour(255, r & 0xFF, g & 0xFF, b & 0xFF);
    video::SColor previous;
    if (found->second.Node == nullptr) {
        if (Batch == nullptr || found->second.Slot >= Batch->GetSlotCount())
            return false;
        previous = Batch->GetSlotColour(found->second.Slot);
        Batch->SetSlotColour(found->second.Slot, colour);
    } else {
        auto* node = static_cast<scene::IMeshSceneNode*>(found->second.Node);
        scene::IMesh* mesh = node->getMesh();
        if (!mesh || mesh->getMeshBufferCount() == 0 || mesh->getMeshBuffer(0)->getVertexCount() == 0)
            return false;
        scene::IMeshBuffer* buffer = mesh->getMeshBuffer(0);
        auto* vertices = static_cast<video::S3DVertex*>(buffer->getVertices());
        // The first vertex speaks for the whole mesh, as the loop below gives all its vertices one
        // colour.
        previous = vertices[0].Color;
        for (u32 i = 0; i < buffer->getVertexCount(); ++i)
            vertices[i].Color = colour;
        buffer->setDirty(scene::EBT_VERTEX);
    }
    if (oldR) *oldR = static_cast<uint16_t>(previous.getRed());
    if (oldG) *oldG = static_cast<uint16_t>(previous.getGreen());
    if (oldB) *oldB = static_cast<uint16_t>(previous.getBlue());
    return true;
}

void CKEMLocationGraphDraw::ReleaseSelector(scene::ISceneNode* node)
{
    const auto found = Selectors.find(node);
    if (found == Selectors.end())
        return;
    // Gives up the reference kept since the selector was created; the node holds another of its
    // own.
    found->second->drop();
    Selectors.erase(found);
}

void CKEMLocationGraphDraw::ReleaseAllSelectors()
{
    for (auto& [node, selector] : Selectors)
        selector->drop();
    Selectors.clear();
}

// Empties the scene but keeps the device and its fonts. The static texts go too, so AddStaticTexts
// is needed again for the next scene.
void CKEMLocationGraphDraw::ClearScene()
{
    DeviceGuard guard(*this);
    if (!Device)
        return;
    MaxCellCount = 1;
    SelectedMarker = nullptr;
    // Released while the nodes that serve as keys still exist.
    ReleaseAllSelectors();
    SensorMarkers.clear();
    Cells.clear();
    EventsCount = 0;
    EventsCountPending = false;
    Batch = nullptr; // destroyed with the scene
    Device->getSceneManager()->clear();
    // The arrow meshes are cached by name; without this the next scene would get markers of the
    // old size.
    Device->getSceneManager()->getMeshCache()->clear();
    if (gui::IGUIEnvironment* gui = Device->getGUIEnvironment())
        gui->clear();
    EventNodeCounter = 0;
}

namespace {

// The ray from a window pixel through the active camera and the first node with a selector it
// meets, with the point it meets it at (node null when none); false without a camera.
bool PickFromPixel(IrrlichtDevice& device, s32 x, s32 y, core::line3df& ray, scene::ISceneNode*& node,
                   core::vector3df& hit)
{
    scene::ISceneManager* smgr = device.getSceneManager();
    scene::ISceneCollisionManager* collision = smgr->getSceneCollisionManager();
    scene::ICameraSceneNode* camera = smgr->getActiveCamera();
    if (!collision || !camera)
        return false;
    // The ray depends on the active camera, so the pixel is read against the view as it stands
    // now.
    ray = collision->getRayFromScreenCoordinates(core::position2di(x, y), camera);
    core::triangle3df triangle;
    // A node takes part when its id shares a bit with the mask, so a node with id 0 cannot be
    // picked.
    node = collision->getSceneNodeAndCollisionPointFromRay(ray, hit, triangle, 0x0FFFFFFF, nullptr, false);
    return true;
}

} // namespace

// Finds nodes only; a located event in front of the node does not hide it here, unlike in
// PickUnderMouse.
scene::ISceneNode* CKEMLocationGraphDraw::PickNodeUnderMouse()
{
    DeviceGuard guard(*this);
    core::line3df ray;
    scene::ISceneNode* node = nullptr;
    core::vector3df hit;
    return Device && PickFromPixel(*Device, MouseX, MouseY, ray, node, hit) ? node : nullptr;
}

// Returns the node under the mouse and its position in at. When a located event is nearer, the
// result is null but at holds the centre of that event's marker.
scene::ISceneNode* CKEMLocationGraphDraw::PickUnderMouse(GraphPoint& at)
{
    DeviceGuard guard(*this);
    at = {};
    core::line3df ray;
    scene::ISceneNode* node = nullptr;
    core::vector3df hit;
    if (!Device || !PickFromPixel(*Device, MouseX, MouseY, ray, node, hit))
        return nullptr;
    // The located events are slots of one batch, not nodes: the nearer of the two is under the mouse.
    u32 slot = 0;
    f32 distance = 0.f;
    if (Batch != nullptr && Batch->PickSlot(ray, slot, distance) &&
        (node == nullptr || distance < hit.getDistanceFrom(ray.start))) {
        const core::vector3df centre = Batch->GetSlotCentre(slot);
        at = {centre.X, centre.Y, centre.Z};
        return nullptr;
    }
    if (node != nullptr) {
        const core::vector3df p = node->getPosition();
        at = {p.X, p.Y, p.Z};
    }
    return node;
}

// Creates a marker at the origin with its number as a child text, which therefore moves with it.
// The caller must have checked Device and sets the position, rotation and node id afterwards.
scene::IMeshSceneNode* CKEMLocationGraphDraw::AddSensorMarker(bool selected, float size, int32_t sensorId)
{
    scene::ISceneManager* smgr = Device->getSceneManager();
    scene::IAnimatedMesh* mesh = SensorMarkerMesh(selected, size);
    if (mesh == nullptr)
        return nullptr;
    scene::IMeshSceneNode* node = smgr->addMeshSceneNode(mesh, nullptr, -1, core::vector3df(0, 0, 0),
                                                         core::vector3df(0, 0, 0), core::vector3df(1, 1, 1));
    if (node == nullptr)
        return nullptr;
    node->setScale(core::vector3df(1, 1, 1));
    node->setMaterialFlag(video::EMF_LIGHTING, false);
    gui::IGUIFont* font = nullptr;
    if (gui::IGUIEnvironment* gui = Device->getGUIEnvironment(); gui && gui->getSkin())
        font = gui->getSkin()->getFont(gui::EGDF_DEFAULT);
    wchar_t label[32];
    std::swprintf(label, 32, L"%d", sensorId);
    smgr->addTextSceneNode(font, label, video::SColor(0xFFFFFFFF), node, core::vector3df(0, 0, 0), -1);
    scene::ITriangleSelector* selector = smgr->createTriangleSelectorFromBoundingBox(node);
    if (selector) {
        node->setTriangleSelector(selector);
        // The creation reference stays in this map until ReleaseSelector or ReleaseAllSelectors
        // drops it.
        Selectors[node] = selector;
    }
    SensorMarkers[sensorId] = node;
    return node;
}

scene::IAnimatedMesh* CKEMLocationGraphDraw::SensorMarkerMesh(bool selected, float size)
{
    const video::SColor colour(selected ? 0xFFFF0000 : 0xFF0000FF);
    // The engine returns the cached mesh when the name is known, so the two colours need two
    // names, and a new size has no effect until ClearScene has emptied the cache.
    return Device->getSceneManager()->addArrowMesh(selected ? "Arrow1" : "Arrow", colour, colour, 16, 16, size, size,
                                                   size, size);
}

// Moves the selection to the given marker. Markers of one colour share a mesh, so a marker changes
// colour by being removed and made again with the other mesh. The given pointer is returned only
// if that marker was selected already; otherwise the result is null, also after a successful
// change, because the old node is gone.
scene::ISceneNode* CKEMLocationGraphDraw::MarkPickedNode(scene::ISceneNode* node)
{
    DeviceGuard guard(*this);
    if (!Device)
        return nullptr;
    if (SelectedMarker != nullptr && SelectedMarker == node)
        return node;
    auto takeOut = [this](scene::ISceneNode* marker, s32& id, core::vector3df& position, core::vector3df& rotation) {
        // Id, position and rotation are read first, since remove may destroy the marker.
        id = marker->getID();
        position = marker->getPosition();
        rotation = marker->getRotation();
        // A marker's node id is 1000 plus its sensor id, 0 to 999: id 1003 is sensor 3, while the
        // floor or box with id 1 is refused.
        if (id - 1000 < 0 || id - 1000 > 999)
            return false;
        SensorMarkers.erase(id - 1000);
        ReleaseSelector(marker);
        marker->remove();
        return true;
    };
    auto putBack = [this](bool selected, s32 id, const core::vector3df& position, const core::vector3df& rotation) {
        // The marker is registered under its sensor id, but the node gets the full id back, so
        // that it can be recognised when picked again.
        scene::IMeshSceneNode* marker = AddSensorMarker(selected, static_cast<f32>(MarkerSize[0]), id - 1000);
        if (marker) {
            marker->setPosition(position);
            marker->setRotation(rotation);
            marker->setID(id);
        }
        return marker;
    };
    s32 id = 0;
    core::vector3df position, rotation;
    if (SelectedMarker != nullptr) {
        if (!takeOut(SelectedMarker, id, position, rotation))
            return nullptr;
        // Cleared at once, as the pointer no longer refers to a node of the scene.
        SelectedMarker = nullptr;
        putBack(false, id, position, rotation);
    }
    // A pick that met nothing only takes the selection away.
    if (node == nullptr)
        return nullptr;
    // A node that is no marker leaves nothing selected, the previous marker having been put back
    // above.
    if (!takeOut(node, id, position, rotation))
        return nullptr;
    SelectedMarker = putBack(true, id, position, rotation);
    return nullptr;
}

bool CKEMLocationGraphDraw::PostMouseMove(int32_t x, int32_t y)
{
    SEvent event{};
    event.EventType = EET_MOUSE_INPUT_EVENT;
    event.MouseInput.Event = EMIE_MOUSE_MOVED;
    event.MouseInput.X = x;
    event.MouseInput.Y = y;
    DeviceGuard guard(*this);
    // Moved before the event is handed on, so that whoever reads the cursor while handling it sees
    // the new position.
    if (CursorControl)
        CursorControl->setPosition(x, y);
    return Device ? OnEvent(event) : false;
}

bool CKEMLocationGraphDraw::PostMouseButton(GraphMouseButton button, bool down, int32_t x, int32_t y)
{
    SEvent event{};
    event.EventType = EET_MOUSE_INPUT_EVENT;
    switch (button) {
    case GraphMouseButton::Left: event.MouseInput.Event = down ? EMIE_LMOUSE_PRESSED_DOWN : EMIE_LMOUSE_LEFT_UP; break;
    case GraphMouseButton::Middle: event.MouseInput.Event = down ? EMIE_MMOUSE_PRESSED_DOWN : EMIE_MMOUSE_LEFT_UP; break;
    case GraphMouseButton::Right: event.MouseInput.Event = down ? EMIE_RMOUSE_PRESSED_DOWN : EMIE_RMOUSE_LEFT_UP; break;
    }
    event.MouseInput.X = x;
    event.MouseInput.Y = y;
    DeviceGuard guard(*this);
    // A press can come without a move before it, so the cursor is placed here too.
    if (CursorControl)
        CursorControl->setPosition(x, y);
    return Device ? OnEvent(event) : false;
}

// The wheel leaves the cursor where the last move or button event put it.
bool CKEMLocationGraphDraw::PostMouseWheel(float delta, int32_t x, int32_t y)
{
    SEvent event{};
    event.EventType = EET_MOUSE_INPUT_EVENT;
    event.MouseInput.Event = EMIE_MOUSE_WHEEL;
    event.MouseInput.Wheel = delta;
    event.MouseInput.X = x;
    event.MouseInput.Y = y;
    DeviceGuard guard(*this);
    return Device ? OnEvent(event) : false;
}

bool CKEMLocationGraphDraw::PostKey(int32_t keyCode, bool down, wchar_t character)
{
    // Checked before the cast, so that only values within the engine's range of key codes become
    // an EKEY_CODE.
    if (keyCode <= 0 || keyCode >= KEY_KEY_CODES_COUNT)
        return false;
    SEvent event{};
    event.EventType = EET_KEY_INPUT_EVENT;
    event.KeyInput.Key = static_cast<EKEY_CODE>(keyCode);
    event.KeyInput.PressedDown = down;
    event.KeyInput.Char = character;
    DeviceGuard guard(*this);
    return Device ? OnEvent(event) : false;
}

std::string CKEMLocationGraphDraw::MediaPath(const char* name) const
{
    // The parts are joined as they are, so name must begin with a slash.
    return platform::ProgramFolder().string() + name;
}

void CKEMLocationGraphDraw::SetupSkinAndFonts()
{
    gui::IGUIEnvironment* gui = Device->getGUIEnvironment();
    gui::IGUISkin* skin = gui->getSkin();
    if (!skin)
        return;
    skin->setColor(gui::EGDC_BUTTON_TEXT, video::SColor(0xFF000000));
    // Made once per device: they outlive ClearScene. (Asking the environment for the font by
    // its file name would have it parse the whole font file as an engine font first.)
    if (FontsMade)
        return;
    // Set before the attempt: a font file that cannot be loaded is not tried again on this device,
    // and the skin keeps the font it had.
    FontsMade = true;
    const std::string fontPath = MediaPath("/media/simsun.ttc");
    if (CGUITTFont* font = CGUITTFont::CreateTTFont(gui, fontPath.c_str(), 18)) {
        skin->setFont(font, gui::EGDF_DEFAULT);
        gui->addFont(fontPath.c_str(), font);
        // Skin and environment hold their own references by now.
        font->drop();
    }
    if (CGUITTFont* font = CGUITTFont::CreateTTFont(gui, fontPath.c_str(), 12)) {
        skin->setFont(font, gui::EGDF_BUTTON);
        // The environment tells fonts apart by name, so the second size of the same file is
        // registered under another one.
        gui->addFont(MediaPath("/media/simsun1.ttc").c_str(), font);
        font->drop();
    }
}

void CKEMLocationGraphDraw::AddStaticTexts(const wchar_t* readout)
{
    gui::IGUIEnvironment* gui = Device->getGUIEnvironment();
    Utf8ToWide(Title, TitleText, 1024);
    // A line as high as the font's (a Chinese title stands taller than a Latin one).
    s32 height = 20;
    if (gui::IGUIFont* font = gui->getSkin() != nullptr ? gui->getSkin()->getFont(gui::EGDF_DEFAULT) : nullptr)
        height = std::max(height, static_cast<s32>(font->getDimension(L"Ay\x7f50").Height));
    // With a height of 20 the lines start at 10, 32 and 54, and the last ends at 74.
    const std::vector<TextBox> lines = StackLines(10, 10, 490, height, 3);
    const auto rect = [](const TextBox& b) { return core::rect<s32>(b.left, b.top, b.Right(), b.Bottom()); };
    gui->addStaticText(TitleText, rect(lines[0]), false, true, nullptr, -1, false);
    // The ids are how the texts are found later: 101 is the line UpdateEventsCountText fills in.
    gui->addStaticText(readout, rect(lines[1]), false, true, nullptr, 100, false);
    gui->addStaticText(L"", rect(lines[2]), false, true, nullptr, 101, false);
    // FitCamera keeps the scene below this, so the texts have to be added before a camera is
    // fitted.
    TopLinesBottom = lines[2].Bottom();
}

namespace {

// The floor or box of the scene (node 1) with its tick labels, or null.
const std::vector<BoxLabel>* TickLabels(scene::ISceneNode* node)
{
    // The result points into the node and is valid only as long as the node is.
    if (auto* floor = dynamic_cast<CFloorBGSceneNode*>(node))
        return &floor->GetLabels();
    if (auto* box = dynamic_cast<CCubeBGSceneNode*>(node))
        return &box->GetLabels();
    return nullptr;
}

std::vector<core::vector3df> ExtentInScene(scene::ISceneNode* node)
{
    std::vector<core::vector3df> points;
    if (auto* floor = dynamic_cast<CFloorBGSceneNode*>(node))
        points = floor->Extent();
    else if (auto* box = dynamic_cast<CCubeBGSceneNode*>(node))
        points = box->Extent();
    // A node that was just placed has not been animated yet, so its absolute transformation may
    // still be the old one.
    node->updateAbsolutePosition();
    for (core::vector3df& p : points)
        node->getAbsoluteTransformation().transformVect(p);
    return points;
}

// Pixels kept between the scene and the window's edges.
constexpr int kFitMargin = 10;

} // namespace

// Gives the camera a projection that shows the floor or box with its labels below the text lines.
// A scene without such a node keeps its projection.
void CKEMLocationGraphDraw::FitCamera(scene::ICameraSceneNode* camera)
{
    if (!Device || camera == nullptr)
        return;
    scene::ISceneNode* node = Device->getSceneManager()->getSceneNodeFromId(1);
    if (node == nullptr || TickLabels(node) == nullptr)
        return;
    core::dimension2d<u32> size = Device->getVideoDriver()->getScreenSize();
    // The stored window size is preferred because the software driver learns of a resize only at
    // the next frame.
    if (Window.width >= 2 && Window.height >= 2)
        size.set(static_cast<u32>(Window.width), static_cast<u32>(Window.height));
    // The camera may have been moved since the last frame, and the view is built from its absolute
    // position.
    camera->updateAbsolutePosition();
    core::matrix4 view;
    view.buildCameraLookAtMatrixLH(camera->getAbsolutePosition(), camera->getTarget(), camera->getUpVector());
    std::vector<ViewPoint> points;
    for (core::vector3df p : ExtentInScene(node)) {
        view.transformVect(p);
        points.push_back({p.X, p.Y, p.Z});
    }
    const int w = static_cast<int>(size.Width), h = static_cast<int>(size.Height);
    // The cotangent of half the field of view is the vertical scale: 90 degrees gives 1. It serves
    // as the upper limit, so a small scene is not enlarged beyond the camera's own view.
    const ProjectionFit fit =
        FitProjection(points, 1.0 / std::tan(camera->getFOV() / 2.0), w, h, TopLinesBottom + kLabelGap, kFitMargin);
    core::matrix4 projection;
    // The reverse conversion, from scale to angle. The camera's own field of view is not changed,
    // so the next fit starts from the same limit and not from this result.
    projection.buildProjectionMatrixPerspectiveFovLH(static_cast<f32>(2.0 * std::atan(1.0 / fit.scaleY)),
                                                     static_cast<f32>(w) / static_cast<f32>(h),
                                                     camera->getNearValue(), camera->getFarValue());
    // Moves the picture down, below the lines (ndc y gains shiftY at every depth).
    projection[9] = static_cast<f32>(fit.shiftY);
    camera->setProjectionMatrix(projection, false);
}

// Draws the tick labels over the finished scene: collects the areas already occupied, projects the
// labels, thins them row by row, drops repeats, then places and draws the rest. TextBoxes is
// rebuilt on each call with the texts of this frame.
void CKEMLocationGraphDraw::DrawSceneLabels()
{
    TextBoxes.clear();
    scene::ISceneManager* smgr = Device->getSceneManager();
    gui::IGUIEnvironment* gui = Device->getGUIEnvironment();
    scene::ISceneNode* floor = smgr != nullptr ? smgr->getSceneNodeFromId(1) : nullptr;
    const std::vector<BoxLabel>* labels = TickLabels(floor);
    // labels is null when there is no node 1, so floor can be used after this test.
    if (labels == nullptr || !floor->isVisible() || gui == nullptr || gui->getSkin() == nullptr)
        return;
    gui::IGUIFont* font = gui->getSkin()->getFont(gui::EGDF_BUTTON);
    gui::IGUIFont* sensorFont = gui->getSkin()->getFont(gui::EGDF_DEFAULT);
    scene::ICameraSceneNode* camera = smgr->getActiveCamera();
    scene::ISceneCollisionManager* collision = smgr->getSceneCollisionManager();
    if (font == nullptr || sensorFont == nullptr || camera == nullptr || collision == nullptr)
        return;
    const auto project = [&](core::vector3df at, core::position2di& p) {
        p = collision->getScreenCoordinatesFrom3DPosition(at, camera);
        return !(p.X == -10000 && p.Y == -10000); // behind the camera
    };
    const auto record = [this](const std::wstring& text, const TextBox& b, bool tickLabel = false) {
        TextBoxes.push_back({text, b.left, b.top, b.width, b.height, tickLabel});
    };

    // What stays where it is: the lines at the top and the sensor numbers on their markers.
    std::vector<TextBox> fixed;
    for (gui::IGUIElement* e : gui->getRootGUIElement()->getChildren()) {
        if (e->getType() != gui::EGUIET_STATIC_TEXT || !e->isVisible() || e->getText() == nullptr ||
            *e->getText() == L'\0')
            continue;
        gui::IGUIFont* lineFont = static_cast<gui::IGUIStaticText*>(e)->getActiveFont();
        if (lineFont == nullptr)
            continue;
        const core::dimension2d<u32> d = lineFont->getDimension(e->getText());
        const core::rect<s32> r = e->getAbsolutePosition();
        // The area of the text itself and not of its element, whose width of 490 would block room
        // that looks empty.
        fixed.push_back({r.UpperLeftCorner.X, r.UpperLeftCorner.Y,
                         std::min(static_cast<s32>(d.Width), r.getWidth()), static_cast<s32>(d.Height)});
        record(e->getText(), fixed.back());
    }
    for (const auto& [id, marker] : SensorMarkers) {
        core::position2di p;
        if (marker == nullptr || !marker->isVisible() || !project(marker->getAbsolutePosition(), p))
            continue;
        // The number and the marker it is written on: a label under the disc would be hidden.
        wchar_t number[32];
        std::swprintf(number, 32, L"%d", id);
        const core::dimension2d<u32> d = sensorFont->getDimension(number);
        // Starts with the number centred on the marker and grows to cover the projected corners of
        // the marker's box; corners behind the camera are passed over.
        s32 left = p.X - static_cast<s32>(d.Width) / 2, top = p.Y - static_cast<s32>(d.Height) / 2;
        s32 right = left + static_cast<s32>(d.Width), bottom = top + static_cast<s32>(d.Height);
        core::vector3df corners[8];
        marker->getTransformedBoundingBox().getEdges(corners);
        for (const core::vector3df& c : corners) {
            core::position2di q;
            if (!project(c, q))
                continue;
            left = std::min(left, q.X);
            top = std::min(top, q.Y);
            // One more than the pixel, as a TextBox ends one past its last column and row.
            right = std::max(right, q.X + 1);
            bottom = std::max(bottom, q.Y + 1);
        }
        fixed.push_back({left, top, right - left, bottom - top});
        record(number, fixed.back());
    }

    // The labels, from the middle of the floor or box outwards.
    const core::matrix4& toScene = floor->getAbsoluteTransformation();
    // The direction from the projected middle to a label's point is the way PlaceLabels moves the
    // label first.
    core::vector3df middle = floor->getBoundingBox().getCenter();
    toScene.transformVect(middle);
    core::position2di centre;
    project(middle, centre);
    std::vector<LabelRequest> requests;
    std::vector<const BoxLabel*> shown;
    for (const BoxLabel& label : *labels) {
        core::vector3df at = label.Position;
        toScene.transformVect(at);
        core::position2di p;
        if (!project(at, p))
            continue;
        const core::dimension2d<u32> d = font->getDimension(label.Text.c_str());
        requests.push_back({p.X, p.Y, static_cast<int>(d.Width), static_cast<int>(d.Height),
                            static_cast<double>(p.X - centre.X), static_cast<double>(p.Y - centre.Y)});
        // requests and shown grow together, so one index serves both; labels behind the camera are
        // in neither.
        shown.push_back(&label);
    }
    // Each row thinned where its labels, centred on their points, would touch.
    std::map<int, std::vector<size_t>> rows;
    // The rows hold indices into shown in their original order, which is the order along the axis
    // that LabelStep expects.
    for (size_t i = 0; i < shown.size(); ++i)
        rows[shown[i]->Row].push_back(i);
    std::vector<bool> keep(shown.size(), true);
    for (const auto& [row, members] : rows) {
        std::vector<TextBox> boxes;
        for (size_t i : members) {
            const LabelRequest& r = requests[i];
            boxes.push_back({r.x - r.width / 2, r.y - r.height / 2, r.width, r.height});
        }
        const int step = LabelStep(boxes);
        // k is the place within the row, members[k] the place in shown.
        for (size_t k = 0; k < members.size(); ++k)
            keep[members[k]] = KeepsLabel(static_cast<int>(k), static_cast<int>(members.size()), step);
    }
    // Of the rows' labels that name one spot with one text (the zeros at a box's origin
    // corner) one is drawn.
    {
        std::vector<std::wstring> texts;
        std::vector<TextBox> boxes;
        std::vector<size_t> index;
        for (size_t i = 0; i < shown.size(); ++i)
            if (keep[i]) {
                const LabelRequest& r = requests[i];
                texts.push_back(shown[i]->Text);
                boxes.push_back({r.x - r.width / 2, r.y - r.height / 2, r.width, r.height});
                // The kept labels are numbered anew for KeepsUnrepeated, and index leads back to
                // their places in shown.
                index.push_back(i);
            }
        const std::vector<bool> distinct = KeepsUnrepeated(texts, boxes);
        for (size_t k = 0; k < index.size(); ++k)
            keep[index[k]] = distinct[k];
    }
    size_t kept = 0;
    for (size_t i = 0; i < shown.size(); ++i)
        if (keep[i]) {
            // Closing the gaps in place works because kept never runs ahead of i, so no entry is
            // overwritten before it has been read.
            requests[kept] = requests[i];
            shown[kept++] = shown[i];
        }
    requests.resize(kept);
    shown.resize(kept);
    // The driver's size and not the window's, because the labels go into the frame being drawn.
    const core::dimension2d<u32> screen = Device->getVideoDriver()->getScreenSize();
    // The fixed areas count as taken from the start, and an earlier label has precedence over a
    // later one.
    const std::vector<std::optional<TextBox>> placed =
        PlaceLabels(fixed, requests, static_cast<int>(screen.Width), static_cast<int>(screen.Height));
    for (size_t i = 0; i < placed.size(); ++i) {
        if (!placed[i])
            continue; // no room for it near its point
        const TextBox& b = *placed[i];
        font->draw(shown[i]->Text.c_str(), core::rect<s32>(b.left, b.top, b.Right(), b.Bottom()),
                   video::SColor(0xFF0000FF), false, false);
        record(shown[i]->Text, b, true);
    }
}

int32_t CKEMLocationGraphDraw::SelectedSensorId()
{
    std::lock_guard lock(Lock);
    // The sensor id is the node id less 1000; 0 stands for no selection.
    return SelectedMarker != nullptr ? SelectedMarker->getID() - 1000 : 0;
}

bool CKEMLocationGraphDraw::ScreenPointOf(const GraphPoint& at, int32_t& x, int32_t& y)
{
    std::lock_guard lock(Lock);
    if (!Device)
        return false;
    scene::ISceneManager* smgr = Device->getSceneManager();
    scene::ICameraSceneNode* camera = smgr->getActiveCamera();
    if (camera == nullptr)
        return false;
    // For a point behind the camera the engine gives -10000 for both coordinates, and they are
    // passed on with a result of true.
    const core::position2di p = smgr->getSceneCollisionManager()->getScreenCoordinatesFrom3DPosition(
        core::vector3df(static_cast<f32>(at.X), static_cast<f32>(at.Y), static_cast<f32>(at.Z)), camera);
    x = p.X;
    y = p.Y;
    return true;
}

// A copy of what the last DrawSceneLabels call recorded, so the caller can use it after the lock
// is released.
std::vector<GraphTextBox> CKEMLocationGraphDraw::GetTextBoxes() const
{
    std::lock_guard lock(const_cast<CMyCriticalSection&>(Lock));
    return TextBoxes;
}

void CKEMLocationGraphDraw::UpdateEventsCountText()
{
    DeviceGuard guard(*this);
    if (!EventsCountPending || !Device)
        return;
    // Cleared before writing, so the text is laid out again only once another event has been
    // counted.
    EventsCountPending = false;
    wchar_t text[100];
    std::swprintf(text, 100, EventsCountFormat(), EventsCount);
    SetStaticText(101, text);
}

void CKEMLocationGraphDraw::SetStaticText(int32_t id, const wchar_t* text)
{
    gui::IGUIEnvironment* gui = Device->getGUIEnvironment();
    if (!gui)
        return;
    // The search includes nested elements. After ClearScene there is no such element until the
    // texts are added again, and the call then does nothing.
    if (gui::IGUIElement* element = gui->getRootGUIElement()->getElementFromId(id, true))
        element->setText(text);
}

// Made when the first cell needs it, and anew after ClearScene or a detach has reset the pointer.
// Null only without a device.
CEventBatchSceneNode* CKEMLocationGraphDraw::EventBatch()
{
    if (Batch == nullptr && Device != nullptr) {
        scene::ISceneManager* smgr = Device->getSceneManager();
        Batch = new CEventBatchSceneNode(smgr->getRootSceneNode(), smgr, -1);
        // The scene is left as the only owner, so clearing it destroys the node and Batch has to
        // be reset along with it.
        Batch->drop(); // the scene holds it
    }
    return Batch;
}
