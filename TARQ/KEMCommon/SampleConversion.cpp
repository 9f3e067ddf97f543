/*
 * Converts between stored 16-bit sample words and physical values, and turns gains and coordinates
 * into the ratios and angles that go with them. The format code picks the scaling; codes 100 and
 * 101 ignore the ratio.
 */
#include "KEMCommon/SampleConversion.h"

#include <cmath>

namespace {

// Magnitude of a mantissa-and-exponent word: upper 13 bits signed, lower 3 the exponent.
int MantissaMagnitude(int16_t word)
{
    const int mantissa = word >> 3; // arithmetic shift keeps the sign
    const int exponent = word & 7;
    // Word -14 holds mantissa -2 and exponent 2, giving -8.
    return mantissa * (1 << exponent);
}

float ScaledByDivisor(int16_t word, float divisor, double ratio)
{
    const float v = static_cast<float>(MantissaMagnitude(word)) / divisor;
    return static_cast<float>(static_cast<double>(v) / ratio);
}

} // namespace

float SampleToValue(int16_t sample, int16_t dataFormat, double ratio)
{
    switch (dataFormat) {
    case 100:
        return static_cast<float>(sample) * 5.0f * 1.52587890625e-5f;
    case 101: {
        const float v = static_cast<float>(sample) * 2.0f * 5.0f * 3.0517578125e-5f;
        return static_cast<float>(static_cast<double>(v) / 100.0 / 10.0);
    }
    case 7: {
        const float v = static_cast<float>(sample) * 3.0517578125e-5f;
        return static_cast<float>(static_cast<double>(v) / ratio);
    }
    case 0: return ScaledByDivisor(sample, 131072.0f, ratio);
    case 1: return ScaledByDivisor(sample, 524288.0f, ratio);
    case 2: return ScaledByDivisor(sample, 131072.0f, ratio);
    case 3: return ScaledByDivisor(sample, 262144.0f, ratio);
    case 4: return ScaledByDivisor(sample, 655360.0f, ratio);
    case 5: return ScaledByDivisor(sample, 1310720.0f, ratio);
    case 6: return ScaledByDivisor(sample, 13107200.0f, ratio);
    default: return ScaledByDivisor(sample, 1.0f, ratio);
    }
}

double ChannelRatioOfGain(uint32_t incrementDb)
{
    const auto db = static_cast<int32_t>(incrementDb);
    // 40 dB gives 100; zero and values negative as signed numbers give 1.
    return db > 0 ? std::pow(10.0, db / 20.0) : 1.0;
}

// Larger values lose low bits and gain exponent, so the word decodes to about 4x: 10000 becomes
// mantissa 2500, exponent 4, and 2500 * 16 / 131072 equals 10000 / 32768.
uint16_t CompressSample(int x)
{
    // Wide enough for the magnitude of the most negative 32-bit sample a raw file can hold.
    const int64_t magnitude = x < 0 ? -int64_t{x} : x;
    int exponent;
    int mantissa;
    if (magnitude > 16383) {
        exponent = 5;
        mantissa = x >> 3;
    } else if (magnitude >= 8192) {
        exponent = 4;
        mantissa = x >> 2;
    } else if (magnitude >= 4096) {
        exponent = 3;
        mantissa = x >> 1;
    } else {
        exponent = 2;
        mantissa = x;
    }
    return static_cast<uint16_t>((static_cast<unsigned>(mantissa) << 3) | static_cast<unsigned>(exponent));
}

float AngleFromCosine(double x, double y, double r)
{
    float q = static_cast<float>(x / r);
    // Rounding can push the quotient just past 1, where acos gives NaN.
    if (q > 1.0f)
        q = 1.0f;
    if (q < -1.0f)
        q = -1.0f;
    double a = std::acos(static_cast<double>(q));
    if (y < 0)
        a = -a;
    // The added turn makes negative angles positive: -pi/2 becomes 3 pi/2, while pi/2 becomes 5
    // pi/2 and fmod brings it back.
    const float shifted = static_cast<float>(a + 2.0 * M_PI);
    return std::fmod(shifted, 6.2831855f);
}
