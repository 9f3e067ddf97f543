#pragma once
#include <memory>
#include <string>

// Raises bus events on the UI thread for the driver's worker threads. Events wait in one
// list and go over in one posted call; an event equal to one still waiting is dropped, so
// a device streaming frames costs one posted call per round of the UI thread, not one per
// receive. Without a UI dispatcher the events are dropped, as the bus's own posts are.
class CBusEventPoster {
public:
    CBusEventPoster();
    ~CBusEventPoster();
    CBusEventPoster(const CBusEventPoster&) = delete;
    CBusEventPoster& operator=(const CBusEventPoster&) = delete;

    // coalesce: drop the event when the same code and text already wait.
    void Post(int code, std::string text, bool coalesce);

    struct State;

private:
    std::shared_ptr<State> m_State; // shared with the posted call, which may outlive the poster
};
