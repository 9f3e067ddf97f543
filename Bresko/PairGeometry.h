#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Bresko.h"

// Sensor pairs, their records and the values derived from a target point. No display here.
namespace bresko {

constexpr int kPaletteSize = 28;
extern const uint32_t kPalette[kPaletteSize];

// n(n-1)/2 in 32-bit integers; 0 for fewer than two sensors.
int PairCount(int sensors);

struct SensorPair {
    int i;
    int j;
};
// (0,1), (0,2) ... (0,n-1), (1,2) ... (n-2,n-1).
std::vector<SensorPair> PairsOf(int sensors);

// The first record of the two channels in either order; -1 when none matches.
int FindRecord(const std::vector<HYPERBOLA>& records, int channelA, int channelB);

double Distance(const COORDINATE& sensor, double x, double y);

// A double truncated toward zero, held within the int32 range.
int32_t TruncToInt(double value);

// Path difference dA - dB of the pair seen from (x, y), in mm.
double PathDifference(const COORDINATE& a, const COORDINATE& b, double x, double y);
// Time difference of a path difference at the reference velocity, in µs; none when the
// velocity is not positive.
std::optional<double> BaseDeltaT(double pathDifference, double velocity);
// Velocity that explains the measured time difference, in m/s; none for a difference of 0.
std::optional<double> PairVelocity(double pathDifference, int32_t deltaT);

// The target point's values into every record of every pair (all matches): the time
// difference at the reference velocity and the velocity explaining deltaT, both as
// magnitudes signed by deltaT for the velocity. A deltaT of 0 stores 0.
void ComputePairValues(const std::vector<COORDINATE>& sensors, std::vector<HYPERBOLA>& records,
                       double x, double y, double velocity);

// Colour k of the first 28 records becomes palette entry k.
void ApplyPalette(std::vector<HYPERBOLA>& records);

// The colour of list row r: the row's entry when there is one, else none (default colour).
std::optional<uint32_t> RowColor(const std::vector<uint32_t>& colors, int row);

// The four column texts of a pair row (UTF-8). Missing values show a dash.
struct PairRow {
    std::string channels;
    std::string baseDeltaT;
    std::string measuredDeltaT;
    std::string velocity;
};
PairRow FormatPairRow(const COORDINATE& a, const COORDINATE& b, std::optional<double> baseDeltaT,
                      const HYPERBOLA* record, std::optional<double> velocity, bool magnitude);

std::string FormatMicroseconds(std::optional<double> value);
std::string FormatVelocity(std::optional<double> value);

} // namespace bresko
