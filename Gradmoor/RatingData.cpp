/*
 * Holds the process-wide rating data and moves it between memory, the data file and the shared
 * block as raw bytes. Reading goes through a local copy at each stage, so the caller's data
 * changes only once size and, in ReadRatingDataFile, ranges have passed. Writing does not
 * validate.
 */
#include "RatingData.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "KEMCommon/Language.h"
#include "Platform/FileReplacement.h"

// Lookups use the id as index, so each row must stand at the position its id names.
const RatingParameter kRatingParameters[kRatingParameterCount] = {
    {0, "AMP", "AMP", "ae_amp", false},
    {1, "ASL", "ASL", "ae_asl", false},
    {2, "Power", "Power", "ae_power", false},
    {3, "Duration", "持续时间", "ae_durning_time", true},
    {4, "Ringdown", "振铃计数", "ae_ringing_num", true},
    {5, "RisingRingdown", "上升计数", "ae_rising_num", true},
    {6, "Risetime", "上升时间", "ae_rising_time", true},
    {7, "RMS", "RMS", "ae_rms", false},
};

bool IsWholeNumberParameter(int id)
{
    // The range test comes first because an unused condition carries id -1, which must not index
    // the table.
    return id >= 0 && id < kRatingParameterCount && kRatingParameters[id].WholeNumber;
}

GradmoorState& Gradmoor_State()
{
    // Built on first use with the defaults, so callers never see uninitialized rating data.
    static GradmoorState state = [] {
        GradmoorState s;
        LoadDefaultRatingData(s.Rating);
        return s;
    }();
    return state;
}

// The texts in code are chosen through the main program's language index, whose 0 is
// Chinese: this program's 0 is English.
int GradmoorLanguage()
{
    return g_LanguageIndex.load() == 0 ? 1 : 0;
}

void SetGradmoorLanguage(int index)
{
    g_LanguageIndex.store(index == 1 ? 0 : 1);
}

void LoadDefaultRatingData(GradmoorDataFile& data)
{
    // Zero bytes give empty counts, but id 0 is a real parameter (AMP), hence the loop that marks
    // every condition slot as unused with -1.
    std::memset(&data, 0, sizeof(data));
    for (auto& level : data.StrengthLevels)
        for (auto& rule : level.Rules)
            for (auto& id : rule.ParameterId)
                id = -1;
    data.StatisticsTime = 20;
}

bool IsValidRatingData(const GradmoorDataFile& data)
{
    if (data.StrengthLevelCount < 0 || data.StrengthLevelCount > GradmoorDataFile::kMaxStrengthLevels)
        return false;
    // Covers all three levels and all their rules, including those beyond the counts in use, so
    // stale records there can fail the whole set.
    for (const auto& level : data.StrengthLevels) {
        if (level.RuleCount < 0 || level.RuleCount > StrengthLevelRecord::kMaxRules)
            return false;
        for (const auto& rule : level.Rules) {
            if (rule.ConditionCount < 0 || rule.ConditionCount > StrengthRule::kMaxConditions)
                return false;
            for (int32_t id : rule.ParameterId)
                if (id < -1 || id >= kRatingParameterCount)
                    return false;
        }
    }
    return data.Activity.LevelCount >= 0 && data.Activity.LevelCount <= ActivityBlock::kMaxLevels;
}

bool ReadRatingDataBytes(const std::string& path, GradmoorDataFile& data)
{
    if (path.empty())
        return false;
    // A save cut by a kill is read as the whole file it was.
    platform::MendAfterKilledWriters(std::filesystem::path(path).parent_path());
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    GradmoorDataFile read;
    const size_t got = std::fread(&read, 1, sizeof(read), file);
    // The extra read detects a longer file: at 6293 bytes the full record arrives, but fgetc
    // returns a byte instead of EOF and the file is refused.
    const bool atEnd = got == sizeof(read) && std::fgetc(file) == EOF;
    std::fclose(file);
    if (!atEnd)
        return false;
    data = read;
    return true;
}

bool ReadRatingDataFile(const std::string& path, GradmoorDataFile& data)
{
    GradmoorDataFile read;
    if (!ReadRatingDataBytes(path, read) || !IsValidRatingData(read))
        return false;
    data = read;
    return true;
}

bool WriteRatingDataFile(const std::string& path, const GradmoorDataFile& data, std::string* why)
{
    if (path.empty()) {
        if (why != nullptr)
            *why = "no file name";
        return false;
    }
    return platform::ReplaceFileWhole(path, std::string_view(reinterpret_cast<const char*>(&data), sizeof(data)), why);
}

GradmoorSettings ToSharedSettings(const GradmoorDataFile& data)
{
    GradmoorSettings settings;
    // Filling the whole target relies on both types having equal size, which the header asserts at
    // compile time.
    std::memcpy(&settings, &data, sizeof(settings));
    return settings;
}
