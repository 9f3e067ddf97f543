#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "usbsim/SimUsb30Card.h"

// The simulated USB 3.0 unit: one device with a backplane and up to seven two-channel
// cards. Register commands are 8-byte words on 0x01 answered on 0x82; every write is
// traced with its address in place of the card number. The data endpoint 0x83 hands out
// queued reads while the backplane runs (register 16 = 3).
namespace usbsim {

struct Usb30UnitOptions {
    uint16_t vendorId = 0xAE18;
    uint16_t productId = 0x00F3;
    uint32_t slots = 0;          // bit s: slot s (1 to 7) holds a card
    bool silentBackplane = false; // presence reads time out
};

class SimUsb30Unit final : public SimDevice {
public:
    static constexpr uint8_t kCommandOut = 0x01;
    static constexpr uint8_t kAnswerIn = 0x82;
    static constexpr uint8_t kDataIn = 0x83;

    SimUsb30Unit(const Usb30UnitOptions& options, std::shared_ptr<RegisterTrace> trace);

    int32_t Control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                    uint16_t length) override;
    int32_t BulkOut(uint8_t endpoint, const uint8_t* data, uint32_t length) override;
    int32_t BulkIn(uint8_t endpoint, uint8_t* data, uint32_t length) override;
    int32_t FillStream(uint8_t endpoint, uint8_t* buffer, uint32_t length) override;

    // One completed read of the data endpoint, delivered once the unit runs.
    void QueueRead(std::vector<uint8_t> bytes);
    bool ReadsDrained() const;
    bool Running() const;
    int VendorSelects() const { return m_vendorSelects.load(); }
    // What a card register reads as (card word: register 8).
    void SetCardRegister(uint32_t address, uint32_t reg, uint32_t value);

private:
    uint32_t ReadValue(uint32_t address, uint32_t sub, uint32_t reg) const;

    const Usb30UnitOptions m_options;
    std::shared_ptr<RegisterTrace> m_trace;
    mutable std::mutex m_lock;
    std::map<uint64_t, uint32_t> m_registers;
    std::deque<uint32_t> m_answers;
    std::deque<std::vector<uint8_t>> m_reads;
    std::atomic<int> m_vendorSelects{0};
};

// Records of the unit's data stream.
std::vector<uint8_t> Usb30UnitHitPacket(uint32_t cardNo, uint32_t channel, uint64_t arrivalTicks, uint64_t endTicks,
                                        int16_t amplitudeWord, uint32_t sumAbs, uint64_t sumSquares);
std::vector<uint8_t> Usb30UnitSegment(uint32_t cardNo, uint32_t channel, uint64_t ticks,
                                      const std::vector<int16_t>& samples, bool last);

} // namespace usbsim
