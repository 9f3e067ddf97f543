#pragma once
#include <cstdint>
#include <memory>

#include "HardDrive/KEM_HardWare.h"
#include "KEMCommon/SystemTime.h"

// One two-channel card of the USB 3.0 unit. The unit's data thread copies each completed
// read into the card it names; the card cuts it into 44-byte hit packets and waveform
// segments, hands records of other cards to them, and assembles its waveforms segment by
// segment. One thread parses all cards of a unit.
class CHardWare_USB30 : public CKEM_HardWare {
public:
    static constexpr uint32_t kChannels = 2;
    static constexpr uint32_t kReceiveBytes = 512000;
    static constexpr uint32_t kParseBytes = 614400;
    static constexpr uint32_t kSlotSamples = 131056;
    static constexpr uint32_t kHitBytes = 44;
    static constexpr uint32_t kSegmentHeaderBytes = 12;
    static constexpr int32_t kMaxCardNo = 63;
    static constexpr int32_t kStateOpened = 1;

    CHardWare_USB30();
    ~CHardWare_USB30() override;

    // Clamps to what an assembly slot holds, sizes the waveform FIFO and forgets any
    // waveform under assembly.
    void SetWaveLength(uint32_t samples) override;
    // Parses length bytes of the receive buffer (data is not used).
    void ParseData(const uint8_t* data, uint32_t length) override;
    // Nothing converts parameter records for this card.
    int BuildHit(HitRecord*, const void*) override { return 0; }

    // One 44-byte hit packet of this card as a hit, times from the driver's start time.
    void BuildHitFromPacket(const uint8_t* packet, HitRecord* out) const;

    uint8_t* ReceiveBuffer() { return m_receive.get(); }
    uint32_t WaveLength() const { return m_waveLength; }
    uint32_t FillPosition(uint32_t channel) const { return channel < kChannels ? m_fill[channel] : 0; }

    // Register 8 as read at open.
    uint32_t CardWord = 0;

private:
    WaveRecord* Slot(uint32_t channel);
    void AssembleSegment(const uint8_t* segment, uint32_t words);
    void PushSlot(uint32_t channel);

    std::unique_ptr<uint8_t[]> m_receive;
    std::unique_ptr<uint8_t[]> m_parse;
    std::unique_ptr<uint8_t[]> m_slots;
    std::unique_ptr<HitRecord[]> m_hits;
    uint32_t m_waveLength = 0;
    uint32_t m_fill[kChannels] = {};
};

// The threshold word of a threshold T over a preamplifier gain G (both dB): never below T.
uint32_t Usb30UnitThresholdWord(double thresholdDb, double gainDb);
// The channel control word (register 0x101) of a channel record.
uint32_t Usb30UnitControlWord(const CardChannelRecord& rec);
// The decimation register of a sample rate in kHz (not 0).
uint32_t Usb30UnitDecimation(uint32_t sampleFreqKHz);
