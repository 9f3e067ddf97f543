#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

// The pieces of the start-up that touch files beside the program.

// "%d.%d.%d.%d" of the program's version; empty when the build carries none.
std::string GetAppFileVersion();

// A name of the temporary recordings that replay of some recording kinds leaves in the
// program folder: "tmp_", up to sixteen characters, a dot and up to three characters, none
// of them a dot (the pattern "tmp_????????????????.???").
bool IsTempRecordingName(const std::string& name);
// Deletes the regular files in folder whose names are temporary recordings; failures are
// ignored. Returns how many were deleted.
int DeleteTempFiles(const std::filesystem::path& folder);

// Where crash reports go: beside the program when its folder takes files, else the user's
// own folder for them.
std::string CrashDumpFolder(const std::filesystem::path& programFolder);

// The language of the run from the settings' LangID (4 Chinese, 9 English, 0 undecided)
// and the first-run marker "Language.Txt" in folder, which is deleted when present unless
// consume is off (a second copy leaves the running copy's marker alone).
// Undecided becomes Chinese with the marker and English without it.
int16_t DecideLanguage(int16_t langId, const std::filesystem::path& folder, bool consume = true);

// Only one copy of the program runs per program folder: an exclusive lock on the folder
// itself, which needs no right to write there (an installed folder takes no files). The
// kernel drops the lock when the process ends, however it ends.
class CSingleInstanceLock {
public:
    CSingleInstanceLock() = default;
    ~CSingleInstanceLock();
    CSingleInstanceLock(const CSingleInstanceLock&) = delete;
    CSingleInstanceLock& operator=(const CSingleInstanceLock&) = delete;

    enum class Claim { Claimed, OtherCopy, Unguarded };
    // Claimed also when this object held the lock already. Unguarded: the folder cannot be
    // opened, so nothing guards against a second copy.
    Claim TryClaim(const std::filesystem::path& folder);
    bool Held() const { return m_fd >= 0; }
    // Gives the lock up, so that a new copy started right after passes.
    void Release();

private:
    int m_fd = -1;
};
