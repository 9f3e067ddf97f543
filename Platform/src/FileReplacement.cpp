#include "Platform/FileReplacement.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include "Platform/PositionedIo.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

std::atomic<unsigned> g_serial{0};

// "." name ".", the name cut (at a whole UTF-8 character) so that a file name made of it, a
// process number and a serial fits where the target's own name fits.
std::string NewFilePrefix(const fs::path& target)
{
    constexpr size_t kNameMax = 255;
    constexpr size_t kRoom = 2 + 10 + 1 + 10 + 4; // the dots, pid, "-", serial, ".new"
    std::string name = target.filename().string();
    if (name.size() > kNameMax - kRoom) {
        size_t cut = kNameMax - kRoom;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize(cut);
    }
    return "." + name + ".";
}

// The name of a new file for target written by process pid: "." name "." pid "-" serial
// extension (".new", or ".old" for the copy an in-place write keeps until it is done).
std::string NewFileName(const fs::path& target, pid_t pid, unsigned serial, const char* extension = ".new")
{
    return NewFilePrefix(target) + std::to_string(pid) + "-" + std::to_string(serial) + extension;
}

// What from holds in place of what to holds, synced: copied through a buffer of fixed size,
// so a file of any size needs no more memory. 0 or the error.
int CopyOver(int from, int to)
{
    char buffer[65536];
    uint64_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(from, buffer, sizeof buffer, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            break;
        if (!WriteAt(to, buffer, static_cast<size_t>(n), at))
            return errno;
        at += static_cast<uint64_t>(n);
    }
    if (::ftruncate(to, static_cast<off_t>(at)) != 0 || ::fsync(to) != 0)
        return errno;
    return 0;
}

void SyncFolderOf(const fs::path& target)
{
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
}

// Files for target left by a writer that was killed: its process is gone and nothing holds
// the file. A new file (".new") is removed, so a kill leaves nothing beside the file for long.
// A whole copy of the old text (".old") means the kill cut a write in place: the old text is
// put back, so the target is whole again before anything else is written, and the copy goes.
void MendAfterKilledWriters(const fs::path& folder, const fs::path& target)
{
    const std::string prefix = NewFilePrefix(target);
    std::error_code ec;
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const bool copy = name.compare(name.size() - 4, 4, ".old") == 0;
        if (!copy && name.compare(name.size() - 4, 4, ".new") != 0)
            continue;
        const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - 4);
        const size_t dash = middle.find('-');
        if (dash == 0 || dash == std::string::npos ||
            middle.find_first_not_of("0123456789-") != std::string::npos || middle.find('-', dash + 1) != std::string::npos)
            continue;
        const pid_t pid = static_cast<pid_t>(std::strtol(middle.c_str(), nullptr, 10));
        if (pid <= 0 || pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            bool gone = !copy;
            if (copy) {
                const int into = ::open(target.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
                gone = into >= 0 && CopyOver(fd, into) == 0;
                if (into >= 0)
                    ::close(into);
            }
            if (gone)
                ::unlink(it->path().c_str());
        }
        ::close(fd);
    }
}

} // namespace

FileReplacement::FileReplacement(fs::path target) : target_(std::move(target)) {}

FileReplacement::~FileReplacement()
{
    Abandon();
}

bool FileReplacement::Fail(int error)
{
    if (why_.empty())
        why_ = std::strerror(error != 0 ? error : EIO);
    Abandon();
    return false;
}

bool FileReplacement::Open()
{
    Abandon();
    why_.clear();
    if (target_.empty() || !target_.has_filename())
        return Fail(ENOENT);
    // A link stays a link: the file it names is the one replaced.
    std::error_code ec;
    if (fs::is_symlink(target_, ec)) {
        const fs::path real = fs::canonical(target_, ec);
        if (!ec)
            target_ = real;
    }
    struct stat held{};
    const bool exists = ::stat(target_.c_str(), &held) == 0;
    if (exists) {
        if (!S_ISREG(held.st_mode))
            return Fail(S_ISDIR(held.st_mode) ? EISDIR : EINVAL);
        // A rename would go over a file its owner made read-only; the write in place refused it.
        if (::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0)
            return Fail(errno);
    } else if (errno != ENOENT) {
        return Fail(errno);
    }
    const fs::path folder = target_.parent_path();
    MendAfterKilledWriters(folder, target_);
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        const std::string name = NewFileName(target_, ::getpid(), g_serial.fetch_add(1));
        temporary_ = folder.empty() ? fs::path(name) : folder / name;
        // 0666 less the umask, as a new file written in place would get.
        fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            temporary_.clear();
            return Fail(errno);
        }
    }
    if (fd < 0) {
        temporary_.clear();
        return Fail(EEXIST);
    }
    // Held while it is written, so no other writer takes it for one left by a kill.
    (void)::flock(fd, LOCK_EX);
    inPlace_ = false;
    if (exists) {
        // The same users may write the file after as before: its owner and group go with it
        // where the system lets them; where not, or where another name shares the file, the
        // new text is written into the file itself at the commit.
        struct stat made{};
        if (::fstat(fd, &made) == 0 && (made.st_uid != held.st_uid || made.st_gid != held.st_gid) &&
            ::fchown(fd, held.st_uid, held.st_gid) != 0)
            (void)::fchown(fd, static_cast<uid_t>(-1), held.st_gid);
        (void)::fchmod(fd, held.st_mode & 07777);
        inPlace_ = ::fstat(fd, &made) != 0 || made.st_uid != held.st_uid || made.st_gid != held.st_gid ||
                   held.st_nlink > 1;
    }
    file_ = ::fdopen(fd, "wb");
    if (file_ == nullptr) {
        const int error = errno;
        ::close(fd);
        return Fail(error);
    }
    return true;
}

