#include "Platform/MiniDumper.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <new>
#include <string>

#include "Platform/LogSink.h"

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr unsigned kSymbolTimeoutSeconds = 30;

// Text assembled without allocating: the handler may run on a heap that is broken.
template <size_t N>
struct FixedText {
    char data[N];
    size_t size = 0;

    void Add(const char* text)
    {
        while (*text != '\0' && size + 1 < N)
            data[size++] = *text++;
        data[size] = '\0';
    }
    void AddNumber(unsigned long long value, unsigned base, int minDigits)
    {
        char digits[32];
        int n = 0;
        do {
            digits[n++] = "0123456789ABCDEF"[value % base];
            value /= base;
        } while (value != 0 && n < 32);
        while (n < minDigits && n < 32)
            digits[n++] = '0';
        char text[33];
        for (int i = 0; i < n; ++i)
            text[i] = digits[n - 1 - i];
        text[n] = '\0';
        Add(text);
    }
};

std::atomic<const CMiniDumper*> g_dumper{nullptr};
std::atomic<long> g_gmtOffset{0};
std::atomic<pid_t> g_reporter{0};
char g_exceptionText[CMiniDumper::kTextSize];
FixedText<2 * CMiniDumper::kTextSize + 512> g_header;
FixedText<CMiniDumper::kTextSize + 128> g_path;
FixedText<CMiniDumper::kTextSize + 384> g_notePath;
// Big enough for the symbol look-up of the forked copy, which runs on it too.
constexpr size_t kAltStackSize = size_t(1) << 20;
alignas(16) char g_altStack[kAltStackSize];

long LocalOffsetNow()
{
    const time_t now = std::time(nullptr);
    tm local{};
    return localtime_r(&now, &local) != nullptr ? local.tm_gmtoff : 0;
}

const char* SignalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

// "YYYYMMDDhhmmss" of the local time, from the offset taken outside the handler (the time
// zone functions take locks).
void AddLocalTimeStamp(FixedText<CMiniDumper::kTextSize + 128>& out)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    long long t = static_cast<long long>(now.tv_sec) + g_gmtOffset.load(std::memory_order_relaxed);
    long long days = t / 86400;
    long long secs = t % 86400;
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    // Civil date from days since 1970-01-01.
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long day = doy - (153 * mp + 2) / 5 + 1;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    out.AddNumber(static_cast<unsigned long long>(year), 10, 4);
    out.AddNumber(static_cast<unsigned long long>(month), 10, 2);
    out.AddNumber(static_cast<unsigned long long>(day), 10, 2);
    out.AddNumber(static_cast<unsigned long long>(secs / 3600), 10, 2);
    out.AddNumber(static_cast<unsigned long long>(secs / 60 % 60), 10, 2);
    out.AddNumber(static_cast<unsigned long long>(secs % 60), 10, 2);
}

void WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// mkdir -p on a path in a fixed buffer, each new folder for this user only.
void MakeFolders(char* path)
{
    for (char* p = path + 1; *p != '\0'; ++p) {
        if (*p != '/')
            continue;
        *p = '\0';
        ::mkdir(path, 0700);
        *p = '/';
    }
    ::mkdir(path, 0700);
}

// Hands the report to the program's log one line at a time.
void LogLines(const std::string& text)
{
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        platform::LogLine("KEMCommon/MiniDumper", __LINE__, text.data() + start, static_cast<int>(end - start));
        start = end + 2;
    }
}

// Closes lo..hi, both included, past the standard descriptors.
void CloseRange(int lo, int hi)
{
    lo = std::max(lo, 3);
    if (lo > hi)
        return;
    if (::close_range(static_cast<unsigned>(lo), static_cast<unsigned>(hi), 0) == 0)
        return;
    rlimit open{};
    const long limit = ::getrlimit(RLIMIT_NOFILE, &open) == 0 && open.rlim_cur != RLIM_INFINITY
                           ? static_cast<long>(open.rlim_cur)
                           : 65536;
    for (long fd = lo; fd <= hi && fd < limit; ++fd)
        ::close(static_cast<int>(fd));
}

// The copy may outlive the program (a user ends its frozen window): it lets go of every
// descriptor but the report's and the log's, so it keeps none of the program's locks (the
// instance lock, its recordings' shares), sockets or devices. The standard ones go to
// /dev/null, so a file the look-up opens takes none of their numbers.
void KeepOnly(int report, int log)
{
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) {
        if (fd == report || fd == log || fd == null)
            continue;
        if (null >= 0)
            ::dup2(null, fd);
        else
            ::close(fd);
    }
    if (null > 2 && null != report && null != log)
        ::close(null);
    const int low = std::min(report, log < 0 ? report : log);
    const int high = std::max(report, log);
    CloseRange(0, low - 1);
    CloseRange(low + 1, high - 1);
    CloseRange(high + 1, INT_MAX);
}

