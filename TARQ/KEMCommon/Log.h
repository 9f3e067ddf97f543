#pragma once
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Platform/CriticalSection.h"

// The program's log: "Log/<program>_Log.txt" beside the program, UTF-8 lines ending in
// CR LF, rolled over at 5 MiB into eight numbered generations. Every line carries the
// caller's source path relative to the program's source folder without extension (for
// example "HardDrive/KEMParamFIFO") and its line number. Logging never fails towards the
// caller and never throws.

// message: UTF-8 bytes, length in bytes (negative: up to the terminator). A message of
// 1024 bytes or more is cut to its first 1020 bytes and "...".
void LogWrite(const char* message, int length, const char* sourceFile, int line, bool flush = false);
// Wide text (wchar_t, UTF-32 on Linux), length in characters or -1 for a terminated text;
// written as UTF-8 of at most 1023 bytes, cut with "..." when longer. Never flushes.
void LogWriteW(const wchar_t* text, int length, const char* sourceFile, int line);
// Dumps the first 100 bytes of a received packet (fewer when the packet is shorter) under
// the source name given.
void LogHexDump(const void* packet, std::size_t length, const char* sourceFile, int line);
// Channels 0 to 9; the system writes channel 0.
void LogWriteChannel(const char* message, int length, const char* sourceFile, int line, bool flush, int channel);

// Formats up to 100 bytes as offset, hexadecimal and character columns, 16 bytes a line,
// each line starting with CR LF. out must hold 1024 bytes. Returns the characters written
// (a terminator follows them).
int HexDump(const void* data, std::size_t length, char* out);

// One rotating log file.
class CLogFile {
public:
    static constexpr int kRotateSize = 0x500000;
    static constexpr int kGenerations = 8;

    // The "Log" folder of the program's folder (TARQ_HOME when set, else the executable's).
    CLogFile();
    // The "Log" folder of the given folder.
    explicit CLogFile(const std::filesystem::path& programFolder);
    ~CLogFile();
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    // Moves the log to the "Log" folder of another folder: closes the current file,
    // probes the generations there and opens the file there.
    void Reset(const std::filesystem::path& programFolder);
    bool Open();
    void WriteLine(const char* message, int length, const char* sourceFile, int line, bool flush);
    // Lines already formatted, one after the other, each lengths[i] bytes; rolled over
    // between lines exactly where WriteLine would roll over.
    void WriteLines(const char* text, const uint32_t* lengths, size_t count, bool flush);
    void Rotate();
    void Flush();
    void Close();

    static void StartFlushTimer();
    // One tick of the flush timer; tests call it by hand.
    static void FlushTimerProc();

    CMyCriticalSection& Lock() { return m_lock; }
    // The open file's descriptor, or -1. Read without the lock: a forked copy of a crashed
    // process asks, where the thread that held it is gone.
    int Descriptor() const { return m_file != nullptr ? fileno(m_file) : -1; }
    std::filesystem::path Folder() const;
    std::filesystem::path CurrentPath() const;
    std::string BaseName() const;
    int Size() const;
    int NextGeneration() const;
    std::filesystem::path GenerationPath(int generation) const;

private:
    mutable CMyCriticalSection m_lock;
    std::FILE* m_file = nullptr;
    int m_size = 0;
    int m_nextGeneration = kGenerations;
    std::filesystem::path m_folder;
    std::filesystem::path m_currentPath;
    std::string m_baseName;
    std::string m_line; // the line being written
};

// Lines of one source gathered in memory and handed to channel 0's log in whole batches,
// for callers that log a line per record. A line is added as its message, or as a number
// from which the block's formatter makes the message later. Threads of the block lay the
// batches out as LogWrite writes its lines and write them in the order the lines were added,
// while the caller goes on. A line added as text is stamped when added, a line added as a
// number with the clock read at most kStampEvery such lines before (reading the clock costs
// more than adding the line). One adding thread at a time; the destructor writes what is left.
class CLogBlock {
public:
    // Writes the message of a line added as a number into `out`, which has room for
    // kMessageRoom bytes, sets its source line and gives its length; called on the block's
    // threads, several at once. The message holds no NUL. A message of 1024 bytes or more
    // is shown cut (as LogWrite cuts it), so one longer than the room may stop anywhere past
    // its first 1024 bytes.
    using Formatter = std::function<size_t(uint64_t record, char* out, int& sourceLine)>;
    static constexpr size_t kMessageRoom = 2048;
    static constexpr int kStampEvery = 16;

    // Numbers that follow each other by recordStep are kept as a run: such a line costs the
    // caller little more than a count.
    explicit CLogBlock(const char* sourceFile, Formatter formatter = nullptr, uint64_t recordStep = 1,
                       size_t batchLines = 8192);
    ~CLogBlock();
    CLogBlock(const CLogBlock&) = delete;
    CLogBlock& operator=(const CLogBlock&) = delete;

