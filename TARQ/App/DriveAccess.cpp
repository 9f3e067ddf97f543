/*
 * Holds one process-wide driver pointer. The release store pairs with the acquire load, so a
 * thread that sees the pointer also sees the object's earlier setup.
 */
#include "App/DriveAccess.h"

#include <atomic>

#include "KEMCommon/ErrorEvent.h"

namespace {
std::atomic<IShellDrives*> g_drives{nullptr};
}

IShellDrives* ShellDrives()
{
    return g_drives.load(std::memory_order_acquire);
}

void SetShellDrives(IShellDrives* drives)
{
    g_drives.store(drives, std::memory_order_release);
}

void RaiseAcquisitionStarted(int32_t previousStep)
{
    if (previousStep == 0)
        g_ErrorEvent.MyErrorEvent(kEventSampleRunning, kTextSampleStart, 0, __FILE__, __LINE__);
}
