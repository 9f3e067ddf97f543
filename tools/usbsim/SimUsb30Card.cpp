/*
 * Answers register commands and feeds stream reads for simulated cards and a chassis.
 * SimRegisterDevice::BulkOut stores a written value, traces it and passes it to OnWrite, or queues
 * the bytes from Answer for BulkIn to fetch. The card turns changes of register 0 bit 0 into
 * arming times, and its FillStream serves the script first and then what Generate finds due for
 * the time armed. OnWrite, ReadValue, Answer and Generate run with the non-recursive m_lock held,
 * so an override must not call Register or another method that locks.
 */
#include "usbsim/SimUsb30Card.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "KEMCommon/SampleConversion.h"
#include "usbsim/Usb30Packets.h"

namespace usbsim {

using platform::usb::kTransferFailed;
using platform::usb::kTransferTimedOut;

// Devices call this while holding their own lock; the trace takes just its own and calls nothing
// back, so the two locks are taken in one order.
void RegisterTrace::Add(const RegisterWrite& w)
{
    std::lock_guard lock(m_lock);
    m_writes.push_back(w);
}

std::vector<RegisterWrite> RegisterTrace::Snapshot() const
{
    std::lock_guard lock(m_lock);
    return m_writes;
}

void RegisterTrace::Clear()
{
    std::lock_guard lock(m_lock);
    m_writes.clear();
}

SimRegisterDevice::SimRegisterDevice(uint16_t vendorId, uint16_t productId, int cardNo, uint8_t commandOut,
                                     uint8_t answerIn, uint32_t answerBytes, std::shared_ptr<RegisterTrace> trace)
    : SimDevice(vendorId, productId),
      m_cardNo(cardNo),
      m_commandOut(commandOut),
      m_answerIn(answerIn),
      m_answerBytes(answerBytes),
      m_trace(std::move(trace))
{
}

// The stored value, not what a read answers: register 34 of a fresh SimUsb30Card gives 0 here and
// 1 over USB.
uint32_t SimRegisterDevice::Register(uint8_t reg) const
{
    std::lock_guard lock(m_lock);
    return m_registers[reg];
}

// Bypasses the trace and OnWrite, so setting register 0 here does not arm a card.
void SimRegisterDevice::SetRegister(uint8_t reg, uint32_t value)
{
    std::lock_guard lock(m_lock);
    m_registers[reg] = value;
}

uint32_t SimRegisterDevice::ReadValue(uint8_t reg) const
{
    return m_registers[reg];
}

std::vector<uint8_t> SimRegisterDevice::Answer(uint8_t reg) const
{
    std::vector<uint8_t> answer(m_answerBytes, 0);
    const uint32_t v = ReadValue(reg);
    std::memcpy(answer.data(), &v, std::min<size_t>(4, answer.size()));
    return answer;
}

int32_t SimRegisterDevice::BulkOut(uint8_t endpoint, const uint8_t* data, uint32_t length)
{
    if (endpoint != m_commandOut || length != 8)
        return kTransferFailed;
    const uint8_t reg = data[2];
    std::lock_guard lock(m_lock);
    if (data[0] == 'W') {
        const uint32_t value = (uint32_t(data[4]) << 24) | (uint32_t(data[5]) << 16) | (uint32_t(data[6]) << 8) | data[7];
        m_registers[reg] = value;
        if (m_trace)
            m_trace->Add({m_cardNo, reg, value});
        OnWrite(reg, value);
    } else if (data[0] == 'R') {
        // The answer is built now, so a write that follows does not change it. A silent device
        // accepts the read and queues nothing.
        if (!m_silent.load())
            m_answers.push_back(Answer(reg));
    } else {
        return kTransferFailed;
    }
    return 8;
}

int32_t SimRegisterDevice::BulkIn(uint8_t endpoint, uint8_t* data, uint32_t length)
{
    if (endpoint != m_answerIn)
        return kTransferFailed;
    std::lock_guard lock(m_lock);
    if (m_answers.empty())
        return kTransferTimedOut;
    // Takes the whole answer off the queue: bytes that do not fit in length are lost, and the next
    // read starts with the next answer.
    const std::vector<uint8_t> answer = std::move(m_answers.front());
    m_answers.pop_front();
    const uint32_t n = std::min<uint32_t>(length, static_cast<uint32_t>(answer.size()));
    std::memcpy(data, answer.data(), n);
    return static_cast<int32_t>(n);
}

// The base is built before m_options, so it takes its values from the parameter.
SimUsb30Card::SimUsb30Card(const Usb30CardOptions& options, std::shared_ptr<RegisterTrace> trace)
    : SimRegisterDevice(options.vendorId, options.productId, options.cardNo, 0x01, 0x81, 4, std::move(trace)),
      m_options(options)
{
    m_waveShape.resize(131056);
    for (size_t i = 0; i < m_waveShape.size(); ++i)
        m_waveShape[i] = static_cast<int16_t>(
            CompressSample(static_cast<int>(8000.0 * std::sin(double(i) * 0.05) * std::exp(-double(i) / 4000.0))));
}

int32_t SimUsb30Card::Control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                              uint16_t length)
{
    if (Silent() || (request == 0x8A && !m_options.answersChannelQuery))
        return kTransferTimedOut;
    if (request == 0x8A && m_options.refusesChannelQuery)
        return kTransferFailed;
    if (request == 0x8A && value == 1 && index == 0xF040 && length >= 4) {
        // The top byte carries the channel count; a count other than 1 or 2 is reported as 4.
        const uint32_t word = m_options.channels == 1 ? 0x01A555AAu : m_options.channels == 2 ? 0x02A555AAu : 0x04A555AAu;
        std::memcpy(data, &word, 4);
        return 4;
    }
    if (request == 0x0B)
        return length;
    return kTransferFailed;
}

