#pragma once
#include <cstdint>
#include <memory>

#include "HardDrive/KEM_HardWare.h"
#include "KEMCommon/ParamViewConfig.h"
#include "KEMCommon/SystemTime.h"
#include "Platform/UsbBackend.h"

// A two-channel USB 2.0 16-bit card: its transfer state and the parser that cuts the
// card's 512-byte blocks into hits, external-parameter records and waveforms for its FIFOs.
// The live driver's data thread feeds it; replay drivers use BuildHitFromPacket. One
// thread parses or converts on a card at a time.
class CHardWare_USB16Bit : public CKEM_HardWare {
public:
    static constexpr uint32_t kChannels = 2;
    static constexpr uint32_t kBlockBytes = 512;
    static constexpr uint32_t kPacketBytes = 64;
    static constexpr uint32_t kReceiveBytes = 30720;
    static constexpr uint32_t kStagingBlocks = 1200;
    static constexpr uint32_t kSlotSamples = 131056;
    static constexpr uint32_t kSlots = 4;
    static constexpr uint32_t kStreamSamplesPerBlock = 240;
    static constexpr uint32_t kFiveBlockPacket = 5;

    CHardWare_USB16Bit();
    ~CHardWare_USB16Bit() override;

    // Every channel's SampleLength and the waveform record size (at most a slot); forgets
    // any carried or half-assembled packet.
    void SetWaveLength(uint32_t samples) override;
    // Parses length bytes of the receive buffer (data is not used).
    void ParseData(const uint8_t* data, uint32_t length) override;
    // One 64-byte hit packet whose word 0 holds the 0-based global channel index. 1, or 0
    // for a null pointer, a card without driver or a channel above 128.
    int BuildHitFromPacket(HitRecord* out, const uint8_t* packet);

    uint8_t* ReceiveBuffer() { return m_receive.get(); }
    uint32_t WaveLength() const { return m_waveLength; }
    uint32_t AssemblyPosition(uint32_t channel) const { return channel < kChannels ? m_position[channel] : 0; }
    uint32_t CarriedBlocks() const { return m_carriedBlocks; }
    // The latest external inputs, groups 0 to 2 of four.
    const int16_t* LatestInputs(uint32_t group) const { return group < 3 ? m_inputs[group] : nullptr; }

    // The four 4-bit settings of registers 16, 17 and 19.
    uint8_t RegisterSet[4] = {0, 0, 1, 13};
    // Card-wide settings copied from the configuration at Activate.
    ExParamConfig ExParam;
    uint32_t VersionWord = 0;
    // The pending read of the data stream.
    platform::usb::AsyncRead Read;

private:
    struct HitBatch;

    void WalkBlocks(uint32_t count, const SYSTEMTIME& start);
    void Carry(uint32_t from, uint32_t count, int kind);
    void ParseHitBlock(const uint8_t* block);
    void ParseHit(uint8_t* packet, uint16_t word0);
    void ParseExternal(uint8_t* packet, uint16_t word0);
    void ParseTriggeredWave(const uint8_t* packet, const SYSTEMTIME& start);
    void ParseStreamedBlock(const uint8_t* block, const SYSTEMTIME& start);
    void FillHeader(WaveRecord* slot, const uint8_t* packet, const SYSTEMTIME& start);
    WaveRecord* Slot(uint32_t channel);
    void FlushHits(uint32_t fifo);
    SYSTEMTIME WallClock(const SYSTEMTIME& start, uint64_t ns);

    std::unique_ptr<uint8_t[]> m_receive;
    std::unique_ptr<uint8_t[]> m_staging;
    std::unique_ptr<uint8_t[]> m_slots;
    std::unique_ptr<HitBatch> m_batch;
    uint32_t m_waveLength = 0;
    uint32_t m_carriedBlocks = 0;
    int m_pendingKind = 0;
    uint32_t m_position[kChannels] = {};
    int16_t m_inputs[3][4] = {};
    HitRecord m_scratch{};
};
