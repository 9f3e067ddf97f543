/*
 * Simulates the two-channel card at the level of USB transfers. BulkOut decodes requests: register
 * writes change the register array and the front-end, pulser and arming state, while reads queue
 * replies that BulkIn hands out in order. FillStream serves scripted bytes first and then calls
 * Generate, which works out from the time since arming what is due. ReadValue, Reply, Restart and
 * Generate expect the caller to hold m_lock, which is not recursive. The generator yields nothing
 * until channel 0 is armed and, unless the card starts on arming, the start command has come.
 */
#include "usbsim/SimUsb20Card.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "KEMCommon/SampleConversion.h"
#include "usbsim/Usb20Packets.h"

namespace usbsim {

using platform::usb::kTransferFailed;
using platform::usb::kTransferTimedOut;

namespace {

// Channel 0's registers count from here: 48 holds the streaming bit, 49 arms, 53 is the clock
// divider and 54 the waveform length.
constexpr uint8_t kChannel0 = 48;
constexpr uint32_t kClockBase = 40000;

} // namespace

SimUsb20Card::SimUsb20Card(const Usb20CardOptions& options, std::shared_ptr<RegisterTrace> trace)
    : SimDevice(options.vendorId, options.productId), m_options(options), m_trace(std::move(trace))
{
    // 255 stands until a card number is written; Generate keeps six bits of it, so packets sent
    // before then carry 63.
    m_registers[119] = 0xFF;
    m_waveShape.resize(131056);
    for (size_t i = 0; i < m_waveShape.size(); ++i)
        m_waveShape[i] = static_cast<int16_t>(
            CompressSample(static_cast<int>(6000.0 * std::sin(double(i) * 0.07) * std::exp(-double(i) / 3000.0))));
}

uint32_t SimUsb20Card::ReadValue(uint8_t reg) const
{
    switch (reg) {
    case 34:
        if (m_stuck.load())
            return 0;
        // Handshakes taken, as bits: none reads 0, one reads 1, two or more read 3.
        return (m_frontEndTaken >= 1 ? 1u : 0u) | (m_frontEndTaken >= 2 ? 2u : 0u);
    case 37:
        return !m_stuck.load() && m_pulseDone ? 1u : 0u;
    case 112:
        return m_options.identification;
    case 113:
        return m_options.family << 16;
    case 120:
        return m_options.position;
    case 127:
        return m_options.version;
    default:
        return m_registers[reg];
    }
}

void SimUsb20Card::Reply(std::vector<uint8_t> bytes)
{
    if (!m_silent.load())
        m_replies.push_back(std::move(bytes));
}

int32_t SimUsb20Card::BulkOut(uint8_t endpoint, const uint8_t* data, uint32_t length)
{
    if (endpoint != m_options.commandOut || length == 0)
        return kTransferFailed;
    std::lock_guard lock(m_lock);
    const uint8_t command = data[0];
    if (command == 9 && length == 2) {
        std::vector<uint8_t> reply(16, 0);
        reply[0] = m_options.baseNumber;
        Reply(std::move(reply));
    } else if (command == 13 && length == 11 && data[1] == 2) {
        const uint32_t v = ReadValue(data[2]);
        Reply({static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
               static_cast<uint8_t>(v >> 24)});
    } else if (command == 10 && length == 34 && data[1] == 1) {
        const uint8_t reg = data[2];
        const uint32_t value = (uint32_t(data[3]) << 24) | (uint32_t(data[4]) << 16) | (uint32_t(data[5]) << 8) | data[6];
        m_registers[reg] = value;
        // The array is updated first, so the write that assigns register 119 is traced under its
        // new number.
        if (m_trace)
            m_trace->Add({static_cast<int>(m_registers[119]), reg, value});
        // One prepared pass counts once: writing 1 again without another command 1 leaves the
        // count alone.
        if (reg == 0 && value == 1 && m_frontEndPending) {
            m_frontEndPending = false;
            ++m_frontEndTaken;
        }
        if (reg == 0 && value == 4)
            m_pulseDone = true;
        if (reg == 22)
            m_pulseDone = false;
        if (reg == kChannel0 + 1) {
            const bool armed = (value & 1u) != 0;
            // Taken before the flags change: the stop time is set just when a streaming card is
            // disarmed, so a repeated disarm does not move it.
            const bool streamed = m_armed && m_started;
            m_armed = armed;
            // An arming write replaces the started state too: a card that starts on arming gets a
            // fresh clock even if already armed, and another needs the start command again.
            m_started = armed && m_options.startsOnArm;
            if (m_started)
                Restart();
            else if (streamed && !armed)
                m_stoppedAt = std::chrono::steady_clock::now();
        }
    } else {
        if (command == 1 && length == 9) {
            // A grounded first pass starts the handshake over.
            if (data[3] == 4 && data[6] == 4)
                m_frontEndTaken = 0;
            m_frontEndPending = true;
        }
        if (command == 4 && length == 2 && m_armed && !m_started) {
            m_started = true;
            Restart();
        }
        m_commands.emplace_back(data, data + length);
    }
    return static_cast<int32_t>(length);
}

// Gives one queued reply per call, without waiting. Bytes beyond length are dropped with the
// reply.
int32_t SimUsb20Card::BulkIn(uint8_t endpoint, uint8_t* data, uint32_t length)
{
    if (endpoint != m_options.replyIn)
        return kTransferFailed;
    std::lock_guard lock(m_lock);
    if (m_replies.empty())
        return kTransferTimedOut;
    const std::vector<uint8_t> reply = std::move(m_replies.front());
    m_replies.pop_front();
    const uint32_t n = std::min<uint32_t>(length, static_cast<uint32_t>(reply.size()));
    std::memcpy(data, reply.data(), n);
    return static_cast<int32_t>(n);
}

int32_t SimUsb20Card::IsoIn(uint8_t endpoint, uint8_t* data, uint32_t packetBytes, uint32_t packets,
                            uint32_t* packetLengths)
{
    if (endpoint != m_options.dataIn || m_silent.load())
        return kTransferFailed;
    for (uint32_t i = 0; i < packets; ++i) {
        // A packet is filled with the low byte of its index, so packet 300 holds 44 throughout.
        std::memset(data + size_t(i) * packetBytes, static_cast<int>(i & 0xFF), packetBytes);
        packetLengths[i] = packetBytes;
    }
    return static_cast<int32_t>(packets * packetBytes);
}

uint32_t SimUsb20Card::Register(uint8_t reg) const
{
    std::lock_guard lock(m_lock);
    return m_registers[reg];
}

int SimUsb20Card::AssignedNumber() const
{
    std::lock_guard lock(m_lock);
    return static_cast<int>(m_registers[119]);
}

std::vector<std::vector<uint8_t>> SimUsb20Card::Commands() const
{
    std::lock_guard lock(m_lock);
    return m_commands;
}

bool SimUsb20Card::Armed() const
{
    std::lock_guard lock(m_lock);
    return m_armed;
}

bool SimUsb20Card::Streaming() const
{
    std::lock_guard lock(m_lock);
    return m_armed && m_started;
}

// Clock and counters must restart together, since what is due is the total for the elapsed time
// less what was made. The rest of an unfinished waveform is dropped; the sent totals run on.
void SimUsb20Card::Restart()
{
    m_armedAt = std::chrono::steady_clock::now();
    m_stoppedAt.reset();
    m_hitsMade = m_wavesMade = m_streamMade = 0;
    m_partWave.Clear();
}

void SimUsb20Card::QueueStream(const std::vector<uint8_t>& bytes, const std::vector<uint32_t>& transferBlocks)
{
    std::lock_guard lock(m_lock);
    m_script.erase(m_script.begin(), m_script.begin() + static_cast<std::ptrdiff_t>(m_scriptRead));
    m_scriptRead = 0;
    m_script.insert(m_script.end(), bytes.begin(), bytes.end());
    m_splits.insert(m_splits.end(), transferBlocks.begin(), transferBlocks.end());
}

bool SimUsb20Card::ScriptDrained() const
{
    std::lock_guard lock(m_lock);
    return m_scriptRead >= m_script.size();
}

// The clock and counters are kept, so a new rate applies to the whole time since arming: 1000 hits
// made in 10 s at 100 per second, then 200 per second, leaves 1000 due at once.
void SimUsb20Card::SetGenerator(const Usb20Generator& generator)
{
    std::lock_guard lock(m_lock);
    m_generator = generator;
}

int32_t SimUsb20Card::FillStream(uint8_t endpoint, uint8_t* buffer, uint32_t length)
{
    if (endpoint != m_options.dataIn)
        return kTransferFailed;
    std::lock_guard lock(m_lock);
    const uint32_t blocks = length / usb20::kBlock;
    if (m_scriptRead < m_script.size()) {
        uint32_t scripted = blocks;
        if (!m_splits.empty()) {
            // One size is used up per transfer even if the read is smaller: with sizes 6 and 2, a
            // read of 4 blocks sends 4 and the next sends at most 2.
            scripted = std::min(scripted, m_splits.front());
            m_splits.pop_front();
        }
        const size_t n = std::min<size_t>(size_t(scripted) * usb20::kBlock, m_script.size() - m_scriptRead);
        std::memcpy(buffer, m_script.data() + m_scriptRead, n);
        m_scriptRead += n;
        return static_cast<int32_t>(n);
    }
    // A card that stops still sends what it held: the rest of a waveform it began and what
    // happened before the stop.
    const uint32_t made = Generate(buffer, blocks);
    return made == 0 ? -1 : static_cast<int32_t>(made * usb20::kBlock);
}

uint32_t SimUsb20Card::Generate(uint8_t* buffer, uint32_t blocks)
{
    // A waveform cut off by the last read must continue first, or other packets would land between
    // its blocks.
    uint32_t used = m_partWave.SendBlocks(buffer, blocks, usb20::kBlock, m_wavesSent);
    const bool streams = m_armed && m_started;
    if ((!streams && !m_stoppedAt) || !m_partWave.Done())
        return used;
    const Usb20Generator& g = m_generator;
    const auto until = streams ? std::chrono::steady_clock::now() : *m_stoppedAt;
    const double elapsed = std::chrono::duration<double>(until - m_armedAt).count();
    auto due = [elapsed](double rate, uint64_t made) -> uint64_t {
        // At 1000 per second and 0.0125 s the total is 12; with 8 made, 4 are due. A lowered rate
        // can put the total below made, which gives 0 instead of a wrapped difference.
        const double total = std::floor(rate * elapsed);
        return total > double(made) ? static_cast<uint64_t>(total) - made : 0;
    };
    const uint32_t cardNo = m_registers[119] & 0x3Fu;
    const bool streaming = (m_registers[kChannel0] & 0x80u) != 0;
    uint64_t hits = due(g.hitsPerSecond, m_hitsMade);
    uint64_t waves = streaming ? 0 : due(g.wavesPerSecond, m_wavesMade);
    uint64_t stream = streaming ? due(g.streamBlocksPerSecond, m_streamMade) : 0;
    const uint32_t programmed = m_registers[kChannel0 + 6] & 0x3FFFFu;
    // 18 bits can ask for 262143 samples, more than m_waveShape holds; 0 means 2048.
    const uint32_t waveSamples = std::min<uint32_t>(programmed != 0 ? programmed : 2048, 131056);
    const uint32_t divider = m_registers[kChannel0 + 5] & 0xFFu;
    // The masked divider is at most 255, so the rate is at least 156 kHz and the time stamp's
    // division cannot meet zero.
    const uint64_t rateKHz = divider != 0 ? kClockBase / divider : 2000;
    const double hitStep = g.hitsPerSecond > 0 ? 1e7 / g.hitsPerSecond : 10.0;
    const double waveStep = g.wavesPerSecond > 0 ? 1e7 / g.wavesPerSecond : 10.0;
    // Whatever is due goes out until the read is full; the rest waits in the card.
    while (used < blocks && (hits > 0 || waves > 0 || stream > 0)) {
        uint8_t* p = buffer + size_t(used) * usb20::kBlock;
        if (stream > 0) {
            std::memset(p, 0, usb20::kBlock);
            usb20::Put16(p, usb20::WaveWord0(cardNo, 0));
            // Samples over kHz is milliseconds, and times 10000 gives 100 ns ticks: 4000 samples
            // at 4000 kHz are 10000 ticks.
            usb20::Put48(p + 2, m_streamMade * usb20::kStream20Samples * 10000 / rateKHz);
            std::memcpy(p + 8, m_waveShape.data() + (m_streamMade * usb20::kStream20Samples) % 100000,
                        usb20::kStream20Samples * 2);
            ++used;
            ++m_streamMade;
            --stream;
            ++m_streamSent;
            continue;
        }
        // Compares the nominal places of the next wave and hit; a tie goes to the wave. At 100
        // waves and 1000 hits per second, the second wave waits for 10 hits.
        if (waves > 0 && (hits == 0 || double(m_wavesMade) * waveStep <= double(m_hitsMade) * hitStep)) {
            // Begin discards the old record, which is finished by now: an unfinished one fills the
            // read and ends the loop.
            usb20::AppendTriggeredWave(m_partWave.Begin(), cardNo, uint32_t(m_wavesMade % 2),
                                       uint64_t(double(m_wavesMade + 1) * waveStep), m_waveShape.data(), waveSamples);
            ++m_wavesMade;
            --waves;
            used += m_partWave.SendBlocks(p, blocks - used, usb20::kBlock, m_wavesSent);
            continue;
        }
        std::memset(p, 0, usb20::kBlock);
        const uint32_t inBlock = static_cast<uint32_t>(std::min<uint64_t>(8, hits));
        for (uint32_t k = 0; k < inBlock; ++k) {
            usb20::HitPacket h;
            h.channel = uint32_t(m_hitsMade % 2);
            h.cardNo = cardNo;
            // Counted from 1: the first hit at 1000 per second is stamped 10000 ticks, the moment
            // it falls due.
            h.arrival = uint64_t(double(m_hitsMade + 1) * hitStep);
            h.amplitude = static_cast<uint16_t>(300 + (m_hitsMade * 41) % 20000);
            h.peak = h.arrival + 20;
            h.end = h.arrival + 400;
            h.riseCounts = 4;
            h.counts = 10;
            h.sumAbs = 300000;
            h.sumSquares = 800000000ull;
            usb20::PutHit(p + k * usb20::kPacket, h);
            ++m_hitsMade;
        }
        hits -= inBlock;
        m_hitsSent += inBlock;
        ++used;
    }
    return used;
}

} // namespace usbsim
