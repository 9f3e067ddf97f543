#include "Platform/FileShare.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>

namespace platform {

namespace {

// The four bytes: opened for reading, for writing; denies reading, writing.
constexpr off_t kFirstByte = std::numeric_limits<off_t>::max() - 16;
constexpr off_t kOpenedFor[2] = {kFirstByte, kFirstByte + 1};
constexpr off_t kDenies[2] = {kFirstByte + 2, kFirstByte + 3};

struct flock ByteLock(short type, off_t at)
{
    struct flock f {};
    f.l_type = type;
    f.l_whence = SEEK_SET;
    f.l_start = at;
    f.l_len = 1;
    return f;
}

bool Set(int fd, short type, off_t at)
{
    struct flock f = ByteLock(type, at);
    int r;
    do {
        r = ::fcntl(fd, F_OFD_SETLK, &f);
    } while (r < 0 && errno == EINTR);
    return r == 0;
}

// True when an open other than fd's holds the byte.
bool HeldByOthers(int fd, off_t at)
{
    struct flock f = ByteLock(F_WRLCK, at);
    return ::fcntl(fd, F_OFD_GETLK, &f) == 0 && f.l_type != F_UNLCK;
}

} // namespace

bool TakeFileShare(int fd, int access, int share)
{
    // Own bytes first, then a look at the others': of two opens at the same moment each sees
    // the other.
    const bool mine[2][2] = {{(access & kFileRead) != 0, (access & kFileWrite) != 0},
                             {(share & kShareRead) == 0, (share & kShareWrite) == 0}};
    const off_t* bytes[2] = {kOpenedFor, kDenies};
    for (int kind = 0; kind < 2; ++kind) {
        for (int k = 0; k < 2; ++k) {
            if (mine[kind][k] && !Set(fd, F_RDLCK, bytes[kind][k]))
                return errno != EBADF; // no such locks here (EBADF: fd not open for reading)
        }
    }
    bool conflict = false;
    for (int k = 0; k < 2; ++k) {
        // What this open does, another denies; what another does, this one denies.
        conflict = conflict || (mine[0][k] && HeldByOthers(fd, kDenies[k])) ||
                   (mine[1][k] && HeldByOthers(fd, kOpenedFor[k]));
    }
    if (!conflict)
        return true;
    for (int kind = 0; kind < 2; ++kind)
        for (int k = 0; k < 2; ++k)
            Set(fd, F_UNLCK, bytes[kind][k]);
    errno = EBUSY;
    return false;
}

} // namespace platform
