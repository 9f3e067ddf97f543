/*
 * Hooks itself to the global event bus on construction, keeps a copy of each event raised, and
 * unhooks on destruction. A mutex guards the list, so events may arrive on other threads while a
 * test reads it.
 */
#pragma once
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "KEMCommon/ErrorEvent.h"

namespace tarq_test {

// Records the codes raised on the program's event bus while it lives.
class EventRecorder {
public:
    struct Raised {
        int Code;
        std::string Text;
        int Line;
    };

    EventRecorder() { g_ErrorEvent.Hook(this, &EventRecorder::OnEvent); }
    ~EventRecorder() { g_ErrorEvent.Unhook(this); }
    // The bus knows the recorder by its address, so a copy would not be hooked.
    EventRecorder(const EventRecorder&) = delete;
    EventRecorder& operator=(const EventRecorder&) = delete;

    void OnEvent(int code, const char* text, intptr_t, const char*, int line)
    {
        std::lock_guard lock(m_mutex);
        m_raised.push_back({code, text != nullptr ? text : "", line});
        // Runs with the mutex held, so the callback must not call Events or Codes, which lock it
        // again.
        if (m_onEvent)
            m_onEvent(code);
    }

    std::vector<Raised> Events()
    {
        std::lock_guard lock(m_mutex);
        return m_raised;
    }
    std::vector<int> Codes()
    {
        std::vector<int> codes;
        // Walks the copy made by Events, which does the locking; taking the mutex here as well
        // would deadlock.
        for (const Raised& r : Events())
            codes.push_back(r.Code);
        return codes;
    }
    void OnEachEvent(std::function<void(int)> fn) { m_onEvent = std::move(fn); }

private:
    std::mutex m_mutex;
    std::vector<Raised> m_raised;
    std::function<void(int)> m_onEvent;
};

} // namespace tarq_test
