/*
 * Reads recording files through one refillable buffer, and writes a tool's output through an
 * append buffer into a working file that takes its final name at Commit. A reader's Seek just
 * moves a number; the disk is read when Peek or ReadAt needs bytes the buffer lacks. A writer goes
 * from Create through Write, Seek and WriteAt to Commit, CommitUnlessReplacing or Abandon, and
 * after one failed write it refuses the later ones. The write function and the size limit are
 * shared by the whole process.
 */
#include "Tools/RecordIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "HardDrive/RecordingFiles.h"
#include "Platform/FileShare.h"
#include "Platform/PositionedIo.h"

namespace tools {

namespace {

// 262160 bytes, the most Peek hands out at once. The buffer is kBlock plus this, so even the
// largest request fits in one refill.
constexpr size_t kMaxPeek = 48 + 2 * 131056;

CRecordWriter::WriteFunction g_write = ::pwrite;
uint64_t g_recordingSizeLimit = recording_file::kFileSizeLimit;

// False with error set to the errno of the failure.
bool PwriteAll(int fd, const void* data, size_t n, uint64_t offset, int& error)
{
    const auto* p = static_cast<const unsigned char*>(data);
    // pwrite may take less than asked: of 10 bytes at offset 100 it may take 6, and the next round
    // puts the other 4 at 106.
    while (n > 0) {
        const ssize_t put = g_write(fd, p, n, static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            // A write that takes nothing without an error has found no room either.
            error = put < 0 ? errno : ENOSPC;
            return false;
        }
        p += put;
        n -= static_cast<size_t>(put);
        offset += static_cast<uint64_t>(put);
    }
    return true;
}

} // namespace

bool CRecordReader::Open(const std::string& path)
{
    m_file.Close();
    m_size = m_position = m_bufferStart = 0;
    m_bufferBytes = 0;
    m_readFailed = false;
    // An output cut by a kill while written in place is read as the whole file it was.
    platform::MendAfterKilledWriters(std::filesystem::path(path).parent_path());
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    m_file.Handle = fd;
    m_file.CloseOnDelete = 1;
    m_file.FilePath = path;
    struct stat st {};
    // Shared for reading only: a recording still being written is not taken.
    if (!platform::TakeFileShare(fd, platform::kFileRead, platform::kShareRead) || ::fstat(fd, &st) != 0) {
        m_file.Close();
        return false;
    }
    m_size = static_cast<uint64_t>(st.st_size);
    if (m_buffer.empty())
        m_buffer.resize(kBlock + kMaxPeek);
    return true;
}

void CRecordReader::Seek(uint64_t position) { m_position = position; }

const unsigned char* CRecordReader::Peek(size_t n)
{
    // The position is checked before the subtraction, which would wrap otherwise. Running out of
    // file is no read failure: with 10 bytes left a Peek of 20 gives nullptr and ReadFailed stays
    // as it was.
    if (!IsOpen() || n > kMaxPeek || m_position > m_size || m_size - m_position < n)
        return nullptr;
    const bool inside = m_position >= m_bufferStart && m_position + n <= m_bufferStart + m_bufferBytes;
    if (!inside) {
        // The refill starts at the read position and takes as much as fits, at least n by the
        // checks above. It overwrites the buffer, so a pointer from an earlier Peek ends here.
        const size_t want = static_cast<size_t>(std::min<uint64_t>(m_buffer.size(), m_size - m_position));
        if (!platform::ReadAt(m_file.Handle, m_buffer.data(), want, m_position)) {
            m_readFailed = true;
            m_bufferBytes = 0;
            return nullptr;
        }
        m_bufferStart = m_position;
        m_bufferBytes = want;
    }
    return m_buffer.data() + (m_position - m_bufferStart);
}

bool CRecordReader::ReadAt(uint64_t offset, void* out, size_t n) const
{
    if (!IsOpen() || offset > m_size || m_size - offset < n)
        return false;
    // A miss goes straight to out and leaves the buffer alone, so a pointer from Peek survives it.
    if (offset >= m_bufferStart && offset - m_bufferStart + n <= m_bufferBytes) {
        std::memcpy(out, m_buffer.data() + (offset - m_bufferStart), n);
        return true;
    }
    if (platform::ReadAt(m_file.Handle, out, n, offset))
        return true;
    m_readFailed = true;
    return false;
}

void CRecordWriter::SetWriteFunction(WriteFunction write) { g_write = write != nullptr ? write : ::pwrite; }

uint64_t CRecordWriter::RecordingSizeLimit() { return g_recordingSizeLimit; }

void CRecordWriter::SetRecordingSizeLimit(uint64_t bytes)
{
    g_recordingSizeLimit = bytes != 0 ? bytes : recording_file::kFileSizeLimit;
}

CRecordWriter::CRecordWriter() = default;

CRecordWriter::~CRecordWriter() { Abandon(); }

std::string CRecordWriter::WorkingPath() const
{
    return m_out != nullptr ? m_out->Working().string() : std::string();
}

void CRecordWriter::ReleaseHold()
{
    if (m_hold >= 0)
        ::close(m_hold);
    m_hold = -1;
}

bool CRecordWriter::Create(const std::string& path, uint64_t sizeLimit)
{
    Abandon();
    m_sizeLimit = sizeLimit;
    m_failed = false;
    m_tooLarge = false;
    m_error = 0;
    m_why.clear();
    m_position = m_written = m_end = 0;
    m_path = path;
    // Not shared: a file of that name another open holds (a replay of an earlier output) is
    // refused, and none takes it while this one is written.
    struct stat there {};
    m_replaces = ::stat(path.c_str(), &there) == 0;
    const int held = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (held >= 0 && !platform::TakeFileShare(held, platform::kFileRead | platform::kFileWrite, platform::kShareNone)) {
        ::close(held);
        m_error = EBUSY;
        return false;
    }
    m_hold = held;
    m_out = std::make_unique<platform::FileReplacement>(path);
    if (!m_out->Open()) {
        m_why = m_out->Why();
        Abandon();
        return false;
    }
    m_fd = ::fileno(m_out->Stream());
    m_buffer.clear();
    m_buffer.reserve(CRecordReader::kBlock);
    return true;
}

bool CRecordWriter::ReachesLimit(uint64_t end)
{
    // Reaching the limit counts as over it: with a limit of 100 a write ending at 99 passes and
    // one ending at 100 fails. The writer stays failed, so nothing after it is written.
    if (end < m_sizeLimit)
        return false;
    m_tooLarge = m_failed = true;
    m_error = EFBIG;
    return true;
}

bool CRecordWriter::Write(const void* data, size_t n)
{
    if (m_failed || !IsOpen() || ReachesLimit(m_position + m_buffer.size() + n))
        return false;
    // After this the buffer is empty or has room for n. A piece of kBlock or more then finds it
    // empty and can go straight to m_position without overtaking buffered bytes.
    if (m_buffer.size() + n > CRecordReader::kBlock && !Flush())
        return false;
    if (n >= CRecordReader::kBlock) {
        if (!PwriteAll(m_fd, data, n, m_position, m_error)) {
            m_failed = true;
            return false;
        }
        m_position += n;
    } else {
        const auto* p = static_cast<const unsigned char*>(data);
        m_buffer.insert(m_buffer.end(), p, p + n);
    }
    m_written += n;
    // A write after seeking back must not shrink the end, hence the maximum; m_written grows by n
    // either way.
    m_end = std::max(m_end, m_position + m_buffer.size());
    return true;
}

bool CRecordWriter::Flush()
{
    if (m_failed || !IsOpen())
        return false;
    if (!m_buffer.empty()) {
        if (!PwriteAll(m_fd, m_buffer.data(), m_buffer.size(), m_position, m_error)) {
            m_failed = true;
            return false;
        }
        m_position += m_buffer.size();
        m_buffer.clear();
    }
    return true;
}

bool CRecordWriter::Seek(uint64_t position)
{
    if (!Flush())
        return false;
    m_position = position;
    return true;
}

bool CRecordWriter::WriteAt(uint64_t offset, const void* data, size_t n)
{
    // Flushing first keeps the order of the calls: a buffered stretch written later could cover
    // what is put here.
    if (!Flush() || ReachesLimit(offset + n))
        return false;
    if (!PwriteAll(m_fd, data, n, offset, m_error)) {
        m_failed = true;
        return false;
    }
    m_end = std::max(m_end, offset + n);
    return true;
}

bool CRecordWriter::Commit()
{
    if (!IsOpen())
        return false;
    const bool written = Flush();
    m_fd = -1;
    if (!written || !m_out->Commit()) {
        // An error from a write is the cause and is kept; errno is asked when the replacement
        // itself failed, and before Why is called.
        if (!m_failed && m_error == 0) {
            m_error = errno;
            m_why = m_out->Why();
        }
        m_failed = true;
        Abandon();
        return false;
    }
    Abandon();
    return true;
}

bool CRecordWriter::CommitUnlessReplacing()
{
    if (m_replaces || !IsOpen()) {
        Abandon();
        return false;
    }
    // What reached the disk is the part, also after a write that failed.
    Flush();
    m_fd = -1;
    const bool done = m_out->Commit();
    Abandon();
    return done;
}

std::string CRecordWriter::Why() const
{
    if (!m_why.empty() || m_error == 0)
        return m_why;
    return std::strerror(m_error);
}

void CRecordWriter::Abandon()
{
    // The path, counts and error stay, so Why, DiskFull and TooLarge still answer afterwards. The
    // working file goes before the hold on the name is released.
    m_fd = -1;
    m_out.reset();
    ReleaseHold();
    m_buffer.clear();
}

bool CutToLastLine(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    uint64_t keep = 0;
    std::vector<char> block(65536);
    // Searches backwards in blocks of 65536: a file of 100000 bytes is first read from 34464. If
    // its last break is at 99989, keep becomes 99990 and the break stays.
    for (uint64_t end = ok ? static_cast<uint64_t>(st.st_size) : 0; ok && end > 0;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), end));
        ok = platform::ReadAt(fd, block.data(), n, end - n);
        const void* found = ok ? ::memrchr(block.data(), '\n', n) : nullptr;
        if (found != nullptr) {
            keep = end - n + static_cast<uint64_t>(static_cast<const char*>(found) - block.data()) + 1;
            break;
        }
        end -= n;
    }
    // A failed read must not cut, since keep would still be 0 and empty the file.
    ok = ok && ::ftruncate(fd, static_cast<off_t>(keep)) == 0;
    return ::close(fd) == 0 && ok;
}

} // namespace tools
