// Symbol look-up for crash reports. Runs in the forked copy of a failing process, never in
// a signal handler itself.
#define BACKWARD_HAS_DW 1
#include <backward.hpp>

#include <functional>
#include <string>
#include <vector>

#include "Platform/MiniDumper.h"

namespace {

std::string Field(const std::string& text)
{
    if (text.empty())
        return "N/A";
    return text.size() < CMiniDumper::kTextSize ? text : text.substr(0, CMiniDumper::kTextSize - 1);
}

std::string ShortName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

void WalkCallStack(void* faultAddress, const std::function<void(const CrashStackFrame&)>& found)
{
    backward::StackTrace trace;
    trace.load_from(faultAddress, 64);
    backward::TraceResolver resolver;
    resolver.load_stacktrace(trace);
    for (size_t i = 0; i < trace.size(); ++i) {
        const backward::ResolvedTrace r = resolver.resolve(trace[i]);
        CrashStackFrame f;
        f.Module = Field(ShortName(r.object_filename));
        // The innermost inlined call names the code that ran; its caller's line is the one
        // the resolver gives for the frame.
        const std::string& function = !r.source.function.empty() ? r.source.function : r.object_function;
        f.Function = Field(function);
        f.File = Field(r.source.filename);
        f.Line = r.source.line != 0 ? std::to_string(r.source.line) : "N/A";
        found(f);
    }
}

std::vector<CrashStackFrame> WalkCallStack(void* faultAddress)
{
    std::vector<CrashStackFrame> frames;
    WalkCallStack(faultAddress, [&frames](const CrashStackFrame& f) { frames.push_back(f); });
    return frames;
}

std::string FormatCrashFrame(const CrashStackFrame& frame)
{
    return frame.Function + "() : [" + frame.Module + "] (File: " + frame.File + " @Line " + frame.Line + ")";
}
