#include "KEMCommon/MainWindowSink.h"

#include <atomic>

namespace {
std::atomic<IMainWindowSink*> g_sink{nullptr};
}

IMainWindowSink* MainWindowSink()
{
    return g_sink.load(std::memory_order_acquire);
}

void SetMainWindowSink(IMainWindowSink* sink)
{
    g_sink.store(sink, std::memory_order_release);
}
