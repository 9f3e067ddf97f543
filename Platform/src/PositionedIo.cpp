#include "Platform/PositionedIo.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

// call(fd, p, size, offset) until all of size has passed; a call that moves nothing fails.
template <typename Byte, typename Call>
bool Whole(int fd, Byte* p, size_t size, uint64_t offset, Call call)
{
    while (size > 0) {
        const ssize_t n = call(fd, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

} // namespace

bool ReadAt(int fd, void* buffer, size_t size, uint64_t offset)
{
    return Whole(fd, static_cast<char*>(buffer), size, offset, ::pread);
}

bool WriteAt(int fd, const void* buffer, size_t size, uint64_t offset)
{
    return Whole(fd, static_cast<const char*>(buffer), size, offset, ::pwrite);
}

} // namespace platform
