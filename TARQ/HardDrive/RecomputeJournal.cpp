#include "HardDrive/RecomputeJournal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <utility>
#include <sstream>

#include "HardDrive/RecordingFiles.h"
#include "KEMCommon/Log.h"
#include "Platform/PositionedIo.h"

namespace recompute_journal {

namespace {

constexpr const char* kExtension = ".recomputing";
constexpr const char* kTitle = "TARQ recomputation 1";

// When process pid started (field 22 of its stat line), "" when there is none: a number taken
// again by another process after a restart is not the run's.
std::string ProcessStart(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return {};
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
        return {};
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i)
        if (i == 22)
            return field;
    return {};
}

// Length-prefixed strings ("5:bytes,"), so that names and header bytes need no escaping.
void Put(std::string& out, const std::string& s)
{
    out += std::to_string(s.size()) + ":" + s + ",";
}

bool Take(const std::string& in, size_t& at, std::string& s)
{
    const size_t colon = in.find(':', at);
    if (colon == std::string::npos || colon == at || colon - at > 12)
        return false;
    const std::string digits = in.substr(at, colon - at);
    if (digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const size_t n = std::stoul(digits);
    if (colon + 1 + n >= in.size() || in[colon + 1 + n] != ',')
        return false;
    s = in.substr(colon + 1, n);
    at = colon + 2 + n;
    return true;
}

struct Journal {
    pid_t Pid = 0;
    std::string Start;
    std::vector<Member> Members;
};

// The journal of fd as written whole; empty when it was cut before it was (nothing changed).
std::optional<Journal> Read(int fd)
{
    std::string bytes;
    char buffer[65536];
    for (uint64_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.append(buffer, static_cast<size_t>(n));
        at += static_cast<uint64_t>(n);
    }
    size_t at = 0;
    std::string title, pid, count, end;
    Journal j;
    if (!Take(bytes, at, title) || title != kTitle || !Take(bytes, at, pid) || !Take(bytes, at, j.Start) ||
        !Take(bytes, at, count))
        return std::nullopt;
    j.Pid = static_cast<pid_t>(std::strtol(pid.c_str(), nullptr, 10));
    for (unsigned long i = 0, n = std::strtoul(count.c_str(), nullptr, 10); i < n; ++i) {
        Member m;
        std::string waves, length;
        if (!Take(bytes, at, m.Base) || !Take(bytes, at, m.MovedTo) || !Take(bytes, at, waves) ||
            !Take(bytes, at, length) || !Take(bytes, at, m.Region))
            return std::nullopt;
        m.Waves = waves == "1";
        m.WaveLength = std::strtoull(length.c_str(), nullptr, 10);
        j.Members.push_back(std::move(m));
    }
    if (!Take(bytes, at, end) || end != "end")
        return std::nullopt;
    return j;
}

void SyncFolder(const std::string& folder)
{
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

std::string PathFor(const std::string& folder, const std::string& name)
{
    return folder + "." + name + kExtension;
}

int Write(const std::string& path, const std::vector<Member>& members)
{
    std::string bytes;
    Put(bytes, kTitle);
    Put(bytes, std::to_string(::getpid()));
    Put(bytes, ProcessStart(::getpid()));
    Put(bytes, std::to_string(members.size()));
    for (const Member& m : members) {
        Put(bytes, m.Base);
        Put(bytes, m.MovedTo);
        Put(bytes, m.Waves ? "1" : "0");
        Put(bytes, std::to_string(m.WaveLength));
        Put(bytes, m.Region);
    }
    Put(bytes, "end");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !platform::WriteAt(fd, bytes.data(), bytes.size(), 0) ||
        ::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(path.c_str());
        errno = err;
        return -1;
    }
    SyncFolder(FolderOf(path));
    return fd;
}

bool PutBack(const std::string& folder, const std::vector<Member>& members)
{
    bool whole = true;
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
        const Member& m = *it;
        const std::string hitPath = folder + m.Base + ".pra";
        const std::string wavePath = folder + m.Base + ".aed";
        // The recorded hit file goes back over the one made for the recomputation; a pair
        // that had none loses the one made.
        if (!m.MovedTo.empty()) {
            if (Exists(folder + m.MovedTo) && ::rename((folder + m.MovedTo).c_str(), hitPath.c_str()) != 0) {
                KEM_LOG("Recording store: cannot put back " + folder + m.MovedTo + ": " + std::strerror(errno));
                // Its waveform file keeps counting no hit: the hit file in place holds none
                // of the recorded ones.
                whole = false;
                continue;
            }
        } else if (m.Waves && ::unlink(hitPath.c_str()) != 0 && errno != ENOENT) {
            KEM_LOG("Recording store: cannot remove " + hitPath + ": " + std::strerror(errno));
            whole = false;
            continue;
        }
        if (!m.Waves)
            continue;
        const int wave = ::open(wavePath.c_str(), O_RDWR | O_CLOEXEC);
        const bool ok = wave >= 0 && platform::WriteAt(wave, m.Region.data(), m.Region.size(), 0) &&
                        (m.WaveLength >= recording_file::kHeaderRegionSize ||
                         ::ftruncate(wave, static_cast<off_t>(m.WaveLength)) == 0) &&
                        ::fdatasync(wave) == 0;
        const int err = errno;
        if (wave >= 0)
            ::close(wave);
        if (!ok) {
            KEM_LOG("Recording store: cannot put back the header of " + wavePath + ": " + std::strerror(err));
            whole = false;
        }
    }
    SyncFolder(folder);
    return whole;
}

int Hold(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool End(int fd, const std::string& path, bool putBack)
{
    if (fd < 0)
        return true;
    if (putBack) {
        if (const std::optional<Journal> j = Read(fd)) {
            KEM_LOG("Recording store: the recomputation did not finish; the recorded hits of " + path + " are put back");
            if (!PutBack(FolderOf(path), j->Members)) {
                // Kept, so that what could not be put back now (a folder that takes no
                // writes) is put back by a later open, and the user is told meanwhile.
                ::close(fd);
                return false;
            }
        }
    }
    ::unlink(path.c_str());
    SyncFolder(FolderOf(path));
    ::close(fd);
    return true;
}

namespace {

std::vector<std::string> JournalsOf(const std::string& folder)
{
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr)
        return {};
    std::vector<std::string> journals;
    const std::string extension = kExtension;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() > extension.size() + 1 && name[0] == '.' &&
            name.compare(name.size() - extension.size(), extension.size(), extension) == 0)
            journals.push_back(folder + name);
    }
    ::closedir(dir);
    return journals;
}

