// Built with the loop vectoriser on: the words of every format are converted with the same
// float operations, in the same order, as SampleToValue does them one by one.
#include "HardDrive/PulsorInput.h"

#include <algorithm>
#include <bit>

#include "KEMCommon/SampleConversion.h"
#include "KEMCommon/WaveRecord.h"

namespace {

double ScaleOf(uint16_t dataFormat)
{
    return dataFormat == 1 ? 131072.0 : 32768.0;
}

int32_t Rounded(double value, double scale)
{
    // The clamp keeps a value of an unknown code that overflows from wrapping round.
    return static_cast<int32_t>(std::clamp(value * scale + 0.5, -2147483648.0, 2147483647.0));
}

// For every defined code the value times the scale, plus one half, comes out the same in a
// float as in a double and stays far inside the int32 range; a vector holds twice as many
// floats.
template <typename Value>
void ConvertInFloats(const int16_t* in, uint32_t n, int32_t* out, double scale, Value value)
{
    const auto s = static_cast<float>(scale);
    for (uint32_t j = 0; j < n; ++j)
        out[j] = static_cast<int32_t>(value(in[j]) * s + 0.5f);
}

// A mantissa-and-exponent word: the mantissa times 2^exponent is exact in a float, and
// the power of two built from its bits vectorises where a variable shift does not.
float MantissaValue(int16_t word, float divisor)
{
    const int32_t w = word;
    const float power = std::bit_cast<float>(static_cast<uint32_t>((127 + (w & 7)) << 23));
    return static_cast<float>(w >> 3) * power / divisor;
}

void ConvertMantissa(const int16_t* in, uint32_t n, int32_t* out, double scale, float divisor)
{
    ConvertInFloats(in, n, out, scale, [divisor](int16_t s) { return MantissaValue(s, divisor); });
}

} // namespace

int32_t PulsorInputOf(int16_t word, uint16_t dataFormat)
{
    return Rounded(static_cast<double>(SampleToValue(word, static_cast<int16_t>(dataFormat), 1.0)), ScaleOf(dataFormat));
}

void ConvertToPulsorInput(const int16_t* in, uint32_t n, uint16_t dataFormat, int32_t* out)
{
    const double scale = ScaleOf(dataFormat);
    switch (dataFormat) {
    case 100:
        ConvertInFloats(in, n, out, scale, [](int16_t s) { return static_cast<float>(s) * 5.0f * 1.52587890625e-5f; });
        return;
    case 101:
        ConvertInFloats(in, n, out, scale, [](int16_t s) {
            const float v = static_cast<float>(s) * 2.0f * 5.0f * 3.0517578125e-5f;
            return static_cast<float>(static_cast<double>(v) / 100.0 / 10.0);
        });
        return;
    case 7:
        ConvertInFloats(in, n, out, scale, [](int16_t s) { return static_cast<float>(s) * 3.0517578125e-5f; });
        return;
    case 0:
    case 2: ConvertMantissa(in, n, out, scale, 131072.0f); return;
    case 1: ConvertMantissa(in, n, out, scale, 524288.0f); return;
    case 3: ConvertMantissa(in, n, out, scale, 262144.0f); return;
    case 4: ConvertMantissa(in, n, out, scale, 655360.0f); return;
    case 5: ConvertMantissa(in, n, out, scale, 1310720.0f); return;
    case 6: ConvertMantissa(in, n, out, scale, 13107200.0f); return;
    default:
        for (uint32_t j = 0; j < n; ++j)
            out[j] = Rounded(static_cast<double>(MantissaValue(in[j], 1.0f)), scale);
        return;
    }
}

bool WaveFitsBlock(const WaveRecord& wave, uint32_t length)
{
    return wave.sampleCount <= length;
}
