#include "LocationView/LocatedRecordFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "Platform/PositionedIo.h"

namespace {

constexpr const char* kFileName = "records";

} // namespace

LocatedRecordFile::~LocatedRecordFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool LocatedRecordFile::Open()
{
    if (m_fd >= 0)
        return true;
    if (!m_folder.Ready() && !m_folder.Create(platform::ScratchRoot(), kFolderPrefix))
        return false;
    m_fd = ::open(m_folder.FilePath(kFileName).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    return m_fd >= 0;
}

bool LocatedRecordFile::Write(uint64_t first, std::span<const HitRecord> records)
{
    if (first < m_count) {
        // The numbers from first on are given anew: what the file holds of them goes.
        if (first < m_capacity && m_fd >= 0 && ::ftruncate(m_fd, static_cast<off_t>(first * sizeof(HitRecord))) != 0)
            return false;
        m_count = first;
    }
    if (records.empty())
        return true;
    if (!Open())
        return false;
    for (size_t done = 0; done < records.size();) {
        // Up to the end of the file, then on from its start.
        const uint64_t n = first + done;
        const uint64_t slot = n % m_capacity;
        const size_t run = static_cast<size_t>(std::min<uint64_t>(records.size() - done, m_capacity - slot));
        if (!platform::WriteAt(m_fd, records.data() + done, run * sizeof(HitRecord), slot * sizeof(HitRecord)))
            return false;
        done += run;
        m_count = first + done;
    }
    return true;
}

bool LocatedRecordFile::Read(uint64_t n, HitRecord& out) const
{
    if (m_fd < 0 || n >= m_count || m_count - n > m_capacity)
        return false;
    // Numbers a failed write skipped read as a hole of zeros, which no hit matches.
    return ::pread(m_fd, &out, sizeof out, static_cast<off_t>((n % m_capacity) * sizeof(HitRecord))) ==
           static_cast<ssize_t>(sizeof out);
}

void LocatedRecordFile::Clear()
{
    if (m_fd >= 0 && ::ftruncate(m_fd, 0) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_count = 0;
}

int LocatedRecordFile::RemoveAbandonedFolders() { return platform::RemoveAbandonedScratchFolders(kFolderPrefix); }
