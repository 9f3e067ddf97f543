#include "App/Startup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#ifndef TARQ_VERSION_MAJOR
#define TARQ_VERSION_MAJOR 0
#define TARQ_VERSION_MINOR 0
#define TARQ_VERSION_PATCH 0
#define TARQ_VERSION_TWEAK 0
#define TARQ_NO_VERSION 1
#endif

namespace fs = std::filesystem;

std::string GetAppFileVersion()
{
#ifdef TARQ_NO_VERSION
    return {};
#else
    char text[64];
    std::snprintf(text, sizeof(text), "%d.%d.%d.%d", TARQ_VERSION_MAJOR, TARQ_VERSION_MINOR, TARQ_VERSION_PATCH,
                  TARQ_VERSION_TWEAK);
    return text;
#endif
}

bool IsTempRecordingName(const std::string& name)
{
    // The recording store names a pair by its start time: yyMMddhhmmss and milliseconds,
    // fifteen digits (sixteen once the year passes 2099).
    static constexpr std::size_t kPrefix = 4; // "tmp_"
    static constexpr std::size_t kMinDigits = 15;
    static constexpr std::size_t kMaxDigits = 16;
    static constexpr std::size_t kSuffix = 4; // ".pra" / ".aed"
    if (name.size() < kPrefix + kMinDigits + kSuffix || name.size() > kPrefix + kMaxDigits + kSuffix)
        return false;
    if (name.compare(0, kPrefix, "tmp_") != 0)
        return false;
    const std::string suffix = name.substr(name.size() - kSuffix);
    if (suffix != ".pra" && suffix != ".aed")
        return false;
    for (std::size_t i = kPrefix; i < name.size() - kSuffix; ++i) {
        if (name[i] < '0' || name[i] > '9')
            return false;
    }
    return true;
}

int DeleteTempFiles(const fs::path& folder)
{
    int deleted = 0;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return 0;
    for (const fs::directory_entry& entry : it) {
        if (!IsTempRecordingName(entry.path().filename().string()))
            continue;
        // A link or a folder by that name is not one of our recordings.
        std::error_code statusError;
        if (!fs::is_regular_file(entry.symlink_status(statusError)) || statusError)
            continue;
        std::error_code removeError;
        if (fs::remove(entry.path(), removeError))
            ++deleted;
    }
    return deleted;
}

int16_t DecideLanguage(int16_t langId, const fs::path& folder)
{
    const fs::path marker = folder / "Language.Txt";
    std::error_code ec;
    const fs::file_status status = fs::status(marker, ec);
    const bool present = !ec && fs::exists(status) && !fs::is_directory(status);
    if (present)
        fs::remove(marker, ec);
    if (langId == 0)
        return present ? 4 : 9;
    return langId;
}

CSingleInstanceLock::~CSingleInstanceLock()
{
    Release();
}

CSingleInstanceLock::Claim CSingleInstanceLock::TryClaim(const fs::path& folder)
{
    if (m_fd >= 0)
        return Claim::Claimed;
    const fs::path file = folder / kFileName;
    // Close-on-exec: a copy started by a restart must not inherit the lock.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return Claim::NoLockFile;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? Claim::OtherCopy : Claim::NoLockFile;
    }
    m_fd = fd;
    return Claim::Claimed;
}

void CSingleInstanceLock::Release()
{
    if (m_fd < 0)
        return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}
