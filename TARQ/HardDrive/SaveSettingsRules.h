#pragma once
#include <cstdint>
#include <string>

// What the save-settings page checks before it lets the user leave it; the recording file
// names rely on these rules. The page itself lives with the user interface.
namespace save_settings {

// The text that refuses label in the user-interface language, or "" when the label may be
// used: the only "_" of a recording file name separates the label from the time digits.
std::string LabelRefusal(const std::string& label);
// What keeps the store from making a recording's files from a name.
enum class NameFault {
    None,
    Underscore, // LabelRefusal
    Unsafe,     // SystemConfig::IsSafeFileLabel
    TooLong,    // longer than LongestName of the folder
};
NameFault CheckName(const std::string& name, const std::string& folder);
// The longest name, in bytes, the store can make a recording's files from in folder: the
// file system's longest file name there less what the store adds to the name.
int LongestName(const std::string& folder);
// The folder with a path separator at its end.
std::string FolderWithSeparator(const std::string& folder);
// Free space the settings need, in MB: "SaveFileMaxCount" x "SaveFileMaxSize" x 2, with the
// size held to what a pair can have and the result to what the free-space check takes.
int RequiredSpaceMB(int16_t maxCount, int maxSizeMB);
// The page's rules in order: label, folder separator (folder is updated), free space
// (CKEMDataFileManager::CheckDiskSpace shows the shortfall itself). 1 when all pass;
// otherwise 0, with the label's refusal in refusal.
int Check(const std::string& label, std::string& folder, int16_t maxCount, int maxSizeMB, std::string* refusal);

} // namespace save_settings
