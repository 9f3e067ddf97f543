#pragma once

namespace platform {

// Platform code reaches the program's log through the one sink the program installs; until
// it does, the lines are dropped. A line comes without its line end, with the source name
// and line number the log shows for it.
using LogSink = void (*)(const char* source, int sourceLine, const char* line, int length);
// The descriptor the sink writes to now, or -1: a forked copy of a crashed process keeps it
// open when it lets go of the program's others.
using LogSinkFile = int (*)();

void SetLogSink(LogSink sink, LogSinkFile file = nullptr);
// Only loads the sink and calls it, so a forked copy of a crashed process may use it.
void LogLine(const char* source, int sourceLine, const char* line, int length);
// The sink's descriptor, or -1 when it names none.
int LogSinkDescriptor();

} // namespace platform
