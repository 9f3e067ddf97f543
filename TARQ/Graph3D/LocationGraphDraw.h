#pragma once
// The 3D location graph as the location views see it. This header includes no engine header,
// so C++20 code may include it; engine types appear only as forward-declared pointers.
#include "Location/LocationGeometry.h"
#include "Platform/CriticalSection.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace irr {
class IrrlichtDevice;
struct SEvent;
namespace scene {
class IAnimatedMesh;
class ISceneNode;
class ICameraSceneNode;
class IMeshSceneNode;
class ITriangleSelector;
} // namespace scene
} // namespace irr

class CEventBatchSceneNode;
class CGraphCursorControl;
class CGraphEventReceiver;

// Which device the graph draws with, and where.
struct GraphWindow {
    enum class Driver { Null, Software, OpenGL };
    Driver driver = Driver::Null;
    uintptr_t nativeWindow = 0; // the X11 window of the hosting widget (OpenGL only)
    int32_t width = 800;
    int32_t height = 600;
};

// Cell indices of a cell key (not millimetres).
struct CellIndex {
    float X = 0.f;
    float Y = 0.f;
    float Z = 0.f;
};

// A point in scene millimetres.
struct GraphPoint {
    double X = 0, Y = 0, Z = 0;
};

// A text the graph drew over its scene, in window pixels.
struct GraphTextBox {
    std::wstring Text;
    int32_t Left = 0, Top = 0, Width = 0, Height = 0;
    bool TickLabel = false; // else a line at the top or a sensor number
};

// Mouse buttons as the hosting widget reports them.
enum class GraphMouseButton { Left, Middle, Right };

class CKEMLocationGraphDraw {
public:
    // The count colour ramp: index floor(log2(n + 1)), at most 5, n < 0 taken as 0.
    static int32_t ColourIndex(int32_t n);
    static uint32_t ColourOfIndex(int32_t index); // ARGB, opaque

    CKEMLocationGraphDraw();
    CKEMLocationGraphDraw(const CKEMLocationGraphDraw&) = delete;
    CKEMLocationGraphDraw& operator=(const CKEMLocationGraphDraw&) = delete;
    virtual ~CKEMLocationGraphDraw();

    virtual bool OnEvent(const irr::SEvent& event);
    virtual bool IsKeyDown(int32_t keyCode) const;
    virtual uint64_t EncodeCellKey(double x, double y, double z) const;
    virtual CellIndex DecodeCellKey(uint64_t key) const;
    virtual void SetSize(int32_t x, int32_t y, int32_t z);
    virtual void BuildScene() {}
    // table: the 128 sensor placements of the view's geometry record; not owned.
    virtual void SetSensors(SensorPlacement* table) { SensorTable = table; }
    virtual uint64_t AddEvent(float x, float y, float z) { return 0; }
    virtual void SetupCamera() {}
    virtual void ResetCamera() {}
    virtual int32_t SetDisplayMode(int32_t mode) { return DisplayMode = mode; }
    virtual bool IsCircleVisible() const { return false; }
    virtual int32_t SetCircleVisible(int32_t show) { return 0; }
    virtual void SetCircleRadius(int32_t radius) {}
    virtual bool IsMouseInCircle() const { return false; }
    virtual void NodeNameColour(irr::scene::IMeshSceneNode* node);