// Drops DEBUGINFOD_URLS without the environment's lock, which another thread may have held
// at the fork: libdw's finder asks those servers for what it does not find on this machine,
// and one that does not answer holds the report until its alarm.
void ForgetSymbolServers()
{
    static constexpr char kName[] = "DEBUGINFOD_URLS=";
    if (environ == nullptr)
        return;
    char** out = environ;
    for (char** in = environ; *in != nullptr; ++in) {
        if (std::strncmp(*in, kName, sizeof(kName) - 1) != 0)
            *out++ = *in;
    }
    *out = nullptr;
}

// The forked copy: look the stack up, write each frame to the report as it is found (a copy
// ended by its alarm leaves the frames found so far) and log the report.
[[noreturn]] void ReportFromCopy(int fd, void* faultAddress)
{
    for (int s : kSignals)
        ::signal(s, SIG_DFL);
    KeepOnly(fd, platform::LogSinkDescriptor());
    ForgetSymbolServers();
    // A lock another thread held at the fault (the heap's, the log's) stays taken in the
    // copy; the alarm ends a copy stuck on one, and the process still ends.
    ::alarm(kSymbolTimeoutSeconds);
    std::string frames;
    WalkCallStack(faultAddress, [fd, &frames](const CrashStackFrame& frame) {
        const std::string line = FormatCrashFrame(frame) + "\r\n";
        WriteAll(fd, line.data(), line.size());
        frames += line;
    });
    ::fsync(fd);
    LogLines(std::string(g_header.data, g_header.size) + frames);
    ::_exit(0);
}

void EndWithSignal(int signal)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    // Blocked while its handler runs: delivered, with the default action, on return. A
    // fault of the code itself comes back the same way when it runs again.
    ::raise(signal);
}

[[noreturn]] void OnTerminate()
{
    const char* what = "unknown exception";
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            std::strncpy(g_exceptionText, e.what(), sizeof(g_exceptionText) - 1);
            what = nullptr;
        } catch (...) {
        }
    } else {
        what = "std::terminate";
    }
    if (what != nullptr)
        std::strncpy(g_exceptionText, what, sizeof(g_exceptionText) - 1);
    std::abort();
}

} // namespace

