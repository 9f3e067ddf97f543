#pragma once
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KEMCommon/File64.h"
#include "Platform/FileReplacement.h"

// Buffered reading and checked writing of recording files for the tools: records are taken
// one at a time, but the disk is read and written in large blocks.
namespace tools {

class CRecordReader {
public:
    static constexpr size_t kBlock = 1u << 20;

    // Opens for reading, shared for reading only; false when the file cannot be opened or
    // another open of it writes (a recording still being made).
    bool Open(const std::string& path);
    void Close() { m_file.Close(); }
    bool IsOpen() const { return m_file.Handle != CFile64::kInvalidHandle; }
    int Handle() const { return m_file.Handle; }
    uint64_t Size() const { return m_size; }
    uint64_t Position() const { return m_position; }

    void Seek(uint64_t position);
    // The next n bytes (at most 262160 + one block), without moving on; nullptr when fewer
    // remain in the file or reading fails.
    const unsigned char* Peek(size_t n);
    void Skip(size_t n) { Seek(m_position + n); }
    // Reads n bytes at an absolute offset, from the buffer when it holds them, without moving
    // on; false when they are not all there.
    bool ReadAt(uint64_t offset, void* out, size_t n) const;
    bool ReadFailed() const { return m_readFailed; }

private:
    CFile64 m_file;
    uint64_t m_size = 0;
    uint64_t m_position = 0;
    std::vector<unsigned char> m_buffer;
    uint64_t m_bufferStart = 0;
    size_t m_bufferBytes = 0;
    mutable bool m_readFailed = false;
};

// Writes a tool's output beside the name it is to take and gives it the name only when told
// (Commit): until then a file already of that name (an earlier output) stays as it was, and a
// writer given up or destroyed uncommitted leaves nothing of its own behind.
class CRecordWriter {
public:
    // The call that puts bytes on the disk, as pwrite: tests stand in a disk that fills.
    using WriteFunction = ssize_t (*)(int fd, const void* data, size_t n, off_t offset);
    // nullptr restores pwrite.
    static void SetWriteFunction(WriteFunction write);

    CRecordWriter();
    ~CRecordWriter();
    CRecordWriter(const CRecordWriter&) = delete;
    CRecordWriter& operator=(const CRecordWriter&) = delete;

    // The size a recording output stays below (4 GiB); tests stand in a smaller one, 0
    // restores it.
    static uint64_t RecordingSizeLimit();
    static void SetRecordingSizeLimit(uint64_t bytes);

    // Starts a new file for path, shared with nothing; false when it cannot be made or another
    // open holds the file of that name (a replay of an earlier output), which stays held
    // until the writer commits or gives up.
    bool Create(const std::string& path) { return Create(path, UINT64_MAX); }
    // Create for a recording file: it stays below RecordingSizeLimit, a write that would take
    // it there writes nothing and fails (TooLarge).
    bool CreateRecording(const std::string& path) { return Create(path, RecordingSizeLimit()); }
    bool IsOpen() const { return m_fd >= 0; }
    // The name the output takes.
    const std::string& Path() const { return m_path; }
    // Where it is written until it takes its name.
    std::string WorkingPath() const;
    // A file stood at Path when the writer was created.
    bool Replaces() const { return m_replaces; }
    // Appends at the write position. False, and failed from then on, when the disk refuses.
    bool Write(const void* data, size_t n);
    // Moves the write position (after flushing what is buffered).
    bool Seek(uint64_t position);
    // Writes at an absolute offset, leaving the write position alone.
    bool WriteAt(uint64_t offset, const void* data, size_t n);
    bool Flush();
    // Flushes, syncs and gives the file its name. False, when anything failed since Create,
    // leaves the name as it was and nothing beside it.
    bool Commit();
    // Commits the part of a run that did not finish (what reached the disk, also after a
    // failed write) only where it takes no earlier file's place; otherwise gives it up. True
    // when it took the name.
    bool CommitUnlessReplacing();
    // Gives up what was written: the name stays as it was.
    void Abandon();
    bool Failed() const { return m_failed; }
    // Why Create or a write failed, as the system words it.
    std::string Why() const;
    // The disk had no room for what was to be written (only the bytes before it are there).
    bool DiskFull() const { return m_error == ENOSPC; }
    // A write failed because the file would have reached the size it must stay below.
    bool TooLarge() const { return m_tooLarge; }
    // Bytes appended through Write since Create.
    uint64_t Written() const { return m_written; }
    // End position of what was written (appended or at an offset).
    uint64_t End() const { return m_end; }

private:
    bool Create(const std::string& path, uint64_t sizeLimit);
    void ReleaseHold();
    // True, failing the writer, when a write ending at end would reach the size limit.
    bool ReachesLimit(uint64_t end);

    std::unique_ptr<platform::FileReplacement> m_out;
    int m_fd = -1;
    int m_hold = -1;             // the file of that name, held against other opens
    bool m_replaces = false;
    std::string m_path;
    std::vector<unsigned char> m_buffer;
    uint64_t m_position = 0;   // where the buffer goes
    uint64_t m_written = 0;
    uint64_t m_end = 0;
    uint64_t m_sizeLimit = UINT64_MAX;
    bool m_failed = false;
    bool m_tooLarge = false;
    int m_error = 0;   // errno of the failure
    std::string m_why; // the replacement file's own words, where it failed
};

// Cuts a text file behind its last line break, to nothing when it has none: what a disk
// that filled up left of a line is not kept. False when the file could not be cut.
bool CutToLastLine(const std::string& path);

} // namespace tools