    // A message as LogWrite takes it (cut the same way when long).
    void Add(std::string_view message, int line);
    // A line whose message the formatter makes from this number.
    void AddRecord(uint64_t record);
    // Writes every line added so far to the log before it returns; the flush timer takes
    // them to disk as usual.
    void Write();

private:
    static constexpr int kBatches = 12;
    // A run of lines added as numbers (Count of them from First by the step), or one line
    // added as text (its message at Offset in Messages).
    struct Piece {
        uint64_t First;
        uint32_t Count;
        int32_t SourceLine;
        uint32_t Offset;
        uint32_t Length;
        bool Record;
    };
    // The stamp of the lines from FromLine of a batch on.
    struct Stamp {
        uint32_t FromLine;
        int Milliseconds;
        long long Second;
    };
    // The adder's part and the laying-out thread's part of a batch, each on cache lines of
    // its own: a line shared between them would pass between processors on every line added.
    struct alignas(64) Batch {
        std::vector<Piece> Pieces;
        std::vector<Stamp> Stamps;
        std::string Messages;
        uint32_t LineCount = 0;
        int Thread = 0; // the adding thread
        // The lines laid out, each Lengths[i] bytes.
        alignas(64) std::unique_ptr<char[]> Text;
        size_t Capacity = 0;
        size_t Used = 0;
        std::vector<uint32_t> Lengths;
        bool LaidOut = false; // under m_mutex
    };
    // What a laying-out thread keeps from line to line.
    struct LayoutCache {
        long long Second = -1; // the second Text shows
        char Text[48] = {};
        int Length = 0;
        int Thread = -1; // the thread Tag shows
        std::string Tag;
    };
    Batch& Filling() { return *m_filling; }
    Batch& StartLine();
    void PushStamp(Batch& batch);
    void EndLine(Batch& batch);
    void HandOff();
    bool StartThreads();
    void LayOut(Batch& batch, LayoutCache& cache);
    void PutLine(Batch& batch, LayoutCache& cache, const Piece* text, uint64_t record, const Stamp& stamp);
    static void WriteBatch(Batch& batch);
    void LayOutLoop();
    void WriterLoop();

    const char* m_source = "";
    int m_sourceLength = 0;
    Formatter m_formatter;
    uint64_t m_step;
    uint32_t m_batchLines;
    alignas(64) int m_untilStamp = 0; // lines added as numbers before the clock is read again
    Batch* m_filling = m_batches;       // batch m_handed
    Batch m_batches[kBatches];
    std::vector<std::thread> m_threads; // the writer first, then the laying-out threads
    bool m_threadsTried = false;
    // Batches handed out, taken by a laying-out thread and written, counted from the start:
    // the adder fills batch m_handed, the threads own m_writtenCount to m_handed - 1 (modulo
    // kBatches). One writer writes them in order as they are laid out.
    alignas(64) std::mutex m_mutex;
    std::condition_variable m_work;    // a batch was handed out, or stop
    std::condition_variable m_laidOut; // a batch was laid out, or stop
    std::condition_variable m_written; // a batch was written
    uint64_t m_handed = 0;
    uint64_t m_taken = 0;
    uint64_t m_writtenCount = 0;
    int m_layingOut = 0; // laying-out threads started
    bool m_stop = false;
};

// Channel 0's log, built on first use.
CLogFile& LogChannel0();
// Points channel 0 at the "Log" folder of the given folder; tests use a temporary one.
void LogSetProgramFolder(const std::filesystem::path& programFolder);
// First tick after `first`, then one every `period` (5000 ms and 600 ms by default).
void LogSetFlushTimerPeriod(std::chrono::milliseconds first, std::chrono::milliseconds period);

// The caller's source path; lines show it relative to the program's source folder and
// without its extension.
#define KEM_SOURCE_FILE __FILE__

// printf into a string, numbers always the C way whatever the process locale: the one
// formatting helper of the program (log lines, messages; UiKit's fmt builds on it).
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatTextV(const char* format, va_list args);

// Logs a text (anything a std::string_view takes) with the caller's file and line. A
// function, not a local view, so a temporary text lives until the line is written.
inline void LogWriteText(std::string_view text, const char* sourceFile, int line, bool flush = false)
{
    LogWrite(text.data(), static_cast<int>(text.size()), sourceFile, line, flush);
}
#define KEM_LOG(msg) LogWriteText((msg), KEM_SOURCE_FILE, __LINE__)
// For a line that carries the name of the component it is written for, not of its file.
#define KEM_LOG_AS(source, msg) LogWriteText((msg), (source), __LINE__)
