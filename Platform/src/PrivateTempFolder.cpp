/*
 * Makes uniquely named scratch folders and clears away those left by processes that ended without
 * doing so. Each folder holds a lock file on which its owner keeps an flock; the kernel drops that
 * lock when the process dies, so a later sweep that can take it knows the folder is abandoned.
 * Create and Release keep the folder path and the lock descriptor in step.
 */
#include "Platform/PrivateTempFolder.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "Platform/ProgramFolder.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

constexpr std::size_t kTemplateLength = 6; // "XXXXXX" of mkdtemp

// With prefix "scan-" the name "scan-a1B2c3" has 5 + 6 characters and passes, while "scan-x" fails
// on length alone.
bool IsOurFolderName(const std::string& name, const std::string& prefix)
{
    return name.size() == prefix.size() + kTemplateLength && name.compare(0, prefix.size(), prefix) == 0;
}

// A folder that is no link and belongs to this user.
bool IsOwnFolder(const fs::path& path)
{
    // lstat looks at a link itself, so a link to a folder is refused here.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

} // namespace

fs::path ProgramScratchFolder() { return ProgramFolder() / "tmp"; }

fs::path ScratchRoot()
{
    std::error_code ec;
    const fs::path local = ProgramScratchFolder();
    fs::create_directory(local, ec);
    // An existing folder is no error to create_directory, so its kind is checked too. Making
    // entries in a folder needs both write and search permission.
    if (!ec && fs::is_directory(fs::symlink_status(local, ec)) && !ec && ::access(local.c_str(), W_OK | X_OK) == 0)
        return local;
    const fs::path system = fs::temp_directory_path(ec);
    return ec ? fs::path("/tmp") : system;
}

CPrivateTempFolder::~CPrivateTempFolder() { Release(); }

bool CPrivateTempFolder::Create(const fs::path& root, const std::string& prefix)
{
    Release();
    std::error_code ec;
    fs::create_directories(root, ec);
    std::string pattern = (root / (prefix + "XXXXXX")).string();
    // mkdtemp writes the chosen name over the six X in place, so pattern holds the real path
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr)
        return false;
    m_path = pattern;
    const fs::path lock = m_path / kLockName;
    // O_CLOEXEC keeps the descriptor out of programs started later, which would otherwise hold the
    // flock after this process has ended.
    m_lockFd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_lockFd >= 0 && ::flock(m_lockFd, LOCK_EX | LOCK_NB) == 0)
        return true;
    Release();
    return false;
}

std::string CPrivateTempFolder::FilePath(const std::string& name) const { return (m_path / name).string(); }

void CPrivateTempFolder::Remove(const std::string& name) const
{
    // With an empty m_path the name would be taken relative to the working folder, and a slash
    // could lead out of this one.
    if (m_path.empty() || name.find('/') != std::string::npos)
        return;
    std::error_code ec;
    fs::remove(m_path / name, ec);
}

void CPrivateTempFolder::Release()
{
    if (!m_path.empty()) {
        std::error_code ec;
        // The folder goes while the lock is still held, so no sweep takes it over halfway.
        fs::remove_all(m_path, ec);
        m_path.clear();
    }
    if (m_lockFd >= 0) {
        ::close(m_lockFd);
        m_lockFd = -1;
    }
}

int RemoveAbandonedTempFolders(const fs::path& root, const std::string& prefix)
{
    int removed = 0;
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    if (ec)
        return 0;
    for (const fs::directory_entry& entry : it) {
        if (!IsOurFolderName(entry.path().filename().string(), prefix) || !IsOwnFolder(entry.path()))
            continue;
        // A folder without its lock is still being made, or is not one of ours.
        const fs::path lock = entry.path() / CPrivateTempFolder::kLockName;
        const int fd = ::open(lock.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A live owner makes this fail at once and the folder stays. The flock belongs to one
        // opening of the file, so folders held by this same process are refused as well.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            std::error_code removeError;
            // On an error remove_all returns the largest unsigned value, so the count alone would
            // pass for success.
            if (fs::remove_all(entry.path(), removeError) > 0 && !removeError)
                ++removed;
        }
        ::close(fd);
    }
    return removed;
}

int RemoveAbandonedScratchFolders(const std::string& prefix)
{
    // Looked into where the folders are made, without making anything there.
    const fs::path local = ProgramScratchFolder();
    int removed = RemoveAbandonedTempFolders(local, prefix);
    std::error_code ec;
    const fs::path system = fs::temp_directory_path(ec);
    if (!ec && system != local)
        removed += RemoveAbandonedTempFolders(system, prefix);
    return removed;
}

} // namespace platform
