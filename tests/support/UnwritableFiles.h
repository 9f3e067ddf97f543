#pragma once
// Files the system refuses to write, as on a medium mounted read-only, while the scope lasts:
// marked immutable, which only a privileged user may do; Ok() says whether it could.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace tarq_test {

class UnwritableFiles {
public:
    explicit UnwritableFiles(std::vector<std::string> paths) : m_paths(std::move(paths))
    {
        for (const std::string& p : m_paths)
            m_ok = SetImmutable(p, true) && m_ok;
    }
    ~UnwritableFiles()
    {
        for (const std::string& p : m_paths)
            SetImmutable(p, false);
    }
    UnwritableFiles(const UnwritableFiles&) = delete;
    UnwritableFiles& operator=(const UnwritableFiles&) = delete;
    bool Ok() const { return m_ok; }

private:
    static bool SetImmutable(const std::string& path, bool on)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return ok;
    }
    std::vector<std::string> m_paths;
    bool m_ok = true;
};

} // namespace tarq_test
