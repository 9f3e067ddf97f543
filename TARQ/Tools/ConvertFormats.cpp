/*
 * Turns hit records and waveform records into lines of text or CSV. AppendHitLine walks the column
 * ids in ascending order and gives each ticked one its heading or value, closed by a comma or by
 * padding. A waveform block starts with Header, then Values converts and perhaps filters the
 * samples, and AppendSample prints them one to a line. Both paths print fractions through
 * FormatFixed. Values may return a pointer into the filter library's memory, so Release must come
 * after the last sample is read. FftEnable and Resolution must belong to the recording in hand,
 * since they decide which columns print and how.
 */
#include "Tools/ConvertFormats.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "KEMCommon/ParamDescriptors.h"
#include "KEMCommon/ResString.h"
#include "KEMCommon/SampleConversion.h"
#include "Vexcalc/Vexcalc.h"

namespace tools {

namespace {

// A text field is padded to this many columns; a longer one is not cut.
constexpr size_t kFieldWidth = 30;
constexpr unsigned kStrNo = 193;
constexpr unsigned kStrArrival = 194;
constexpr unsigned kStrExternal = 234;
constexpr unsigned kStrRms = 246;
constexpr unsigned kStrAsl = 247;

// Indexed by precision, so FormatFixed checks for 0 to 9 before it looks here.
constexpr double kPow10[] = {1.0, 10.0, 100.0, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

// The columns a text line of the field takes: two for every character beyond ASCII, as the
// double-width characters of the headings are shown.
size_t DisplayWidth(const std::string& s, size_t from)
{
    size_t width = 0;
    for (size_t i = from; i < s.size(); ++i) {
        // UTF-8 continuation bytes (10xxxxxx) add nothing, so a three-byte character counts 2 in
        // all, through its lead byte.
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80)
            ++width;
        else if ((c & 0xC0) != 0x80)
            width += 2;
    }
    return width;
}

// "%<width>d" (zero: "%0<width>d" when zeroPad).
void AppendInt(std::string& out, int64_t v, int width, bool zeroPad = false)
{
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof(digits), v);
    const int len = static_cast<int>(r.ptr - digits);
    if (len < width) {
        // The sign has to come before the zeros: -5 in width 3 gives "-05", not "0-5".
        if (zeroPad && v < 0) {
            out.push_back('-');
            out.append(static_cast<size_t>(width - len), '0');
            out.append(digits + 1, r.ptr);
            return;
        }
        out.append(static_cast<size_t>(width - len), zeroPad ? '0' : ' ');
    }
    out.append(digits, r.ptr);
}

// "%<width>.<precision>f".
size_t FormatFixed(char* text, double value, int precision);

void AppendFixedWidth(std::string& out, double v, int width, int precision)
{
    // The largest double has 309 digits before the point, so 400 bytes hold it with sign and the
    // few decimals asked for here.
    char text[400];
    const size_t len = FormatFixed(text, v, precision);
    if (len < static_cast<size_t>(width))
        out.append(static_cast<size_t>(width) - len, ' ');
    out.append(text, len);
}

std::string Heading(int id)
{
    switch (id) {
    case 0: return LoadResString(kStrNo);
    case 1: return LoadResString(kStrArrival);
    case 9: return LoadResString(kStrRms);
    case 10: return LoadResString(kStrAsl);
    default: break;
    }
    // Ids 2 to 8 follow consecutive string resources, 195 to 201.
    if (id >= 2 && id <= 8)
        return LoadResString(195 + static_cast<unsigned>(id - 2));
    // The twelve external columns share one caption and are numbered from 1: id 11 gets "1", id 22
    // gets "12".
    if (id >= 11 && id <= 22)
        return LoadResString(kStrExternal) + std::to_string(id - 10);
    if (id >= 25 && id <= 31)
        return g_ParamDescriptors[static_cast<size_t>(id)].caption;
    return std::string();
}

// Prints the time since OriginNs, or the wall clock with the nanoseconds below the millisecond at
// the end. Day 5, 09:03:07.045 and 1200 ns give " 5:09:03:07:045 001200"; the day is padded with a
// space, the rest with zeros.
void AppendArrival(std::string& out, const HitRecord& h, const HitTableSettings& s)
{
    if (s.Relative) {
        out += FormatRelativeTime(static_cast<int64_t>(h.arrivalNs) - s.OriginNs);
        return;
    }
    const SYSTEMTIME& t = h.wallClock;
    AppendInt(out, t.wDay, 2);
    out.push_back(':');
    AppendInt(out, t.wHour, 2, true);
    out.push_back(':');
    AppendInt(out, t.wMinute, 2, true);
    out.push_back(':');
    AppendInt(out, t.wSecond, 2, true);
    out.push_back(':');
    AppendInt(out, t.wMilliseconds, 3, true);
    out.push_back(' ');
    AppendInt(out, static_cast<int32_t>(h.arrivalSubMsNs), 6, true);
}

double Scaled(const HitTableSettings& s, int id, double value)
{
    return static_cast<double>(s.Factor[static_cast<size_t>(id)]) * value +
           static_cast<double>(s.Offset[static_cast<size_t>(id)]);
}

// The value of one column for one hit; false when the column prints an empty field.
bool AppendValue(std::string& out, int id, const HitRecord& h, const HitTableSettings& s)
{
    switch (id) {
    // Stored sequence numbers print one higher; the sum is taken in 64 bits so that it cannot wrap
    // at a 32-bit limit.
    case 0: AppendInt(out, int64_t{h.sequence} + 1, 9); return true;
    case 1: AppendArrival(out, h, s); return true;
    case 2: AppendInt(out, h.channel, 2); return true;
    case 3:
        if (h.amplitudeDb > 0)
            AppendFixedWidth(out, h.amplitudeDb, 5, 1);
        else
            AppendInt(out, 0, 5);
        return true;
    case 4: AppendInt(out, h.counts, 8); return true;
    case 5:
        // An end that is not after the arrival prints a plain 0 instead of a negative or wrapped
        // difference; the peak time below follows the same rule.
        if (h.endUs > h.arrivalUs)
            AppendFixedWidth(out, static_cast<double>(h.endUs - h.arrivalUs), 9, 1);
        else
            AppendInt(out, 0, 9);
        return true;
    case 6: AppendFixedWidth(out, h.energy * 1000.0, 9, 4); return true;
    case 7: AppendInt(out, h.riseCounts, 8); return true;
    case 8:
        if (h.peakUs > h.arrivalUs)
            AppendFixedWidth(out, static_cast<double>(h.peakUs - h.arrivalUs), 9, 1);
        else
            AppendInt(out, 0, 9);
        return true;
    case 9: AppendFixedWidth(out, h.rmsMv, 9, 3); return true;
    case 10: AppendFixedWidth(out, h.aslDb, 9, 1); return true;
    default: break;
    }
    if (id >= 11 && id <= 14) {
        AppendFixed(out, Scaled(s, id, h.params[id - 11]), 3);
        return true;
    }
    // Ids 15 to 22 read params[4] to params[11]. With the FFT on, slots 5 to 11 are read by ids 25
    // to 31 instead, so the two column groups exclude each other.
    if (id >= 15 && id <= 22) {
        if (s.FftEnable != 0)
            return false;
        AppendFixed(out, Scaled(s, id, h.params[id - 11]), 3);
        return true;
    }
    if (id >= 25 && id <= 31) {
        if (s.FftEnable == 0)
            return false;
        // Id 25 takes slot 6 and id 26 slot 5, in crossed order, and both are multiplied by the
        // resolution: 100 at 0.9765625 per bin prints 97.7. Ids 27 to 31 print slots 7 to 11
        // unscaled.
        const double resolution = static_cast<double>(s.Resolution);
        if (id == 25)
            AppendFixed(out, resolution * h.params[6], 1);
        else if (id == 26)
            AppendFixed(out, resolution * h.params[5], 1);
        else
            AppendFixedWidth(out, h.params[id - 20], 2, 1);
        return true;
    }
    return false;
}

} // namespace

