/*
 * Runs the threads, the shutdown and the register programming that the live drivers of the USB
 * cards have in common. The first class starts and stops a data thread and two save threads by
 * kind, drains them and closes a recording. The second splits a global channel number into card
 * and channel and reaches the channel's register block through the family's register functions.
 * Card slots are looked up under CardLock, while the register writes take no lock here. Control
 * bits are changed by reading the register, altering a few bits and writing it back, so two
 * callers on one channel must not overlap.
 */
#include "HardDrive/UsbCommon/UsbLiveDrive.h"

#include "HardDrive/KEMDriveSaveParamThread.h"
#include "HardDrive/KEMDriveSaveWaveThread.h"
#include "HardDrive/UsbCommon/Usb16BitLayout.h"
#include "KEMCommon/ParamViewConfig.h"
#include "KEMCommon/SystemConfig.h"

using namespace usb16reg;

CUsbLiveDrive::CUsbLiveDrive() = default;

CUsbLiveDrive::~CUsbLiveDrive() = default;

int CUsbLiveDrive::StartThread(int kind)
{
    switch (kind) {
    case kThreadData:
        // A running data thread is stopped first, so starting this kind again replaces the thread;
        // the save kinds go straight to StartSaveThread.
        StopDataThread();
        return StartDataThread();
    case kThreadSaveParam:
        return StartSaveThread(m_saveParam, this);
    case kThreadSaveWave:
        return StartSaveThread(m_saveWave, this);
    default:
        return 1;
    }
}

int CUsbLiveDrive::StopThread(int kind)
{
    switch (kind) {
    case kThreadData:
        StopDataThread();
        return 1;
    case kThreadSaveParam:
        return StopSaveThread(m_saveParam);
    case kThreadSaveWave:
        return StopSaveThread(m_saveWave);
    default:
        return 1;
    }
}

void CUsbLiveDrive::ShutDown()
{
    // Has to run from the derived destructor: once the derived part is gone, a virtual call such
    // as StopDataThread no longer reaches its override.
    Retire();
    Deactivate();
    DeleteAllCards();
}

bool CUsbLiveDrive::StartThreads()
{
    // The chain ends at the first thread that fails; those started before it keep running until
    // StopThreads.
    return StartThread(kThreadData) && StartThread(kThreadSaveParam) && StartThread(kThreadSaveWave);
}

void CUsbLiveDrive::StopThreads()
{
    StopThread(kThreadData);
    StopThread(kThreadSaveParam);
    StopThread(kThreadSaveWave);
}

void CUsbLiveDrive::DrainSaveThreads(std::chrono::steady_clock::time_point deadline)
{
    // The cards are disarmed and what they sent is parsed: each has handed over all it
    // will, so no hit waits any longer for another card's.
    {
        std::lock_guard lock(CardLock());
        for (int n = 0; n < kMaxLiveCards; ++n) {
            if (CKEM_HardWare* card = CardSlot(n))
                card->EndHandOver();
        }
    }
    // Waits outside the lock's scope, so that other threads can take CardLock in the meantime.
    WaitForSaveThreads(*this, deadline, SaveThreadsRunning());
}

void CUsbLiveDrive::EnablesOfCardsInUse(int (&enables)[kMaxLiveCards])
{
    std::lock_guard lock(CardLock());
    for (int n = 0; n < kMaxLiveCards; ++n) {
        const CKEM_HardWare* card = CardSlot(n);
        enables[n] = card && card->HasEnabledChannel() ? 1 : 0;
    }
}

void CUsbLiveDrive::CloseRecordingAtStop()
{
    ReopenRecording(g_SystemConfig.DataFilePath);
    Deactivate();
}

CUsb16BitLiveDrive::CUsb16BitLiveDrive(const Usb16BitFamily& family, int channelsPerCard)
    : m_channelsPerCard(channelsPerCard), m_family(family)
{
}

