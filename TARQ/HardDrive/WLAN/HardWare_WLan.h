#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "HardDrive/KEM_HardWare.h"
#include "HardDrive/WLAN/WLanProtocol.h"
#include "KEMCommon/HitRecord.h"
#include "KEMCommon/WaveRecord.h"

// One wireless-LAN device: a one-channel card. Its data connection's bytes are cut into
// 4096-byte frames, whose hit entries and waveform sections become records in the card's
// first hit FIFO and its waveform FIFO. The replay of such recordings uses the same card.
//
// ParseData runs on the driver's data thread under the driver's card lock; the settings
// fields are written by the settings pages between acquisitions.
class CHardWare_WLan : public CKEM_HardWare {
public:
    // Card states.
    static constexpr int32_t kStateConnected = 0; // data connection known
    static constexpr int32_t kStateIdentified = 1; // first frame seen
    static constexpr int32_t kStateReady = 2;      // configured
    static constexpr int32_t kStateFailed = 4;     // configuration failed

    static constexpr uint32_t kReassemblySize = 409600;
    static constexpr uint32_t kDefaultSampleRate = 10000;
    static constexpr uint32_t kDefaultWaveLength = 2000;

    CHardWare_WLan();
    ~CHardWare_WLan() override;

    // Appends the bytes and handles every whole frame; frames are parsed only while the
    // driver samples.
    void ParseData(const uint8_t* data, uint32_t length) override;
    // A 64-byte parameter record of the waveform-to-hit library (or a wired-LAN hit
    // entry) as a hit; 0 when its channel is above 128.
    int BuildHit(HitRecord* out, const void* paramRecord) override;

    // Forgets the bytes of a frame not yet complete.
    void DropPartialFrame() { m_Fill = 0; }
    // The samples of the longest waveform record the card makes: what the device sends,
    // within a frame's first section and the FIFO's item.
    uint32_t RecordedWaveLength() const;
    // The hit and waveform sections of one whole frame into the FIFOs.
    void ParseFrame(const uint8_t* frame);
    // One 80-byte hit entry as a hit; false when its channel is outside 1 to 128.
    bool ConvertHit(HitRecord* out, const uint8_t* entry);

    std::string AddressText;
    std::atomic<uint32_t> DataPort{0};
    std::atomic<uint32_t> SampleRate{kDefaultSampleRate};
    std::atomic<uint32_t> WaveLength{kDefaultWaveLength};
    std::atomic<uint32_t> CommandSequence{0};
    // The value the device reported for register 127.
    std::atomic<uint32_t> DeviceWord{0};
    std::atomic<uint32_t> LastFrameMs{0};

    // Frames and records refused as damaged, for the log and the tests.
    std::atomic<uint32_t> RejectedFrames{0};
    std::atomic<uint32_t> RejectedRecords{0};

private:
    void ParseWaveSection(const uint8_t* frame, int section);
    // The random factor of the rise counts, 0.10 to 0.29.
    double RiseFactor();

    std::unique_ptr<uint8_t[]> m_Buffer;
    uint32_t m_Fill = 0;
    // Scratch records: nothing is allocated per frame.
    HitRecord m_Hit{};
    std::unique_ptr<uint8_t[]> m_Wave;
};
