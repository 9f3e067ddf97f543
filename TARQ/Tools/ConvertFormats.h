#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "KEMCommon/HitRecord.h"
#include "KEMCommon/WaveRecord.h"

// What the text/CSV conversion writes: the hit table lines, the waveform blocks and the
// relative-time form, and the optional FIR filter of the waveform samples.
namespace tools {

inline constexpr int kConvertColumnCount = 32;

// The hit columns and how their values print.
struct HitTableSettings {
    std::array<uint8_t, kConvertColumnCount> Ticked{};   // by parameter id
    std::array<float, kConvertColumnCount> Factor{};     // ids 11..22 are scaled
    std::array<float, kConvertColumnCount> Offset{};
    uint32_t FftEnable = 0;          // of the recording being converted
    float Resolution = 0.0f;         // frequency per spectral bin of that recording
    bool Relative = false;
    int64_t OriginNs = 0;            // the relative-time origin

    HitTableSettings();
};

// The frequency per spectral bin: sample rate / (2 x decimation) in whole units, / 512.
float SpectralResolution(int sampleRate, int decimateRate);

// "%lld.%03lld%03lld%03lld" of seconds, milliseconds, microseconds and nanoseconds.
std::string FormatRelativeTime(int64_t ns);

// Appends the heading line (heading true) or one hit's line, "\r\n" included.
void AppendHitLine(std::string& out, const HitRecord* hit, const HitTableSettings& s, bool csv);

struct WaveFilterSettings {
    bool Enabled = false;
    int Type = 1;       // 1 low pass, 2 high pass, 3 band pass, 4 band stop
    int Order = 100;
    double Low = 0.0;   // kHz, as the records' sample rate
    double High = 0.0;
};

// Formats waveform blocks; holds the buffers of one conversion.
class CWaveBlockWriter {
public:
    // Flushes of the text buffer: after a sample line once more than this is held.
    static constexpr size_t kFlushAt = 298976;

    CWaveBlockWriter();
    // Formats the block of one record and hands the text to sink in pieces of at most
    // about 300000 bytes; false as soon as the sink refuses one.
    template <class Sink>
    bool Write(const WaveRecord& record, const WaveFilterSettings& filter, bool csv, Sink&& sink)
    {
        m_text.clear();
        Header(record, csv);
        const double* values = Values(record, filter);
        const uint32_t n = record.sampleCount;
        for (uint32_t k = 0; k < n; ++k) {
            AppendSample(values[k], csv);
            if (m_text.size() > kFlushAt) {
                if (!sink(m_text.data(), m_text.size()))
                    return Release(false);
                m_text.clear();
            }
        }
        const bool ok = m_text.empty() || sink(m_text.data(), m_text.size());
        return Release(ok);
    }

private:
    void Header(const WaveRecord& record, bool csv);
    void AppendSample(double value, bool csv);
    // The sample values, filtered when asked; valid until Release.
    const double* Values(const WaveRecord& record, const WaveFilterSettings& filter);
    bool Release(bool ok);

    std::string m_text;
    std::vector<double> m_input;
    bool m_filtered = false;
};

// Appends "%.<precision>f" of value exactly as printf would.
void AppendFixed(std::string& out, double value, int precision);

} // namespace tools
