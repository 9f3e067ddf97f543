#pragma once
#include <functional>
#include <string>

// How core code asks the user a question (a message box in the program). Called on the UI
// thread only, never with a lock held: the box runs modally. The answers keep the
// message-box numbers.
enum class QuestionButtons { OkCancel = 1, YesNo = 4, RetryCancel = 5 };
inline constexpr int kAnswerOk = 1;
inline constexpr int kAnswerCancel = 2;
inline constexpr int kAnswerRetry = 4;
inline constexpr int kAnswerYes = 6;
inline constexpr int kAnswerNo = 7;

using UserQuestionHandler = std::function<int(const std::string& text, QuestionButtons buttons)>;
void SetUserQuestionHandler(UserQuestionHandler handler);
// The user's answer. The question goes to the log; without a handler the answer is the
// cautious one (Cancel, No).
int AskUserQuestion(const std::string& text, QuestionButtons buttons);
