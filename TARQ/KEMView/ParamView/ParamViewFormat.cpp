/*
 * Turns hits into cell text, sort keys and CSV text, and works out the list's columns from the
 * configuration. A format number chooses the quantity throughout: 0 to 10 are fields of the hit
 * itself, 11 to 22 external parameters and 25 to 31 spectral values. Both latter groups read the
 * hit's params array, so the FFT setting decides whether 16 to 22 or 25 to 31 are filled. The
 * functions keep no state between calls.
 */
#include "KEMView/ParamView/ParamViewFormat.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "KEMCommon/ParamDescriptors.h"

namespace param_view {

namespace {

// The attribute has the compiler check arguments against the format string. It sits on a separate
// declaration because GCC rejects it in this position on a definition.
std::string Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Print(const char* format, ...)
{
    char buffer[128];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // vsnprintf returns the length the full text would need, so it is capped at the 127 characters
    // the buffer can hold.
    return n < 0 ? std::string() : std::string(buffer, std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1));
}

bool IsExternal(int format) { return format >= 11 && format <= 22; }
bool IsFftShared(int format) { return format >= 16 && format <= 22; }
bool IsSpectrum(int format) { return format >= 25 && format <= 31; }

} // namespace

// Width of one frequency bin. The first division is integral and drops its remainder: 1000000 with
// decimation 2 gives 250000, then 488.28125. A rate below 1 counts as 2, which also keeps the
// divisor from being zero.
float FrequencyStep(uint32_t sampleRate, int decimateRate)
{
    const uint32_t decimation = decimateRate < 1 ? 2u : static_cast<uint32_t>(decimateRate);
    const uint32_t perBin = sampleRate / (2u * decimation);
    return static_cast<float>(perBin) * (1.0f / 512.0f);
}

int CapacityFromSetting(const std::string& text)
{
    // atoi yields 0 for text without a leading number. A value outside the limits becomes the
    // default and is not clamped to the nearer limit.
    const int value = std::atoi(text.c_str());
    return value < kMinCapacity || value > kMaxCapacity ? kDefaultCapacity : value;
}

int ColumnWidth(int format)
{
    if (format == 1)
        return 200;
    return format <= 3 ? 80 : 120;
}

std::string ColumnTitle(int format, const ParamViewConfig& columns)
{
    if (IsExternal(format))
        return columns.ParamAlias[format - 11];
    // Guards the descriptor table against an index outside it; such formats get an empty title.
    if (format < 0 || format >= kFormatCount)
        return std::string();
    return g_ParamDescriptors[static_cast<size_t>(format)].caption;
}

// Columns come out in ascending format order, so a position in the result is a column and the
// value there its format.
std::vector<int> ShownFormats(const ParamViewConfig& columns)
{
    std::vector<int> shown;
    for (int f = 0; f < kFormatCount; ++f)
        if (columns.IsCheck[f] != 0)
            shown.push_back(f);
    return shown;
}

std::string FormatCell(int format, const HitRecord& hit, const FormatContext& context)
{
    switch (format) {
    // Hit 4294967295 is record 0, as the go-to counts it.
    case 0: return Print("%8u", uint32_t(hit.sequence + 1));
    case 1: {
        const SYSTEMTIME& t = hit.wallClock;
        return Print("%2d:%02d:%02d:%02d:%03d %06d", t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds,
                     static_cast<int>(hit.arrivalSubMsNs));
    }
    case 2: return Print("%2d", hit.channel);
    case 3: return Print("%9.1f", hit.amplitudeDb);
    case 4: return Print("%8d", hit.counts);
    case 5: return Print("%9d", static_cast<int32_t>(HitDurationUs(hit)));
    case 6: return Print("%12.3f", hit.energy * 1000.0);
    case 7: return Print("%8d", hit.riseCounts);
    case 8: return Print("%lld", static_cast<long long>(HitRiseTimeUs(hit)));
    case 9: return Print("%12.3f", hit.rmsMv);
    case 10: return Print("%9.1f", hit.aslDb);
    default: break;
    }
    if (IsExternal(format)) {
        if (IsFftShared(format) && context.FftOn)
            return std::string();
        const int k = format - 11;
        // Format 13 reads index 2: a raw 3 with factor 2 and offset 1 shows as 7.000.
        return Print("%.3f", hit.params[k] * context.Columns.ParamFactor[k] + context.Columns.ParamOffset[k]);
    }
    if (!IsSpectrum(format) || !context.FftOn)
        return std::string();
    if (format == 25 || format == 26) {
        // Without a known step, bins cannot be turned into a frequency, so the cell stays blank.
        if (!context.HasFrequencyStep)
            return std::string();
        const int slot = format == 25 ? hit_fft_slot::kCentroidBins : hit_fft_slot::kPeakFrequencyBin;
        return Print("%.1f", hit.params[slot] * context.FrequencyStep);
    }
    return Print("%2.1f", hit.params[hit_fft_slot::kPartialPowerFirst + (format - 27)]);
}

// Follows the blanks of FormatCell, except that 25 and 26 stay sortable without a frequency step,
// since bin order needs none.
bool HasSortKey(int format, bool fftOn)
{
    if (format < 0 || format >= kFormatCount || format == 23 || format == 24)
        return false;
    if (IsFftShared(format))
        return !fftOn;
    if (IsSpectrum(format))
        return fftOn;
    return true;
}

// Keys are raw values, without the scaling used for display. Formats without a key return 0 and
// compare equal, so HasSortKey has to be asked first.
long double SortKey(int format, const HitRecord& hit)
{
    switch (format) {
    case 0: return hit.sequence;
    case 1: return hit.arrivalNs;
    case 2: return hit.channel;
    case 3: return hit.amplitudeDb;
    case 4: return hit.counts;
    case 5: return HitDurationUs(hit);
    case 6: return hit.energy;
    case 7: return hit.riseCounts;
    case 8: return HitRiseTimeUs(hit);
    case 9: return hit.rmsMv;
    case 10: return hit.aslDb;
    case 25: return hit.params[hit_fft_slot::kCentroidBins];
    case 26: return hit.params[hit_fft_slot::kPeakFrequencyBin];
    default: break;
    }
    if (IsExternal(format))
        return hit.params[format - 11];
    if (format >= 27 && format <= 31)
        return hit.params[hit_fft_slot::kPartialPowerFirst + (format - 27)];
    return 0;
}

// Blank cells are written as 0. In format 1, " 7:09:05:02:015 000123" becomes "
// 7:09:05:02:015:000123".
std::string CsvCell(int format, const std::string& shown)
{
    if (shown.empty() || shown == " -- ")
        return "0";
    std::string cell = shown;
    if (format == 1) {
        // The blank between milliseconds and the rest, not the padding of a one-digit day.
        const size_t text = cell.find_first_not_of(' ');
        const size_t blank = cell.find(' ', text == std::string::npos ? 0 : text);
        if (blank != std::string::npos)
            cell[blank] = ':';
    }
    return cell;
}

std::string CsvHeader(const std::vector<std::string>& titles)
{
    std::string line;
    for (size_t i = 0; i < titles.size(); ++i) {
        if (i > 0)
            line += ", ";
        line += titles[i];
    }
    return line + "\r\n";
}

} // namespace param_view
