#pragma once

// The program's one log channel ("Log/Gradmoor_Log.txt" beside the program).
void WriteLogLine(const char* message, const char* sourceName, int line);
