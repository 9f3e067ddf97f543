/*
 * Logs a question and returns the installed handler's answer, or a refusal when none is installed.
 */
#include "KEMCommon/UserQuestion.h"

#include <mutex>

#include "KEMCommon/Log.h"

namespace {
std::mutex g_lock;
UserQuestionHandler g_handler;
} // namespace

void SetUserQuestionHandler(UserQuestionHandler handler)
{
    std::lock_guard lock(g_lock);
    g_handler = std::move(handler);
}

int AskUserQuestion(const std::string& text, QuestionButtons buttons)
{
    // Copied under the lock, so a modal box does not block SetUserQuestionHandler.
    UserQuestionHandler handler;
    {
        std::lock_guard lock(g_lock);
        handler = g_handler;
    }
    KEM_LOG(text);
    if (handler)
        return handler(text, buttons);
    return buttons == QuestionButtons::YesNo ? kAnswerNo : kAnswerCancel;
}