uint8_t CUsb16BitLiveDrive::ChannelRegister(int channel, uint8_t offset) const
{
    return ChannelRegisterIn(m_family.ChannelBase, channel, offset);
}

void CUsb16BitLiveDrive::WriteChannel(int g, uint8_t offset, uint32_t value)
{
    const int n = m_channelsPerCard;
    if (n <= 0 || g < 0 || g / n >= kMaxLiveCards)
        return;
    // With 4 channels per card, g = 9 is channel 1 of card 2.
    m_family.WriteRegister(static_cast<int16_t>(g / n), ChannelRegister(g % n, offset), value);
}

uint32_t CUsb16BitLiveDrive::ReadChannel(int g, uint8_t offset)
{
    const int n = m_channelsPerCard;
    // Stays 0 for a channel out of range, which callers cannot tell from a register that holds 0.
    uint32_t value = 0;
    if (n > 0 && g >= 0 && g / n < kMaxLiveCards)
        m_family.ReadRegister(static_cast<int16_t>(g / n), ChannelRegister(g % n, offset), &value);
    return value;
}

void CUsb16BitLiveDrive::WriteCard(int cardNo, uint8_t reg, uint32_t value)
{
    m_family.WriteRegister(static_cast<int16_t>(cardNo), reg, value);
}

void CUsb16BitLiveDrive::SetStreaming(int g, uint32_t streaming)
{
    const uint32_t control = ReadChannel(g, kChControl);
    if (streaming != 0) {
        // A control of 0x25 becomes 0x91. Bit 5 is the waveform enable of SetChannelEnables, so
        // streaming switches it off, and the stop branch, which clears bit 7 alone, does not bring
        // it back.
        WriteChannel(g, kChControl, (control & ~((1u << 2) | (1u << 5))) | (1u << 4) | (1u << 7));
        WriteChannel(g, kChStreamWord, 12);
    } else {
        WriteChannel(g, kChControl, control & ~(1u << 7));
    }
}

void CUsb16BitLiveDrive::LoadFftWindow(int g, const double* window)
{
    WriteChannel(g, kChFftWindow, 0);
    for (uint32_t i = 0; i < static_cast<uint32_t>(kFftPoints); ++i) {
        // Scales to 18-bit two's complement: 1.0 gives 0x1FFFF and -1.0 gives 0x20001. The step
        // through int64_t keeps negative values defined before the mask. The window must hold
        // kFftPoints values.
        const uint32_t point = static_cast<uint32_t>(static_cast<int64_t>(window[i] * 131071.0)) & 0x3FFFFu;
        // The point takes bits 10 to 27 and its index the low ten, just enough for 1024 points:
        // 0x1FFFF at index 1 is 0x7FFFC01.
        const uint32_t v = (point << 10) | (i & 0x3FFu);
        WriteChannel(g, kChFftWindow, v);
        // The same word again with bit 28 set, which lies above the point, so data and index are
        // equal in both writes.
        WriteChannel(g, kChFftWindow, v | 0x10000000u);
    }
}

void CUsb16BitLiveDrive::SetChannelEnables(int cardNo, uint32_t waveMask, uint32_t hitMask)
{
    const int n = m_channelsPerCard;
    for (int ch = 0; ch < n; ++ch) {
        const int g = cardNo * n + ch;
        uint32_t control = ReadChannel(g, kChControl) & ~((1u << 5) | (1u << 3));
        // Bit ch of each mask goes to that channel: a waveMask of 5 sets bit 5 on channels 0 and 2
        // and leaves it clear on the others. Bit 0 is set whatever the masks say.
        control |= ((waveMask >> ch) & 1u) << 5;
        control |= ((hitMask >> ch) & 1u) << 3;
        WriteChannel(g, kChControl, control | 1u);
    }
}

