/*
 * Picks the answer to a message box from its button list, reports the text, and returns without
 * waiting for a user.
 */
#include "App/AnsweringHost.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "KEMCommon/Log.h"

bool CAnsweringHost::Requested()
{
    const char* value = std::getenv(kEnvironmentVariable);
    return value != nullptr && std::strcmp(value, "default") == 0;
}

int CAnsweringHost::message(const ui::Message& message)
{
    const std::vector<int> answers = ui::answersOf(message.buttons);
    const int index = message.defaultButton;
    // A default index outside the list falls back to the first button: with two buttons, -1 or 5
    // gives the first one's answer.
    const int answer = index >= 0 && index < static_cast<int>(answers.size()) ? answers[static_cast<size_t>(index)]
                                                                               : answers.front();
    const QByteArray text = message.text.toUtf8();
    std::fprintf(stderr, "TARQ message: %s\n", text.constData());
    // Flushed so that the text is out before the caller acts on the answer.
    std::fflush(stderr);
    const std::string line = "消息框(自动回答 " + std::to_string(answer) + "): " + text.toStdString();
    LogWrite(line.c_str(), static_cast<int>(line.size()), KEM_SOURCE_FILE, __LINE__, true);
    return answer;
}
