/*
 * Converts thresholds and frequency bands from user units into register codes, and copies settings
 * rows into a card's channel records. The conversions are pure functions of their arguments. The
 * copying depends on the family for row numbering and for whether the trigger fields are taken.
 */
#include "HardDrive/UsbCommon/Usb16BitFamily.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "HardDrive/KEM_HardWare.h"

namespace {

// Maps gain codes 0 to 4 to decibels; a higher code counts as 0 dB.
double RangeDb(uint32_t gain)
{
    static constexpr double kRange[5] = {0, 6, 14, 20, 40};
    return gain < 5 ? kRange[gain] : 0;
}

} // namespace

uint32_t Usb30ThresholdCode(double thresholdDb, uint32_t gain, uint32_t incrementDb, bool waveform)
{
    const double level = thresholdDb + RangeDb(gain);
    const double inc = static_cast<double>(incrementDb);
    // Truncation can land below the wanted level, so the code is converted back to dB and raised
    // by one if it falls short. For 40 dB with gain code 0 and an increment of 40, 32.767
    // truncates to 32, which is only 39.79 dB, so the result is 33.
    double code = std::trunc(std::pow(10.0, (level + inc - 120.0) / 20.0) * 32767.0 / 10.0);
    code = std::clamp(code, 0.0, 32767.0);
    // Decides what code 0 means: for a waveform it is minus infinity, so any finite level is
    // raised to 1; otherwise it is 0 dB, so a level of 0 or less keeps code 0.
    double back = waveform ? -std::numeric_limits<double>::infinity() : 0.0;
    if (code >= 1)
        back = 20.0 * std::log10(code * 10.0 / 32767.0) - inc + 120.0;
    if (level > back)
        code += 1;
    return static_cast<uint32_t>(std::min(code, 32767.0));
}

uint32_t Usb30ExTriggerCode(double thresholdDb, uint32_t incrementDb)
{
    const double inc = static_cast<double>(incrementDb);
    // Adds 0.1 dB and rounds to nearest before the same check. A code of 0 is raised to 1, so the
    // result lies between 1 and 32767.
    double code = std::trunc(std::pow(10.0, (inc + thresholdDb - 120.0 + 0.1) / 20.0) * 32767.0 / 10.0 + 0.5);
    code = std::clamp(code, 0.0, 32767.0);
    if (code < 1 || 20.0 * std::log10(code * 10.0 / 32767.0) - inc + 120.0 < thresholdDb)
        code += 1;
    return static_cast<uint32_t>(std::min(code, 32767.0));
}

uint32_t Usb30BandWord(bool enabled, uint32_t fromKHz, uint32_t toKHz, uint32_t sampleFreqKHz, uint32_t decimate)
{
    if (!enabled || decimate == 0)
        return 0;
    const uint32_t fmax = sampleFreqKHz / (2 * decimate);
    if (fmax == 0 || fromKHz >= fmax)
        return 0;
    // Scales kHz onto bins 0 to 511 of the decimated Nyquist range. At 1000 kHz without decimation
    // (decimate 1), 100 to 200 kHz gives bins 102 and 204, hence 0x006600CC. An upper limit beyond
    // the range stops at 511.
    const uint32_t low = fromKHz * 511 / fmax;
    const uint32_t high = toKHz <= fmax ? toKHz * 511 / fmax : 511;
    return ((low & 0x1FF) << 16) | (high & 0x1FF);
}

void CopyChannelRowsToCard(CKEM_HardWare& card, const std::vector<CChannelConfigGridRow>& rows,
                           const Usb16BitFamily& family)
{
    CardChannelRecord* recs = card.ChannelRecords();
    uint32_t sampleLength = 0;
    for (uint32_t k = 0; k < card.ChannelCount(); ++k) {
        // With a stride of 4, channel 1 of card 2 takes the row with ChannelId 9. The first
        // matching row wins, and a channel without a row keeps its record.
        const int id = card.CardNo * family.RowStride + static_cast<int>(k);
        for (const CChannelConfigGridRow& row : rows) {
            if (row.ChannelId != id)
                continue;
            CardChannelRecord& r = recs[k];
            r.ParamEnable = row.ParamEnable;
            r.ParamThreashold = row.ParamThreashold;
            r.ParamInterval = row.ParamInterval;
            r.ParamLockOut = row.ParamLockOut;
            r.ParamPDT = row.ParamPDT;
            r.IncrementDB = row.IncrementDB;
            r.Gain = row.Gain;
            r.FilterHigh = row.FilterHigh;
            r.FilterLow = row.FilterLow;
            r.DigFilterType = row.DigFilterType;
            r.DigFilterLow = row.DigFilterLow;
            r.DigFilterHigh = row.DigFilterHigh;
            r.WaveEnable = row.WaveEnable;
            r.SampleThreshold = row.SampleThreshold;
            r.SampleFreq = row.SampleFreq;
            r.PreSampleLength = row.PreSampleLength;
            r.WaveMode = row.WaveMode;
            r.IsStreaming = row.IsStreaming;
            if (family.TakesTriggerFields) {
                r.FrontPower = row.FrontPower;
                r.WaveTrigMode = row.WaveTrigMode;
                r.SyncMode = row.SyncMode;
            }
            if (k == 0)
                sampleLength = row.SampleLength;
            break;
        }
    }
    // Only channel 0 supplies the length; a missing row or a length of 0 leaves the card's present
    // one.
    if (sampleLength != 0)
        card.SetWaveLength(sampleLength);
}
