#pragma once
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// A file replaced whole or not at all: written to a new file beside the target (the same
// folder, so the rename stays on one file system), flushed to disk and renamed over it. Until
// Commit succeeds the target is as it was; a replacement given up or destroyed uncommitted
// removes what it wrote. A file whose owner or group the new one cannot take, that has other
// names, or that its folder keeps from being replaced is written in place instead, its old
// text copied beside until the new one is whole; a copy left by a writer killed meanwhile is
// put back by the next replacement in the folder, or by a reader that mends the folder first.
class FileReplacement {
public:
    explicit FileReplacement(std::filesystem::path target);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Makes the new file beside the target. False (see Why) when the target is not writable
    // or its folder takes no new file.
    bool Open();
    // The stream to write to; null unless open.
    std::FILE* Stream() const { return file_; }
    bool Write(std::string_view bytes);
    // Flushes and syncs the new file, then renames it over the target. False leaves the
    // target as it was and nothing beside it.
    bool Commit();
    void Abandon();

    // The file replaced (a link's target when the name is a link).
    const std::filesystem::path& Target() const { return target_; }
    // The new file beside it while open; empty otherwise.
    const std::filesystem::path& Working() const { return temporary_; }
    // Why the last step failed, as the system words it ("No space left on device").
    const std::string& Why() const { return why_; }

private:
    bool Fail(int error);
    // The new text written into the target itself, for a file whose owner, group or other
    // names a rename would not keep.
    bool CommitInPlace();

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    std::FILE* file_ = nullptr;
    bool inPlace_ = false;
    std::string why_;
};

// What writers killed midway left in folder, mended: a new file (".new", hidden) is removed;
// the whole old text of a file written in place (".old") goes back into the file it names
// (device and inode) while that file is there, and is removed when the name now holds another
// file or none. Readers of files that may be written in place call it before they read, so
// that a file cut by a kill is read whole as it was. Files of writers still at work are left.
void MendAfterKilledWriters(const std::filesystem::path& folder);

// The whole of bytes in place of path. False, with why, leaves path as it was.
bool ReplaceFileWhole(const std::filesystem::path& path, std::string_view bytes, std::string* why = nullptr);

// A write past the file size limit ("ulimit -f") then fails with EFBIG, which the writer
// reports, instead of the signal ending the process with the file half written.
void FailWritesPastTheSizeLimit();

} // namespace platform
