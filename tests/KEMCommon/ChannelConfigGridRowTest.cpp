/*
 * Pins the values a default-constructed channel settings row starts with, and checks that rows
 * survive being copied as raw bytes.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "KEMCommon/ChannelConfigGridRow.h"

TEST(ChannelConfigGridRow, DefaultsAndWholeCopy)
{
    // A const object without an initialiser compiles only while the class itself sets its members.
    const CChannelConfigGridRow row;
    EXPECT_EQ(row.Exsisted, 0u);
    EXPECT_EQ(row.ChannelId, 0);
    EXPECT_EQ(row.ParamEnable, 1u);
    EXPECT_EQ(row.WaveEnable, 1u);
    EXPECT_EQ(row.IncrementDB, 40u);
    EXPECT_EQ(row.Gain, 1u);
    EXPECT_EQ(row.BuiltInPreamp, 1u);
    EXPECT_EQ(row.SampleThreshold, 40u);
    EXPECT_EQ(row.ParamThreashold, 40u);
    EXPECT_EQ(row.FilterHigh, 1u);
    EXPECT_EQ(row.FilterLow, 2u);
    EXPECT_EQ(row.DigFilterType, 2);
    EXPECT_EQ(row.DigFilterLow, 100u);
    EXPECT_EQ(row.DigFilterHigh, 400u);
    EXPECT_EQ(row.PreSampleLength, 512u);
    EXPECT_EQ(row.ParamInterval, 2000u);
    EXPECT_EQ(row.ParamLockOut, 20000u);
    EXPECT_EQ(row.ParamLockOut_sw, 1000u);
    EXPECT_EQ(row.ParamPDT, 1000u);
    EXPECT_EQ(row.ExParamFixTime, 1000u);
    EXPECT_EQ(row.SampleFreq, 10000u);
    EXPECT_EQ(row.SampleLength, 2000u);
    EXPECT_EQ(row.Spectrum.WaveTrigType, 1u);
    EXPECT_EQ(row.Spectrum.FFTLen, 1u);
    EXPECT_EQ(row.Spectrum.DecimateRate, 2u);
    EXPECT_EQ(row.Spectrum.WorkMode, 48u);
    // One sum checks three fields: a single default of 5 would give 0 + 5 + 0 = 5 and fail.
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(row.Spectrum.PartPowerEnables[k] + row.Spectrum.PartPowerFroms[k] + row.Spectrum.PartPowerTos[k], 0u);

    // Arrays of rows are copied as plain memory; a copy is byte-identical.
    CChannelConfigGridRow a[2];
    // The marks sit in the second row, one in the last array element, so a copy of only the first
    // row would show.
    a[1].WaveTrigMode = -1;
    a[1].Spectrum.PartPowerTos[4] = 77;
    CChannelConfigGridRow b[2];
    // Valid only while the row is trivially copyable; a std::string member would break it.
    std::memcpy(b, a, sizeof a);
    EXPECT_EQ(b[1].WaveTrigMode, -1);
    EXPECT_EQ(b[1].Spectrum.PartPowerTos[4], 77u);
}
