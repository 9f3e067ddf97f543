#pragma once
#include <functional>
#include <string>

// How core code tells the user something (a message box with an information icon in the
// program). The text always goes to the log as well; without a handler it goes only there.
using UserMessageHandler = std::function<void(const std::string& text)>;
void SetUserMessageHandler(UserMessageHandler handler);
void ShowUserMessage(const std::string& text);

// text with the system's reason for the errno value err on a line of its own, as the user is
// told why something failed; text alone for 0.
std::string WithSystemReason(const std::string& text, int err);
