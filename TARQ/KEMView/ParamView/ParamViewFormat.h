#pragma once
// The hit list's columns as plain rules: titles, cell texts, sort keys and CSV lines. No
// widgets, so every rule is tested without a display.
#include <string>
#include <vector>

#include "KEMCommon/HitRecord.h"
#include "KEMCommon/ParamViewConfig.h"

namespace param_view {

inline constexpr int kFormatCount = 32;
inline constexpr int kDefaultCapacity = 2000;
inline constexpr int kMinCapacity = 100;
inline constexpr int kMaxCapacity = 80000;
inline constexpr const char* kCapacityKey = "ParamViewCount";

// What the cell texts depend on besides the record.
struct FormatContext {
    ParamViewConfig Columns;
    bool FftOn = false;
    bool HasFrequencyStep = false; // there is a channel row to take the rate from
    float FrequencyStep = 0.0f;
};

// Hz per spectrum bin: the rate over twice the decimation, over 512. A decimation below 1
// (a damaged settings file) counts as 2.
float FrequencyStep(uint32_t sampleRate, int decimateRate);

// The list capacity from the stored text; outside 100..80000 (or not a number) gives 2000.
int CapacityFromSetting(const std::string& text);

// Column width in pixels.
int ColumnWidth(int format);
// The column title: the parameter caption, or the alias of an external input.
std::string ColumnTitle(int format, const ParamViewConfig& columns);
// The shown formats in order.
std::vector<int> ShownFormats(const ParamViewConfig& columns);

std::string FormatCell(int format, const HitRecord& hit, const FormatContext& context);

// False when the format does not sort (the rows keep their order).
bool HasSortKey(int format, bool fftOn);
// Exact for 64-bit integers.
long double SortKey(int format, const HitRecord& hit);

// One CSV cell: the arrival time's separating blank becomes ":" (its padding stays), an
// empty cell or " -- " becomes "0".
std::string CsvCell(int format, const std::string& shown);
std::string CsvHeader(const std::vector<std::string>& titles);

} // namespace param_view