    // True when the device exists and has a video driver.
    bool AttachToWindow(const GraphWindow& window);
    // Releases the device with its scene and context: the graph is then as constructed,
    // without a device. The window it drew into must still exist (its widget calls this
    // before the window goes).
    void DetachFromWindow();
    // With OpenGL only on the thread that attached (the context is current there): the UI thread.
    void RenderFrame();
    void OnResize(int32_t width, int32_t height);
    void SetActiveCamera(irr::scene::ICameraSceneNode* camera);
    void ClearScene();
    irr::scene::ICameraSceneNode* AddPlaneCamera(float rotateSpeed, float moveSpeed, float jumpSpeed);
    irr::scene::ICameraSceneNode* AddCubeCamera(float rotateSpeed, float moveSpeed, float jumpSpeed);
    irr::scene::ICameraSceneNode* AddSphereCamera(float rotateSpeed, float moveSpeed, float jumpSpeed);
    irr::scene::ICameraSceneNode* AddCylinderCamera(float rotateSpeed, float moveSpeed, float jumpSpeed);
    irr::scene::ISceneNode* PickNodeUnderMouse();
    // What the mouse is over and its position: the nearest of the nodes that can be picked
    // and the located events; an event gives its cell's position and no node.
    irr::scene::ISceneNode* PickUnderMouse(GraphPoint& at);
    irr::scene::ISceneNode* MarkPickedNode(irr::scene::ISceneNode* node);
    bool SetEventNodeColour(uint64_t key, uint16_t r, uint16_t g, uint16_t b, uint16_t* oldR, uint16_t* oldG,
                            uint16_t* oldB);

    // Input of the hosting widget, positions in window pixels, keys as Windows virtual-key
    // codes; each becomes an engine input event delivered to OnEvent under the lock.
    bool PostMouseMove(int32_t x, int32_t y);
    bool PostMouseButton(GraphMouseButton button, bool down, int32_t x, int32_t y);
    bool PostMouseWheel(float delta, int32_t x, int32_t y);
    bool PostKey(int32_t keyCode, bool down, wchar_t character = 0);

    // The last frame drawn by the software device (ARGB rows, no padding); false otherwise.
    bool CopyFrame(std::vector<uint32_t>& pixels, int32_t& width, int32_t& height);
    // The same frame handed to read under the lock, without a copy.
    bool ReadFrame(const std::function<void(const uint32_t* pixels, int32_t width, int32_t height)>& read);

    void SetTitle(const std::string& utf8Title) { Title = utf8Title; }
    const std::string& GetTitle() const { return Title; }
    void SetBackground(int32_t red, int32_t green, int32_t blue);
    void SetColumnMode(int32_t on) { ColumnMode = on; }
    irr::IrrlichtDevice* GetDevice() const { return Device; }
    int32_t GetEventsCount() const { return EventsCount; }
    // Frames drawn since the graph was made.
    int64_t FramesDrawn() const { return FramesDrawnCount.load(); }
    int32_t GetDisplayMode() const { return DisplayMode; }
    int32_t GetMaxCellCount() const { return MaxCellCount; }
    // The texts over a floor's or box's scene as the last frame drew them: the lines at the top,
    // the sensor numbers and the tick labels (placed apart from each other).
    std::vector<GraphTextBox> GetTextBoxes() const;
    // The id of the sensor whose marker the mouse rests on (the one a middle-button drag
    // moves), 0 for none.
    int32_t SelectedSensorId();
    // The window pixel that shows a point of the scene through the active camera; false
    // without one.
    bool ScreenPointOf(const GraphPoint& at, int32_t& x, int32_t& y);
    // Writes the events-count line now; frames do it themselves.
    void UpdateEventsCountText();
    int32_t GetMarkerSize() const { return MarkerSize[0]; }
    // The object's size as SetSize last gave it (the graph's own until then), mm.
    GraphPoint GetSize() const
    {
        return {static_cast<double>(SizeX), static_cast<double>(SizeY), static_cast<double>(SizeZ)};
    }

    // Callers that add a batch of events hold it around the batch.
    CMyCriticalSection Lock;

protected:
    // The lock, and on the thread that made the device its OpenGL context made current:
    // every device has a context of its own, and the engine's calls, textures and state
    // caches are only right in it. Other threads never touch the device's context.
    class DeviceGuard {
    public:
        explicit DeviceGuard(CKEMLocationGraphDraw& graph) : m_lock(graph.Lock) { graph.MakeContextCurrent(); }

