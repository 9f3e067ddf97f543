#pragma once
// The sink the program gives the platform layer (Platform/LogSink.h): each line under the
// source it names, flushed, as a crash report's process is about to end.
void LogPlatformLine(const char* source, int sourceLine, const char* message, int length);
// The descriptor of the log file lines go to now, or -1.
int LogPlatformFile();