uint32_t SimUsb30Card::ReadValue(uint8_t reg) const
{
    switch (reg) {
    case 34:
    case 37:
        // Forced bits: a program polling them finds them set on the first read, whatever was
        // written.
        return m_registers[reg] | 1u;
    case 38:
        return m_registers[reg] | 0x80000000u;
    case 44:
        return m_registers[reg] | 3u;
    case 112:
        return m_options.identification;
    case 113:
        return m_options.family << 16;
    case 120:
        return static_cast<uint32_t>(m_options.cardNo);
    case 127:
        return m_options.version;
    default:
        return m_registers[reg];
    }
}

std::vector<uint8_t> SimUsb30Card::Answer(uint8_t reg) const
{
    return SimRegisterDevice::Answer(reg);
}

void SimUsb30Card::OnWrite(uint8_t reg, uint32_t value)
{
    if (reg != 0)
        return;
    const bool armed = (value & 1u) != 0;
    // Only a change counts: writing bit 0 again while armed keeps the clock and counters, and a
    // second disarm keeps the first end time.
    if (armed && !m_armed) {
        m_armedAt = std::chrono::steady_clock::now();
        m_disarmedAt.reset();
        m_hitsMade = 0;
        m_wavesMade = 0;
        m_partWave.Clear();
    } else if (!armed && m_armed) {
        m_disarmedAt = std::chrono::steady_clock::now();
    }
    m_armed = armed;
}

bool SimUsb30Card::Armed() const
{
    std::lock_guard lock(m_lock);
    return m_armed;
}

void SimUsb30Card::QueueStream(const std::vector<uint8_t>& bytes, const std::vector<uint32_t>& transferBlocks)
{
    std::lock_guard lock(m_lock);
    m_script.erase(m_script.begin(), m_script.begin() + static_cast<std::ptrdiff_t>(m_scriptRead));
    m_scriptRead = 0;
    m_script.insert(m_script.end(), bytes.begin(), bytes.end());
    m_splits.insert(m_splits.end(), transferBlocks.begin(), transferBlocks.end());
}