    private:
        std::lock_guard<CMyCriticalSection> m_lock;
    };
    void MakeContextCurrent();

    struct Cell {
        int32_t Count = 0;
        irr::scene::ISceneNode* Node = nullptr; // null for cells drawn in the event batch
        uint32_t Slot = 0;                       // the cell's place in the event batch
    };

    // Common first step of every shape's scene: skin colour and the two label fonts.
    void SetupSkinAndFonts();
    // Common last step: the title, the read-out line and the events-count line.
    void AddStaticTexts(const wchar_t* readout);
    // The tick labels of a floor or box (scene node 1), after the scene: a row whose labels
    // would touch is thinned, and each label is moved off the texts before it.
    void DrawSceneLabels();
    // The projection of the camera as it stands now that shows the floor or box with its labels
    // whole below the lines at the top (never larger than the camera's own field of view).
    void FitCamera(irr::scene::ICameraSceneNode* camera);
    // Counts one event in the cell of the key: a new cell gets a marker of the given size at
    // the position, an existing one its count and colour. Returns the key.
    uint64_t CountEventInCell(uint64_t key, float x, float y, float z, float size);
    // The event batch of the current scene, created on first use after a clear.
    CEventBatchSceneNode* EventBatch();
    void SetStaticText(int32_t id, const wchar_t* text);
    // The events-count line, the count as its one argument.
    virtual const wchar_t* EventsCountFormat() const { return L"Events Count: %d "; }
    // A blue ("Arrow") or red ("Arrow1") sensor marker with its label and selector.
    irr::scene::IMeshSceneNode* AddSensorMarker(bool selected, float size, int32_t sensorId);
    // The marker's mesh, cached by the engine under its name.
    virtual irr::scene::IAnimatedMesh* SensorMarkerMesh(bool selected, float size);
    void ReleaseSelector(irr::scene::ISceneNode* node);
    void ReleaseAllSelectors();
    std::string MediaPath(const char* name) const;

    std::string Title = "Location";
    int32_t DisplayMode = 0;
    int32_t BackgroundRed = 192;
    int32_t BackgroundGreen = 192;
    int32_t BackgroundBlue = 192;
    irr::IrrlichtDevice* Device = nullptr;
    SensorPlacement* SensorTable = nullptr;
    GraphWindow Window;
    unsigned char KeyDown[255] = {};
    int32_t SizeX = 1000;
    int32_t SizeY = 1000;
    int32_t SizeZ = 1000;
    int32_t MarkerSize[3] = {29, 29, 29};
    int32_t MouseX = 0;
    int32_t MouseY = 0;
    bool LeftButton = false;
    bool MiddleButton = false;
    bool RightButton = false;
    wchar_t TitleText[1024] = {};
    int32_t EventNodeCounter = 0;
    std::unordered_map<uint64_t, Cell> Cells;
    std::map<int32_t, irr::scene::ISceneNode*> SensorMarkers;
    irr::scene::ISceneNode* SelectedMarker = nullptr;
    int32_t EventsCount = 0;
    int32_t ColumnMode = 0;
    int32_t MaxCellCount = 1;
    // The events-count line is behind EventsCount until the next frame.
    bool EventsCountPending = false;
    // The label fonts of the device are registered.
    bool FontsMade = false;
    // The first window row below the lines at the top.
    int32_t TopLinesBottom = 0;

private:
    friend bool IsOnBoxFace(const CKEMLocationGraphDraw&, int, const GraphPoint&);
    friend bool IsOutsideBoxFace(const CKEMLocationGraphDraw&, int, const GraphPoint&);
    friend void ClampToBoxFace(const CKEMLocationGraphDraw&, int, GraphPoint&);
    friend bool DragOnBoxSurface(CKEMLocationGraphDraw&, irr::scene::ISceneNode*, GraphPoint&);