void CUsb16BitLiveDrive::SetWaveLengthRegister(int cardNo, uint32_t samples)
{
    const int n = m_channelsPerCard;
    // Only 18 bits are kept: 262143 is the longest length, and 262144 would be written as 0.
    for (int ch = 0; ch < n; ++ch)
        WriteChannel(cardNo * n + ch, kChWaveLength, samples & 0x3FFFFu);
}

void CUsb16BitLiveDrive::SetClockDivider(int cardNo, uint32_t divider)
{
    const int n = m_channelsPerCard;
    for (int ch = 0; ch < n; ++ch)
        WriteChannel(cardNo * n + ch, kChClockDivider, divider & 0xFFu);
}

void CUsb16BitLiveDrive::DisarmChannels(int cardNo)
{
    const int n = m_channelsPerCard;
    for (int ch = 0; ch < n; ++ch) {
        const int g = cardNo * n + ch;
        WriteChannel(g, kChEventArmed, ReadChannel(g, kChEventArmed) & ~1u);
    }
}

bool CUsb16BitLiveDrive::SpectrumOn(const ExParamConfig& ex)
{
    return ex.Spectrum.WinType > 0 && ex.Spectrum.WinType < 5;
}

void CUsb16BitLiveDrive::WriteSpectrum(int cardNo, int g, const ExParamConfig& ex, uint32_t sampleFreq,
                                       const double* window, uint32_t gainWord, uint32_t decimate)
{
    WriteCard(cardNo, kFixTime, ex.FixTime * 80000u);
    // Without a window the points loaded earlier stay in place.
    if (window)
        LoadFftWindow(g, window);
    // Both gain registers and the fixed time belong to the card, not to g, so the last channel
    // programmed decides them for all its channels.
    WriteCard(cardNo, ChannelRegister(0, kChFftGain), gainWord);
    WriteCard(cardNo, ChannelRegister(1, kChFftGain), gainWord);
    WriteChannel(g, kChDecimate, decimate);
    for (int k = 0; k < 5; ++k)
        WriteChannel(g, static_cast<uint8_t>(kChBandFirst + k),
                     Usb30BandWord(ex.Spectrum.PartPowerEnables[k] != 0, ex.Spectrum.PartPowerFroms[k], ex.Spectrum.PartPowerTos[k],
                                   sampleFreq, ex.Spectrum.DecimateRate));
}

void CUsb16BitLiveDrive::WriteCardModes(int cardNo, const ExParamConfig& ex, uint32_t incrementDb, uint32_t waveMask,
                                        uint32_t hitMask)
{
    // Bits 10 and 11 follow the spectrum alone, whatever the configuration holds there: a WorkMode
    // of 3 is written as 3 with it on and as 0xC03 with it off.
    SetWorkMode(cardNo, SpectrumOn(ex) ? (ex.Spectrum.WorkMode & ~0xC00u) : (ex.Spectrum.WorkMode | 0xC00u));
    const uint32_t trigger = Usb30ExTriggerCode(ex.Spectrum.WaveTrigPara, incrementDb) << 2;
    WriteCard(cardNo, ChannelRegister(0, kChExTrigger), trigger);
    WriteCard(cardNo, ChannelRegister(1, kChExTrigger), trigger);
    SetChannelEnables(cardNo, waveMask, hitMask);
}

int CUsb16BitLiveDrive::TestPulseTarget(int index, int* cardNo, int* channel)
{
    const int n = m_channelsPerCard;
    if (n <= 0)
        return 0;
    *cardNo = index / n;
    *channel = index % n;
    // Division truncates toward zero, so index -1 with 4 channels gives card 0 and channel -1; the
    // channel test is what rejects it. Both outputs are already written by then.
    if (*cardNo >= kMaxLiveCards || *channel < 0 || *cardNo < 0)
        return 0;
    std::lock_guard lock(CardLock());
    const CKEM_HardWare* card = CardSlot(*cardNo);
    // An empty slot also gives -1, as its number is valid. The lock is held until the state has
    // been read.
    return card && card->CardState.load() == CKEM_HardWare::kStateSampling ? 1 : -1;
}
