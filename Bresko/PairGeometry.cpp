/*
 * Enumerates sensor pairs, matches them to measured records by channel numbers and derives time
 * differences and velocities for a target point. Distances feed PathDifference, whose result goes
 * into BaseDeltaT or PairVelocity; ComputePairValues runs that chain over all pairs and stores
 * whole numbers in the records. Values that cannot be computed travel as empty optionals and end
 * as 0 in a record or as a dash in the row texts. Nothing here keeps state between calls.
 */
#include "PairGeometry.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace bresko {

const uint32_t kPalette[kPaletteSize] = {
    0xFF0033, 0x666699, 0xCC3399, 0x339933, 0x385E0F, 0xFF6100, 0x3D9140,
    0x873324, 0x8A2BE2, 0x872657, 0x8CB4D2, 0x13458B, 0x0045FF, 0x7A96E9,
    0x000080, 0xDCDCDC, 0x5C5CCD, 0x8F8F8C, 0xFAFAFF, 0x4763FF, 0x7A96E6,
    0x2D52A0, 0xEEF5FF, 0x89DAFF, 0xE6F0FA, 0x3F85CD, 0xC4E4FF, 0x8CB4D2,
};

int PairCount(int sensors)
{
    if (sensors < 2)
        return 0;
    // Multiplied in 64 bits because the product can pass the int32 range before halving: 50000
    // sensors give 2,499,950,000, then 1,249,975,000.
    return static_cast<int>(static_cast<int64_t>(sensors) * (sensors - 1) / 2);
}

std::vector<SensorPair> PairsOf(int sensors)
{
    std::vector<SensorPair> pairs;
    pairs.reserve(static_cast<size_t>(PairCount(sensors)));
    for (int i = 0; i < sensors; ++i)
        for (int j = i + 1; j < sensors; ++j)
            pairs.push_back({i, j});
    return pairs;
}

int FindRecord(const std::vector<HYPERBOLA>& records, int channelA, int channelB)
{
    for (size_t k = 0; k < records.size(); ++k) {
        const HYPERBOLA& r = records[k];
        if ((r.channelA == channelA && r.channelB == channelB) || (r.channelA == channelB && r.channelB == channelA))
            return static_cast<int>(k);
    }
    return -1;
}

double Distance(const COORDINATE& sensor, double x, double y)
{
    return std::hypot(x - sensor.x, y - sensor.y);
}

int32_t TruncToInt(double value)
{
    // NaN fails both range comparisons below, and converting it or an out-of-range double to an
    // integer is undefined, so these checks must precede the cast.
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

double PathDifference(const COORDINATE& a, const COORDINATE& b, double x, double y)
{
    return Distance(a, x, y) - Distance(b, x, y);
}

std::optional<double> BaseDeltaT(double pathDifference, double velocity)
{
    // Written as a negation so that a NaN velocity is refused along with zero and negative ones.
    if (!(velocity > 0))
        return std::nullopt;
    // Millimetres over m/s give milliseconds, hence the factor: 300 mm at 3000 m/s is 0.1, stored
    // as 100 µs.
    return pathDifference / velocity * 1000.0;
}

std::optional<double> PairVelocity(double pathDifference, int32_t deltaT)
{
    if (deltaT == 0)
        return std::nullopt;
    return pathDifference / deltaT * 1000.0;
}

void ComputePairValues(const std::vector<COORDINATE>& sensors, std::vector<HYPERBOLA>& records,
                       double x, double y, double velocity)
{
    for (const SensorPair& p : PairsOf(static_cast<int>(sensors.size()))) {
        const COORDINATE& a = sensors[static_cast<size_t>(p.i)];
        const COORDINATE& b = sensors[static_cast<size_t>(p.j)];
        // The magnitude makes the result independent of which sensor comes first. The velocity's
        // sign then comes from deltaT alone: 300 mm with -100 µs gives -3000 m/s.
        const double path = std::fabs(PathDifference(a, b, x, y));
        const int32_t base = TruncToInt(BaseDeltaT(path, velocity).value_or(0.0));
        // Runs on after a match so that duplicate records of a pair are filled too, whereas
        // FindRecord stops at the first.
        for (HYPERBOLA& r : records) {
            if (!((r.channelA == a.id && r.channelB == b.id) || (r.channelA == b.id && r.channelB == a.id)))
                continue;
            r.calibratedDeltaT = base;
            r.calibratedVelocity = TruncToInt(PairVelocity(path, r.deltaT).value_or(0.0));
        }
    }
}

void ApplyPalette(std::vector<HYPERBOLA>& records)
{
    // Records past the palette's end keep the colour they had.
    for (size_t k = 0; k < records.size() && k < static_cast<size_t>(kPaletteSize); ++k)
        records[k].color = kPalette[k];
}

std::optional<uint32_t> RowColor(const std::vector<uint32_t>& colors, int row)
{
    // The negative test comes first, since the cast would turn -1 into a huge index.
    if (row < 0 || static_cast<size_t>(row) >= colors.size())
        return std::nullopt;
    return colors[static_cast<size_t>(row)];
}

namespace {

std::string printed(const char* format, double value)
{
    char text[64];
    // Output longer than 63 characters is cut, not written past the buffer. The formats used here
    // round, so 99.6 prints as 100.
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

std::string FormatMicroseconds(std::optional<double> value)
{
    // The two escapes are the UTF-8 bytes of the Greek mu. The second ends before the s only
    // because s is not a hex digit.
    return value ? printed("%.f\xCE\xBCs", *value) : std::string("-");
}

std::string FormatVelocity(std::optional<double> value)
{
    return value ? printed("%.fm / s", *value) : std::string("-");
}

PairRow FormatPairRow(const COORDINATE& a, const COORDINATE& b, std::optional<double> baseDeltaT,
                      const HYPERBOLA* record, std::optional<double> velocity, bool magnitude)
{
    PairRow row;
    char text[160];
    // Coordinates are truncated, not rounded: sensor 3 at (10.9, 20.2) and sensor 5 at (40, 0)
    // give 3(10,20)/5(40,0).
    std::snprintf(text, sizeof text, "%d(%d,%d)/%d(%d,%d)", a.id, TruncToInt(a.x), TruncToInt(a.y), b.id,
                  TruncToInt(b.x), TruncToInt(b.y));
    row.channels = text;
    row.baseDeltaT = FormatMicroseconds(baseDeltaT);
    row.measuredDeltaT = record != nullptr ? FormatMicroseconds(static_cast<double>(record->deltaT)) : std::string("-");
    if (velocity && magnitude)
        velocity = std::fabs(*velocity);
    row.velocity = FormatVelocity(velocity);
    return row;
}

} // namespace bresko
