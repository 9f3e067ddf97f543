// Register programming of the USB 3.0 16-bit cards: threshold codes, channel control
// words, filters, FFT window and bands.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "HardDrive/USB30_16Bit/KEMDrive_USB30_16Bit.h"
#include "HardDrive/UsbCommon/Usb30Io.h"
#include "HardDrive/USB30_16Bit/Usb30Registers.h"
#include "KEMCommon/Log.h"
#include "Vexcalc/Vexcalc.h"

using namespace usb30reg;

namespace {

void SleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

// The corners are in kHz and the edges in Hz. One-sided filters use two edges and the band types
// four, with the transition lying a tenth below a lower corner or a tenth above an upper one. A
// band of 100 to 400 kHz gives 90000, 100000, 400000 and 440000 Hz. An unknown type or a zero
// sample rate returns type 0, which the loader takes as off.
Usb30FirDesign Usb30DigitalFilterDesign(const CardChannelRecord& rec)
{
    Usb30FirDesign d;
    if (rec.DigFilterType < VEXCALC_FIR_LOWPASS || rec.DigFilterType > VEXCALC_FIR_BANDSTOP || rec.SampleFreq == 0)
        return d;
    // A corner at or beyond the Nyquist frequency is pulled back to 0.45 of the sample rate.
    auto limited = [&rec](uint32_t corner) {
        // At a SampleFreq of 1000 a corner of 500 becomes 450, so its upper edge of 1.1 x 450 =
        // 495 kHz still lies below the Nyquist frequency.
        return corner > 0.49999 * rec.SampleFreq ? static_cast<uint32_t>(0.45 * rec.SampleFreq) : corner;
    };
    // The two band corners may be entered in either order; the smaller one becomes the lower edge
    // pair.
    const uint32_t lower = limited(std::min(rec.DigFilterHigh, rec.DigFilterLow));
    const uint32_t upper = limited(std::max(rec.DigFilterHigh, rec.DigFilterLow));
    d.type = rec.DigFilterType;
    switch (d.type) {
    case VEXCALC_FIR_LOWPASS: {
        const double fc = limited(rec.DigFilterLow);
        d.edges[0] = fc * 900.0;
        d.edges[1] = fc * 1000.0;
        break;
    }
    case VEXCALC_FIR_HIGHPASS: {
        const double fh = limited(rec.DigFilterHigh);
        d.edges[0] = fh * 1000.0;
        d.edges[1] = fh * 1100.0;
        break;
    }
    default:
        d.edges[0] = lower * 900.0;
        d.edges[1] = lower * 1000.0;
        d.edges[2] = upper * 1000.0;
        d.edges[3] = upper * 1100.0;
        break;
    }
    return d;
}

void CKEMDrive_USB30_16Bit::SetWaveTrigger(int g, uint32_t waveMode, uint32_t preSamples, uint32_t streaming,
                                           int waveTrigMode)
{
    // Bits 18 to 23 keep what the register held, bits 0 to 17 take the pre-sample count, and bits
    // 24 to 31 start at zero so that no earlier mode survives. A count above 0x3FFFF loses its
    // upper bits.
    uint32_t word = (ReadChannel(g, kChWaveTrigger) & 0x00FC0000u) | (preSamples & 0x3FFFFu);
    if (waveMode == 1)
        word |= 1u << 31;
    else if (waveMode == 2 || streaming != 0)
        word |= 1u << 29;
    else
        word |= 1u << 30;
    switch (waveTrigMode) {
    case 1:
        // Mode 1 takes bit 30 back out, so with wave mode 0 and no streaming only bit 28 remains
        // of the mode bits. Bits 29 and 31 are left as chosen above.
        word = (word | (1u << 28)) & ~(1u << 30);
        break;
    case 2:
        word |= 1u << 26;
        break;
    case 3:
        word |= 1u << 25;
        break;
    case 4:
        word |= 1u << 24;
        break;
    default:
        break;
    }
    WriteChannel(g, kChWaveTrigger, word);
}

void CKEMDrive_USB30_16Bit::SetSyncMode(int g, int syncMode)
{
    // Read-modify-write, because the same register also holds the filter switch in bit 1 and the
    // work mode's bit 2. Bits 16 and 17 are cleared in every mode; any mode other than 1 or 2
    // selects bit 9.
    uint32_t control = ReadChannel(g, kChControl) & ~0x30000u;
    if (syncMode == 1)
        control = (control | (1u << 8)) & ~(1u << 9);
    else if (syncMode == 2)
        control &= ~((1u << 8) | (1u << 9));
    else
        control = (control | (1u << 9)) & ~(1u << 8);
    WriteChannel(g, kChControl, control);
}

void CKEMDrive_USB30_16Bit::SetRangeAndFilters(int g, uint32_t filters, uint32_t gain)
{
    const uint32_t high = (filters >> 8) & 31u;
    const uint32_t low = filters & 31u;
    // Each code becomes a single set bit in its own field: filters 0x0201 with gain 3 gives
    // 0x00080402. The fields stay apart while both filter codes are at most 7.
    WriteChannel(g, kChRangeFilters, ((1u << (gain & 15u)) << 16) | ((1u << high) << 8) | (1u << low));
}

void CKEMDrive_USB30_16Bit::LoadFirCoefficients(int g, const double* coefficients)
{
    int16_t taps[32];
    // The caller must supply at least 32 coefficients. They are scaled to signed 16-bit values and
    // truncated toward zero, so 0.5 becomes 16383, and the clamp keeps the cast in range.
    for (int i = 0; i < 32; ++i)
        taps[i] = static_cast<int16_t>(std::clamp(std::trunc(coefficients[i] * 32767.0), -32768.0, 32767.0));
    WriteChannel(g, kChFirCommand, 0);
    SleepMs(1);
    for (int index : kFirOrder) {
        // The value has to be in the coefficient register before the two command words, which
        // differ in bit 28 only. The 16-bit cast keeps the sign of a negative tap out of the upper
        // half: -1 is sent as 0x0000FFFF.
        WriteChannel(g, kChFirCoefficient, static_cast<uint16_t>(taps[index]));
        WriteChannel(g, kChFirCommand, 0xC0000000u);
        WriteChannel(g, kChFirCommand, 0xD0000000u);
    }
    WriteChannel(g, kChFirCommand, 0xC0000000u);
    SleepMs(1);
    WriteChannel(g, kChFirCommand, 0xC0000000u);
    WriteChannel(g, kChFirCommand, 0xE0000000u);
    // The filter is switched on last, once all the taps have been written.
    WriteChannel(g, kChControl, ReadChannel(g, kChControl) | (1u << 1));
}

void CKEMDrive_USB30_16Bit::LoadDigitalFilter(int g, const CardChannelRecord& rec)
{
    const Usb30FirDesign design = Usb30DigitalFilterDesign(rec);
    double* coefficients = nullptr;
    int taps = 0;
    if (design.type != 0) {
        firls_Initialize(kFirTaps, design.type);
        coefficients = firls_Calculate(kFirTaps, design.type, design.edges[0], design.edges[1], design.edges[2],
                                       design.edges[3], rec.SampleFreq * 1000.0, nullptr, &taps);
    }
    // LoadFirCoefficients reads 32 values, so a null or shorter result is handled like type 0: the
    // filter is switched off rather than loaded in part.
    if (coefficients && taps >= 32) {
        LoadFirCoefficients(g, coefficients);
    } else {
        WriteChannel(g, kChFirCommand, 0);
        WriteChannel(g, kChControl, ReadChannel(g, kChControl) & ~(1u << 1));
    }
    if (design.type != 0)
        firls_Terminated();
}

void CKEMDrive_USB30_16Bit::SetWorkMode(int cardNo, uint32_t w)
{
    const int n = m_channelsPerCard;
    uint32_t word = w;
    // With bit 0 set, bits 1, 2 and 4 of the channel word are taken from bits 2, 4 and 10 of w:
    // 0x405 becomes 0x413. With bit 0 clear, w is written unchanged. Bit 2 of each channel's
    // control register follows bit 0 of w either way.
    if (w & 1u) {
        word &= ~((1u << 1) | (1u << 2) | (1u << 4));
        word |= ((w >> 2) & 1u) << 1;
        word |= ((w >> 4) & 1u) << 2;
        word |= ((w >> 10) & 1u) << 4;
    }
    for (int ch = 0; ch < n; ++ch) {
        const int g = cardNo * n + ch;
        const uint32_t control = (ReadChannel(g, kChControl) & ~(1u << 2)) | ((w & 1u) << 2);
        WriteChannel(g, kChControl, control);
        WriteChannel(g, kChWorkMode, word);
    }
}

int CKEMDrive_USB30_16Bit::SetCardControl(int cardNo, int mode)
{
    const uint32_t word = mode == 0 ? 0x201u : mode == 1 ? 0x101u : 1u;
    // The outcome rests on the card's confirmation in bit 0 of the kControlTaken register, not on
    // the write's own result.
    WriteRegister_USB30_16Bit(static_cast<int16_t>(cardNo), kControl, word);
    if (WaitRegisterBits_USB30_16Bit(static_cast<int16_t>(cardNo), kControlTaken, 1u, kPollLimitMs, 1))
        return 1;
    KEM_LOG_AS(kUsb30DriveLogSource, "卡 " + std::to_string(cardNo) + " 未确认控制字");
    return 0;
}

void CKEMDrive_USB30_16Bit::SetExParamThreshold(int cardNo, int32_t value)
{
    const uint32_t v = static_cast<uint32_t>(value);
    // The low 20 bits carry the value, and the top nibble is filled when any of bits 16 to 19 is
    // set: 1000 gives 0x012003E8 and -1 gives 0xF12FFFFF.
    uint32_t word = 0x1200000u | (v & 0xFFFFFu);
    if ((v & 0xF0000u) != 0)
        word += 0xF0000000u;
    WriteRegister_USB30_16Bit(static_cast<int16_t>(cardNo), kExParam, word);
}

void CKEMDrive_USB30_16Bit::SetWaveLengthRegister(int cardNo, uint32_t samples, bool streaming)
{
    // While streaming, the requested length is ignored in favour of the fixed block length.
    CUsb16BitLiveDrive::SetWaveLengthRegister(cardNo, streaming ? CHardWare_USB30_16Bit::kStreamSamplesPerBlock : samples);
}
