#pragma once
#include <chrono>
#include <functional>

// The seam through which core code reaches the user-interface thread. Core code never
// includes Qt: the program installs a Qt dispatcher at start, tests install a fake loop.
namespace platform {

class IUiDispatcher {
public:
    virtual ~IUiDispatcher() = default;
    // Queue fn to run on the UI thread after what is already queued there; never blocks.
    virtual void Post(std::function<void()> fn) = 0;
    // Run fn on the UI thread and wait: inline when called on the UI thread, otherwise
    // queued and waited for up to timeout. False when it gave up or no UI thread runs.
    virtual bool Send(std::function<void()> fn, std::chrono::milliseconds timeout) = 0;
    virtual bool IsUiThread() const = 0;
};

// The installed dispatcher, or nullptr before start-up and after shutdown.
IUiDispatcher* UiDispatcher();
void SetUiDispatcher(IUiDispatcher* dispatcher);

} // namespace platform