HitTableSettings::HitTableSettings()
{
    // The arrays start as zeros, and a zero factor would print every scaled column as its bare
    // offset.
    Factor.fill(1.0f);
    Offset.fill(0.0f);
}

// The first division is between integers and drops the remainder: 1001 with decimation 1 gives
// 500, then 500 / 512 = 0.9765625. A zero decimation returns 0 instead of dividing by zero.
float SpectralResolution(int sampleRate, int decimateRate)
{
    const int divisor = 2 * decimateRate;
    if (divisor == 0)
        return 0.0f;
    return static_cast<float>(sampleRate / divisor) * 0.001953125f;
}

std::string FormatRelativeTime(int64_t ns)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%lld.%03lld%03lld%03lld", static_cast<long long>(ns / 1000000000),
                  static_cast<long long>(ns / 1000000 % 1000), static_cast<long long>(ns / 1000 % 1000),
                  static_cast<long long>(ns % 1000));
    return text;
}

namespace {

// "%.<precision>f" of value into text (at least 400 bytes); returns the length.
size_t FormatFixed(char* text, double value, int precision)
{
    // Exact when the scaled value is an integer below 10^15 and clearly away from a tie:
    // the product then rounds the same way as the exact decimal value; otherwise the
    // library's exact conversion decides.
    if (precision >= 0 && precision <= 9 && std::isfinite(value)) {
        const double scaled = std::fabs(value) * kPow10[precision];
        if (scaled < 1e15) {
            const double whole = std::floor(scaled);
            const double frac = scaled - whole;
            // The margin is wider than the rounding error of the product. 0.125 at two decimals
            // scales to 12.5, a tie, and goes to the library call below.
            if (std::fabs(frac - 0.5) > scaled * 4e-16 + 1e-300) {
                uint64_t n = static_cast<uint64_t>(whole) + (frac > 0.5 ? 1 : 0);
                char digits[32];
                char* p = digits + sizeof(digits);
                // Digits are written backwards from the end of the buffer: -1.2346 at three
                // decimals becomes n = 1235, then "5", "3", "2", ".", "1" and "-".
                for (int k = 0; k < precision; ++k) {
                    *--p = static_cast<char>('0' + n % 10);
                    n /= 10;
                }
                if (precision > 0)
                    *--p = '.';
                // Runs at least once, so a value below 1 keeps its zero before the point.
                do {
                    *--p = static_cast<char>('0' + n % 10);
                    n /= 10;
                } while (n != 0);
                // Tests the sign bit, not value < 0, so -0.0001 at three decimals prints "-0.000"
                // as printf does.
                if (std::signbit(value))
                    *--p = '-';
                const size_t len = static_cast<size_t>(digits + sizeof(digits) - p);
                std::memcpy(text, p, len);
                return len;
            }
        }
    }
    const auto r = std::to_chars(text, text + 400, value, std::chars_format::fixed, precision);
    return static_cast<size_t>(r.ptr - text);
}

} // namespace