    irr::scene::ICameraSceneNode* AddCamera(int kind, float rotateSpeed, float moveSpeed, float jumpSpeed);

    CGraphCursorControl* CursorControl = nullptr;
    CGraphEventReceiver* Receiver = nullptr;
    CEventBatchSceneNode* Batch = nullptr;
    std::map<irr::scene::ISceneNode*, irr::scene::ITriangleSelector*> Selectors;
    std::FILE* ConsoleOutput = nullptr;
    // The OpenGL device's display connection, drawable and context, and the thread they belong to.
    void* GlDisplay = nullptr;
    unsigned long GlDrawable = 0;
    void* GlContext = nullptr;
    std::thread::id DeviceThread;
    std::vector<uint32_t> Frame;
    std::atomic<int64_t> FramesDrawnCount{0};
    int32_t FrameWidth = 0;
    int32_t FrameHeight = 0;
    bool ResizePending = false; // the software driver takes Window's size at the next frame
    std::vector<GraphTextBox> TextBoxes;
};

// The box-shaped test object: textured box with tick labels, sensor arrows, event spheres.
class CKEMLocationGraphDraw_Cube : public CKEMLocationGraphDraw {
public:
    bool OnEvent(const irr::SEvent& event) override;
    void SetSize(int32_t x, int32_t y, int32_t z) override;
    void BuildScene() override;
    void SetSensors(SensorPlacement* table) override;
    uint64_t AddEvent(float x, float y, float z) override;
    void SetupCamera() override;
    void ResetCamera() override;

protected:
    // Mouse movement: sensor drag over the box faces, else hover marking and read-out.
    bool OnMouseMoved(bool showDragReadout);
    // The read-out follows a dragged sensor.
    virtual bool ShowsDragReadout() const { return true; }
    // Where the dragged marker goes for the mouse as it is now: false when it stays.
    virtual bool DragTarget(irr::scene::ISceneNode* marker, GraphPoint& point);
    // After a drag: the marker's turn for its new place.
    virtual void TurnDraggedMarker(irr::scene::ISceneNode*) {}
    virtual void PlaceCamera(irr::scene::ICameraSceneNode* camera);
    // A new camera, placed and made the active one.
    void InstallCamera(irr::scene::ICameraSceneNode* camera);
};

// The cylinder: plain (surface) or mirrored (solid) mesh, optional end caps, radial arrows.
class CKEMLocationGraphDraw_Cylinder : public CKEMLocationGraphDraw_Cube {
public:
    void SetSize(int32_t x, int32_t y, int32_t z) override;
    void BuildScene() override;
    void SetSensors(SensorPlacement* table) override;
    void SetupCamera() override;

    bool IsSolidCylinder() const;

    int32_t Horizon = 0; // non-zero: the axis lies across the screen
    int32_t Model = 0;   // end caps: 0 none, 1 far, 2 near, 3 both

protected:
    bool ShowsDragReadout() const override { return false; }
    // A sensor stays on the vessel: a shell sensor moves over the shell between its two ends,
    // a head sensor round the ring of the head it stands on.
    bool DragTarget(irr::scene::ISceneNode* marker, GraphPoint& point) override;
    void TurnDraggedMarker(irr::scene::ISceneNode* marker) override;
    void PlaceCamera(irr::scene::ICameraSceneNode* camera) override;
};

// The box faces the sensor drag moves a marker over (faces 0 to 5).
bool IsOnBoxFace(const CKEMLocationGraphDraw& graph, int face, const GraphPoint& point);
bool IsOutsideBoxFace(const CKEMLocationGraphDraw& graph, int face, const GraphPoint& point);
void ClampToBoxFace(const CKEMLocationGraphDraw& graph, int face, GraphPoint& point);
bool DragOnBoxSurface(CKEMLocationGraphDraw& graph, irr::scene::ISceneNode* node, GraphPoint& point);

