#pragma once
#include <string>

// What the command line asks: the language (0 English, 1 Chinese) and the mode.
struct GradmoorCommandLine {
    int Language = 0;
    bool SettingsMode = false;
};
// The text after the program name: a leading decimal (optional blanks and sign; no digits
// give 0), and the keyword "Gradmoor" anywhere after the first character for the settings
// mode. A language other than 1 shows English.
GradmoorCommandLine ParseGradmoorCommandLine(const std::string& text);

// Settings mode: takes the block and the session lock, runs the dialog and answers through
// the block (data first, status last). Returns the status left in the block, 0 when
// there was no block or another copy holds the lock.
int RunSettingsMode(const std::string& blockName);

// The whole start after the application object exists; the process's exit code.
int RunGradmoor(int argc, char** argv);
