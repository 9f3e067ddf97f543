#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "usbsim/PartlySent.h"
#include "usbsim/SimUsb30Card.h"
#include "usbsim/SimUsbBackend.h"

// The simulated two-channel USB 2.0 16-bit card: takes the command requests on its command
// endpoint, answers base-number and register reads on its reply endpoint, records every
// register write and every other command, and streams 512-byte blocks from a script or a
// generator once its channel 0 is armed.
namespace usbsim {

struct Usb20CardOptions {
    uint16_t vendorId = 0xAE18;
    uint16_t productId = 0x0020;
    uint8_t baseNumber = 0;
    uint32_t position = 0xFFFFFFFFu; // register 120: chassis kind in bits 4-7, slot in bits 0-3
    uint32_t identification = 0x4B454D31u;
    uint32_t family = 0x0107u;
    uint32_t version = 0x02010005u;
    uint8_t commandOut = 0x01;
    uint8_t replyIn = 0x82;
    uint8_t dataIn = 0x86;
    // Cards other than card 0 start with it: they stream as soon as they are armed. Card 0
    // waits for the start command.
    bool startsOnArm = false;
};

struct Usb20Generator {
    double hitsPerSecond = 0;   // per card, channels in turn
    double wavesPerSecond = 0;  // triggered waveforms, channels in turn
    double streamBlocksPerSecond = 0; // channel 0's streamed blocks, when it streams
};

class SimUsb20Card final : public SimDevice {
public:
    SimUsb20Card(const Usb20CardOptions& options, std::shared_ptr<RegisterTrace> trace);

    platform::usb::LinkSpeed Speed() const override { return platform::usb::LinkSpeed::High; }
    int32_t Control(uint8_t, uint8_t, uint16_t, uint16_t, uint8_t*, uint16_t) override
    {
        return platform::usb::kTransferFailed;
    }
    int32_t BulkOut(uint8_t endpoint, const uint8_t* data, uint32_t length) override;
    int32_t BulkIn(uint8_t endpoint, uint8_t* data, uint32_t length) override;
    int32_t FillStream(uint8_t endpoint, uint8_t* buffer, uint32_t length) override;
    int32_t IsoIn(uint8_t endpoint, uint8_t* data, uint32_t packetBytes, uint32_t packets,
                  uint32_t* packetLengths) override;

    // A silent card takes requests but never replies.
    void SetSilent(bool silent) { m_silent.store(silent); }
    // Armed and started: the generator streams.
    bool Streaming() const;
    // A card whose front end and pulser never report done.
    void SetStuck(bool stuck) { m_stuck.store(stuck); }
    uint32_t Register(uint8_t reg) const;
    // The card number the program assigned (register 119).
    int AssignedNumber() const;
    // Requests other than register access, in arrival order.
    std::vector<std::vector<uint8_t>> Commands() const;
    bool Armed() const;

    void QueueStream(const std::vector<uint8_t>& bytes, const std::vector<uint32_t>& transferBlocks = {});
    bool ScriptDrained() const;
    void SetGenerator(const Usb20Generator& generator);
    uint64_t HitsSent() const { return m_hitsSent.load(); }
    uint64_t WavesSent() const { return m_wavesSent.load(); }
    uint64_t StreamBlocksSent() const { return m_streamSent.load(); }

private:
    uint32_t ReadValue(uint8_t reg) const;
    void Reply(std::vector<uint8_t> bytes);
    // Fills up to blocks with what is due; the blocks used.
    uint32_t Generate(uint8_t* buffer, uint32_t blocks);
    // The generator's clock starts over.
    void Restart();

    const Usb20CardOptions m_options;
    std::shared_ptr<RegisterTrace> m_trace;
    mutable std::mutex m_lock;
    std::array<uint32_t, 256> m_registers{};
    std::deque<std::vector<uint8_t>> m_replies;
    std::vector<std::vector<uint8_t>> m_commands;
    std::atomic<bool> m_silent{false};
    std::atomic<bool> m_stuck{false};
    bool m_frontEndPending = false;
    int m_frontEndTaken = 0;
    bool m_pulseDone = false;

    std::vector<uint8_t> m_script;
    size_t m_scriptRead = 0;
    std::deque<uint32_t> m_splits;
    Usb20Generator m_generator;
    std::chrono::steady_clock::time_point m_armedAt{};
    // Since the card was disarmed: what happened until then is still handed out.
    std::optional<std::chrono::steady_clock::time_point> m_stoppedAt;
    bool m_armed = false;
    bool m_started = false;
    uint64_t m_hitsMade = 0;
    uint64_t m_wavesMade = 0;
    uint64_t m_streamMade = 0;
    std::vector<int16_t> m_waveShape;
    PartlySent m_partWave;
    std::atomic<uint64_t> m_hitsSent{0};
    std::atomic<uint64_t> m_wavesSent{0};
    std::atomic<uint64_t> m_streamSent{0};
};

} // namespace usbsim
