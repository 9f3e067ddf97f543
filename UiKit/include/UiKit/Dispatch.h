#pragma once
#include <chrono>
#include <functional>

#include "Platform/UiDispatcher.h"

class QObject;

// Calls onto the UI thread. Only the UI thread touches widgets; other threads queue a call.
namespace ui {

// Long enough for any UI work, short enough that a UI thread waiting for the sender
// costs a visible stall rather than a hang.
inline constexpr std::chrono::milliseconds kSendTimeout{5000};

// True on the thread that runs the application's event loop.
bool isUiThread();

// Queue fn to run on the UI thread after what is already queued there; never blocks.
// Dropped when no application object exists.
void post(std::function<void()> fn);

// As above, bound to context: the call is dropped when context is destroyed before it
// runs. context must be alive while post itself runs.
void post(QObject* context, std::function<void()> fn);

// Run fn on the UI thread and wait for it. Inline on the UI thread. From another thread
// the call is queued; when it has not started within timeout it is withdrawn and never
// runs. False when it gave up, no application object exists or fn threw.
bool send(std::function<void()> fn, std::chrono::milliseconds timeout = kSendTimeout);

// The Qt implementation of the core seam. The program installs one at start-up with
// platform::SetUiDispatcher and removes it before the application object goes away.
class QtUiDispatcher final : public platform::IUiDispatcher {
public:
    void Post(std::function<void()> fn) override;
    bool Send(std::function<void()> fn, std::chrono::milliseconds timeout) override;
    bool IsUiThread() const override;
};

// Installs a QtUiDispatcher for its lifetime and puts the previous one back afterwards.
class ScopedUiDispatcher {
public:
    ScopedUiDispatcher();
    ~ScopedUiDispatcher();
    ScopedUiDispatcher(const ScopedUiDispatcher&) = delete;
    ScopedUiDispatcher& operator=(const ScopedUiDispatcher&) = delete;

private:
    QtUiDispatcher m_dispatcher;
    platform::IUiDispatcher* m_previous;
};

} // namespace ui
