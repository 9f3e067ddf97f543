#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "HardDrive/KEMDrive.h"
#include "HardDrive/UsbCommon/Usb16BitFamily.h"

class CKEMDriveSaveParamThread;
class CKEMDriveSaveWaveThread;
struct ExParamConfig;

// What the live drivers of the USB cards share: a data thread of the card kind and the two
// save threads, the recording a start creates and a stop reopens, the card properties.
class CUsbLiveDrive : public CKEMDrive {
public:
    CUsbLiveDrive();
    ~CUsbLiveDrive() override;

    int StartThread(int kind) override;
    int StopThread(int kind) override;

protected:
    // The kind's data thread made anew, given the driver and started; 1 when it runs.
    virtual int StartDataThread() = 0;
    virtual void StopDataThread() = 0;
    template <class Thread>
    int StartDataThreadIn(std::unique_ptr<Thread>& slot)
    {
        slot = std::make_unique<Thread>();
        slot->SetDriver(this);
        return slot->Start();
    }

    // Stops sampling and every thread, deactivates and deletes the cards: what a driver's
    // destructor does while its own part still stands.
    void ShutDown();
    // The data thread and both save threads; false when one of them does not run.
    bool StartThreads();
    void StopThreads();
    // Once the cards are disarmed and their transfers parsed, waits until the save threads
    // took everything the cards delivered or the deadline.
    void DrainSaveThreads(std::chrono::steady_clock::time_point deadline);
    // Just after the cards were disarmed: waits (within kDrainLimit in all) until every card
    // answered short a read that went out after, so the data thread has parsed everything
    // they sent, and then until the save threads took it.
    template <class DataThread>
    void DrainDisarmedCards(const DataThread* dataThread)
    {
        const auto disarmed = std::chrono::steady_clock::now();
        const auto deadline = disarmed + kDrainLimit;
        while (dataThread && !dataThread->AnsweredShortSince(disarmed) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        DrainSaveThreads(deadline);
    }
    // enables[n] is 1 for card n when it has a channel switched on.
    void EnablesOfCardsInUse(int (&enables)[kMaxLiveCards]);
    // The end of a stop: the recording reopened on its next pair, state 0, the cards
    // deactivated.
    void CloseRecordingAtStop();
    // Ids 0 to 2: the cards, their channels (channelsPerCard each), the version word of card
    // subId (0 when there is no such card); -1 for other ids.
    template <class Card>
    int CardProperty(int id, int subId, int channelsPerCard, uint32_t Card::*versionWord, DriveProperty* out);

    bool SaveThreadsRunning() const { return m_saveParam && m_saveWave; }

private:
    std::unique_ptr<CKEMDriveSaveParamThread> m_saveParam;
    std::unique_ptr<CKEMDriveSaveWaveThread> m_saveWave;
};

template <class Card>
int CUsbLiveDrive::CardProperty(int id, int subId, int channelsPerCard, uint32_t Card::*versionWord,
                                DriveProperty* out)
{
    switch (id) {
    case 0:
    case 1: {
        const int64_t cards = CountCards();
        if (out)
            *out = id == 0 ? cards : cards * channelsPerCard;
        return 1;
    }
    case 2: {
        std::lock_guard lock(CardLock());
        auto* card = subId >= 0 && subId < kMaxLiveCards ? dynamic_cast<Card*>(CardSlot(subId)) : nullptr;
        if (!card)
            return 0;
        if (out)
            *out = int64_t{card->*versionWord};
        return 1;
    }
    default:
        return -1;
    }
}

// Makes a kind's data thread and then its live driver creatable by their class names; 1 when
// they are.
template <class Drive>
int RegisterUsbLiveDrive(int (*registerDataThread)())
{
    ClassRegistry& registry = GetClassRegistry();
    if (registerDataThread() == 0)
        return 0;
    if (registry.CanCreate(Drive::kClassName))
        return 1;
    return registry.Register<Drive, CKEMDrive>(Drive::kClassName, driver_class::kBase);
}

// The live drivers of the USB 16-bit card kinds: the same channel blocks reached through
// each kind's register I/O, programmed alike where the kinds agree.
class CUsb16BitLiveDrive : public CUsbLiveDrive {
public:
    // Channels per card (as the last card found reported them, where the kind varies).
    int ChannelsPerCard() const { return m_channelsPerCard; }

    // Register programming of one channel by its global index g = card x channels + channel.
    void SetStreaming(int g, uint32_t streaming);
    void LoadFftWindow(int g, const double* window);
    // Register programming of one card.
    virtual void SetWorkMode(int cardNo, uint32_t workMode) = 0;
    void SetChannelEnables(int cardNo, uint32_t waveMask, uint32_t hitMask);
    void SetWaveLengthRegister(int cardNo, uint32_t samples);
    void SetClockDivider(int cardNo, uint32_t divider);
    void DisarmChannels(int cardNo);

    static constexpr int kFftPoints = 1024;
    static constexpr int kFirTaps = 63;
    // Every register poll gives up after this.
    static constexpr int kPollLimitMs = 1000;

protected:
    CUsb16BitLiveDrive(const Usb16BitFamily& family, int channelsPerCard);

    uint8_t ChannelRegister(int channel, uint8_t offset) const;
    // A channel block register of global channel g; nothing beyond card 63.
    void WriteChannel(int g, uint8_t offset, uint32_t value);
    uint32_t ReadChannel(int g, uint8_t offset);
    void WriteCard(int cardNo, uint8_t reg, uint32_t value);

    // The spectrum is computed on the card: a window type of 1 to 4.
    static bool SpectrumOn(const ExParamConfig& ex);
    // Of channel g of card cardNo, in this order: the card's fixed time, the FFT window when there is one,
    // both FFT gain registers, the decimation and the five partial-power bands.
    void WriteSpectrum(int cardNo, int g, const ExParamConfig& ex, uint32_t sampleFreq, const double* window,
                       uint32_t gainWord, uint32_t decimate);
    // After the channels: the work mode, both external trigger registers and the enables.
    void WriteCardModes(int cardNo, const ExParamConfig& ex, uint32_t incrementDb, uint32_t waveMask,
                        uint32_t hitMask);
    // A test pulse on channel index: 1 with its card and channel when the card samples, -1
    // when it does not, 0 when the index names no card.
    int TestPulseTarget(int index, int* cardNo, int* channel);

    int m_channelsPerCard;

private:
    const Usb16BitFamily& m_family;
};
