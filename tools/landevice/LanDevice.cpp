/*
 * Encodes the simulated device's packets and blocks, low byte first, and moves bytes over two TCP
 * sockets. The encoders are free functions that only return bytes; the send methods write whatever
 * bytes they get. The command socket has a reader thread that records and answers packets, while
 * the data socket is only written to, on the caller's thread. The lock guards the recorded packets
 * and the failure count, not the sockets.
 */
#include "landevice/LanDevice.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace landevice {

namespace {

void Put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
// Bits 48 and up of v are dropped.
void Put48(uint8_t* p, uint64_t v)
{
    Put32(p, uint32_t(v));
    Put16(p + 4, uint16_t(v >> 32));
}
uint16_t Get16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

// Bit 15 marks a waveform: device 5, channel 2 gives 0x8016. The time is cut to 48 bits, its low
// 16 in bytes 2-3 and the next 32 in bytes 4-7.
void WaveHeader(uint8_t* p, uint32_t device, uint32_t channel, uint64_t time100ns)
{
    Put16(p, uint16_t(0x8000 | (device & 0x3F) << 2 | (channel & 3)));
    Put16(p + 2, uint16_t(time100ns));
    Put32(p + 4, uint32_t(time100ns >> 16));
}

// Returns a connected descriptor that the caller must close, or -1 with nothing left open. Both
// addresses must be numeric IPv4, as inet_pton resolves no names.
int Connect(const std::string& host, uint16_t port, const std::string& localAddress)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Without this, small writes could be held back and merged, undoing the split answers and
    // separate pieces.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (!localAddress.empty()) {
        // The port stays 0, so the system picks a free one.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        if (::inet_pton(AF_INET, localAddress.c_str(), &local.sin_addr) != 1 ||
            ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ::close(fd);
            return -1;
        }
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    if (::inet_pton(AF_INET, host.c_str(), &to.sin_addr) != 1 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool WriteAll(int fd, const uint8_t* data, size_t size)
{
    // send() may take only part of the data, so the rest is sent again from where it stopped.
    // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the
    // process.
    while (size != 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

void CloseSocket(int& fd, bool reset)
{
    if (fd < 0)
        return;
    if (reset) {
        // Lingering for zero seconds makes close() drop unsent data and send RST.
        const linger abort{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    ::close(fd);
    fd = -1;
}

} // namespace

// Kind 1, device 5, channel 2 gives 0x2016; values too large for their bits are masked.
uint16_t EntryCode(uint16_t kind, uint32_t device, uint32_t channel)
{
    return uint16_t((kind & 7) << 13 | (device & 0x3F) << 2 | (channel & 3));
}

Bytes EntryBytes(const HitEntry& e)
{
    // Bytes 30-31 are not written and stay zero; the twelve inputs fill bytes 40-63.
    Bytes b(64, 0);
    Put16(&b[0], e.code);
    Put48(&b[2], e.arrival);
    Put16(&b[8], e.amplitude);
    Put48(&b[10], e.peak);
    Put48(&b[16], e.end);
    Put16(&b[22], e.riseCounts);
    Put16(&b[24], e.counts);
    Put32(&b[26], e.aslSum);
    Put32(&b[32], uint32_t(e.energySum));
    Put32(&b[36], uint32_t(e.energySum >> 32));
    for (int i = 0; i < 12; ++i)
        Put16(&b[40 + 2 * size_t(i)], uint16_t(e.inputs[i]));
    return b;
}

Bytes HitBlock(const std::vector<HitEntry>& entries)
{
    Bytes block(kBlock, 0);
    // Entries past the eighth are dropped. With fewer, the next slot's zero arrival ends the
    // block.
    for (size_t i = 0; i < entries.size() && i < 8; ++i) {
        const Bytes e = EntryBytes(entries[i]);
        std::copy(e.begin(), e.end(), block.begin() + std::ptrdiff_t(64 * i));
    }
    return block;
}

Bytes WaveUnit(uint32_t device, uint32_t channel, uint64_t time100ns, const std::vector<int16_t>& samples)
{
    // Rounds header plus samples up to whole blocks: 252 samples take 512 bytes, one block; 253
    // take 514, so two. No samples still give one block.
    const size_t blocks = (2 * samples.size() + 8 + kBlock - 1) / kBlock;
    Bytes unit(blocks * kBlock, 0);
    WaveHeader(unit.data(), device, channel, time100ns);
    for (size_t i = 0; i < samples.size(); ++i)
        Put16(&unit[8 + 2 * i], uint16_t(samples[i]));
    return unit;
}

Bytes StreamBlock(uint32_t device, uint32_t channel, uint64_t time100ns, const std::vector<int16_t>& samples)
{
    Bytes block(kBlock, 0);
    WaveHeader(block.data(), device, channel, time100ns);
    for (size_t i = 0; i < samples.size() && i < 252; ++i)
        Put16(&block[8 + 2 * i], uint16_t(samples[i]));
    return block;
}

Bytes FiveBlockUnit()
{
    Bytes unit(5 * kBlock, 0x11);
    Put16(unit.data(), 0xC000);
    return unit;
}

// The length field counts what follows the first 10 bytes: 3 data bytes give 7, for a packet of
// 17. Data must stay within 65531 bytes for it to fit. Byte 13 is left zero; an answer carries its
// result there.
Bytes CommandPacket(uint16_t sequence, uint8_t code, const Bytes& data)
{
    Bytes p(14 + data.size(), 0);
    std::memcpy(p.data(), "KOVR", 4);
    Put16(&p[4], sequence);
    p[6] = 1;
    p[7] = 1;
    Put16(&p[8], uint16_t(data.size() + 4));
    Put16(&p[10], 0x0057);
    p[12] = code;
    std::copy(data.begin(), data.end(), p.begin() + 14);
    return p;
}

uint16_t Sequence(const Bytes& packet)
{
    return packet.size() >= 6 ? Get16(&packet[4]) : 0;
}

uint8_t CodeLow(const Bytes& packet)
{
    return packet.size() >= 13 ? packet[12] : 0;
}

std::string PacketText(const Bytes& packet)
{
    return packet.size() > 14 ? std::string(packet.begin() + 14, packet.end()) : std::string();
}

LanDevice::~LanDevice()
{
    CloseCommand();
    CloseData();
}

// The old reader must be joined first, since assigning to a running std::thread ends the program.
// Packets recorded earlier are kept.
bool LanDevice::ConnectCommand(const std::string& host, uint16_t port, const std::string& localAddress)
{
    CloseCommand();
    m_command = Connect(host, port, localAddress);
    if (m_command < 0)
        return false;
    m_reader = std::thread([this] { ReadCommands(); });
    return true;
}

bool LanDevice::ConnectData(const std::string& host, uint16_t port, const std::string& localAddress)
{
    CloseData();
    m_data = Connect(host, port, localAddress);
    return m_data >= 0;
}

// Replaces the failures still outstanding rather than adding to them.
void LanDevice::FailNext(int count)
{
    std::lock_guard lock(m_lock);
    m_failNext = count;
}

std::vector<Bytes> LanDevice::Commands()
{
    std::lock_guard lock(m_lock);
    return m_commands;
}

// The count covers all packets since construction, not since this call; false means the timeout
// passed first.
bool LanDevice::WaitForCommands(size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, timeout, [&] { return m_commands.size() >= count; });
}

bool LanDevice::SendCommandBytes(const Bytes& bytes)
{
    return m_command >= 0 && WriteAll(m_command, bytes.data(), bytes.size());
}

bool LanDevice::SendData(const Bytes& bytes)
{
    return m_data >= 0 && WriteAll(m_data, bytes.data(), bytes.size());
}

bool LanDevice::SendDataPieces(const std::vector<Bytes>& pieces)
{
    for (const Bytes& piece : pieces) {
        if (!SendData(piece))
            return false;
        // Let each piece be read on its own.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void LanDevice::ReadCommands()
{
    // TCP keeps no packet boundaries, so bytes gather here until a whole packet is in; one receive
    // may also hold several.
    Bytes pending;
    uint8_t buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(m_command, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        pending.insert(pending.end(), buffer, buffer + n);
        while (pending.size() >= 10) {
            const size_t whole = 10 + Get16(&pending[8]);
            if (pending.size() < whole)
                break;
            Bytes packet(pending.begin(), pending.begin() + std::ptrdiff_t(whole));
            pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(whole));
            bool fail = false;
            {
                std::lock_guard lock(m_lock);
                // Recorded before the answer goes out, so a program that has its answer finds the
                // command already listed. Muted packets are recorded too and use up a pending
                // failure.
                m_commands.push_back(packet);
                if (m_failNext > 0) {
                    --m_failNext;
                    fail = true;
                }
            }
            m_changed.notify_all();
            if (m_mute)
                continue;
            // The answer is the packet itself with only byte 13 changed, so its sequence number
            // and data come back as sent.
            Bytes answer = packet;
            answer[13] = fail ? 1 : 0;
            if (m_split) {
                for (uint8_t byte : answer)
                    if (!WriteAll(m_command, &byte, 1))
                        return;
            } else if (!WriteAll(m_command, answer.data(), answer.size())) {
                return;
            }
        }
    }
}

void LanDevice::CloseCommand(bool reset)
{
    if (m_command >= 0) {
        if (reset) {
            const linger abort{1, 0};
            ::setsockopt(m_command, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        }
        ::shutdown(m_command, SHUT_RD);
    }
    // The read shutdown wakes a reader blocked in recv(). The descriptor is closed only after the
    // join, or the reader could use a number already given to another file.
    if (m_reader.joinable())
        m_reader.join();
    CloseSocket(m_command, reset);
}

void LanDevice::CloseData(bool reset)
{
    CloseSocket(m_data, reset);
}

} // namespace landevice
