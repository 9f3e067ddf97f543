/*
 * Prepares a run of the program around its folder: version text, clearing of temporary recordings,
 * place of crash dumps, language, and the lock against a second copy. The functions share no
 * state; only the lock object keeps something, its folder descriptor. The lock has to be claimed
 * before the clearing, or a second copy could delete recordings the first still uses.
 */
#include "App/Startup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <system_error>

#include "Platform/MiniDumper.h"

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
    // The search pattern "tmp_????????????????.???", where a "?" takes one character other
    // than a dot and, before the dot or at the end, may take none.
    static constexpr std::string_view kPrefix = "tmp_";
    static constexpr std::size_t kMaxStem = 16;
    static constexpr std::size_t kMaxExtension = 3;
    if (name.compare(0, kPrefix.size(), kPrefix) != 0)
        return false;
    // "tmp_12345678.dat" has its dot at index 12, so a stem of 8 and an extension of 3, and
    // passes. "tmp_." passes too, with both parts empty.
    const std::size_t dot = name.find('.', kPrefix.size());
    if (dot == std::string::npos || dot - kPrefix.size() > kMaxStem)
        return false;
    return name.size() - dot - 1 <= kMaxExtension && name.find('.', dot + 1) == std::string::npos;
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

std::string CrashDumpFolder(const fs::path& programFolder)
{
    std::error_code ec;
    // Creating a file in a folder takes both the write and the search right.
    if (fs::is_directory(programFolder, ec) && ::access(programFolder.c_str(), W_OK | X_OK) == 0)
        return programFolder.string();
    return CMiniDumper::DefaultDumpFolder();
}

int16_t DecideLanguage(int16_t langId, const fs::path& folder, bool consume)
{
    const fs::path marker = folder / "Language.Txt";
    std::error_code ec;
    const fs::file_status status = fs::status(marker, ec);
    const bool present = !ec && fs::exists(status) && !fs::is_directory(status);
    // The marker goes even when langId is already decided. Its presence was noted before, so with
    // langId 0 this run still gets 4.
    if (present && consume)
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
    // Close-on-exec: a copy started by a restart must not inherit the lock.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Claim::Unguarded;
    // LOCK_NB makes a second copy fail at once instead of waiting for the first to end.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? Claim::OtherCopy : Claim::Unguarded;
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
    // Makes a further Release, such as the destructor's, do nothing.
    m_fd = -1;
}