void AppendFixed(std::string& out, double value, int precision)
{
    char text[400];
    out.append(text, FormatFixed(text, value, precision));
}

void AppendHitLine(std::string& out, const HitRecord* hit, const HitTableSettings& s, bool csv)
{
    for (int id = 0; id < kConvertColumnCount; ++id) {
        // Ids 23 and 24 have neither heading nor value, and CSV leaves out the hit number.
        if (s.Ticked[static_cast<size_t>(id)] == 0 || id == 23 || id == 24 || (csv && id == 0))
            continue;
        const size_t start = out.size();
        if (hit == nullptr) {
            if (id == 1 && !csv)
                out.push_back(' ');
            out += Heading(id);
        } else {
            // The result can be ignored: an empty field still gets its comma or its 30 spaces,
            // which keeps later columns under their headings.
            AppendValue(out, id, *hit, s);
        }
        if (csv) {
            out.push_back(',');
        } else {
            const size_t width = DisplayWidth(out, start);
            if (width < kFieldWidth)
                out.append(kFieldWidth - width, ' ');
        }
    }
    out += "\r\n";
}

CWaveBlockWriter::CWaveBlockWriter()
{
    // 1024 bytes above kFlushAt, room for one more sample line after the last check, so the buffer
    // need not grow between flushes.
    m_text.reserve(300000);
    m_input.resize(131056);
}

