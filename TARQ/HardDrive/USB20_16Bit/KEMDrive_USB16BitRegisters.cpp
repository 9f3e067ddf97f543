// Register access and register programming of the USB 2.0 16-bit cards.
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include "HardDrive/USB20_16Bit/KEMDrive_USB16Bit.h"
#include "HardDrive/USB20_16Bit/USB20Registers.h"
#include "HardDrive/USB20_16Bit/UsbZ4Rio_USB20.h"
#include "KEMCommon/Log.h"

using namespace usb20reg;

namespace {

constexpr int kCommandPipe = 0;
constexpr int kReplyPipe = 2;

void SleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

// Sends a zero-padded request and puts the value together from a reply that comes low byte first,
// the reverse of the order used for writing. Bytes the reply does not fill stay 0.
void ReadRegister_USB16Bit(int16_t cardNo, uint8_t reg, uint32_t* value)
{
    const uint8_t request[11] = {13, 2, reg};
    uint8_t word[4] = {};
    // Request and reply belong together; another register read on the same card must not fall
    // between them.
    UsbZ4Rio_USB20::BulkWrite(cardNo, kCommandPipe, request, sizeof request);
    UsbZ4Rio_USB20::BulkRead(cardNo, kReplyPipe, word, sizeof word);
    *value = uint32_t(word[0]) | (uint32_t(word[1]) << 8) | (uint32_t(word[2]) << 16) | (uint32_t(word[3]) << 24);
}

// The value goes out high byte first, so 0x12345678 is sent as 12 34 56 78; the remaining 27 bytes
// are zero. A failed transfer is not reported to the caller.
void WriteRegister_USB16Bit(int16_t cardNo, uint8_t reg, uint32_t value)
{
    const uint8_t request[34] = {10,
                                 1,
                                 reg,
                                 static_cast<uint8_t>(value >> 24),
                                 static_cast<uint8_t>(value >> 16),
                                 static_cast<uint8_t>(value >> 8),
                                 static_cast<uint8_t>(value)};
    UsbZ4Rio_USB20::BulkWrite(cardNo, kCommandPipe, request, sizeof request);
}

// Succeeds only when all bits of mask are set in one reading. The register is read before the time
// is checked, so even a limit of 0 gives one try. The steady clock keeps the limit unaffected by
// changes to the system time.
int WaitRegisterBits_USB16Bit(int16_t cardNo, uint8_t reg, uint32_t mask, int limitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        uint32_t value = 0;
        ReadRegister_USB16Bit(cardNo, reg, &value);
        if ((value & mask) == mask)
            return 1;
        if (std::chrono::steady_clock::now() >= deadline)
            return 0;
        SleepMs(1);
    }
}

// Pairs outside the table, such as (2, 1) or (3, 3), give 9.
uint32_t Usb20FilterCode(uint32_t filterHigh, uint32_t filterLow)
{
    struct Pair {
        uint32_t high, low, code;
    };
    static constexpr Pair kCodes[] = {{0, 0, 0}, {0, 1, 1}, {0, 2, 2}, {0, 3, 3}, {1, 1, 4},
                                      {1, 2, 5}, {1, 3, 6}, {2, 2, 7}, {2, 3, 8}};
    for (const Pair& p : kCodes) {
        if (p.high == filterHigh && p.low == filterLow)
            return p.code;
    }
    return 9;
}

std::vector<uint8_t> Usb20FrontEndCommand(uint32_t code0, uint8_t range0, uint32_t code1, uint8_t range1)
{
    // These two undo Usb20FilterCode: lowPass recovers the filterLow of a code and highPass its
    // filterHigh. Code 5 stands for the pair (1, 2), so its bytes are 3 and 2 after adding 1. Code
    // 9 is read as (3, 3).
    auto lowPass = [](uint32_t q) -> uint8_t { return static_cast<uint8_t>(q < 4 ? q : q < 7 ? q - 3 : q < 9 ? q - 5 : 3); };
    auto highPass = [](uint32_t q) -> uint8_t { return q < 4 ? 0 : q < 7 ? 1 : q < 9 ? 2 : 3; };
    return {1,
            static_cast<uint8_t>(lowPass(code0) + 1),
            static_cast<uint8_t>(highPass(code0) + 1),
            range0,
            static_cast<uint8_t>(lowPass(code1) + 1),
            static_cast<uint8_t>(highPass(code1) + 1),
            range1,
            0,
            0};
}

