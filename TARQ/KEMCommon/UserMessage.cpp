/*
 * Sends each message to the log and then to one installed handler, which is copied under a lock
 * and called without it.
 */
#include "KEMCommon/UserMessage.h"

#include <cstring>
#include <mutex>

#include "KEMCommon/Log.h"

namespace {
std::mutex g_lock;
UserMessageHandler g_handler;
} // namespace

void SetUserMessageHandler(UserMessageHandler handler)
{
    std::lock_guard lock(g_lock);
    g_handler = std::move(handler);
}

void ShowUserMessage(const std::string& text)
{
    // Calling a copy lets the handler install another one without deadlocking on g_lock.
    UserMessageHandler handler;
    {
        std::lock_guard lock(g_lock);
        handler = g_handler;
    }
    KEM_LOG(text);
    if (handler)
        handler(text);
}

std::string WithSystemReason(const std::string& text, int err)
{
    if (err == 0)
        return text;
    return text + "\n(" + std::strerror(err) + ")";
}