bool SimUsb30Card::ScriptDrained() const
{
    std::lock_guard lock(m_lock);
    // Also true before anything was queued; sizes left in m_splits do not count.
    return m_scriptRead >= m_script.size();
}

void SimUsb30Card::SetGenerator(const Usb30Generator& generator)
{
    std::lock_guard lock(m_lock);
    // Counters are kept, so new rates are measured over the whole time since arming: after a cut
    // from 100 to 50 per second at 10 s, nothing more is due until 20 s.
    m_generator = generator;
}

int32_t SimUsb30Card::FillStream(uint8_t endpoint, uint8_t* buffer, uint32_t length)
{
    if (endpoint != 0x82)
        return kTransferFailed;
    std::lock_guard lock(m_lock);
    const uint32_t blocks = length / usb30::kBlock;
    if (m_scriptRead < m_script.size()) {
        uint32_t scripted = blocks;
        if (!m_splits.empty()) {
            // A size above the read is cut to it and its rest forgotten; the bytes themselves stay
            // queued.
            scripted = std::min(scripted, m_splits.front());
            m_splits.pop_front();
        }
        const size_t n = std::min<size_t>(size_t(scripted) * usb30::kBlock, m_script.size() - m_scriptRead);
        std::memcpy(buffer, m_script.data() + m_scriptRead, n);
        m_scriptRead += n;
        ++m_transfers;
        return static_cast<int32_t>(n);
    }
    // A disarmed card still sends what it held: the rest of a waveform it began and what
    // happened before the disarm.
    const uint32_t made = Generate(buffer, blocks);
    if (made == 0)
        return -1;
    ++m_transfers;
    return static_cast<int32_t>(made * usb30::kBlock);
}

