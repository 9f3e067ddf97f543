// Tick values, number texts and the text export of the chart.
#include "Chart/ScChart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "Platform/FileReplacement.h"

namespace SIMPLE_CHART {

namespace {

constexpr double kRealSteps[] = {0.01, 0.025, 0.05, 0.1, 0.5, 1, 2, 2.5, 5, 10, 20, 25, 50, 100, 200,
                                 250, 500, 1000, 1200, 1500, 2000, 2500, 5000, 10000, 12000, 15000,
                                 20000, 25000, 50000, 100000, 120000, 150000, 200000};
constexpr long long kIntSteps[] = {1, 2, 5, 6, 8, 10, 20, 25, 50, 100, 200, 250, 500, 1000, 1200,
                                   1500, 2000, 2500, 5000, 10000, 12000, 15000, 20000, 25000, 50000,
                                   100000, 120000, 150000, 200000};

constexpr double kRealTickBound = 1e300;

std::string Printf(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// 1.50e+05 -> 1.50e+5: the exponent loses its leading zeros.
std::string ExponentText(double value)
{
    std::string text = Printf("%.2e", value);
    const size_t e = text.find('e');
    if (e == std::string::npos || e + 2 >= text.size())
        return text;
    size_t digits = e + 2;
    while (digits + 1 < text.size() && text[digits] == '0')
        text.erase(digits, 1);
    return text;
}

// %.1lf above 1, %.2lf above 0.1, else %.3lf; trailing zeros go while two or more decimals stay.
std::string FixedText(double value)
{
    std::string text = Printf(value > 1.0 ? "%.1f" : value > 0.1 ? "%.2f" : "%.3f", value);
    const size_t point = text.find('.');
    if (point != std::string::npos) {
        while (text.size() - point - 1 > 1 && text.back() == '0')
            text.pop_back();
    }
    return text;
}

std::wstring Widen(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

} // namespace

void CScChart::MakeRealTicks(double minimum, double maximum, int intervals, std::vector<double>& ticks)
{
    ticks.clear();
    const int n = intervals < 1 ? 1 : intervals;
    // Held well inside the double range so that the span, the steps and the ticks stay finite.
    minimum = std::clamp(minimum, -kRealTickBound, kRealTickBound);
    maximum = std::clamp(maximum, -kRealTickBound, kRealTickBound);
    if (minimum > maximum)
        maximum = 2 * minimum;
    const double span = maximum - minimum;
    double step = 0;
    for (double s : kRealSteps) {
        if (n * s >= span) {
            step = s;
            break;
        }
    }
    if (step == 0) {
        step = (maximum + 10000) / n;
        // A far negative minimum would otherwise need millions of ticks.
        if (!(step * n >= span))
            step = span / n;
    }
    ticks.push_back(minimum);
    // k x step rather than a running sum, so ticks stay exact multiples; far from 0 the
    // multiples can fall below a value's resolution, so each tick is at least the next double.
    double k = minimum < step ? 1 : std::floor(minimum / step) + 1;
    double previous = minimum;
    for (;;) {
        double tick = k * step;
        k += 1;
        if (!(tick > previous))
            tick = std::nextafter(previous, std::numeric_limits<double>::infinity());
        ticks.push_back(tick);
        previous = tick;
        if (tick >= maximum)
            break;
    }
}

void CScChart::MakeIntTicks(long long minimum, long long maximum, int intervals, std::vector<long long>& ticks)
{
    ticks.clear();
    const long long n = intervals < 1 ? 1 : intervals;
    if (minimum > maximum)
        maximum = 2 * minimum;
    const long long span = maximum - minimum;
    long long step = 0;
    for (long long s : kIntSteps) {
        if (n * s >= span) {
            step = s;
            break;
        }
    }
    if (step == 0) {
        step = ((maximum / 10000) + 1) * 10000 / n;
        if (step < 1 || step * n < span)
            step = (span + n - 1) / n;
    }
    ticks.push_back(minimum);
    long long k = minimum < step ? 1 : minimum / step + 1;
    for (;; ++k) {
        const long long tick = k * step;
        ticks.push_back(tick);
        if (tick >= maximum)
            break;
    }
}

std::wstring CScChart::RealLabel(double value)
{
    return Widen(value > 100000 ? ExponentText(value) : FixedText(value));
}

std::wstring CScChart::IntLabel(double value)
{
    if (value > 100000)
        return Widen(ExponentText(value));
    return std::to_wstring(TruncToInt(value));
}

std::string CScChart::RealExportText(double value)
{
    return FixedText(value);
}

std::string CScChart::IntExportText(double value)
{
    return std::to_string(TruncToInt(value));
}

bool CScChart::ExportText(const std::string& path, int format, std::string* why) const
{
    size_t rows = 0;
    for (const Entry& e : m_series)
        rows = std::max(rows, static_cast<size_t>(e.series->Count()));
    // An old file of that name stays whole until the new one is: a failed export keeps it.
    platform::FileReplacement file(path);
    bool ok = file.Open();
    const std::string separator = format == 1 ? "," : " \t";
    std::string line;
    for (size_t r = 0; r < rows && ok; ++r) {
        line.clear();
        for (const Entry& e : m_series) {
            const CScSeries& s = *e.series;
            if (!line.empty())
                line += separator;
            if (r < static_cast<size_t>(s.Count())) {
                const double x = s.XValues()[r];
                const double y = s.YValues()[r];
                line += s.XIsReal ? RealExportText(x) : IntExportText(x);
                line += separator;
                line += s.YIsReal ? RealExportText(y) : IntExportText(y);
            } else {
                line += separator;
            }
        }
        line += "\r\n";
        ok = file.Write(line);
    }
    ok = ok && file.Commit();
    if (!ok && why != nullptr)
        *why = file.Why();
    return ok;
}

} // namespace SIMPLE_CHART
