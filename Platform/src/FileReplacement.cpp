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
#include <ctime>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "Platform/PositionedIo.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

std::atomic<unsigned> g_serial{0};

constexpr size_t kNameMax = 255;
// The dots, pid, "-", serial, "-", device, "-", inode, "-", birth time and the extension.
constexpr size_t kRoom = 2 + 10 + 1 + 10 + 1 + 20 + 1 + 20 + 1 + 20 + 4;

// "." name ".", the name cut (at a whole UTF-8 character) so that a file name made of it, a
// process number, a serial, the identity of a file and an extension fits where the target's
// own name fits.
std::string NewFilePrefix(const std::string& name)
{
    std::string prefix = name;
    if (prefix.size() > kNameMax - kRoom) {
        size_t cut = kNameMax - kRoom;
        while (cut > 0 && (static_cast<unsigned char>(prefix[cut]) & 0xC0) == 0x80)
            --cut;
        prefix.resize(cut);
    }
    return "." + prefix + ".";
}

std::string NewFilePrefix(const fs::path& target)
{
    return NewFilePrefix(target.filename().string());
}

// The name of a new file for target written by process pid: "." name "." pid "-" serial ".new".
std::string NewFileName(const fs::path& target, pid_t pid, unsigned serial)
{
    return NewFilePrefix(target) + std::to_string(pid) + "-" + std::to_string(serial) + ".new";
}

// Which file a name holds: its device and inode, which a write in place keeps, and when it was
// made (ns; 0 where the file system does not tell), which a number used again does not share.
struct FileId {
    unsigned long long Device = 0;
    unsigned long long Inode = 0;
    unsigned long long Born = 0;
    bool operator==(const FileId&) const = default;
};

std::optional<FileId> IdOf(int dir, const char* path, int flags)
{
    struct statx st {};
    if (::statx(dir, path, flags | AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_BTIME, &st) != 0 ||
        !S_ISREG(st.stx_mode))
        return std::nullopt;
    FileId id;
    id.Device = (static_cast<unsigned long long>(st.stx_dev_major) << 32) | st.stx_dev_minor;
    id.Inode = st.stx_ino;
    if ((st.stx_mask & STATX_BTIME) != 0)
        id.Born = static_cast<unsigned long long>(st.stx_btime.tv_sec) * 1000000000ull + st.stx_btime.tv_nsec;
    return id;
}

std::optional<FileId> IdOf(const fs::path& path)
{
    return IdOf(AT_FDCWD, path.c_str(), 0);
}

