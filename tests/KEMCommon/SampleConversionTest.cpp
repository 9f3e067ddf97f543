#include <gtest/gtest.h>

#include <cmath>

#include "KEMCommon/SampleConversion.h"

namespace {

// Reference for the mantissa-and-exponent rows: float division, then double by ratio.
float Packed(int16_t word, float divisor, double ratio)
{
    const int m = (word >> 3) * (1 << (word & 7));
    return static_cast<float>(static_cast<double>(static_cast<float>(m) / divisor) / ratio);
}

} // namespace

TEST(SampleToValue, EveryCodeRow)
{
    struct Row {
        int16_t code;
        float divisor;
    } rows[] = {{0, 131072.0f}, {1, 524288.0f}, {2, 131072.0f}, {3, 262144.0f},
                {4, 655360.0f}, {5, 1310720.0f}, {6, 13107200.0f}, {8, 1.0f}, {-3, 1.0f}, {99, 1.0f}};
    const int16_t words[] = {0x7FFF, int16_t(0x8000), int16_t(0xFFF9), 0x0007, 0x1234, -8};
    for (const Row& r : rows) {
        for (int16_t w : words) {
            SCOPED_TRACE(testing::Message() << "code " << r.code << " word " << w);
            EXPECT_EQ(SampleToValue(w, r.code, 2.5), Packed(w, r.divisor, 2.5));
        }
    }
    // Mantissa 0 with exponent 7 is 0 for codes 0..6; 4095 x 128 is the largest magnitude.
    for (int16_t code = 0; code <= 6; ++code)
        EXPECT_EQ(SampleToValue(0x0007, code, 1.0), 0.0f);
    EXPECT_EQ(SampleToValue(0x7FFF, 0, 1.0), 4095.0f * 128.0f / 131072.0f);
    // Sign extension: 0x8000 is mantissa -4096, exponent 0.
    EXPECT_EQ(SampleToValue(int16_t(0x8000), 8, 1.0), -4096.0f);
}

TEST(SampleToValue, PlainWordCodes)
{
    EXPECT_EQ(SampleToValue(0x7FFF, 7, 1.0), 32767.0f / 32768.0f);
    EXPECT_EQ(SampleToValue(0x7FFF, 100, 10.0), 32767.0f * 5.0f / 65536.0f); // ratio ignored
    const float f101 = static_cast<float>(static_cast<double>(-1234.0f * 2.0f * 5.0f * 3.0517578125e-5f) / 100.0 / 10.0);
    EXPECT_EQ(SampleToValue(-1234, 101, 7.0), f101);
    // Code 7 divides by the ratio in double after the float product.
    const float f7 = static_cast<float>(static_cast<double>(12345.0f * 3.0517578125e-5f) / 3.0);
    EXPECT_EQ(SampleToValue(12345, 7, 3.0), f7);
}

TEST(CompressSample, RangesAndRoundTrip)
{
    EXPECT_EQ(CompressSample(1000), 8002);
    const uint16_t neg = CompressSample(-20000);
    EXPECT_EQ(static_cast<int16_t>(neg) >> 3, -2500);
    EXPECT_EQ(neg & 7, 5);
    EXPECT_EQ(CompressSample(16383) & 7, 4);
    EXPECT_EQ(CompressSample(8192) & 7, 4);
    EXPECT_EQ(CompressSample(8191) & 7, 3);
    EXPECT_EQ(CompressSample(4096) & 7, 3);
    EXPECT_EQ(CompressSample(4095) & 7, 2);
    EXPECT_EQ(CompressSample(-16384) & 7, 5);
    // Raw 32-bit samples beyond the 16-bit range keep the low bits of x >> 3.
    EXPECT_EQ(CompressSample(INT32_MIN), 5);
    EXPECT_EQ(CompressSample(INT32_MAX), 0xFFFD);

    EXPECT_EQ(SampleToValue(static_cast<int16_t>(CompressSample(1000)), 0, 1.0), 1000.0f / 32768.0f);
    EXPECT_EQ(SampleToValue(static_cast<int16_t>(CompressSample(-20000)), 2, 1.0), -20000.0f / 32768.0f);
    // Low bits are lost by the shift, never the sign or scale.
    for (int x : {-32767, -9999, -1, 0, 1, 4097, 12345, 32767}) {
        const float back = SampleToValue(static_cast<int16_t>(CompressSample(x)), 0, 1.0) * 32768.0f;
        EXPECT_NEAR(back, x, 8.0) << x;
    }
}

TEST(AngleFromCosine, QuadrantsAndWrap)
{
    EXPECT_FLOAT_EQ(AngleFromCosine(0, -1, 1), static_cast<float>(3 * M_PI / 2));
    EXPECT_EQ(AngleFromCosine(1, 0, 1), 0.0f);
    EXPECT_EQ(AngleFromCosine(-1, 0, 1), 3.1415925f);
    EXPECT_FLOAT_EQ(AngleFromCosine(0, 1, 1), static_cast<float>(M_PI / 2));
    EXPECT_EQ(AngleFromCosine(5, 1, 2), 0.0f); // clamped cosine
    const float a = AngleFromCosine(0.5, -0.1, 1);
    EXPECT_GE(a, 0.0f);
    EXPECT_LT(a, 6.2831855f);
}
