/*
 * Maps a file into memory, either a new one of fixed size for writing or an existing one for
 * reading. Writers call Reserve before touching further bytes; readers are registered with the
 * mapped-read guard. Close undoes both modes and also cleans up after a failed open.
 */
#include "Platform/MemoryMapFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "Platform/FileShare.h"
#include "Platform/MappedReadGuard.h"


CMemoryMapFile::~CMemoryMapFile()
{
    Close();
}

int CMemoryMapFile::Create(const std::string& path)
{
    Close();
    m_readOnly = false;
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd < 0 || ::ftruncate(m_fd, static_cast<off_t>(kCreateSize)) != 0) {
        Close();
        return 0;
    }
    void* view = ::mmap(nullptr, kCreateSize, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
    if (view == MAP_FAILED) {
        Close();
        return 0;
    }
    m_view = view;
    m_size = kCreateSize;
    return 1;
}

bool CMemoryMapFile::Reserve(uint64_t bytes)
{
    if (m_view == nullptr || m_readOnly || bytes > m_size)
        return false;
    if (bytes <= m_reserved)
        return true;
    // Rounds up to whole steps, capped at the mapping: with a step of 100, 250 bytes become 300.
    // Allocating disk blocks now makes a full disk fail here rather than as a SIGBUS on a later
    // write.
    const uint64_t end = std::min((bytes + kReserveStep - 1) / kReserveStep * kReserveStep, m_size);
    if (::posix_fallocate(m_fd, static_cast<off_t>(m_reserved), static_cast<off_t>(end - m_reserved)) != 0)
        return false;
    m_reserved = end;
    return true;
}

int CMemoryMapFile::OpenForRead(const std::string& path, std::atomic<int32_t>* cut)
{
    // Must precede the flag change, since Close reads m_readOnly to decide whether to empty the
    // previous file.
    Close();
    // Set before opening, so a failure below cannot truncate the file.
    m_readOnly = true;
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (m_fd < 0 || !platform::TakeFileShare(m_fd, platform::kFileRead, platform::kShareRead) ||
        ::fstat(m_fd, &st) != 0 || st.st_size <= 0) {
        Close();
        return 0;
    }
    const auto size = static_cast<uint64_t>(st.st_size);
    void* view = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, m_fd, 0);
    if (view == MAP_FAILED) {
        Close();
        return 0;
    }
    ::madvise(view, size, MADV_SEQUENTIAL);
    m_view = view;
    m_size = size;
    m_guard = platform::GuardMappedRead(view, size, cut);
    return 1;
}

void CMemoryMapFile::Close()
{
    if (m_view != nullptr) {
        // The guard goes before the mapping, as the address range may be reused once unmapped.
        platform::UnguardMappedRead(m_guard);
        m_guard = -1;
        ::munmap(m_view, m_size);
        m_view = nullptr;
    }
    if (m_fd >= 0) {
        if (m_keepSize == 0 && !m_readOnly)
            (void)::ftruncate(m_fd, 0);
        ::close(m_fd);
        m_fd = -1;
    }
    m_size = 0;
    m_reserved = 0;
}
