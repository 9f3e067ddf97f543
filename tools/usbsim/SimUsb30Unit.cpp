/*
 * Answers register commands and streams queued records from memory. BulkOut stores writes in one
 * register map and queues answers to reads, which BulkIn hands out in the same order; FillStream
 * releases the bytes given to QueueRead only while register 16 of address 0 holds 3. The two
 * record builders at the end write the layout that RecordBytes measures when FillStream has to
 * split a read. m_lock guards registers, answers and reads, because the backend's pump thread
 * streams while callers send commands.
 */
#include "usbsim/SimUsb30Unit.h"

#include <algorithm>
#include <cstring>

namespace usbsim {

using platform::usb::kTransferFailed;
using platform::usb::kTransferTimedOut;

namespace {

// The address fills the upper 32 bits, so equal register numbers on different cards never collide
// in the map.
uint64_t Key(uint32_t address, uint32_t reg) { return (uint64_t{address} << 32) | reg; }

// Copies the first bytes in memory order: on a little-endian host, 6 bytes of a uint64_t are its
// low 48 bits. The caller sizes out beforehand.
void Put(std::vector<uint8_t>& out, size_t at, const void* value, size_t bytes)
{
    std::memcpy(out.data() + at, value, bytes);
}

// Word count in bits 0 to 7, type from bit 16, channel in bit 20, card in bits 21 to 30, last flag
// in bit 31. Card 2, channel 1, type 1, 4 words, not last gives 0x00510004.
uint32_t RecordWord(uint32_t cardNo, uint32_t channel, uint32_t type, uint32_t words, bool last)
{
    return (words & 0xFF) | (type << 16) | ((channel & 1) << 20) | ((cardNo & 0x3FF) << 21) | (last ? 1u << 31 : 0u);
}

// The length of the record at at: a hit of 44 bytes or a waveform segment of its words;
// 0 for anything else or past the end.
uint32_t RecordBytes(const std::vector<uint8_t>& bytes, size_t at)
{
    uint32_t word = 0;
    if (at + 4 > bytes.size())
        return 0;
    std::memcpy(&word, bytes.data() + at, 4);
    const uint32_t type = (word >> 16) & 0xF;
    const uint32_t size = type == 0 ? 44 : type == 1 ? 12 + 4 * (word & 0xFF) : 0;
    // A record cut off by the end of the bytes counts as none, so the caller never steps past the
    // data.
    return at + size <= bytes.size() ? size : 0;
}

} // namespace

SimUsb30Unit::SimUsb30Unit(const Usb30UnitOptions& options, std::shared_ptr<RegisterTrace> trace)
    : SimDevice(options.vendorId, options.productId), m_options(options), m_trace(std::move(trace))
{
    // Register 8 gets a distinct default per slot, 0x5101 to 0x5107, whether or not the slot is
    // occupied; SetCardRegister replaces it.
    for (uint32_t s = 1; s <= 7; ++s)
        m_registers[Key(s, 8)] = 0x5100u + s;
}

int32_t SimUsb30Unit::Control(uint8_t requestType, uint8_t request, uint16_t, uint16_t, uint8_t* data, uint16_t length)
{
    if (request != 0x0B || !(requestType & 0x80))
        return kTransferFailed;
    m_vendorSelects.fetch_add(1);
    std::memset(data, 0, length);
    return std::min<int32_t>(length, 8);
}

// Call with m_lock held, as BulkOut does.
uint32_t SimUsb30Unit::ReadValue(uint32_t address, uint32_t sub, uint32_t reg) const
{
    // Presence comes from the slot mask, not the register map: sub 2 reports slots 1 to 3 in bits
    // 1 to 3, sub 3 reports slots 4 to 7 in bits 0 to 3. With slots 1 and 4 (mask 0x12) they read
    // 2 and 1.
    if (address == 0 && reg == 16 && sub == 2)
        return m_options.slots & 0xEu;
    if (address == 0 && reg == 16 && sub == 3)
        return (m_options.slots >> 4) & 0xFu;
    const auto it = m_registers.find(Key(address, reg));
    return it == m_registers.end() ? 0 : it->second;
}

int32_t SimUsb30Unit::BulkOut(uint8_t endpoint, const uint8_t* data, uint32_t length)
{
    if (endpoint != kCommandOut || length != 8)
        return kTransferFailed;
    uint32_t word, value;
    std::memcpy(&word, data, 4);
    std::memcpy(&value, data + 4, 4);
    const uint32_t address = (word >> 24) & 0x1F;
    const uint32_t reg = word & 0xFFFF;
    std::lock_guard lock(m_lock);
    // Bit 16 marks a write, which queues no answer. The word 0x00010010 with value 3 writes
    // register 16 of address 0 and so starts the stream.
    if (word & (1u << 16)) {
        m_registers[Key(address, reg)] = value;
        if (m_trace)
            m_trace->Add({static_cast<int>(address), reg, value});
    } else if (!(address == 0 && m_options.silentBackplane)) {
        // With a silent backplane, reads of address 0 queue nothing, so the BulkIn that follows
        // times out unless older answers are left.
        m_answers.push_back(ReadValue(address, (word >> 20) & 0xF, reg));
    }
    return 8;
}

int32_t SimUsb30Unit::BulkIn(uint8_t endpoint, uint8_t* data, uint32_t length)
{
    if (endpoint != kAnswerIn || length < 8)
        return kTransferFailed;
    std::lock_guard lock(m_lock);
    if (m_answers.empty())
        return kTransferTimedOut;
    const uint32_t value = m_answers.front();
    m_answers.pop_front();
    // The value sits in the second four bytes; the first four are only filler.
    std::memset(data, 0xEE, 4);
    std::memcpy(data + 4, &value, 4);
    return 8;
}

void SimUsb30Unit::SetCardRegister(uint32_t address, uint32_t reg, uint32_t value)
{
    std::lock_guard lock(m_lock);
    m_registers[Key(address, reg)] = value;
}

bool SimUsb30Unit::Running() const
{
    std::lock_guard lock(m_lock);
    const auto it = m_registers.find(Key(0, 16));
    return it != m_registers.end() && it->second == 3;
}

void SimUsb30Unit::QueueRead(std::vector<uint8_t> bytes)
{
    std::lock_guard lock(m_lock);
    m_reads.push_back(std::move(bytes));
}

// Turns true once FillStream has copied the last bytes, which is shortly before the pump completes
// that read.
bool SimUsb30Unit::ReadsDrained() const
{
    std::lock_guard lock(m_lock);
    return m_reads.empty();
}

int32_t SimUsb30Unit::FillStream(uint8_t endpoint, uint8_t* buffer, uint32_t length)
{
    if (endpoint != kDataIn)
        return kTransferFailed;
    std::lock_guard lock(m_lock);
    const auto it = m_registers.find(Key(0, 16));
    // -1 keeps the read pending in the pump, so reads queued before the start go out once the
    // register becomes 3.
    if (m_reads.empty() || it == m_registers.end() || it->second != 3)
        return -1;
    std::vector<uint8_t>& read = m_reads.front();
    uint32_t n = static_cast<uint32_t>(read.size());
    if (n > length) {
        // Like the unit, end the read after the last whole record that fits and keep the
        // rest for the reads after it.
        n = 0;
        // Two 44-byte hits and a 28-byte segment against a 100-byte buffer: n goes 44, 88, then
        // 116 would not fit, so 88 bytes go out and the segment stays at the front.
        for (uint32_t size = RecordBytes(read, 0); size != 0 && n + size <= length; size = RecordBytes(read, n))
            n += size;
        // The first record is unknown or larger than the buffer: cut at the buffer's length, or
        // the same bytes would stay at the front forever.
        if (n == 0)
            n = length;
    }
    std::memcpy(buffer, read.data(), n);
    if (n == read.size())
        m_reads.pop_front();
    else
        read.erase(read.begin(), read.begin() + n);
    return static_cast<int32_t>(n);
}

std::vector<uint8_t> Usb30UnitHitPacket(uint32_t cardNo, uint32_t channel, uint64_t arrivalTicks, uint64_t endTicks,
                                        int16_t amplitudeWord, uint32_t sumAbs, uint64_t sumSquares)
{
    std::vector<uint8_t> p(44, 0);
    const uint32_t word = RecordWord(cardNo, channel, 0, 0, false);
    Put(p, 0, &word, 4);
    Put(p, 4, &arrivalTicks, 6);
    // Peak time, counts and rise are fixed values here, so tests of those fields cannot vary them
    // through the arguments.
    const uint64_t peak = arrivalTicks + 10;
    Put(p, 12, &peak, 6);
    Put(p, 18, &amplitudeWord, 2);
    Put(p, 20, &endTicks, 6);
    const uint16_t counts = 12, rise = 3;
    Put(p, 28, &counts, 2);
    Put(p, 30, &rise, 2);
    Put(p, 32, &sumAbs, 4);
    Put(p, 36, &sumSquares, 8);
    return p;
}

std::vector<uint8_t> Usb30UnitSegment(uint32_t cardNo, uint32_t channel, uint64_t ticks,
                                      const std::vector<int16_t>& samples, bool last)
{
    // Two samples make a word, so an odd last sample is dropped: 9 samples give 4 words and 28
    // bytes. The header holds the count in 8 bits, so pass at most 510 samples.
    const uint32_t words = static_cast<uint32_t>(samples.size() / 2);
    std::vector<uint8_t> p(12 + 4 * size_t{words}, 0);
    const uint32_t word = RecordWord(cardNo, channel, 1, words, last);
    Put(p, 0, &word, 4);
    Put(p, 4, &ticks, 6);
    Put(p, 12, samples.data(), 4 * size_t{words});
    return p;
}

} // namespace usbsim