// For 0xFFFF0101 on card 0, the nibble is 15 and the low part 80, giving 0x000F0050; the select
// field is 0, so bit 22 is added and the result is 0x004F0050.
uint32_t Usb20ExParamWord(int cardNo, uint32_t w)
{
    // Each card has its own nibble: card 0 uses bits 16 to 19, card 3 bits 28 to 31, and card 4
    // wraps round to bits 0 to 3. The remainder also keeps the shift below 32, as the language
    // requires.
    const uint32_t n = (w >> ((4 * static_cast<uint32_t>(cardNo) + 16) % 32)) & 0xFu;
    uint32_t v = ((n | (w & 0xF0u)) << 16) | ((w & 0xFu) * 80u);
    static constexpr uint32_t kSelect[4] = {1u << 22, 1u << 21, 1u << 23, 1u << 20};
    // Bits 4 to 7 of w have landed here. Values 0 to 3 are replaced by a single select bit; larger
    // ones stay as they are.
    const uint32_t f = (v >> 20) & 0xFu;
    if (f < 4)
        v = (v & ~0x00F00000u) | kSelect[f];
    return v;
}

// Gives 0 for a zero rate, for one above kClockBase and for one so slow that it needs a divider
// over 255. StartSample refuses to run on that 0.
uint32_t Usb20ClockDivider(uint32_t sampleFreqKHz)
{
    if (sampleFreqKHz == 0)
        return 0;
    const uint32_t divider = kClockBase / sampleFreqKHz;
    return divider >= 1 && divider <= 0xFF ? divider : 0;
}

void CKEMDrive_USB16Bit::SendCommand(int cardNo, uint8_t command, uint32_t length)
{
    // The code is followed by eight zeros and length says how many bytes go out, so it must not
    // exceed 9.
    const uint8_t request[9] = {command};
    UsbZ4Rio_USB20::BulkWrite(cardNo, kCommandPipe, request, length);
}

// Modes 1 and 2 replace the whole word: mode 1 with 1000 pre-samples writes 0x400003E8. Any other
// mode only clears the top two bits and keeps the count already in the register.
void CKEMDrive_USB16Bit::SetWaveTrigger(int g, uint32_t waveMode, uint32_t preSamples)
{
    const uint32_t old = ReadChannel(g, kChWaveTrigger);
    uint32_t word = old & ~0xC0000000u;
    if (waveMode == 1)
        word = (preSamples & 0x3FFFFFFFu) | 0x40000000u;
    else if (waveMode == 2)
        word = (preSamples & 0x3FFFFFFFu) | 0x80000000u;
    WriteChannel(g, kChWaveTrigger, word);
}

// Bit 0 of m switches the mode on for the card; without it both channels are cleared, whatever the
// other bits say. Even bits belong to channel 0 and odd bits to channel 1, so m = 7 writes mode
// word 3 to channel 0 and 1 to channel 1.
void CKEMDrive_USB16Bit::SetWorkMode(int cardNo, uint32_t m)
{
    if (cardNo < 0 || cardNo >= kMaxLiveCards)
        return;
    const int16_t c = static_cast<int16_t>(cardNo);
    auto bit = [m](int b) { return (m >> b) & 1u; };
    uint32_t block0 = 0;
    uint32_t block1 = 0;
    ReadRegister_USB16Bit(c, kChannelBase[0], &block0);
    ReadRegister_USB16Bit(c, kChannelBase[1], &block1);
    if (bit(0)) {
        WriteRegister_USB16Bit(c, kChannelBase[0], block0 | 4u);
        WriteRegister_USB16Bit(c, kChannelBase[1], block1 | 4u);
        WriteRegister_USB16Bit(c, ChannelRegister(0, kChWorkMode), 1u | bit(2) << 1 | bit(4) << 2 | bit(10) << 4);
        WriteRegister_USB16Bit(c, ChannelRegister(1, kChWorkMode), bit(1) | bit(3) << 1 | bit(5) << 2 | bit(11) << 4);
        // Keeps the local copies equal to what was written; otherwise the bit 6 update below would
        // clear bit 2 again.
        block0 |= 4u;
        block1 |= 4u;
        if (((block0 >> 6) & 1u) != bit(8))
            WriteRegister_USB16Bit(c, kChannelBase[0], (block0 & ~0x40u) | bit(8) << 6);
        if (((block1 >> 6) & 1u) != bit(9))
            WriteRegister_USB16Bit(c, kChannelBase[1], (block1 & ~0x40u) | bit(9) << 6);
    } else {
        WriteRegister_USB16Bit(c, kChannelBase[0], block0 & ~4u);
        WriteRegister_USB16Bit(c, kChannelBase[1], block1 & ~4u);
        WriteRegister_USB16Bit(c, ChannelRegister(0, kChWorkMode), 0);
        WriteRegister_USB16Bit(c, ChannelRegister(1, kChWorkMode), 0);
    }
}

