/*
 * Decides whether a recording label and folder can be used and how much disk space the settings
 * call for. Check runs its tests in turn and stops at the first failure, while CheckName adds the
 * length limit that LongestName takes from the folder's file system. Both go through LabelRefusal,
 * so the underscore rule is the same on either path.
 */
#include "HardDrive/SaveSettingsRules.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>

#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/RecordingFiles.h"
#include "KEMCommon/Language.h"
#include "KEMCommon/SystemConfig.h"

namespace fs = std::filesystem;

namespace save_settings {

std::string LabelRefusal(const std::string& label)
{
    if (label.find('_') == std::string::npos)
        return std::string();
    return ByLanguageIndex<std::string>("文件名称中不能包含字符“_”。", "File name cannot contain the character '_'.");
}

NameFault CheckName(const std::string& name, const std::string& folder)
{
    if (!LabelRefusal(name).empty())
        return NameFault::Underscore;
    if (!SystemConfig::IsSafeFileLabel(name))
        return NameFault::Unsafe;
    // A very short file system limit can make LongestName negative; raised to 0, it does not wrap
    // to a huge size_t that would let long names pass.
    if (name.size() > static_cast<size_t>(std::max(LongestName(folder), 0)))
        return NameFault::TooLong;
    return NameFault::None;
}

int LongestName(const std::string& folder)
{
    // "_" and the 15 time digits, ".pra" or ".aed", and ".bak" with a number that a
    // recomputation sets the old hit file aside under.
    constexpr int kAdded = 1 + 15 + 4 + 4 + 2;
    // A folder not made yet gets the file system of the nearest one that exists.
    std::error_code ec;
    fs::path at = folder.empty() ? fs::path(".") : fs::path(folder);
    while (!fs::is_directory(at, ec) && at.has_relative_path() && at != at.parent_path())
        at = at.parent_path();
    // pathconf gives -1 for an error or for no limit, and NAME_MAX then stands in. A limit of 255
    // leaves 255 - 26 = 229 bytes.
    const long longest = ::pathconf(at.c_str(), _PC_NAME_MAX);
    return static_cast<int>(longest > 0 ? std::min<long>(longest, INT_MAX) : NAME_MAX) - kAdded;
}

std::string FolderWithSeparator(const std::string& folder)
{
    if (!folder.empty() && folder.back() == '/')
        return folder;
    return folder + "/";
}

int RequiredSpaceMB(int16_t maxCount, int maxSizeMB)
{
    // A count of 3 and a held size of 100 give 3 * 100 * 2 = 600; the 64-bit product is capped
    // before it is narrowed to int.
    const int64_t count = std::max<int64_t>(maxCount, 1);
    const int64_t size = recording_file::ClampSaveFileMaxSize(maxSizeMB);
    return static_cast<int>(std::min<int64_t>(count * size * 2, INT_MAX));
}

int Check(const std::string& label, std::string& folder, int16_t maxCount, int maxSizeMB, std::string* refusal)
{
    const std::string text = LabelRefusal(label);
    if (!text.empty()) {
        if (refusal != nullptr)
            *refusal = text;
        return 0;
    }
    // Reached only with an accepted label, so a refused one leaves the caller's folder unchanged.
    folder = FolderWithSeparator(folder);
    return CKEMDataFileManager::CheckDiskSpace(folder, RequiredSpaceMB(maxCount, maxSizeMB));
}

} // namespace save_settings