// The journal at path when its run is over: held here (locked), read whole or not; nothing
// when a run at work holds it locked, or is a process that still runs and has not taken it yet.
std::optional<std::pair<int, std::optional<Journal>>> TakeOver(const std::string& path)
{
    const int fd = Hold(path);
    if (fd < 0)
        return std::nullopt;
    std::optional<Journal> j = Read(fd);
    if (j && j->Pid != ::getpid() && !j->Start.empty() && ProcessStart(j->Pid) == j->Start) {
        ::close(fd);
        return std::nullopt;
    }
    return std::pair{fd, std::move(j)};
}

} // namespace

void PutBackCut(const std::string& folder)
{
    for (const std::string& path : JournalsOf(folder)) {
        if (auto taken = TakeOver(path))
            // A journal cut while it was written was written before anything changed.
            End(taken->first, path, taken->second.has_value());
    }
}

bool LeftAside(const std::string& folder, const std::string& base)
{
    bool aside = false;
    for (const std::string& path : JournalsOf(folder)) {
        if (auto taken = TakeOver(path)) {
            if (const std::optional<Journal>& j = taken->second) {
                bool member = false;
                bool moved = false;
                for (const Member& m : j->Members) {
                    member = member || m.Base == base;
                    moved = moved || (!m.MovedTo.empty() && Exists(folder + m.MovedTo));
                }
                aside = aside || (member && moved);
            }
            ::close(taken->first);
        }
    }
    return aside;
}

} // namespace recompute_journal