uint32_t SimUsb30Card::Generate(uint8_t* buffer, uint32_t blocks)
{
    uint32_t used = m_partWave.SendBlocks(buffer, blocks, usb30::kBlock, m_wavesSent);
    if ((!m_armed && !m_disarmedAt) || !m_partWave.Done())
        return used;
    const Usb30Generator& g = m_generator;
    const auto until = m_armed ? std::chrono::steady_clock::now() : *m_disarmedAt;
    const double elapsed = std::chrono::duration<double>(until - m_armedAt).count();
    // Used as a divisor below, so it is at least 1; a generator set to 4 on a two-channel card
    // alternates between 2.
    const uint32_t channels = std::max(1u, std::min(g.channels, m_options.channels));
    auto due = [elapsed](double rate, uint64_t made) -> uint64_t {
        // A negative rate gives a count no read can use up, so the loop stops at the full buffer.
        if (rate < 0)
            return ~0ull;
        const double total = std::floor(rate * elapsed);
        return total > double(made) ? static_cast<uint64_t>(total) - made : 0;
    };
    uint64_t hits = due(g.hitsPerSecond, m_hitsMade);
    uint64_t waves = due(g.wavesPerSecond, m_wavesMade);
    // The wave length the driver programmed into channel 0, else the generator's own.
    const uint32_t programmed = m_registers[0x30 + 6] & 0x3FFFFu;
    // kStreamSamples in the register is not taken as a waveform length: as with 0, the generator's
    // own is used.
    const uint32_t waveSamples = programmed != 0 && programmed != usb30::kStreamSamples ? programmed : g.waveSamples;
    // Hit times follow the nominal rate; as fast as possible means 1 µs apart.
    const double hitStep = g.hitsPerSecond > 0 ? 1e7 / g.hitsPerSecond : 10.0;
    // 1e7 ticks of 100 ns make a second: 50 waves per second lie 200000 ticks, or 20 ms, apart.
    const double waveStep = g.wavesPerSecond > 0 ? 1e7 / g.wavesPerSecond : 10.0;
    // Whatever is due goes out in time order until the read is full; the rest waits in
    // the card for the next read.
    while (used < blocks && (hits > 0 || waves > 0)) {
        // A tie goes to the wave. With hits as fast as possible and 10 waves per second, the
        // second wave has to wait until 100000 hits are made.
        if (waves > 0 && (hits == 0 || double(m_wavesMade) * waveStep <= double(m_hitsMade) * hitStep)) {
            const uint32_t n = std::min<uint32_t>(waveSamples, uint32_t(m_waveShape.size()));
            usb30::AppendTriggeredWave(m_partWave.Begin(), uint32_t(m_options.cardNo), uint32_t(m_wavesMade % channels),
                                       uint64_t(double(m_wavesMade + 1) * waveStep), m_waveShape.data(), n);
            ++m_wavesMade;
            --waves;
            // A waveform that overruns the read fills it and ends the loop; the rest stays in
            // m_partWave, and m_wavesSent rises when its last block is out.
            used += m_partWave.SendBlocks(buffer + size_t(used) * usb30::kBlock, blocks - used, usb30::kBlock,
                                          m_wavesSent);
            continue;
        }
        uint8_t* p = buffer + size_t(used) * usb30::kBlock;
        std::memset(p, 0, usb30::kBlock);
        const uint32_t inBlock = static_cast<uint32_t>(std::min<uint64_t>(8, hits));
        for (uint32_t k = 0; k < inBlock; ++k) {
            usb30::HitPacket h;
            h.channel = uint32_t(m_hitsMade % channels);
            h.cardNo = uint32_t(m_options.cardNo);
            h.arrival = uint64_t(double(m_hitsMade + 1) * hitStep);
            h.amplitude = static_cast<uint16_t>(200 + (m_hitsMade * 37) % 20000);
            h.peak = h.arrival + 20;
            h.end = h.arrival + 500;
            h.riseCounts = 3;
            h.counts = 12;
            h.sumAbs = 400000;
            h.sumSquares = 900000000ull;
            usb30::PutHit(p + k * usb30::kPacket, h);
            ++m_hitsMade;
        }
        hits -= inBlock;
        m_hitsSent += inBlock;
        ++used;
    }
    return used;
}

SimUsb30Chassis::SimUsb30Chassis(uint16_t vendorId, uint16_t productId, std::shared_ptr<RegisterTrace> trace)
    : SimRegisterDevice(vendorId, productId, 64, 0x02, 0x84, 8, std::move(trace))
{
}

int32_t SimUsb30Chassis::BulkOut(uint8_t endpoint, const uint8_t* data, uint32_t length)
{
    // The card-number query goes to the cards' command endpoint; the chassis answers it
    // with an empty packet.
    if (endpoint == 0x01 && length == 8 && data[0] == 'R') {
        // The lock ends with this block, because the base call below locks the same mutex.
        std::lock_guard lock(m_lock);
        // A flag, not a count: two queries before a read give one empty answer.
        m_emptyAnswer = true;
        return 8;
    }
    return SimRegisterDevice::BulkOut(endpoint, data, length);
}

int32_t SimUsb30Chassis::BulkIn(uint8_t endpoint, uint8_t* data, uint32_t length)
{
    if (endpoint == 0x81) {
        std::lock_guard lock(m_lock);
        if (!m_emptyAnswer)
            return kTransferTimedOut;
        m_emptyAnswer = false;
        // Zero bytes is a successful read, unlike the time-out without a query.
        return 0;
    }
    return SimRegisterDevice::BulkIn(endpoint, data, length);
}

std::vector<uint8_t> SimUsb30Chassis::Answer(uint8_t reg) const
{
    std::vector<uint8_t> answer(8, 0);
    // Written values are not read back here: other registers answer zeros.
    if (reg == 33)
        answer[1] = 1;
    return answer;
}

} // namespace usbsim
