/*
 * Passes log lines to a callback held in an atomic global, dropping them while none is set.
 */
#include "Platform/LogSink.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<LogSink> g_sink{nullptr};
std::atomic<LogSinkFile> g_file{nullptr};
} // namespace

void SetLogSink(LogSink sink, LogSinkFile file)
{
    g_file.store(file);
    g_sink.store(sink);
}

void LogLine(const char* source, int sourceLine, const char* line, int length)
{
    // Loaded once, so the pointer tested is the one called even if SetLogSink changes it
    // meanwhile.
    if (LogSink sink = g_sink.load())
        sink(source, sourceLine, line, length);
}

int LogSinkDescriptor()
{
    const LogSinkFile file = g_file.load();
    return file != nullptr ? file() : -1;
}

} // namespace platform
