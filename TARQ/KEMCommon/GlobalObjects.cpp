/*
 * Starts and ends numbered slots of global objects, and guards the progress display that long work
 * nudges through checkpoints. A start walks the slots upwards and does this folder's own work for
 * a slot before its hooks; ending walks downwards, with the own work last. g_startedSlots and
 * g_startedHooks record how far a start got, so a failed start and a normal exit unwind through
 * the same EndStartedSlots. The slot tables are guarded by g_slotLock, the progress factory and
 * thread by g_progressLock.
 */
#include "KEMCommon/GlobalObjects.h"

#include <algorithm>
#include <array>
#include <exception>
#include <mutex>
#include <vector>

#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/ParamDescriptors.h"
#include "KEMCommon/PickLists.h"
#include "KEMCommon/ResString.h"

std::unique_ptr<CProgressWndThread> g_ProgressWndThread;

namespace {

struct Hook {
    std::function<int()> start;
    std::function<void()> end;
};

// Recursive: a hook may add hooks for a later slot.
std::recursive_mutex g_slotLock;
std::array<std::vector<Hook>, kGlobalObjectSlotCount> g_hooks;
int g_startedSlots = 0; // slots 1..g_startedSlots are up (the last one perhaps in part)
std::array<std::size_t, kGlobalObjectSlotCount> g_startedHooks{}; // per slot, hooks whose start ran

// Recursive: a checkpoint pumps events, and one of them may start or end a display.
std::recursive_mutex g_progressLock;
ProgressWndThreadFactory g_progressFactory;

// Slot numbers begin at 1 and array indexes at 0. Nothing is checked here, so callers must pass a
// slot from 1 to 21.
std::size_t Index(GlobalObjectSlot slot)
{
    return static_cast<std::size_t>(static_cast<int>(slot) - 1);
}

void LogSlot(const char* what, GlobalObjectSlot slot)
{
    const std::string line = std::string(what) + GlobalObjectSlotName(slot);
    KEM_LOG(line);
}

// The work of the slots whose objects live in this folder.
void StartOwnObjects(GlobalObjectSlot slot)
{
    switch (slot) {
    case GlobalObjectSlot::PickLists:
        ResetPickLists();
        break;
    case GlobalObjectSlot::ParamDescriptors:
        ResetParamDescriptors();
        break;
    case GlobalObjectSlot::LocationReportHeader:
        BuildLocationReportHeader();
        break;
    default:
        break;
    }
}

// Runs after the slot's end hooks, so these can still use the progress thread or the class names
// that go here.
void EndOwnObjects(GlobalObjectSlot slot)
{
    switch (slot) {
    case GlobalObjectSlot::ProgressWndThread: {
        std::lock_guard<std::recursive_mutex> lock(g_progressLock);
        g_ProgressWndThread.reset();
        break;
    }
    case GlobalObjectSlot::DriverClassesFirst:
        // The last of the registration slots to end: every class name goes with it.
        GetClassRegistry().Clear();
        break;
    default:
        break;
    }
}

// Leaves in g_startedHooks the number of hooks that succeeded. If the third of four hooks fails,
// the count is 2, and EndSlot ends the hooks at index 1 and 0.
int StartSlot(GlobalObjectSlot slot)
{
    StartOwnObjects(slot);
    std::size_t& started = g_startedHooks[Index(slot)];
    started = 0;
    // Walks the live vector, so a start hook must not add to its own slot: push_back could
    // reallocate the vector during the loop.
    for (const Hook& hook : g_hooks[Index(slot)]) {
        // An empty start counts as a success, so the end hook paired with it still runs later.
        int ok = 1;
        if (hook.start) {
            try {
                ok = hook.start();
            } catch (const std::exception&) {
                ok = 0;
            }
        }
        if (ok == 0) {
            // A hook that failed cleans up after itself; only the ones before it are ended.
            LogSlot("全局对象启动失败: ", slot);
            return 0;
        }
        ++started;
    }
    return 1;
}

void EndSlot(GlobalObjectSlot slot)
{
    const std::vector<Hook>& hooks = g_hooks[Index(slot)];
    std::size_t& started = g_startedHooks[Index(slot)];
    // The list may have been cleared since the start, which leaves the count larger than the list;
    // min keeps the index inside it. With 3 hooks started, i takes the values 2, 1, 0.
    for (std::size_t i = std::min(started, hooks.size()); i-- > 0;) {
        if (!hooks[i].end)
            continue;
        // An exception from one end hook is logged here so that the remaining hooks and slots are
        // still ended.
        try {
            hooks[i].end();
        } catch (const std::exception&) {
            LogSlot("全局对象结束异常: ", slot);
        }
    }
    started = 0;
    EndOwnObjects(slot);
}

// The caller holds g_slotLock. With g_startedSlots at 5, slots 5 down to 1 are ended; the reset to
// 0 lets a later start begin again at slot 1.
void EndStartedSlots()
{
    // Also ends the slot whose start failed part-way: the hooks before the failing one ran.
    for (int n = g_startedSlots; n >= 1; --n)
        EndSlot(static_cast<GlobalObjectSlot>(n));
    g_startedSlots = 0;
}

} // namespace

