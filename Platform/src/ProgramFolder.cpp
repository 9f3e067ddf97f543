#include "Platform/ProgramFolder.h"

#include <cstdlib>
#include <system_error>

namespace platform {

std::filesystem::path ProgramFolder()
{
    if (const char* home = std::getenv("TARQ_HOME"); home != nullptr && *home != '\0')
        return std::filesystem::path(home);
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && exe.has_parent_path())
        return exe.parent_path();
    // Without /proc the working folder is the best remaining guess.
    return std::filesystem::current_path(ec);
}

} // namespace platform
