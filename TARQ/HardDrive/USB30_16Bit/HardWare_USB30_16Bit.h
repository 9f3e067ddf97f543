#pragma once
#include <cstdint>
#include <memory>

#include "HardDrive/KEM_HardWare.h"
#include "KEMCommon/ParamViewConfig.h"
#include "Platform/UsbBackend.h"

// A USB 3.0 16-bit card: four channels, the transfer state of its data stream and the
// parser that cuts the stream's 512-byte blocks into hits and waveforms for its FIFOs.
// The live driver's data thread feeds it; replay drivers use it for its channel settings,
// FIFOs and BuildHit. One thread parses a card at a time.
class CHardWare_USB30_16Bit : public CKEM_HardWare {
public:
    static constexpr uint32_t kChannels = 4;
    static constexpr uint32_t kBlockBytes = 512;
    static constexpr uint32_t kPacketBytes = 64;
    static constexpr uint32_t kReceiveBytes = 0x400000;
    static constexpr uint32_t kShortReadBytes = 0x10000;
    // Samples one assembly slot holds.
    static constexpr uint32_t kSlotSamples = 131056;
    static constexpr uint32_t kStreamSamplesPerBlock = 252;
    // A streaming record is filled a block at a time, so it stays one block short of a slot.
    static constexpr uint32_t kMaxStreamingSamples = kSlotSamples - kStreamSamplesPerBlock;
    static constexpr uint32_t kFiveBlockPacket = 5;
    static constexpr int kExternalInputs = 12;
    // Link speeds of Usb30Io::GetBusSpeed.
    static constexpr int32_t kLinkUsb3 = 3;
    static constexpr int32_t kLinkUsb2 = 2;

    CHardWare_USB30_16Bit();
    ~CHardWare_USB30_16Bit() override;

    // Parses a completed transfer. data null: the bytes are in the receive buffer.
    void ParseData(const uint8_t* data, uint32_t length) override;
    // A waveform-to-hit parameter record (the hit packet's layout, channel 0-based in word
    // 0) as a hit; negative ASL becomes 0 and partial powers are on a 32768 scale.
    int BuildHit(HitRecord* out, const void* paramRecord) override;
    // Clamps to what the assembly slots hold, sets every channel's SampleLength and the
    // waveform item size, and forgets any half-assembled record.
    void SetWaveLength(uint32_t samples) override;
    // Writes every channel's preamplifier power register, reopening the card first when it
    // is not sampling; a card without a driver writes nothing. 1 when every write was taken.
    int ApplyFrontPower() override;

    // The live conversion of one 64-byte hit packet whose word 0 holds the global channel
    // index. 1, or 0 when that channel is above 128 or the card has no driver.
    int BuildHitFromPacket(HitRecord* out, const uint8_t* packet);
    // 64 KiB on a USB 2.0 link or when nothing streams, else 4 MiB.
    uint32_t GetReadLength() const;

    uint8_t* ReceiveBuffer() { return m_receive.get(); }
    // The samples the assembly slots and the waveform FIFO are sized for.
    uint32_t WaveLength() const { return m_waveLength; }
    // Fill level of a streaming channel's open record, in samples.
    uint32_t AssemblyPosition(uint32_t channel) const { return channel < kChannels ? m_position[channel] : 0; }
    uint32_t CarriedBlocks() const { return m_carriedBlocks; }

    // The driver's table of the twelve latest external inputs, shared by its cards; a card
    // without a driver table uses its own.
    void SetExternalInputTable(int16_t* table) { m_inputs = table ? table : m_ownInputs; }
    const int16_t* ExternalInputTable() const { return m_inputs; }

    // Card-wide settings copied from the configuration at Activate.
    ExParamConfig ExParam;
    int32_t LinkSpeed = kLinkUsb2;
    uint32_t VersionWord = 0;
    // Values of registers 16, 17 and 19 written at Activate.
    uint8_t RegisterSet[4] = {0, 0, 1, 13};
    // The data read in progress: its completion and its transfer block.
    platform::usb::AsyncRead Read;
    uint8_t* HeldBlock = nullptr;

private:
    struct HitBatch;

    void ParseBlocks(const uint8_t* blocks, uint32_t count, const SYSTEMTIME& start);
    // Keeps the unparsed tail for the next transfer.
    void Carry(const uint8_t* blocks, uint32_t count, int kind);
    void ParseTriggeredWave(const uint8_t* packet, uint32_t channel, const SYSTEMTIME& start);
    void ParseStreamingBlock(const uint8_t* block, uint32_t channel, const SYSTEMTIME& start);
    void ParseHitBlock(const uint8_t* block);
    void ParseHit(const uint8_t* packet, uint16_t word0);
    void ParseExternalParameters(const uint8_t* packet, uint16_t word0);
    // The channel a waveform packet is labelled with: card number from word 0 x channels
    // per card + channel + 1.
    uint32_t WaveChannel(uint16_t word0) const;
    bool TakesWave(uint16_t word0) const;
    // Opens the record of the packet's channel on this card, labelled from word 0.
    void OpenRecord(WaveRecord* slot, uint16_t word0, uint64_t timeNs, const SYSTEMTIME& start);
    WaveRecord* Slot(uint32_t channel);
    void FlushHits(uint32_t fifo);
    void FlushAllHits();
    // start + ns as local date and time.
    SYSTEMTIME WallClock(const SYSTEMTIME& start, uint64_t ns);
    // Shared by BuildHitFromPacket and BuildHit.
    int ConvertPacket(HitRecord* out, const uint8_t* packet, bool replay);

    std::unique_ptr<uint8_t[]> m_receive;
    std::unique_ptr<uint8_t[]> m_staging;
    std::unique_ptr<uint8_t[]> m_slots;
    std::unique_ptr<HitBatch> m_batch;
    uint32_t m_waveLength = 0;
    uint32_t m_carriedBlocks = 0;
    int m_pendingKind = 0;
    uint32_t m_position[kChannels] = {};
    int16_t m_ownInputs[kExternalInputs] = {};
    int16_t* m_inputs = m_ownInputs;
    HitRecord m_scratch{};
};
