#pragma once
#include <filesystem>
#include <string>

namespace platform {

// "tmp" in the program's folder, whether it exists or not.
std::filesystem::path ProgramScratchFolder();
// Where the program's scratch folders go: ProgramScratchFolder (made when missing), or the
// system's temporary folder ($TMPDIR, else /tmp) when that cannot be made.
std::filesystem::path ScratchRoot();

// A folder only this process uses: made with mkdtemp (mode 0700) as <prefix>XXXXXX, holding
// a lock file that stays locked while the folder lives. Files in it are made by this process
// alone, so nothing of anyone else's is ever opened or deleted through it. Removed with
// everything in it when the object goes; after a crash the start-up clean-up finds it by its
// free lock.
class CPrivateTempFolder {
public:
    static constexpr const char* kLockName = "owner.lock";

    CPrivateTempFolder() = default;
    ~CPrivateTempFolder();
    CPrivateTempFolder(const CPrivateTempFolder&) = delete;
    CPrivateTempFolder& operator=(const CPrivateTempFolder&) = delete;

    // Makes the folder under root (created when missing). False when it cannot be made or
    // locked; nothing is left behind then.
    bool Create(const std::filesystem::path& root, const std::string& prefix);
    bool Ready() const { return m_lockFd >= 0; }
    const std::filesystem::path& Path() const { return m_path; }
    // The path of a file named name in the folder; name is a plain file name.
    std::string FilePath(const std::string& name) const;
    // Deletes the file of that name in the folder; failures are ignored.
    void Remove(const std::string& name) const;
    // Deletes the folder and everything in it.
    void Release();

private:
    std::filesystem::path m_path;
    int m_lockFd = -1;
};

// Deletes the folders <prefix>XXXXXX under root that belong to this user and whose lock is
// free: their process has ended. Folders of running processes, links and anything not
// named so stay. Returns how many were deleted.
int RemoveAbandonedTempFolders(const std::filesystem::path& root, const std::string& prefix);
// The same under both places ScratchRoot may choose.
int RemoveAbandonedScratchFolders(const std::string& prefix);

} // namespace platform