void CWaveBlockWriter::Header(const WaveRecord& r, bool csv)
{
    const char* comma = csv ? "," : "";
    char line[200];
    const SYSTEMTIME& t = r.wallClock;
    // The remainder by 1000000 leaves the nanoseconds below the millisecond, completing the wall
    // clock's milliseconds.
    const int n = std::snprintf(line, sizeof(line),
                                "CH:%u  DATA%s\r\nSAMPLE FREQ: %u%s \r\n"
                                "Arrival time(dd:hh:mm:ss:mmm:uuunnn): %02d:%02d:%02d:%02d:%03d %06llu%s\r\n"
                                "AMP_V%s\r\n",
                                r.channel, comma, r.sampleRate, comma, t.wDay, t.wHour, t.wMinute, t.wSecond,
                                t.wMilliseconds, static_cast<unsigned long long>(r.timeNs % 1000000), comma, comma);
    m_text.append(line, static_cast<size_t>(n));
}

void CWaveBlockWriter::AppendSample(double value, bool csv)
{
    AppendFixed(m_text, value, 6);
    if (csv)
        m_text.push_back(',');
    m_text += "\r\n";
}

const double* CWaveBlockWriter::Values(const WaveRecord& r, const WaveFilterSettings& filter)
{
    const uint32_t n = r.sampleCount;
    // The buffer grows for a long record and keeps that size for the next ones.
    if (m_input.size() < n)
        m_input.resize(n);
    const int16_t* raw = r.Samples();
    for (uint32_t k = 0; k < n; ++k)
        m_input[k] = static_cast<double>(SampleToValue(raw[k], static_cast<int16_t>(r.dataFormat), 1.0)) * 10.0;
    // Set before any return, so Release frees the filter's memory even when the unfiltered samples
    // are handed back.
    m_filtered = filter.Enabled;
    if (!filter.Enabled)
        return m_input.data();
    int aux = 0;
    int taps = 0;
    const double* coefficients = nullptr;
    if (filter.Type >= 1 && filter.Type <= 4) {
        // The upper edge matters to the band types 3 and 4; low and high pass get 0 for it.
        const double e = filter.Type >= 3 ? filter.High : 0.0;
        const double fs = static_cast<double>(r.sampleRate & ~1u);
        coefficients = firls_Calculate(filter.Order, filter.Type, filter.Low, filter.Low, e, e, fs, &aux, &taps);
    }
    const double* filtered = firls_filter(m_input.data(), coefficients, static_cast<int>(n), taps);
    if (filtered == nullptr)
        return m_input.data();
    // A symmetric filter of 101 taps delays its output by 50 samples; skipping them lines value k
    // up with input sample k. Write reads sampleCount values from here, so the filter's output
    // must reach that far.
    return filtered + (taps > 0 ? (taps - 1) / 2 : 0);
}

// Hands ok back unchanged so that Write can end with it on success and on a refused piece alike.
// Clearing the flag keeps the library's buffers from being freed twice.
bool CWaveBlockWriter::Release(bool ok)
{
    if (m_filtered) {
        firls_Terminated();
        firls_DeleteWave();
        m_filtered = false;
    }
    return ok;
}

} // namespace tools
