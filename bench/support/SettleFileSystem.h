#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <string>

// Waits until the file system of folder has written everything pending (data, journal,
// blocks of deleted files), so that a measurement does not pay for the one before it.
inline void SettleFileSystem(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::syncfs(fd);
    ::close(fd);
}
