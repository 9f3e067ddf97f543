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

void LogLine(const char* line, int length)
{
    if (LogSink sink = g_sink.load())
        sink(line, length);
}

} // namespace platform
