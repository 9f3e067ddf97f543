#include "KEMCommon/Log.h"
#include "KEMCommon/PlatformLogSink.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <locale.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <system_error>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

#include "Platform/Event.h"
#include "Platform/ProgramFolder.h"

namespace fs = std::filesystem;

namespace {

constexpr int kChannels = 10;
constexpr int kMaxMessage = 1024; // a message of this size or more is cut
constexpr int kCutMessage = 1020;

struct Channel {
    std::once_flag built;
    std::atomic<CLogFile*> log{nullptr};
    std::atomic<int> unflushed{0};
    std::atomic<int> seen{0};
    std::atomic<int> idleTicks{0};
};

Channel g_channels[kChannels];
std::atomic<CLogFile*> g_currentLog{nullptr};
std::atomic<bool> g_exiting{false};

fs::path ProgramFile()
{
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path("TARQ") : exe;
}

// The flush timer: one thread shared by all channels.
struct FlushTimer {
    std::mutex mutex;
    platform::Event wake{false}; // set on a stop or a new period
    std::thread thread;
    bool running = false;
    bool stop = false;
    std::chrono::milliseconds first{5000};
    std::chrono::milliseconds period{600};
};

FlushTimer& Timer()
{
    // Never destroyed: the exit handler stops the thread, later lines only see it idle.
    static FlushTimer* timer = new FlushTimer;
    return *timer;
}

std::atomic<int> g_timerGuard{0};

void TimerLoop()
{
    FlushTimer& t = Timer();
    for (;;) {
        std::chrono::milliseconds wait;
        {
            std::lock_guard lock(t.mutex);
            if (t.stop)
                return;
            wait = t.first;
        }
        // A wake-up is a stop or a new period: either way start over from the first delay.
        while (!t.wake.Wait(wait)) {
            CLogFile::FlushTimerProc();
            std::lock_guard lock(t.mutex);
            wait = t.period;
        }
    }
}

void StopTimer()
{
    FlushTimer& t = Timer();
    std::thread thread;
    {
        std::lock_guard lock(t.mutex);
        t.stop = true;
        thread.swap(t.thread);
    }
    t.wake.Set();
    if (thread.joinable())
        thread.join();
}

// At exit: stop the timer (a running tick finishes first), then close every file, which
// writes what is buffered. The objects stay, so a late line from another thread finds a
// closed log instead of freed memory.
void CloseAtExit()
{
    g_exiting = true;
    StopTimer();
    for (Channel& ch : g_channels) {
        if (CLogFile* log = ch.log.load())
            log->Close();
    }
}

CLogFile* BuildChannel(int channel, const fs::path* folder, bool* builtNow = nullptr)
{
    Channel& ch = g_channels[channel];
    std::call_once(ch.built, [&] {
        if (builtNow != nullptr)
            *builtNow = true;
        static std::once_flag exitHandler;
        std::call_once(exitHandler, [] { std::atexit(CloseAtExit); });
        CLogFile* log = folder ? new CLogFile(*folder) : new CLogFile();
        ch.log.store(log);
    });
    return ch.log.load();
}

// Removing a file frees its cached pages before unlink returns, which costs about as much
// as writing them did: a log rolled over many times a second would spend a third of its time
// there. The name goes at once; the file is held open over the unlink and its last descriptor
// closed on a thread of its own, which then frees the pages.
struct Releaser {
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<int> files;
    bool started = false;
};

Releaser& TheReleaser()
{
    // Never destroyed: a rotation at exit still finds it.
    static Releaser* releaser = new Releaser;
    return *releaser;
}

void ReleaseLoop()
{
    Releaser& r = TheReleaser();
    std::unique_lock lock(r.mutex);
    for (;;) {
        r.wake.wait(lock, [&r] { return !r.files.empty(); });
        std::vector<int> files;
        files.swap(r.files);
        lock.unlock();
        for (const int fd : files)
            ::close(fd);
        lock.lock();
    }
}

void RemoveFile(const fs::path& path)
{
    // Opening neither waits (for a pipe of that name) nor follows a link, which is removed as it stands.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    std::error_code ec;
    fs::remove(path, ec);
    if (fd < 0)
        return;
    Releaser& r = TheReleaser();
    {
        std::lock_guard lock(r.mutex);
        if (!r.started) {
            try {
                std::thread(ReleaseLoop).detach();
                r.started = true;
            } catch (...) {
                // Closed here below.
            }
        }
        // A releaser far behind is not waited for: the next files are closed here.
        if (r.started && r.files.size() < 16) {
            r.files.push_back(fd);
            r.wake.notify_one();
            return;
        }
    }
    ::close(fd);
}

// "…/TARQ/HardDrive/KEMParamFIFO.cpp" shows as "HardDrive/KEMParamFIFO"; a path outside
// that folder keeps its last two parts, whether the build named it absolute or relative
// to the build folder ("../tests/…"). Other names are taken as they stand.
const char* SourceName(const char* path, int* length)
{
    if (path == nullptr) {
        *length = 0;
        return "";
    }
    const char* start = path;
    for (const char* p = std::strstr(path, "/TARQ/"); p != nullptr; p = std::strstr(p + 1, "/TARQ/"))
        start = p + 6;
    if (start == path && (path[0] == '/' || path[0] == '.')) {
        int slashes = 0;
        for (const char* p = path + std::strlen(path); p > path; --p) {
            if (p[-1] == '/' && ++slashes == 2) {
                start = p;
                break;
            }
        }
    }
    const char* end = start + std::strlen(start);
    const char* lastSlash = std::strrchr(start, '/');
    const char* dot = std::strrchr(lastSlash ? lastSlash : start, '.');
    if (dot != nullptr && dot != (lastSlash ? lastSlash + 1 : start))
        end = dot;
    *length = static_cast<int>(end - start);
    return start;
}

// "yyyy/mm/dd hh:mm:ss" of a second in local time; its length.
int FormatStamp(time_t second, char* out, size_t size)
{
    tm local{};
    localtime_r(&second, &local);
    const int n = std::snprintf(out, size, "%04d/%02d/%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return std::clamp(n, 0, static_cast<int>(size) - 1);
}

// " [<thread>] " of a line.
struct ThreadTag {
    char text[24];
    int length;
    explicit ThreadTag(int thread)
    {
        text[0] = ' ';
        text[1] = '[';
        char* end = std::to_chars(text + 2, text + sizeof text - 2, thread).ptr;
        *end++ = ']';
        *end++ = ' ';
        length = static_cast<int>(end - text);
    }
};

char* Put(char* out, const char* text, size_t length)
{
    std::memcpy(out, text, length);
    return out + length;
}

// Bytes of a line besides its stamp, message and source name, at the most.
constexpr size_t kLineFrame = 4 + sizeof ThreadTag::text + 2 + 1 + 12 + 3;

// A line is "<stamp> mmm [thread] message [source line]" and CR LF. Its head, up to the
// message, and its tail, after it, into `out`, which has room for them (kLineFrame beyond
// the texts); each returns the end.
char* PutLineHead(char* out, std::string_view stamp, int milliseconds, std::string_view thread)
{
    out = Put(out, stamp.data(), stamp.size());
    out[0] = ' ';
    out[1] = static_cast<char>('0' + milliseconds / 100 % 10);
    out[2] = static_cast<char>('0' + milliseconds / 10 % 10);
    out[3] = static_cast<char>('0' + milliseconds % 10);
    return Put(out + 4, thread.data(), thread.size());
}

char* PutLineTail(char* out, std::string_view source, int line)
{
    out = Put(out, " [", 2);
    out = Put(out, source.data(), source.size());
    *out++ = ' ';
    out = std::to_chars(out, out + 12, line).ptr;
    return Put(out, "]\r\n", 3);
}

char* PutLogLine(char* out, std::string_view stamp, int milliseconds, std::string_view thread, std::string_view message,
                 std::string_view source, int line)
{
    out = PutLineHead(out, stamp, milliseconds, thread);
    out = Put(out, message.data(), message.size());
    return PutLineTail(out, source, line);
}

// The same into a string. The message ends at its first NUL, as it always has in these lines.
void AppendLogLine(std::string& out, std::string_view stamp, int milliseconds, int thread, const char* message,
                   int length, const char* source, int sourceLength, int line)
{
    const size_t messageLength = message == nullptr ? 0
                                 : length < 0       ? std::strlen(message)
                                                    : strnlen(message, static_cast<size_t>(length));
    const size_t before = out.size();
    out.resize(before + stamp.size() + messageLength + static_cast<size_t>(sourceLength) + kLineFrame);
    const ThreadTag tag(thread);
    const char* end = PutLogLine(out.data() + before, stamp, milliseconds, std::string_view(tag.text, static_cast<size_t>(tag.length)),
                                 std::string_view(message == nullptr ? "" : message, messageLength),
                                 std::string_view(source, static_cast<size_t>(sourceLength)), line);
    out.resize(static_cast<size_t>(end - out.data()));
}

// Largest cut at or below `limit` that does not split a UTF-8 sequence.
int Utf8Cut(const char* text, int limit)
{
    int cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

// A message as a line shows it: one of kMaxMessage bytes or more is cut into `cut` to its
// first kCutMessage bytes and "...", and it ends at its first NUL.
std::string_view CutMessage(std::string_view message, char (&cut)[kMaxMessage])
{
    if (message.data() == nullptr)
        return {};
    if (message.size() >= kMaxMessage) {
        const int keep = Utf8Cut(message.data(), kCutMessage);
        std::memcpy(cut, message.data(), static_cast<size_t>(keep));
        std::memcpy(cut + keep, "...", 3);
        message = std::string_view(cut, static_cast<size_t>(keep) + 3);
    }
    if (const void* nul = std::memchr(message.data(), 0, message.size()))
        message = message.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - message.data()));
    return message;
}

int EncodeUtf8(char32_t c, char* out)
{
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

// Many lines in one write(): what stdio holds goes first, so the order stays. The bytes
// written.
size_t WriteAll(std::FILE* file, const char* text, size_t bytes)
{
    if (std::fflush(file) != 0)
        return 0;
    const int fd = fileno(file);
    size_t done = 0;
    while (done < bytes) {
        const ssize_t n = ::write(fd, text + done, bytes - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

} // namespace

// ---- CLogFile ----

CLogFile::CLogFile() : CLogFile(platform::ProgramFolder()) {}

CLogFile::CLogFile(const fs::path& programFolder)
{
    Reset(programFolder);
    g_currentLog.store(this);
    StartFlushTimer();
}

CLogFile::~CLogFile()
{
    // Lines go back to channel 0's file when a log of its own goes away.
    CLogFile* self = this;
    CLogFile* channel0 = g_channels[0].log.load();
    g_currentLog.compare_exchange_strong(self, channel0 == this ? nullptr : channel0);
    Close();
}

void CLogFile::Reset(const fs::path& programFolder)
{
    std::lock_guard lock(m_lock);
    Close();
    m_folder = programFolder / "Log";
    m_baseName = ProgramFile().stem().string() + "_Log.txt";
    m_currentPath = m_folder / m_baseName;
    std::error_code ec;
    fs::create_directory(m_folder, ec);
    m_size = 0;
    m_nextGeneration = kGenerations;
    while (m_nextGeneration > 0) {
        const fs::path generation = GenerationPath(m_nextGeneration - 1);
        if (fs::exists(generation, ec) && !fs::is_directory(generation, ec))
            break;
        --m_nextGeneration;
    }
    Open();
}

bool CLogFile::Open()
{
    std::lock_guard lock(m_lock);
    if (m_file != nullptr)
        return true;
    // Close-on-exec: programs started from here must not inherit the log.
    m_file = std::fopen(m_currentPath.c_str(), "abe");
    if (m_file == nullptr)
        return false;
    std::fseek(m_file, 0, SEEK_END);
    const long length = std::ftell(m_file);
    m_size = length > 0 ? static_cast<int>(std::min<long>(length, 0x7FFFFFFF)) : 0;
    if (m_size > 0 && std::fputs("\r\n", m_file) >= 0)
        m_size += 2;
    return true;
}

void CLogFile::WriteLine(const char* message, int length, const char* sourceFile, int line, bool flush)
{
    std::lock_guard lock(m_lock);
    if (m_size > kRotateSize)
        Rotate();
    if (m_file == nullptr)
        return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    char stamp[48];
    const int stampLength = FormatStamp(now.tv_sec, stamp, sizeof stamp);
    int sourceLength = 0;
    const char* source = SourceName(sourceFile, &sourceLength);
    m_line.clear();
    AppendLogLine(m_line, std::string_view(stamp, static_cast<size_t>(stampLength)),
                  static_cast<int>(now.tv_nsec / 1000000), static_cast<int>(gettid()), message, length, source,
                  sourceLength, line);
    const size_t written = std::fwrite(m_line.data(), 1, m_line.size(), m_file);
    m_size += static_cast<int>(written);
    if (flush)
        std::fflush(m_file);
}

void CLogFile::WriteLines(const char* text, const uint32_t* lengths, size_t count, bool flush)
{
    std::lock_guard lock(m_lock);
    size_t next = 0;
    while (next < count) {
        if (m_size > kRotateSize)
            Rotate();
        if (m_file == nullptr)
            return;
        // The lines up to the one that takes the file past the rotation size, in one write.
        size_t bytes = 0;
        long long size = m_size;
        do {
            bytes += lengths[next];
            size += lengths[next];
            ++next;
        } while (next < count && size <= kRotateSize);
        m_size += static_cast<int>(WriteAll(m_file, text, bytes));
        text += bytes;
    }
    if (flush && m_file != nullptr)
        std::fflush(m_file);
}

void CLogFile::Rotate()
{
    std::lock_guard lock(m_lock);
    // With no file open there is nothing to roll over; shifting the generations on every
    // line while the folder is unwritable would only destroy the oldest ones.
    if (m_file == nullptr) {
        Open();
        return;
    }
    std::error_code ec;
    if (m_nextGeneration >= kGenerations) {
        RemoveFile(GenerationPath(0));
        for (int g = 1; g < kGenerations; ++g)
            fs::rename(GenerationPath(g), GenerationPath(g - 1), ec);
        m_nextGeneration = kGenerations - 1;
    }
    std::fclose(m_file);
    m_file = nullptr;
    fs::rename(m_currentPath, GenerationPath(m_nextGeneration), ec);
    ++m_nextGeneration;
    // The size stays past the limit until a file opens, so the next line tries again.
    Open();
}

void CLogFile::Flush()
{
    std::lock_guard lock(m_lock);
    if (m_file != nullptr)
        std::fflush(m_file);
}

void CLogFile::Close()
{
    std::lock_guard lock(m_lock);
    if (m_file != nullptr)
        std::fclose(m_file);
    m_file = nullptr;
}

void CLogFile::StartFlushTimer()
{
    if (g_timerGuard.fetch_add(1) == 0 && !g_exiting.load()) {
        FlushTimer& t = Timer();
        std::lock_guard lock(t.mutex);
        if (!t.running && !t.stop) {
            // Without a thread lines reach the disk when a caller flushes and at the close.
            try {
                t.thread = std::thread(TimerLoop);
                t.running = true;
            } catch (const std::system_error&) {
            }
        }
    }
    g_timerGuard.fetch_sub(1);
}

void CLogFile::FlushTimerProc()
{
    for (int i = kChannels - 1; i >= 0; --i) {
        Channel& ch = g_channels[i];
        if (ch.log.load() == nullptr)
            continue;
        const int unflushed = ch.unflushed.load();
        if (unflushed == 0)
            continue;
        if (unflushed != ch.seen.load()) {
            ch.seen = unflushed;
            ch.idleTicks = 0;
            continue;
        }
        if (ch.idleTicks.fetch_add(1) + 1 < 3)
            continue;
        CLogFile* log = g_currentLog.load();
        if (log == nullptr)
            continue;
        std::lock_guard lock(log->m_lock);
        log->Flush();
        ch.idleTicks = 0;
        ch.unflushed = 0;
        ch.seen = 0;
    }
}

fs::path CLogFile::Folder() const
{
    std::lock_guard lock(m_lock);
    return m_folder;
}

fs::path CLogFile::CurrentPath() const
{
    std::lock_guard lock(m_lock);
    return m_currentPath;
}

std::string CLogFile::BaseName() const
{
    std::lock_guard lock(m_lock);
    return m_baseName;
}

int CLogFile::Size() const
{
    std::lock_guard lock(m_lock);
    return m_size;
}

int CLogFile::NextGeneration() const
{
    std::lock_guard lock(m_lock);
    return m_nextGeneration;
}

fs::path CLogFile::GenerationPath(int generation) const
{
    return m_folder / (std::to_string(generation) + "_" + m_baseName);
}

// ---- entry points ----

void LogWriteChannel(const char* message, int length, const char* sourceFile, int line, bool flush, int channel)
{
    if (channel < 0 || channel >= kChannels)
        return;
    BuildChannel(channel, nullptr);
    CLogFile* log = g_currentLog.load();
    if (log == nullptr)
        return;
    if (message == nullptr)
        length = 0;
    else if (length < 0)
        length = static_cast<int>(std::strlen(message));
    Channel& ch = g_channels[channel];
    std::lock_guard lock(log->Lock());
    log->WriteLine(message, length, sourceFile, line, flush);
    if (flush)
        ch.unflushed = 0;
    else
        ch.unflushed.fetch_add(1);
}

void LogWrite(const char* message, int length, const char* sourceFile, int line, bool flush)
{
    if (message != nullptr && length < 0)
        length = static_cast<int>(std::strlen(message));
    if (message == nullptr || length < kMaxMessage) {
        LogWriteChannel(message, length, sourceFile, line, flush, 0);
        return;
    }
    char cut[kMaxMessage];
    const std::string_view shown = CutMessage(std::string_view(message, static_cast<size_t>(length)), cut);
    LogWriteChannel(shown.data(), static_cast<int>(shown.size()), sourceFile, line, flush, 0);
}

void LogPlatformLine(const char* source, int sourceLine, const char* message, int length)
{
    LogWrite(message, length, source, sourceLine, true);
}

int LogPlatformFile()
{
    const CLogFile* log = g_currentLog.load();
    return log != nullptr ? log->Descriptor() : -1;
}

// ---- CLogBlock ----

static_assert(CLogBlock::kMessageRoom >= kMaxMessage, "a formatter may stop once its message is shown cut");

CLogBlock::CLogBlock(const char* sourceFile, Formatter formatter, uint64_t recordStep, size_t batchLines)
    : m_formatter(std::move(formatter)), m_step(recordStep),
      m_batchLines(static_cast<uint32_t>(std::clamp<size_t>(batchLines, 1, 1u << 20)))
{
    m_source = SourceName(sourceFile, &m_sourceLength);
}

CLogBlock::~CLogBlock()
{
    Write();
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_work.notify_all();
    m_laidOut.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

// The batch to add a line to: a batch holds the lines of one thread.
CLogBlock::Batch& CLogBlock::StartLine()
{
    // Asked once per thread: a system call per line would cost more than the line.
    static thread_local const int thread = static_cast<int>(gettid());
    Batch* batch = &Filling();
    if (batch->LineCount > 0 && batch->Thread != thread) {
        HandOff();
        batch = &Filling();
    }
    if (batch->LineCount == 0) {
        batch->Thread = thread;
        m_untilStamp = 0;
    }
    return *batch;
}

void CLogBlock::PushStamp(Batch& batch)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const Stamp stamp{batch.LineCount, static_cast<int>(now.tv_nsec / 1000000), now.tv_sec};
    if (batch.Stamps.empty() || batch.Stamps.back().Second != stamp.Second ||
        batch.Stamps.back().Milliseconds != stamp.Milliseconds)
        batch.Stamps.push_back(stamp);
    m_untilStamp = kStampEvery;
}

void CLogBlock::EndLine(Batch& batch)
{
    if (++batch.LineCount >= m_batchLines || batch.Messages.size() >= 256 * 1024)
        HandOff();
}

void CLogBlock::Add(std::string_view message, int line)
{
    Batch& batch = StartLine();
    PushStamp(batch);
    const size_t length = message.data() == nullptr ? 0 : std::min<size_t>(message.size(), UINT32_MAX);
    batch.Pieces.push_back(Piece{0, 1, line, static_cast<uint32_t>(batch.Messages.size()),
                                 static_cast<uint32_t>(length), false});
    batch.Messages.append(message.data(), length);
    EndLine(batch);
}

void CLogBlock::AddRecord(uint64_t record)
{
    Batch& batch = StartLine();
    if (m_untilStamp == 0)
        PushStamp(batch);
    --m_untilStamp;
    if (!batch.Pieces.empty()) {
        Piece& last = batch.Pieces.back();
        if (last.Record && last.First + last.Count * m_step == record) {
            ++last.Count;
            EndLine(batch);
            return;
        }
    }
    batch.Pieces.push_back(Piece{record, 1, 0, 0, 0, true});
    EndLine(batch);
}

bool CLogBlock::StartThreads()
{
    if (!m_threadsTried) {
        m_threadsTried = true;
        // Laying lines out costs several times what writing them does: with three threads
        // for it the log keeps up with a caller that does little else, and the other
        // processors are left to the rest of the program.
        const int count = std::clamp(static_cast<int>(std::thread::hardware_concurrency()) / 2 - 1, 1, 3);
        std::lock_guard lock(m_mutex);
        try {
            m_threads.emplace_back([this] { WriterLoop(); });
            for (int i = 0; i < count; ++i) {
                m_threads.emplace_back([this] { LayOutLoop(); });
                ++m_layingOut;
            }
        } catch (...) {
            // Without a writer the batches are laid out and written on the caller; the
            // writer lays batches out itself when no other thread could start.
        }
    }
    return !m_threads.empty();
}

void CLogBlock::HandOff()
{
    Batch& batch = Filling();
    if (batch.LineCount == 0)
        return;
    if (!StartThreads()) {
        LayoutCache cache;
        LayOut(batch, cache);
        WriteBatch(batch);
        return;
    }
    std::unique_lock lock(m_mutex);
    ++m_handed;
    m_filling = &m_batches[m_handed % kBatches];
    m_work.notify_one();
    // The next batch to fill must be back from the threads.
    m_written.wait(lock, [this] { return m_handed - m_writtenCount < kBatches; });
}

void CLogBlock::LayOutLoop()
{
    LayoutCache cache;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_work.wait(lock, [this] { return m_stop || m_taken < m_handed; });
        if (m_taken == m_handed)
            return;
        Batch& batch = m_batches[m_taken++ % kBatches];
        lock.unlock();
        LayOut(batch, cache);
        lock.lock();
        batch.LaidOut = true;
        m_laidOut.notify_one();
    }
}

void CLogBlock::WriterLoop()
{
    LayoutCache cache;
    std::unique_lock lock(m_mutex);
    for (;;) {
        Batch& batch = m_batches[m_writtenCount % kBatches];
        const auto layOutHere = [this] { return m_layingOut == 0 && m_taken < m_handed; };
        m_laidOut.wait(lock, [&] {
            return batch.LaidOut || layOutHere() || (m_stop && m_writtenCount == m_handed);
        });
        if (!batch.LaidOut) {
            if (!layOutHere())
                return;
            ++m_taken;
            lock.unlock();
            LayOut(batch, cache);
            lock.lock();
        }
        lock.unlock();
        // Batches leave in the order they were filled.
        WriteBatch(batch);
        lock.lock();
        batch.LaidOut = false;
        ++m_writtenCount;
        m_written.notify_all();
    }
}

void CLogBlock::LayOut(Batch& batch, LayoutCache& cache)
{
    batch.Used = 0;
    batch.Lengths.clear();
    const Stamp* stamp = batch.Stamps.data();
    const Stamp* const lastStamp = stamp + batch.Stamps.size() - 1;
    uint32_t line = 0;
    for (const Piece& piece : batch.Pieces) {
        for (uint32_t n = 0; n < piece.Count; ++n, ++line) {
            while (stamp < lastStamp && stamp[1].FromLine <= line)
                ++stamp;
            if (piece.Record)
                PutLine(batch, cache, nullptr, piece.First + n * m_step, *stamp);
            else
                PutLine(batch, cache, &piece, 0, *stamp);
        }
    }
}

// One line into the batch's text: a text piece's message, or the message the formatter makes
// of a record, written straight into place.
void CLogBlock::PutLine(Batch& batch, LayoutCache& cache, const Piece* text, uint64_t record, const Stamp& stamp)
{
    char cut[kMaxMessage];
    std::string_view message;
    if (text != nullptr)
        message = CutMessage(std::string_view(batch.Messages).substr(text->Offset, text->Length), cut);
    if (stamp.Second != cache.Second) {
        cache.Length = FormatStamp(static_cast<time_t>(stamp.Second), cache.Text, sizeof cache.Text);
        cache.Second = stamp.Second;
    }
    if (batch.Thread != cache.Thread) {
        const ThreadTag tag(batch.Thread);
        cache.Tag.assign(tag.text, static_cast<size_t>(tag.length));
        cache.Thread = batch.Thread;
    }
    const std::string_view source(m_source, static_cast<size_t>(m_sourceLength));
    const size_t room = text != nullptr ? message.size() : kMessageRoom;
    const size_t most = static_cast<size_t>(cache.Length) + room + source.size() + kLineFrame;
    if (batch.Used + most > batch.Capacity) {
        const size_t capacity = std::max(batch.Capacity * 2, batch.Used + most + 64 * 1024);
        auto grown = std::make_unique<char[]>(capacity);
        if (batch.Used > 0)
            std::memcpy(grown.get(), batch.Text.get(), batch.Used);
        batch.Text = std::move(grown);
        batch.Capacity = capacity;
    }
    char* const start = batch.Text.get() + batch.Used;
    char* out = PutLineHead(start, std::string_view(cache.Text, static_cast<size_t>(cache.Length)), stamp.Milliseconds,
                            cache.Tag);
    int sourceLine = 0;
    if (text != nullptr) {
        out = Put(out, message.data(), message.size());
        sourceLine = text->SourceLine;
    } else if (m_formatter) {
        // A formatter's message holds no NUL: only a long one needs looking at again.
        const size_t length = std::min(m_formatter(record, out, sourceLine), kMessageRoom);
        if (length < kMaxMessage) {
            out += length;
        } else {
            const std::string_view shown = CutMessage(std::string_view(out, length), cut);
            std::memcpy(out, shown.data(), shown.size());
            out += shown.size();
        }
    }
    out = PutLineTail(out, source, sourceLine);
    batch.Lengths.push_back(static_cast<uint32_t>(out - start));
    batch.Used += static_cast<size_t>(out - start);
}

void CLogBlock::WriteBatch(Batch& batch)
{
    if (!batch.Lengths.empty()) {
        BuildChannel(0, nullptr);
        if (CLogFile* log = g_currentLog.load()) {
            std::lock_guard lock(log->Lock());
            log->WriteLines(batch.Text.get(), batch.Lengths.data(), batch.Lengths.size(), false);
            g_channels[0].unflushed.fetch_add(static_cast<int>(batch.Lengths.size()));
        }
    }
    batch.Pieces.clear();
    batch.Stamps.clear();
    batch.Messages.clear();
    batch.LineCount = 0;
    batch.Used = 0;
    batch.Lengths.clear();
}

void CLogBlock::Write()
{
    HandOff();
    std::unique_lock lock(m_mutex);
    m_written.wait(lock, [this] { return m_writtenCount == m_handed; });
}

void LogWriteW(const wchar_t* text, int length, const char* sourceFile, int line)
{
    if (text == nullptr)
        return;
    if (length < 0)
        length = static_cast<int>(std::wcslen(text));
    char out[kMaxMessage] = {};
    int used = 0;
    bool cut = false;
    for (int i = 0; i < length; ++i) {
        char encoded[4];
        const int n = EncodeUtf8(static_cast<char32_t>(text[i]), encoded);
        if (used + n > kMaxMessage - 1) {
            cut = true;
            break;
        }
        std::memcpy(out + used, encoded, n);
        used += n;
    }
    if (cut) {
        used = Utf8Cut(out, std::min(used, kCutMessage));
        std::memcpy(out + used, "...", 3);
        used += 3;
    }
    LogWriteChannel(out, used, sourceFile, line, false, 0);
}

namespace {

// The process locale follows the user (Qt sets it from the environment); numbers in
// texts and files are always printed the C way.
class CLocaleScope {
public:
    CLocaleScope() : m_previous(uselocale(CLocale())) {}
    ~CLocaleScope() { uselocale(m_previous); }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    static locale_t CLocale()
    {
        static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        return c != static_cast<locale_t>(nullptr) ? c : LC_GLOBAL_LOCALE;
    }
    locale_t m_previous;
};

} // namespace

std::string FormatTextV(const char* format, va_list args)
{
    CLocaleScope cLocale;
    char small[256];
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (needed < 0)
        return std::string();
    if (static_cast<size_t>(needed) < sizeof small)
        return std::string(small, static_cast<size_t>(needed));
    std::string text(static_cast<size_t>(needed) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(needed));
    return text;
}

std::string FormatText(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FormatTextV(format, args);
    va_end(args);
    return text;
}

int HexDump(const void* data, std::size_t length, char* out)
{
    constexpr int kDumpBytes = 100;
    constexpr int kStopAt = 948;
    const auto* bytes = static_cast<const unsigned char*>(data);
    const int count = data == nullptr ? 0 : static_cast<int>(std::min<std::size_t>(length, kDumpBytes));
    int pos = 0;
    for (int offset = 0; offset < count && pos < kStopAt; offset += 16) {
        const int inLine = std::min(16, count - offset);
        pos += std::snprintf(out + pos, kMaxMessage - pos, "\r\n0x%04X  ", offset);
        const int columnsStart = pos;
        for (int i = 0; i < inLine; ++i) {
            if (i == 8)
                out[pos++] = ' ';
            pos += std::snprintf(out + pos, kMaxMessage - pos, "%02X ", bytes[offset + i]);
        }
        while (pos < columnsStart + 50)
            out[pos++] = ' ';
        for (int i = 0; i < inLine; ++i) {
            const unsigned char b = bytes[offset + i];
            out[pos++] = (b < 0x20 || b > 0x7E) ? '.' : static_cast<char>(b);
        }
    }
    out[pos] = '\0';
    return pos;
}

void LogHexDump(const void* packet, std::size_t length, const char* sourceFile, int line)
{
    if (packet == nullptr)
        return;
    char out[kMaxMessage] = {};
    const int n = HexDump(packet, length, out);
    LogWriteChannel(out, n, sourceFile, line, false, 0);
}

// ---- test and set-up hooks ----

CLogFile& LogChannel0()
{
    return *BuildChannel(0, nullptr);
}

void LogSetProgramFolder(const fs::path& programFolder)
{
    Channel& ch = g_channels[0];
    bool builtNow = false;
    CLogFile* log = BuildChannel(0, &programFolder, &builtNow);
    if (!builtNow)
        log->Reset(programFolder);
    g_currentLog.store(log);
    ch.unflushed = 0;
    ch.seen = 0;
    ch.idleTicks = 0;
}

void LogSetFlushTimerPeriod(std::chrono::milliseconds first, std::chrono::milliseconds period)
{
    FlushTimer& t = Timer();
    {
        std::lock_guard lock(t.mutex);
        t.first = first;
        t.period = period;
    }
    t.wake.Set();
}
