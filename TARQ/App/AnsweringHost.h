#pragma once
#include "UiKit/Host.h"

// For runs without a person at the screen (automatic tests of the whole program): every
// message box is answered with its default button at once, and its text goes to the
// standard error output and the log. Everything else is left to the Qt host. The program
// installs it when the environment variable TARQ_ANSWER_MESSAGES is "default".
class CAnsweringHost final : public ui::ForwardingHost {
public:
    static constexpr const char* kEnvironmentVariable = "TARQ_ANSWER_MESSAGES";
    // True when the environment asks for it.
    static bool Requested();

    int message(const ui::Message& message) override;
};
