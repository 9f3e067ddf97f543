/*
 * Holds the process-wide dispatcher pointer, null until set; it is not owned, and release/acquire
 * ordering publishes the object's contents.
 */
#include "Platform/UiDispatcher.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<IUiDispatcher*> g_dispatcher{nullptr};
}

IUiDispatcher* UiDispatcher()
{
    return g_dispatcher.load(std::memory_order_acquire);
}

void SetUiDispatcher(IUiDispatcher* dispatcher)
{
    g_dispatcher.store(dispatcher, std::memory_order_release);
}

} // namespace platform
