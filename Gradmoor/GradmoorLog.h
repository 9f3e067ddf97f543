#pragma once
#include <string_view>

// The program's one log channel ("Log/Gradmoor_Log.txt" beside the program).
void WriteLogLine(std::string_view message, const char* sourceName, int line);