void CrashDumpFilter(int signal, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    const pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));
    pid_t expected = 0;
    if (!g_reporter.compare_exchange_strong(expected, self)) {
        if (expected == self) { // a fault while reporting
            EndWithSignal(signal);
            return;
        }
        for (;;) // another thread reports and ends the process
            ::pause();
    }

    void* address = nullptr;
    if (context != nullptr)
        address = reinterpret_cast<void*>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
    const CMiniDumper* installed = g_dumper.load();
    if (installed == nullptr) {
        EndWithSignal(signal);
        return;
    }
    const CMiniDumper& dumper = *installed;

    g_header.Add("Unhandled Exception!\r\nErrorCode: ");
    g_header.AddNumber(static_cast<unsigned>(signal), 16, 8);
    g_header.Add(" (");
    g_header.Add(SignalName(signal));
    g_header.Add(")\r\nAddress: ");
    g_header.AddNumber(reinterpret_cast<uintptr_t>(address), 16, 8);
    g_header.Add("\r\nFlags: ");
    g_header.AddNumber(info != nullptr ? static_cast<unsigned>(info->si_code) : 0u, 16, 8);
    g_header.Add("\r\n");
    if (g_exceptionText[0] != '\0') {
        g_header.Add("Exception: ");
        g_header.Add(g_exceptionText);
        g_header.Add("\r\n");
    }
    g_header.Add("CallStack:\r\n");

    char folder[CMiniDumper::kTextSize];
    std::memcpy(folder, dumper.DumpFolderText(), sizeof(folder));
    folder[sizeof(folder) - 1] = '\0';
    int fd = -1;
    if (folder[0] != '\0') {
        MakeFolders(folder);
        g_path.Add(folder);
        g_path.Add("/");
        g_path.Add(dumper.ProgramText());
        g_path.Add("_");
        g_path.Add(dumper.VersionText());
        g_path.Add("_");
        AddLocalTimeStamp(g_path);
        g_path.Add(".dmp");
        fd = ::open(g_path.data, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        // The program cannot show the report now; its next start names it from this note,
        // which is there whenever the program ends from here on, by the report's end or a kill.
        g_notePath.Add(folder);
        g_notePath.Add("/");
        g_notePath.Add(CMiniDumper::kReportNotePrefix);
        g_notePath.Add(dumper.ProgramText());
        const int note = ::open(g_notePath.data, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (note >= 0) {
            WriteAll(note, g_path.data, g_path.size);
            ::fsync(note);
            ::close(note);
        }
        WriteAll(fd, g_header.data, g_header.size);
        const pid_t copy = ::_Fork();
        if (copy == 0)
            ReportFromCopy(fd, address);
        if (copy > 0) {
            while (::waitpid(copy, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        ::close(fd);
    }
    errno = savedErrno;
    EndWithSignal(signal);
}

CMiniDumper::CMiniDumper()
{
    char exe[CMiniDumper::kTextSize];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    std::string name = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string("program");
    name = name.substr(name.find_last_of('/') + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    SetProgramName(name);
    SetDumpFolder(DefaultDumpFolder());
}

CMiniDumper& CMiniDumper::Instance()
{
    static CMiniDumper* instance = [] {
        // Never destroyed: a fault late in the exit still finds it.
        auto* dumper = new CMiniDumper();
        g_dumper.store(dumper);
        Install();
        return dumper;
    }();
    return *instance;
}

void CMiniDumper::Install()
{
    stack_t stack{};
    stack.ss_sp = g_altStack;
    stack.ss_size = sizeof(g_altStack);
    // A thread that already has one (any thread started through pthread_create) keeps it.
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0)
        ::sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = CrashDumpFilter;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    for (int s : kSignals)
        ::sigaction(s, &action, nullptr);
    std::set_terminate(OnTerminate);
}

namespace {
void CopyText(char* out, size_t size, const std::string& text)
{
    const size_t n = std::min(size - 1, text.size());
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}
} // namespace

std::string CMiniDumper::TakeLastReport()
{
    const std::string note = std::string(m_folder) + "/" + kReportNotePrefix + m_program;
    std::string path;
    const int fd = ::open(note.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return path;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        path.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    ::unlink(note.c_str());
    return path;
}

void CMiniDumper::SetDumpFolder(const std::string& folder)
{
    CopyText(m_folder, sizeof(m_folder), folder);
    g_gmtOffset.store(LocalOffsetNow());
}

void CMiniDumper::SetVersion(const std::string& version)
{
    CopyText(m_version, sizeof(m_version), version);
}

void CMiniDumper::SetProgramName(const std::string& name)
{
    CopyText(m_program, sizeof(m_program), name);
}

void CMiniDumper::MakeDumpFileName(std::string& out) const
{
    FixedText<CMiniDumper::kTextSize + 128> name;
    name.Add(m_folder);
    name.Add("/");
    name.Add(m_program);
    name.Add("_");
    name.Add(m_version);
    name.Add("_");
    AddLocalTimeStamp(name);
    name.Add(".dmp");
    out.assign(name.data, name.size);
}

std::string CMiniDumper::DefaultDumpFolder()
{
    std::string base;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/')
        base = state;
    else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0')
        base = std::string(home) + "/.local/state";
    else
        return {};
    return base + "/TARQ/CrashReports";
}

// Every thread of the process, the program's and its libraries', starts through here: each
// gets an alternate signal stack of its own, so that a thread whose stack ran out still has
// one to write its crash report on.
namespace {

using ThreadStart = void* (*)(void*);
using CreateFunction = int (*)(pthread_t*, const pthread_attr_t*, ThreadStart, void*);

struct ThreadLaunch {
    ThreadStart start;
    void* arg;
};

class ThreadAltStack {
public:
    ThreadAltStack()
    {
        const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        void* base = ::mmap(nullptr, kAltStackSize + page, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
        if (base == MAP_FAILED)
            return;
        // A guard page below it: a handler that ran out of it faults instead of writing
        // over other memory.
        ::mprotect(base, page, PROT_NONE);
        stack_t stack{};
        stack.ss_sp = static_cast<char*>(base) + page;
        stack.ss_size = kAltStackSize;
        if (::sigaltstack(&stack, nullptr) != 0) {
            ::munmap(base, kAltStackSize + page);
            return;
        }
        m_base = base;
        m_size = kAltStackSize + page;
    }
    ~ThreadAltStack()
    {
        if (m_base == nullptr)
            return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        ::munmap(m_base, m_size);
    }
    ThreadAltStack(const ThreadAltStack&) = delete;
    ThreadAltStack& operator=(const ThreadAltStack&) = delete;

private:
    void* m_base = nullptr;
    size_t m_size = 0;
};

void* StartWithAltStack(void* launch)
{
    const ThreadLaunch what = *static_cast<ThreadLaunch*>(launch);
    delete static_cast<ThreadLaunch*>(launch);
    const ThreadAltStack stack; // freed when the thread ends, by return, exit or cancel
    return what.start(what.arg);
}

CreateFunction RealCreate()
{
    static const CreateFunction real = reinterpret_cast<CreateFunction>(::dlsym(RTLD_NEXT, "pthread_create"));
    return real;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                                                                     ThreadStart start, void* arg)
{
    const CreateFunction real = RealCreate();
    if (real == nullptr)
        return EAGAIN;
    auto* launch = new (std::nothrow) ThreadLaunch{start, arg};
    if (launch == nullptr)
        return real(thread, attr, start, arg);
    const int result = real(thread, attr, StartWithAltStack, launch);
    if (result != 0)
        delete launch;
    return result;
}
