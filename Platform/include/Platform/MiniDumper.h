#pragma once
#include <signal.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// One frame of a crash report's call stack; each text is "N/A" when it cannot be told and
// at most 1023 bytes.
struct CrashStackFrame {
    std::string Module;
    std::string Function;
    std::string File;
    std::string Line;
};

// The crash handler: fatal signals (SEGV, BUS, FPE, ILL, ABRT) and std::terminate write a
// text report with the fault and a symbolised call stack into
// "<folder>/<program>_<version>_<YYYYMMDDhhmmss>.dmp" (mode 0600) and hand it line by line to
// the program's log (LogSink.h); then the process ends with the signal. The handler itself
// makes only async-signal-safe calls: symbols are looked up in a forked copy of the process,
// from the files on this machine only, each frame written as it is found. The copy keeps
// none of the program's descriptors but the report's and the log's, so a copy that outlives
// the program holds none of its locks. Every thread runs the handler on an alternate stack
// of its own, so a stack overflow is reported too. A crashed process cannot show the report
// safely; before the copy starts it leaves a note in the folder that names the report, for
// the next start to tell the user.
class CMiniDumper {
public:
    static constexpr std::size_t kTextSize = 1024;
    // The note of the last report: this prefix and the program's name, in the report folder.
    static constexpr const char* kReportNotePrefix = ".last-crash-report.";

    // Built and installed on the first call.
    static CMiniDumper& Instance();

    // The folder that receives the reports; created (mode 0700) when a report is written.
    void SetDumpFolder(const std::string& folder);
    void SetVersion(const std::string& version);
    // The program's name in report names; the executable's file name by default.
    void SetProgramName(const std::string& name);

    std::string DumpFolder() const { return m_folder; }
    // The texts as the handler reads them.
    const char* DumpFolderText() const { return m_folder; }
    const char* VersionText() const { return m_version; }
    const char* ProgramText() const { return m_program; }
    // The report name for the current local time.
    void MakeDumpFileName(std::string& out) const;
    // The path of the report the program's last crash wrote into the folder, and the note
    // that named it removed; empty when there is none.
    std::string TakeLastReport();

    // The user's own folder for reports: $XDG_STATE_HOME/TARQ/CrashReports, or
    // ~/.local/state/TARQ/CrashReports.
    static std::string DefaultDumpFolder();

    CMiniDumper(const CMiniDumper&) = delete;
    CMiniDumper& operator=(const CMiniDumper&) = delete;

private:
    CMiniDumper();
    static void Install();

    // Kept in fixed buffers the handler reads without allocating.
    char m_folder[kTextSize] = {};
    char m_version[64] = {};
    char m_program[256] = {};
};

// The call stack of this thread from the frame that holds faultAddress on (every frame when
// it is not found), innermost first, with names from the debugging information. Allocates:
// not for a signal handler.
std::vector<CrashStackFrame> WalkCallStack(void* faultAddress);
// The same, each frame handed to found as soon as its names are known.
void WalkCallStack(void* faultAddress, const std::function<void(const CrashStackFrame&)>& found);

// The report line of one frame: function "() : [" module "] (File: " file " @Line " line ")".
std::string FormatCrashFrame(const CrashStackFrame& frame);

// The signal handler.
void CrashDumpFilter(int signal, siginfo_t* info, void* context);
