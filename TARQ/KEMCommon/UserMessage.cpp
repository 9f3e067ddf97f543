#include "KEMCommon/UserMessage.h"

#include <mutex>

#include "KEMCommon/Log.h"

namespace {
std::mutex g_lock;
UserMessageHandler g_handler;
UserQuestionHandler g_questionHandler;
} // namespace

void SetUserMessageHandler(UserMessageHandler handler)
{
    std::lock_guard lock(g_lock);
    g_handler = std::move(handler);
}

void ShowUserMessage(const std::string& text)
{
    UserMessageHandler handler;
    {
        std::lock_guard lock(g_lock);
        handler = g_handler;
    }
    KEM_LOG(text);
    if (handler)
        handler(text);
}

void SetUserQuestionHandler(UserQuestionHandler handler)
{
    std::lock_guard lock(g_lock);
    g_questionHandler = std::move(handler);
}

bool AskUserQuestion(const std::string& text)
{
    UserQuestionHandler handler;
    {
        std::lock_guard lock(g_lock);
        handler = g_questionHandler;
    }
    KEM_LOG(text);
    return handler ? handler(text) : false;
}
