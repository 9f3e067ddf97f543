#include "KEMCommon/MainWindowSink.h"

#include <atomic>
#include <memory>

#include "Platform/UiDispatcher.h"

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

bool SendSaveSettingsRequest(std::chrono::milliseconds timeout)
{
    platform::IUiDispatcher* ui = platform::UiDispatcher();
    if (ui == nullptr || MainWindowSink() == nullptr)
        return false;
    // The window is looked up again on the UI thread: it may have gone in between. The
    // flag is shared because a call that timed out may still run later.
    auto delivered = std::make_shared<std::atomic<bool>>(false);
    const bool ran = ui->Send(
        [delivered] {
            if (IMainWindowSink* sink = MainWindowSink()) {
                sink->OnSaveSettingsRequest();
                delivered->store(true);
            }
        },
        timeout);
    return ran && delivered->load();
}