bool FileReplacement::Write(std::string_view bytes)
{
    if (file_ == nullptr)
        return false;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size())
        return true;
    return Fail(errno);
}

bool FileReplacement::Commit()
{
    if (file_ == nullptr) {
        if (why_.empty())
            why_ = std::strerror(EBADF);
        return false;
    }
    // A write that failed through the stream left its reason in errno.
    if (std::ferror(file_) != 0)
        return Fail(errno);
    if (std::fflush(file_) != 0 || ::fsync(::fileno(file_)) != 0)
        return Fail(errno);
    std::FILE* file = std::exchange(file_, nullptr);
    if (std::fclose(file) != 0)
        return Fail(errno);
    if (!inPlace_) {
        if (::rename(temporary_.c_str(), target_.c_str()) == 0) {
            temporary_.clear();
            // The rename itself reaches the disk with the folder.
            SyncFolderOf(target_);
            return true;
        }
        // A folder that lets no one replace another's file (sticky) takes the text in place.
        const int error = errno;
        if ((error != EPERM && error != EACCES) || ::access(target_.c_str(), F_OK) != 0)
            return Fail(error);
    }
    return CommitInPlace();
}

bool FileReplacement::CommitInPlace()
{
    // The old text is copied beside first: should the writing stop half-way, it is put back,
    // and a kill leaves the copy.
    const int fresh = ::open(temporary_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fresh < 0)
        return Fail(errno);
    const int fd = ::open(target_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        ::close(fresh);
        return Fail(error);
    }
    const auto failWith = [&](int error) {
        ::close(fd);
        ::close(fresh);
        return Fail(error);
    };
    const fs::path folder = target_.parent_path();
    const unsigned serial = g_serial.fetch_add(1);
    const auto beside = [&](const char* extension) {
        const std::string name = NewFileName(target_, ::getpid(), serial, extension);
        return folder.empty() ? fs::path(name) : folder / name;
    };
    // Written as a new file and named ".old" only once whole: a copy cut by a kill is one
    // the next replacement removes, and a ".old" left is always the whole old text.
    const fs::path copying = beside(".new");
    const fs::path copy = beside(".old");
    const int copyFd = ::open(copying.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (copyFd < 0)
        return failWith(errno);
    (void)::flock(copyFd, LOCK_EX);
    int error = CopyOver(fd, copyFd);
    if (error == 0 && ::rename(copying.c_str(), copy.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::close(copyFd);
        ::unlink(copying.c_str());
        return failWith(error);
    }
    SyncFolderOf(target_);
    error = CopyOver(fresh, fd);
    if (error != 0 && CopyOver(copyFd, fd) != 0) {
        ::close(copyFd);
        why_ = std::strerror(error);
        why_ += "; the file as it was is in " + copy.string();
        return failWith(error);
    }
    ::close(copyFd);
    ::close(fd);
    ::close(fresh);
    ::unlink(copy.c_str());
    if (error != 0)
        return Fail(error);
    Abandon();
    SyncFolderOf(target_);
    return true;
}

void FileReplacement::Abandon()
{
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

bool ReplaceFileWhole(const fs::path& path, std::string_view bytes, std::string* why)
{
    FileReplacement replacement(path);
    const bool done = replacement.Open() && replacement.Write(bytes) && replacement.Commit();
    if (!done && why != nullptr)
        *why = replacement.Why();
    return done;
}

void FailWritesPastTheSizeLimit()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace platform
