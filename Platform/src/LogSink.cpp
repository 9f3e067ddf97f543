#include "Platform/LogSink.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<LogSink> g_sink{nullptr};
} // namespace

void SetLogSink(LogSink sink)
{
    g_sink.store(sink);
}

void LogLine(const char* source, int sourceLine, const char* line, int length)
{
    if (LogSink sink = g_sink.load())
        sink(source, sourceLine, line, length);
}

} // namespace platform
