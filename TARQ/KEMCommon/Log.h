#pragma once
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Platform/CriticalSection.h"
#include "Platform/Event.h"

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

// Lines of one source gathered in memory and handed to channel 0's log in whole blocks:
// the bytes of a LogWrite per line, each stamped when added, for callers that log a line
// per record. Full blocks go to a writer thread of its own while the next ones fill, so the
// caller formats while earlier blocks are written, and a slow moment of the disk is taken
// up by the blocks waiting. One adding thread at a time; the destructor writes what is left.
class CLogBlock {
public:
    explicit CLogBlock(const char* sourceFile, size_t blockBytes = 256 * 1024);
    ~CLogBlock();
    CLogBlock(const CLogBlock&) = delete;
    CLogBlock& operator=(const CLogBlock&) = delete;

    // A message as LogWrite takes it (cut the same way when long).
    void Add(std::string_view message, int line);
    // Writes every line added so far to the log before it returns; the flush timer takes
    // them to disk as usual.
    void Write();

private:
    static constexpr int kBlocks = 8;
    struct Block {
        std::unique_ptr<char[]> text;
        size_t used = 0;
        std::vector<uint32_t> lengths;
    };
    Block& Filling() { return m_blocks[m_handed % kBlocks]; }
    void HandOff();
    void WaitForWriter(uint64_t pending);
    void WriterLoop();
    static void WriteBlock(Block& block);

    const char* m_source = "";
    int m_sourceLength = 0;
    size_t m_blockBytes;
    Block m_blocks[kBlocks];
    // Blocks handed to the writer and written, counted from the start: the writer owns
    // blocks m_written to m_handed - 1 (modulo kBlocks), Add fills block m_handed.
    std::atomic<uint64_t> m_handed{0};
    std::atomic<uint64_t> m_written{0};
    long long m_stampSecond = -1; // the second m_stamp shows
    char m_stamp[48] = {};
    int m_stampLength = 0;
    std::thread m_writer;
    platform::Event m_full{false};
    platform::Event m_blockWritten{false};
    std::atomic<bool> m_stop{false};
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
inline void LogWriteText(std::string_view text, const char* sourceFile, int line)
{
    LogWrite(text.data(), static_cast<int>(text.size()), sourceFile, line);
}
#define KEM_LOG(msg) LogWriteText((msg), KEM_SOURCE_FILE, __LINE__)