// The farthest a coordinate may lie from 0, in mm, and keep a cell key of its own.
constexpr int32_t kCellKeyReach = 32766;
// The same for coordinates that are never negative (the plate's): the 16 bits of a cell
// index wrap past 32767 mm onto cells no such coordinate uses, up to the one next to cell 0.
constexpr int32_t kCellKeyReachFromZero = 65516;

// Column mode of the flat graphs: the cell a coordinate falls in, as the point half a cell of
// width w above the cell's lower edge (both truncations towards zero, so cell 0 reaches from
// -w to +w).
int32_t SnapToCell(float v, float cellWidth);
// The z scale of a column of count events: count / countScale x heightScale / 10, at least 1
// (a column is 10 mm high at scale 1). countScale below 1 is taken as defaultCountScale.
float ColumnHeightFactor(int32_t count, int32_t countScale, int32_t heightScale, int32_t defaultCountScale);

// The flat plate 0 ... SizeX by 0 ... SizeY: located events stand as columns over 20 mm cells
// (a 3D histogram), a background with grid, walls and count scale, flat sensor markers that
// the middle button drags, and a selection circle that follows the mouse in circle mode.
class CKEMLocationGraphDraw_Plane : public CKEMLocationGraphDraw {
public:
    bool OnEvent(const irr::SEvent& event) override;
    void SetSize(int32_t x, int32_t y, int32_t z) override;
    void BuildScene() override;
    void SetSensors(SensorPlacement* table) override;
    uint64_t AddEvent(float x, float y, float z) override;
    void SetupCamera() override;
    void ResetCamera() override;
    bool IsCircleVisible() const override;
    int32_t SetCircleVisible(int32_t show) override;
    void SetCircleRadius(int32_t radius) override;
    bool IsMouseInCircle() const override;

    // The point of the floor (z = 0) under the mouse; false when the ray runs along the floor
    // or there is no camera (out is then unchanged).
    bool ScreenToGroundPoint(GraphPoint& out) const;
    // Height and colour of every column from its count.
    void UpdateEventColumns(int32_t heightScale, int32_t countScale);
    // After a batch of events: the count scale is rounded up to the fullest cell and the
    // columns are rescaled to it. False without a background.
    bool UpdateColumnsToCountScale();
    // The circle's centre and radius (0 without a circle).
    GraphPoint CircleCentre() const;
    int32_t CircleRadius() const;

protected:
    virtual bool IsTankFloor() const { return false; }
    virtual int32_t DefaultCountScale() const { return 30; }
    // Placements that get a marker.
    virtual int PlacementsWithMarkers() const { return kMaxSensorPlacements; }
    virtual bool IsInsideObject(const GraphPoint& p) const;
    virtual float DraggedMarkerZ() const { return -0.5f * static_cast<float>(MarkerSize[0]); }
    virtual float MarkerZ() const { return -0.3f * static_cast<float>(MarkerSize[0]); }
    virtual void PlaceCamera(irr::scene::ICameraSceneNode* camera, bool reset);
    irr::scene::IAnimatedMesh* SensorMarkerMesh(bool selected, float size) override;
    const wchar_t* EventsCountFormat() const override { return L"Events Count: %d"; }
};

// The tank floor: centred on the origin, the floor a circle of diameter SizeZ.
class CKEMLocationGraphDraw_TankFloor : public CKEMLocationGraphDraw_Plane {
public:
    void SetSize(int32_t x, int32_t y, int32_t z) override;

protected:
    bool IsTankFloor() const override { return true; }
    int32_t DefaultCountScale() const override { return 20; }
    int PlacementsWithMarkers() const override { return 64; }
    bool IsInsideObject(const GraphPoint& p) const override;
    float DraggedMarkerZ() const override { return -10.f; }
    float MarkerZ() const override { return -0.5f * static_cast<float>(MarkerSize[0]); }
    void PlaceCamera(irr::scene::ICameraSceneNode* camera, bool reset) override;
};