// The copy of the old text of target, named with the file it belongs to, so that it never goes
// into another file given the name since.
std::string OldCopyName(const fs::path& target, unsigned serial, const FileId& file)
{
    return NewFilePrefix(target) + std::to_string(::getpid()) + "-" + std::to_string(serial) + "-" +
           std::to_string(file.Device) + "-" + std::to_string(file.Inode) + "-" + std::to_string(file.Born) + ".old";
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

void SyncFolder(const fs::path& folder)
{
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
}

void SyncFolderOf(const fs::path& target)
{
    SyncFolder(target.parent_path().empty() ? fs::path(".") : target.parent_path());
}

// A file a writer leaves beside its target while it works, read back from its name.
struct Leftover {
    std::string Prefix; // "." name "."
    pid_t Pid = 0;
    bool Copy = false;  // ".old": the whole old text of a file written in place
    bool Named = false; // the copy names the file it belongs to
    FileId File;
};

std::optional<Leftover> ReadLeftoverName(const std::string& name)
{
    if (name.size() < 8 || name[0] != '.')
        return std::nullopt;
    const std::string extension = name.substr(name.size() - 4);
    if (extension != ".new" && extension != ".old")
        return std::nullopt;
    const size_t dot = name.rfind('.', name.size() - 5);
    if (dot == std::string::npos || dot < 2)
        return std::nullopt;
    const std::string middle = name.substr(dot + 1, name.size() - 4 - dot - 1);
    std::vector<unsigned long long> fields;
    for (size_t from = 0;;) {
        const size_t dash = middle.find('-', from);
        const std::string f = middle.substr(from, dash == std::string::npos ? std::string::npos : dash - from);
        if (f.empty() || f.size() > 20 || f.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        fields.push_back(std::strtoull(f.c_str(), nullptr, 10));
        if (dash == std::string::npos)
            break;
        from = dash + 1;
    }
    Leftover l;
    l.Copy = extension == ".old";
    // A copy made before copies named their file has the two numbers of a new file.
    if (fields.size() != 2 && !(l.Copy && fields.size() == 5))
        return std::nullopt;
    l.Prefix = name.substr(0, dot + 1);
    l.Pid = static_cast<pid_t>(fields[0]);
    if (fields.size() == 5) {
        l.Named = true;
        l.File = FileId{fields[2], fields[3], fields[4]};
    }
    return l;
}

// The file of the folder a copy of an old text belongs to, empty when the folder holds it no
// longer. The file is the one the copy names, under its own name, under another name of it
// (a name cut to make room for the numbers, a second link), where the file system tells when
// a file was made; a copy made before copies named their file belongs to the file of its name.
fs::path FileOfCopy(const fs::path& folder, const Leftover& copy)
{
    const fs::path named = folder / copy.Prefix.substr(1, copy.Prefix.size() - 2);
    const std::optional<FileId> id = IdOf(named);
    if (!copy.Named)
        return id ? named : fs::path();
    if (id && *id == copy.File)
        return named;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path other = it->path();
        if (IdOf(other) == copy.File && (copy.File.Born != 0 || NewFilePrefix(other.filename().string()) == copy.Prefix))
            return other;
    }
    return {};
}

// The writer that left path, process pid, may still be at work. A writer at work holds its
// files locked (asked after this) but for the moment after it made one, and its number is in
// use. The number may also be in use by a process given it since (a restart numbers its
// processes anew, this program's own included): a file not written for a minute is no longer
// one being made.
bool WriterMayBeAtWork(pid_t pid, const fs::path& path)
{
    if (pid <= 0)
        return true;
    if (pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH)
        return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return true;
    constexpr time_t kMadeWithin = 60;
    return ::time(nullptr) - st.st_mtime < kMadeWithin;
}

} // namespace

void MendAfterKilledWriters(const fs::path& folderIn)
{
    const fs::path folder = folderIn.empty() ? fs::path(".") : folderIn;
    std::error_code ec;
    std::vector<std::pair<fs::path, Leftover>> left;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::optional<Leftover> l = ReadLeftoverName(it->path().filename().string());
        if (!l || WriterMayBeAtWork(l->Pid, it->path()))
            continue;
        left.emplace_back(it->path(), *l);
    }
    bool changed = false;
    for (const auto& [path, l] : left) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A writer at work holds its files locked.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            bool gone = true;
            if (l.Copy) {
                // The copy goes back into its file only while that file is the one the kill
                // cut: a file given the name since is newer than the copy, and the copy of a
                // file that is no longer there is the copy of nothing.
                const fs::path file = FileOfCopy(folder, l);
                if (!file.empty()) {
                    const int into = ::open(file.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
                    gone = into >= 0 && CopyOver(fd, into) == 0;
                    if (into >= 0)
                        ::close(into);
                } else if (!l.Named) {
                    gone = false; // a copy of before, whose file cannot be told
                }
            }
            if (gone && ::unlink(path.c_str()) == 0)
                changed = true;
        }
        ::close(fd);
    }
    if (changed)
        SyncFolder(folder);
}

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
    MendAfterKilledWriters(folder);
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
    // Held again at once: no other writer takes it for one left by a kill meanwhile.
    (void)::flock(fresh, LOCK_EX);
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
    const auto beside = [&](const std::string& name) { return folder.empty() ? fs::path(name) : folder / name; };
    const std::optional<FileId> file = IdOf(fd, "", AT_EMPTY_PATH);
    if (!file)
        return failWith(errno);
    // Written as a new file and named ".old" only once whole: a copy cut by a kill is one
    // the next replacement removes, and a ".old" left is always the whole old text.
    const fs::path copying = beside(NewFileName(target_, ::getpid(), serial));
    const fs::path copy = beside(OldCopyName(target_, serial, *file));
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
