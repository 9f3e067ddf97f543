#include "Platform/MemBuffer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

std::string ObjectName(const std::string& name)
{
    return "/" + name;
}

std::atomic_ref<uint32_t> StatusWord(GradmoorSharedBlock* block)
{
    return std::atomic_ref<uint32_t>(block->Status);
}

} // namespace

CMemBuffer::CMemBuffer(std::string name) : m_name(std::move(name)) {}

CMemBuffer::~CMemBuffer()
{
    Close();
}

int CMemBuffer::Create()
{
    if (m_view != nullptr)
        return 0;
    const int fd = ::shm_open(ObjectName(m_name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return 0;
    // The name lives in a namespace every user shares: only a block of ours that no one
    // else may open carries our settings.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        ::close(fd);
        return 0;
    }
    // Both sides may get here first; growing to the same size twice is harmless, and a
    // block is never shrunk under the other side's view.
    if (st.st_size < static_cast<off_t>(sizeof(GradmoorSharedBlock)) &&
        ::ftruncate(fd, sizeof(GradmoorSharedBlock)) != 0) {
        ::close(fd);
        return 0;
    }
    void* view = ::mmap(nullptr, sizeof(GradmoorSharedBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        ::close(fd);
        return 0;
    }
    m_view = static_cast<GradmoorSharedBlock*>(view);
    m_mapping = fd;
    return 1;
}

int CMemBuffer::Close()
{
    Unlock();
    if (m_semaphore != nullptr) {
        ::sem_close(m_semaphore);
        m_semaphore = nullptr;
    }
    if (m_view != nullptr) {
        ::munmap(m_view, sizeof(GradmoorSharedBlock));
        m_view = nullptr;
    }
    if (m_mapping >= 0) {
        ::close(m_mapping);
        m_mapping = -1;
    }
    return 1;
}

uint32_t CMemBuffer::ReadStatus() const
{
    if (m_view == nullptr)
        return 0;
    return StatusWord(m_view).load(std::memory_order_acquire);
}

int CMemBuffer::WriteStatus(uint32_t status)
{
    if (m_view == nullptr)
        return 0;
    StatusWord(m_view).store(status, std::memory_order_release);
    return 1;
}

int CMemBuffer::WriteSettings(const GradmoorSettings& settings, uint32_t status)
{
    if (m_view == nullptr || settings.StrengthLevelCount > GradmoorSettings::kMaxStrengthLevels)
        return 0;
    std::memcpy(&m_view->Settings, &settings, sizeof(GradmoorSettings));
    return WriteStatus(status);
}

int CMemBuffer::ReadSettings(GradmoorSettings& settings, uint32_t* status) const
{
    if (m_view == nullptr)
        return 0;
    const uint32_t seen = ReadStatus();
    if (status != nullptr)
        *status = seen;
    // The counts are copied as written, also past the records: the block belongs to another
    // program, and whoever uses the settings uses no more levels than there are records.
    std::memcpy(&settings, &m_view->Settings, sizeof(GradmoorSettings));
    return 1;
}

int CMemBuffer::Lock(int timeoutMs)
{
    if (m_locked)
        return 1;
    if (m_mapping < 0)
        return 0;
    if (m_semaphore == nullptr) {
        sem_t* s = ::sem_open(ObjectName(m_name).c_str(), O_CREAT, 0600, 1);
        if (s == SEM_FAILED)
            return 0;
        m_semaphore = s;
    }
    // A semaphore does not know its holder, so every holder also holds the kernel's file
    // lock on the block, which goes with the process however it ends. Whoever has the file
    // lock is the only live claimant: a semaphore found taken then was left by one that died.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (::flock(m_mapping, LOCK_EX | LOCK_NB) == 0)
            break;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return 0;
        if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline)
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    while (::sem_trywait(m_semaphore) != 0 && errno == EINTR) {
    }
    m_locked = true;
    return 1;
}

void CMemBuffer::Unlock()
{
    if (!m_locked)
        return;
    int value = 0;
    if (::sem_getvalue(m_semaphore, &value) == 0 && value == 0)
        ::sem_post(m_semaphore);
    ::flock(m_mapping, LOCK_UN);
    m_locked = false;
}

void CMemBuffer::Remove(const std::string& name)
{
    ::shm_unlink(ObjectName(name).c_str());
    ::sem_unlink(ObjectName(name).c_str());
}
