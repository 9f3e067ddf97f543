#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "HardDrive/KEM_HardWare.h"
#include "HardDrive/LAN/LanProtocol.h"

class CLan_CmdSocket;

// One wired-LAN device: four channels, known by the address its command connection comes
// from. Its parser turns the device's 512-byte blocks into hits and waveforms in the
// card's FIFOs. The data thread calls ParseData under the driver's card lock.
class CHardWare_Lan : public CKEM_HardWare {
public:
    static constexpr int32_t kStateConnected = 0;
    static constexpr int32_t kStateClosed = 3;
    static constexpr uint32_t kChannels = 4;
    // The longest unit a waveform can take, in blocks.
    static constexpr uint32_t kMaxUnitBlocks = lan::WaveUnitBlocks(lan::kMaxSampleLength);

    explicit CHardWare_Lan(std::string address = {});
    ~CHardWare_Lan() override;

    // Refuses lengths outside 1..131056. Empties the waveform FIFO when the record size
    // changes, restarts every streamed waveform and drops the kept blocks.
    void SetWaveLength(uint32_t samples) override;
    // length: whole blocks only; a trailing part block is ignored.
    void ParseData(const uint8_t* data, uint32_t length) override;
    int BuildHit(HitRecord*, const void*) override { return 0; }
    // A device takes part in an acquisition while its command connection stands.
    bool IsSampling() const override { return CardState.load() == kStateConnected; }

    // One 64-byte hit entry whose code already holds 4 x device + channel; 1 with the hit
    // in out, 0 for a channel above 128.
    int ConvertHit(HitRecord* out, const uint8_t* entry);

    const std::string& Address() const { return m_address; }
    std::shared_ptr<CLan_CmdSocket> CommandConnection() const;
    // Replaces the command connection; the one replaced is closed.
    void SetCommandConnection(std::shared_ptr<CLan_CmdSocket> connection);

    uint32_t KeptBlocks() const { return m_keptCount; }
    uint32_t ParserMode() const { return m_mode; }

private:
    enum Mode : uint32_t { kNormal = 0, kWaitWave = 1, kWaitFive = 2 };

    void ParseUnits(const uint8_t* data, uint32_t length);
    // Blocks the unit starting at block takes (1 for a hit or a streamed block).
    uint32_t UnitBlocks(const uint8_t* block) const;
    // Handles one whole unit starting at block.
    void HandleUnit(const uint8_t* block);
    void HandleHitBlock(const uint8_t* block);
    void HandleWaveUnit(const uint8_t* block);
    void HandleStreamBlock(uint32_t k, const uint8_t* block);
    // The channel's area with its header filled from a unit header.
    WaveRecord* StartRecord(uint32_t k, const uint8_t* block, uint32_t samples);
    void PushRecord(uint32_t k, WaveRecord* record);

    std::string m_address;
    std::shared_ptr<CLan_CmdSocket> m_connection;

    // Blocks of an unfinished unit, kept until the rest arrives.
    std::unique_ptr<uint8_t[]> m_kept;
    uint32_t m_keptCount = 0;
    uint32_t m_mode = kNormal;

    std::unique_ptr<uint8_t[]> m_waveArea[kChannels];
    uint32_t m_fill[kChannels] = {0, 0, 0, 0};
    HitRecord m_scratch{};
};
