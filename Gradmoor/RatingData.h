#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "Platform/MemBuffer.h"

// The rating settings: strength levels made of rules, rules made of conditions on hit
// parameters, activity levels by the number of strength-rated hits in a statistical
// period. Laid out little-endian and packed, copied byte for byte into "Gradmoor.data"
// and into the shared block after its status word.
#pragma pack(push, 1)
struct StrengthRule {
    static constexpr int kMaxConditions = 8;
    int32_t ConditionCount;
    int32_t ParameterId[kMaxConditions]; // RatingParameter id, -1 = none
    int32_t Reserved;
    double Threshold[kMaxConditions]; // a condition holds when the value is >= its threshold
};
struct StrengthLevelRecord {
    static constexpr int kMaxRules = 20;
    int32_t RuleCount;
    int32_t Reserved;
    StrengthRule Rules[kMaxRules];
};
struct ActivityBlock {
    static constexpr int kMaxLevels = 4;
    int32_t LevelCount;
    int32_t Threshold[kMaxLevels];
};
// "Gradmoor.data", exactly 6292 bytes.
struct GradmoorDataFile {
    static constexpr int kMaxStrengthLevels = 3;
    int32_t StrengthLevelCount;
    StrengthLevelRecord StrengthLevels[kMaxStrengthLevels];
    ActivityBlock Activity;
    uint32_t StatisticsTime;
};
#pragma pack(pop)
static_assert(sizeof(StrengthRule) == 104);
static_assert(offsetof(StrengthRule, Threshold) == 40);
static_assert(sizeof(StrengthLevelRecord) == 2088);
static_assert(sizeof(ActivityBlock) == 20);
static_assert(sizeof(GradmoorDataFile) == 6292);
static_assert(offsetof(GradmoorDataFile, Activity) == 6268);
static_assert(offsetof(GradmoorDataFile, StatisticsTime) == 6288);
// The shared block carries the same bytes after its status word.
static_assert(sizeof(GradmoorDataFile) == sizeof(GradmoorSettings));

constexpr uint32_t kMinStatisticsTime = 1;
constexpr uint32_t kMaxStatisticsTime = 864000;

// The eight hit parameters a strength condition can test.
struct RatingParameter {
    int Id;
    const char* English;
    const char* Chinese;
    const char* Key;
    bool WholeNumber; // edited as a whole number, stored as float64 all the same
};
constexpr int kRatingParameterCount = 8;
extern const RatingParameter kRatingParameters[kRatingParameterCount];
// True for the parameters edited as whole numbers (ids 3 to 6).
bool IsWholeNumberParameter(int id);

// The program's rating data and the rest of its process-wide state.
struct GradmoorState {
    GradmoorDataFile Rating;
    std::string DataFilePath; // program folder + "/Gradmoor.data"; empty: none
    int CharWidth = 10;       // extent of "A" in the settings dialog
    int CharHeight = 10;
    bool TopMost = false;     // settings mode: the dialog stays on top
};
GradmoorState& Gradmoor_State();
inline GradmoorDataFile& RatingData()
{
    return Gradmoor_State().Rating;
}

// The language index of this program: 0 English, 1 Chinese.
int GradmoorLanguage();
void SetGradmoorLanguage(int index);

// Zeroes the three strength levels (every parameter id -1), the activity block, and sets
// the statistics time to 20 s.
void LoadDefaultRatingData(GradmoorDataFile& data);
// Every count and id within its range, so that no reader indexes beyond the records.
bool IsValidRatingData(const GradmoorDataFile& data);

// Reads the file when it is exactly 6292 bytes; otherwise data is left as it was and the
// result is false.
bool ReadRatingDataBytes(const std::string& path, GradmoorDataFile& data);
// The same, and only when every count and id is in range as well.
bool ReadRatingDataFile(const std::string& path, GradmoorDataFile& data);
// Writes the 6292 bytes through a temporary file renamed over the old one, so a failed
// write never leaves half a file. False when anything failed.
bool WriteRatingDataFile(const std::string& path, const GradmoorDataFile& data, std::string* why = nullptr);

// The block's view of the same bytes.
GradmoorSettings ToSharedSettings(const GradmoorDataFile& data);