const char* GlobalObjectSlotName(GlobalObjectSlot slot)
{
    static constexpr std::array<const char*, kGlobalObjectSlotCount> kNames = {
        "TrueTypeFaceCache", "GridMessages",   "SocketLibrary",     "HitRecordPools",   "DriverClassesFirst",
        "UsbDevice",         "UsbMemPool",     "DriverClassesSecond", "DataFileManager", "DriveManager",
        "PickLists",         "App",            "AppPath",           "IniCache",         "ErrorEvent",
        "SheetCaptions",     "ProgressWndThread", "SystemConfig",   "ParamDescriptors", "ViewClasses",
        "LocationReportHeader"};
    const int n = static_cast<int>(slot);
    return (n >= 1 && n <= kGlobalObjectSlotCount) ? kNames[static_cast<std::size_t>(n - 1)] : "";
}

// A slot number out of range is ignored. A hook added to a slot that is already up is not started
// until the slots have been ended and started again.
void AddGlobalObjectHook(GlobalObjectSlot slot, std::function<int()> start, std::function<void()> end)
{
    const int n = static_cast<int>(slot);
    if (n < 1 || n > kGlobalObjectSlotCount)
        return;
    std::lock_guard<std::recursive_mutex> lock(g_slotLock);
    g_hooks[Index(slot)].push_back(Hook{std::move(start), std::move(end)});
}

// Called while slots are up, this drops their end hooks as well, so what those hooks would have
// released is not released by them at exit.
void ClearGlobalObjectHooks()
{
    std::lock_guard<std::recursive_mutex> lock(g_slotLock);
    for (auto& hooks : g_hooks)
        hooks.clear();
}

int StartGlobalObjects()
{
    std::lock_guard<std::recursive_mutex> lock(g_slotLock);
    if (g_startedSlots == kGlobalObjectSlotCount)
        return 1;
    for (int n = g_startedSlots + 1; n <= kGlobalObjectSlotCount; ++n) {
        // Set before the slot starts, so that a failure part-way makes EndStartedSlots cover this
        // slot too.
        g_startedSlots = n;
        if (StartSlot(static_cast<GlobalObjectSlot>(n)) == 0) {
            EndStartedSlots();
            return 0;
        }
    }
    return 1;
}

void EndGlobalObjects()
{
    std::lock_guard<std::recursive_mutex> lock(g_slotLock);
    EndStartedSlots();
}

bool GlobalObjectsStarted()
{
    std::lock_guard<std::recursive_mutex> lock(g_slotLock);
    return g_startedSlots == kGlobalObjectSlotCount;
}

void SetProgressWndThreadFactory(ProgressWndThreadFactory factory)
{
    std::lock_guard<std::recursive_mutex> lock(g_progressLock);
    g_progressFactory = std::move(factory);
}

std::string ProgressWndMessage(const std::string& message)
{
    return message.empty() ? LoadResString(265) : message;
}

void StartProgressWndThread(std::unique_ptr<CProgressWndThread>* slot)
{
    if (slot == nullptr)
        return;
    // Held across the factory call, so a checkpoint on another thread waits until the slot is
    // settled.
    std::lock_guard<std::recursive_mutex> lock(g_progressLock);
    slot->reset();
    if (!g_progressFactory)
        return;
    try {
        *slot = g_progressFactory(kProgressWndStepCount, std::string());
    } catch (const std::exception&) {
        // No progress window is no reason to stop the work it would have shown.
        KEM_LOG("进度窗口线程创建失败");
        slot->reset();
    }
}

void ProgressWndCheckpoint()
{
    // Held during the call, so another thread cannot delete the object through
    // StartProgressWndThread or the end of its slot while Checkpoint runs.
    std::lock_guard<std::recursive_mutex> lock(g_progressLock);
    if (g_ProgressWndThread)
        g_ProgressWndThread->Checkpoint();
}

void EndProgressWndThread(std::unique_ptr<CProgressWndThread>* slot)
{
    if (slot == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> lock(g_progressLock);
    if (*slot)
        (*slot)->SetStepCount(0);
}
