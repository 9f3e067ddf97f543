#include "HardDrive/SaveSettingsRules.h"

#include <algorithm>
#include <climits>

#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/RecordingFiles.h"
#include "KEMCommon/Language.h"

namespace save_settings {

std::string LabelRefusal(const std::string& label)
{
    if (label.find('_') == std::string::npos)
        return std::string();
    return ByLanguageIndex<std::string>("文件名称中不能包含字符“_”。", "File name cannot contain the character '_'.");
}

std::string FolderWithSeparator(const std::string& folder)
{
    if (!folder.empty() && folder.back() == '/')
        return folder;
    return folder + "/";
}

int RequiredSpaceMB(int16_t maxCount, int maxSizeMB)
{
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
    folder = FolderWithSeparator(folder);
    return CKEMDataFileManager::CheckDiskSpace(folder, RequiredSpaceMB(maxCount, maxSizeMB));
}

} // namespace save_settings