// Each pass sends its command, triggers it through the control register and waits for the card to
// confirm. The first pass that fails ends the call, so the ranges are never sent unless the
// grounded pass was confirmed.
int CKEMDrive_USB16Bit::SetAnalogFrontEnd(int cardNo, uint32_t code0, uint32_t range0, uint32_t code1, uint32_t range1)
{
    if (cardNo < 0 || cardNo >= kMaxLiveCards)
        return 0;
    const int16_t c = static_cast<int16_t>(cardNo);
    // First with the inputs grounded, then with the ranges.
    const std::vector<uint8_t> passes[2] = {
        Usb20FrontEndCommand(code0, 4, code1, 4),
        Usb20FrontEndCommand(code0, static_cast<uint8_t>(range0 + 1), code1, static_cast<uint8_t>(range1 + 1))};
    for (int pass = 0; pass < 2; ++pass) {
        if (UsbZ4Rio_USB20::BulkWrite(cardNo, kCommandPipe, passes[pass].data(),
                                      static_cast<uint32_t>(passes[pass].size())) < 0)
            return 0;
        WriteRegister_USB16Bit(c, kControl, 1);
        // Pass 0 waits for bit 0 and pass 1 for bit 1, so the first confirmation cannot be taken
        // for the second.
        if (!WaitRegisterBits_USB16Bit(c, kFrontEndTaken, 1u << pass, kPollLimitMs)) {
            KEM_LOG("卡 " + std::to_string(cardNo) + " 前端设置第 " + std::to_string(pass + 1) + " 步无应答");
            return 0;
        }
    }
    return 1;
}

void CKEMDrive_USB16Bit::SetHitDefTime(int cardNo, uint32_t samples)
{
    for (int ch = 0; ch < kChannelsPerCard; ++ch)
        WriteChannel(kChannelsPerCard * cardNo + ch, kChHdt, samples);
}

void CKEMDrive_USB16Bit::SetHitLockTime(int cardNo, uint32_t samples)
{
    for (int ch = 0; ch < kChannelsPerCard; ++ch)
        WriteChannel(kChannelsPerCard * cardNo + ch, kChHlt, samples);
}

void CKEMDrive_USB16Bit::SetPeakDefTime(int cardNo, uint32_t samples)
{
    for (int ch = 0; ch < kChannelsPerCard; ++ch) {
        WriteChannel(kChannelsPerCard * cardNo + ch, kChPdt, samples);
        // The value read is not used; the read only follows each write.
        ReadChannel(kChannelsPerCard * cardNo + ch, kChPdt);
    }
}

void CKEMDrive_USB16Bit::SetExParamConfig(int cardNo, uint32_t word)
{
    if (cardNo >= 0 && cardNo < kMaxLiveCards)
        WriteRegister_USB16Bit(static_cast<int16_t>(cardNo), kExParam, Usb20ExParamWord(cardNo, word));
}

void CKEMDrive_USB16Bit::LoadFirCoefficients(int cardNo, const double* coefficients)
{
    if (cardNo < 0 || cardNo >= kMaxLiveCards)
        return;
    const int16_t c = static_cast<int16_t>(cardNo);
    uint16_t q[32];
    for (int i = 0; i < 32; ++i)
        q[i] = static_cast<uint16_t>(static_cast<int32_t>(std::trunc(coefficients[i] * 32767.0)));
    WriteRegister_USB16Bit(c, ChannelRegister(0, kChFirCommand), 0);
    SleepMs(1);
    for (int ch = 0; ch < kChannelsPerCard; ++ch) {
        // Coefficients go out in the sequence of kFirOrder, not by index. All pass through the
        // same register, so each needs its own pair of command words around it.
        for (int i : kFirOrder) {
            WriteRegister_USB16Bit(c, ChannelRegister(ch, kChFirCommand), 0xC0000000u);
            WriteRegister_USB16Bit(c, ChannelRegister(ch, kChFirCoefficient), q[i]);
            WriteRegister_USB16Bit(c, ChannelRegister(ch, kChFirCommand), 0xD0000000u);
        }
        WriteRegister_USB16Bit(c, ChannelRegister(ch, kChFirCommand), 0xF0000000u);
        SleepMs(1);
        uint32_t control = 0;
        // Read first so that setting bit 1 leaves the other control bits alone; this happens only
        // after the channel's coefficients are complete.
        ReadRegister_USB16Bit(c, ChannelRegister(ch, kChControl), &control);
        WriteRegister_USB16Bit(c, ChannelRegister(ch, kChControl), control | 2u);
    }
}
