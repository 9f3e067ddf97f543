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
#include "usbsim/SimUsbBackend.h"

// The simulated USB 3.0 16-bit card and its chassis: they answer register commands as the
// cards do, record every register write, and stream 512-byte blocks either from a script
// (tests) or from a generator at a configurable rate (benchmarks, the program).
namespace usbsim {

struct RegisterWrite {
    int cardNo;
    uint32_t reg;
    uint32_t value;
    bool operator==(const RegisterWrite&) const = default;
};

// Register writes of several devices in the order they arrived.
class RegisterTrace {
public:
    void Add(const RegisterWrite& w);
    std::vector<RegisterWrite> Snapshot() const;
    void Clear();

private:
    mutable std::mutex m_lock;
    std::vector<RegisterWrite> m_writes;
};

// A device that takes 8-byte register commands on one OUT endpoint and answers reads on
// one IN endpoint. Kinds derive from it and say what each register reads as.
class SimRegisterDevice : public SimDevice {
public:
    SimRegisterDevice(uint16_t vendorId, uint16_t productId, int cardNo, uint8_t commandOut, uint8_t answerIn,
                      uint32_t answerBytes, std::shared_ptr<RegisterTrace> trace);

    int32_t BulkOut(uint8_t endpoint, const uint8_t* data, uint32_t length) override;
    int32_t BulkIn(uint8_t endpoint, uint8_t* data, uint32_t length) override;

    // A silent device takes commands but answers nothing (its answers time out).
    void SetSilent(bool silent) { m_silent.store(silent); }
    bool Silent() const { return m_silent.load(); }
    uint32_t Register(uint8_t reg) const;
    void SetRegister(uint8_t reg, uint32_t value);
    int CardNo() const { return m_cardNo; }

protected:
    // The value a read of a register answers; the last written value by default.
    virtual uint32_t ReadValue(uint8_t reg) const;
    // The answer bytes of a read; an empty answer is allowed.
    virtual std::vector<uint8_t> Answer(uint8_t reg) const;
    virtual void OnWrite(uint8_t reg, uint32_t value) {}

    mutable std::mutex m_lock;
    std::array<uint32_t, 256> m_registers{};

private:
    const int m_cardNo;
    const uint8_t m_commandOut;
    const uint8_t m_answerIn;
    const uint32_t m_answerBytes;
    std::shared_ptr<RegisterTrace> m_trace;
    std::deque<std::vector<uint8_t>> m_answers;
    std::atomic<bool> m_silent{false};
};

struct Usb30CardOptions {
    uint16_t vendorId = 0xAE18;
    uint16_t productId = 0x0030;
    int cardNo = 0;
    uint32_t channels = 4;  // 1, 2 or 4
    platform::usb::LinkSpeed speed = platform::usb::LinkSpeed::Super;
    uint32_t identification = 0x4B454D31u;
    uint32_t family = 0x0131u;
    uint32_t version = 0x01020003u;
    bool answersChannelQuery = true;
    bool refusesChannelQuery = false; // the query fails at once instead of timing out
};

// What the generator streams while the card is armed (register 0 bit 0).
struct Usb30Generator {
    double hitsPerSecond = 0;   // 0: no hits; below 0: as fast as reads are taken
    double wavesPerSecond = 0;  // triggered waveforms, channels in turn
    uint32_t waveSamples = 2048;
    uint32_t channels = 4;
};

class SimUsb30Card final : public SimRegisterDevice {
public:
    SimUsb30Card(const Usb30CardOptions& options, std::shared_ptr<RegisterTrace> trace);

    platform::usb::LinkSpeed Speed() const override { return m_options.speed; }
    int32_t Control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                    uint16_t length) override;
    int32_t FillStream(uint8_t endpoint, uint8_t* buffer, uint32_t length) override;

    // Scripted stream: the bytes go out in transfers of the given sizes in blocks (the
    // rest, or everything without sizes, as the reads allow). Sent whether armed or not.
    void QueueStream(const std::vector<uint8_t>& bytes, const std::vector<uint32_t>& transferBlocks = {});
    bool ScriptDrained() const;
    void SetGenerator(const Usb30Generator& generator);
    // What the generator has sent so far.
    uint64_t HitsSent() const { return m_hitsSent.load(); }
    uint64_t WavesSent() const { return m_wavesSent.load(); }
    uint64_t TransfersCompleted() const { return m_transfers.load(); }
    bool Armed() const;

protected:
    uint32_t ReadValue(uint8_t reg) const override;
    std::vector<uint8_t> Answer(uint8_t reg) const override;
    void OnWrite(uint8_t reg, uint32_t value) override;

private:
    // Fills up to blocks with what is due; the blocks used.
    uint32_t Generate(uint8_t* buffer, uint32_t blocks);

    const Usb30CardOptions m_options;
    std::vector<uint8_t> m_script;
    size_t m_scriptRead = 0;
    std::deque<uint32_t> m_splits;
    Usb30Generator m_generator;
    std::chrono::steady_clock::time_point m_armedAt{};
    // Since the last disarm: what happened until then is still handed out.
    std::optional<std::chrono::steady_clock::time_point> m_disarmedAt;
    bool m_armed = false;
    uint64_t m_hitsMade = 0;
    uint64_t m_wavesMade = 0;
    std::vector<int16_t> m_waveShape;
    PartlySent m_partWave;
    std::atomic<uint64_t> m_hitsSent{0};
    std::atomic<uint64_t> m_wavesSent{0};
    std::atomic<uint64_t> m_transfers{0};
};

// The chassis: answers the card-number query with an empty packet and register 33 with
// bit 8 set on its own endpoints.
class SimUsb30Chassis : public SimRegisterDevice {
public:
    SimUsb30Chassis(uint16_t vendorId, uint16_t productId, std::shared_ptr<RegisterTrace> trace);
    int32_t Control(uint8_t, uint8_t, uint16_t, uint16_t, uint8_t*, uint16_t) override { return -1; }
    int32_t BulkOut(uint8_t endpoint, const uint8_t* data, uint32_t length) override;
    int32_t BulkIn(uint8_t endpoint, uint8_t* data, uint32_t length) override;
    int32_t FillStream(uint8_t, uint8_t*, uint32_t) override { return -1; }

protected:
    std::vector<uint8_t> Answer(uint8_t reg) const override;

private:
    bool m_emptyAnswer = false;
};

} // namespace usbsim
