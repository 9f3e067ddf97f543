#pragma once
#include <functional>
#include <memory>
#include <string>

// The program's global objects, built in a fixed order at start and destroyed in the reverse
// order at exit, by explicit calls rather than by static construction. Each slot runs the
// start and end hooks that its owner added; the tables of this folder fill their own slots.
enum class GlobalObjectSlot : int {
    TrueTypeFaceCache = 1,  // face cache of the 3D scene's font (registers its clean-up only)
    GridMessages,           // the grid kit's notifications to its parent
    SocketLibrary,          // nothing to start on this platform
    HitRecordPools,         // the two hit-record memory pools
    DriverClassesFirst,     // registration of driver classes, first group
    UsbDevice,              // the USB 3.0 kit's device object
    UsbMemPool,             // transfer blocks of the USB 3.0 16-bit cards
    DriverClassesSecond,    // registration of driver classes, second group
    DataFileManager,        // g_DataFileManager
    DriveManager,           // CKEMDriveManager
    PickLists,              // pick lists and caption lists (start texts)
    App,                    // the application object
    AppPath,                // the program folder
    IniCache,               // state of the "Config.Ini" cache
    ErrorEvent,             // g_ErrorEvent
    SheetCaptions,          // two caption texts of settings sheets
    ProgressWndThread,      // g_ProgressWndThread (empty; deleted at exit when set)
    SystemConfig,           // g_SystemConfig
    ParamDescriptors,       // g_ParamDescriptors (start texts)
    ViewClasses,            // registration of view classes
    LocationReportHeader,   // g_LocationReportHeader
};
inline constexpr int kGlobalObjectSlotCount = 21;

const char* GlobalObjectSlotName(GlobalObjectSlot slot);

// Adds a start and an end hook to a slot (either may be empty). A slot runs its start hooks
// in the order they were added and its end hooks in the reverse order. A start hook returns
// 1 on success, 0 on failure.
void AddGlobalObjectHook(GlobalObjectSlot slot, std::function<int()> start, std::function<void()> end);
// Drops every hook that was added (the tables' own work stays).
void ClearGlobalObjectHooks();

// Builds the slots 1 to 21 in order. 1 when all started. When a start hook fails, the slots
// started so far are ended again in reverse order and the result is 0. Starting twice does
// nothing the second time.
int StartGlobalObjects();
// Ends the started slots in reverse order; nothing when none are started.
void EndGlobalObjects();
bool GlobalObjectsStarted();

// A progress window that its own thread shows while the caller is busy: the bar advances
// every 20 ms for at most the step count. Deleting the object ends the display and frees it.
class CProgressWndThread {
public:
    virtual ~CProgressWndThread() = default;
    // Setting 0 ends the display: the bar runs past 100 % and the window closes.
    virtual void SetStepCount(int stepCount) = 0;
    virtual int GetStepCount() const = 0;
    // A long operation of the UI thread passes one of its checkpoints: the window catches up.
    virtual void Checkpoint() {}
};

// Makes and starts a progress thread with a step count and a message. The user interface
// installs one; without one no progress window is shown.
using ProgressWndThreadFactory = std::function<std::unique_ptr<CProgressWndThread>(int stepCount, const std::string& message)>;
void SetProgressWndThreadFactory(ProgressWndThreadFactory factory);

inline constexpr int kProgressWndStepCount = 1500;
// The message a progress window shows: the given one, or string 265 when it is empty.
std::string ProgressWndMessage(const std::string& message);

extern std::unique_ptr<CProgressWndThread> g_ProgressWndThread;

// Deletes the progress thread the slot holds, then makes one of 1500 steps with the default
// message, starts it and stores it in the slot (left empty when no factory is installed or
// it fails).
void StartProgressWndThread(std::unique_ptr<CProgressWndThread>* slot);
// Ends the display of the slot's progress thread (step count 0); the object stays in the slot.
void EndProgressWndThread(std::unique_ptr<CProgressWndThread>* slot);
// Called by long operations (start-up, hardware preparation, applying settings) between
// their steps, so that g_ProgressWndThread's window keeps moving while they hold the UI thread.
void ProgressWndCheckpoint();
