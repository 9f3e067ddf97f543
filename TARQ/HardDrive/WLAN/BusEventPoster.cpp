/*
 * Gathers events from worker threads in a locked list and raises them on the UI thread in batches.
 * Post appends an event and posts a call only when none is outstanding; that call swaps the list
 * out and raises the events after releasing the lock, so a handler may itself call Post.
 */
#include "HardDrive/WLAN/BusEventPoster.h"

#include <mutex>
#include <utility>
#include <vector>

#include "KEMCommon/ErrorEvent.h"
#include "KEMCommon/Log.h"
#include "Platform/UiDispatcher.h"

struct CBusEventPoster::State {
    std::mutex lock;
    std::vector<std::pair<int, std::string>> waiting;
    bool posted = false;
};

CBusEventPoster::CBusEventPoster() : m_State(std::make_shared<State>()) {}

CBusEventPoster::~CBusEventPoster() = default;

void CBusEventPoster::Post(int code, std::string text, bool coalesce)
{
    platform::IUiDispatcher* ui = platform::UiDispatcher();
    if (ui == nullptr)
        return;
    {
        std::lock_guard guard(m_State->lock);
        if (coalesce) {
            for (const auto& [c, t] : m_State->waiting) {
                if (c == code && t == text)
                    return;
            }
        }
        m_State->waiting.emplace_back(code, std::move(text));
        if (m_State->posted)
            return;
        m_State->posted = true;
    }
    ui->Post([state = m_State] {
        std::vector<std::pair<int, std::string>> events;
        {
            std::lock_guard guard(state->lock);
            events.swap(state->waiting);
            // Cleared under the same lock as the swap: an event added later finds false and posts
            // a new call.
            state->posted = false;
        }
        for (const auto& [code, text] : events)
            g_ErrorEvent.MyErrorEvent(code, text.c_str(), 0, KEM_SOURCE_FILE, __LINE__);
    });
}
