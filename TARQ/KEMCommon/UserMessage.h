#pragma once
#include <functional>
#include <string>

// How core code tells the user something (a message box with an information icon in the
// program). The text always goes to the log as well; without a handler it goes only there.
using UserMessageHandler = std::function<void(const std::string& text)>;
void SetUserMessageHandler(UserMessageHandler handler);
void ShowUserMessage(const std::string& text);

// How core code asks the user for consent (OK and Cancel with a question icon in the
// program); true for OK. The question goes to the log; without a handler the answer is no,
// so nothing that needs consent goes ahead unasked.
using UserQuestionHandler = std::function<bool(const std::string& text)>;
void SetUserQuestionHandler(UserQuestionHandler handler);
bool AskUserQuestion(const std::string& text);
