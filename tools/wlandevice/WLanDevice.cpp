/*
 * Plays the device end of two links. Start binds the UDP command socket and launches a thread
 * running Serve, which decodes commands, applies them to the register map and sends replies,
 * spoiled on request. The TCP data link is separate: the caller connects it, sends frames built
 * with HitSection, WaveSection and MakeFrame, and closes it, without the thread taking part.
 * m_Lock guards the registers, read-only marks, received commands and fault, which both sides use;
 * the command sockets are replaced only while the thread is not running.
 */
#include "wlandevice/WLanDevice.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace wlandevice {

namespace {

constexpr uint8_t kEndMark[8] = {0x6C, 0x6C, 0x65, 0x48, 0x00, 0x00, 0x21, 0x65};

// Works byte by byte, low byte first, so the layout depends neither on the host's byte order nor
// on alignment.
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
void Put64(uint8_t* p, uint64_t v)
{
    Put32(p, uint32_t(v));
    Put32(p + 4, uint32_t(v >> 32));
}
// Bits above 48 are dropped; in units of 10 ns a time wraps after about 32 days.
void Put48(uint8_t* p, uint64_t v)
{
    Put32(p, uint32_t(v));
    Put16(p + 4, uint16_t(v >> 32));
}
uint16_t Get16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}
uint32_t Get32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

bool ToAddress(const std::string& host, uint16_t port, sockaddr_in* out)
{
    std::memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    out->sin_port = htons(port);
    return inet_pton(AF_INET, host.c_str(), &out->sin_addr) == 1;
}

int BoundUdp(const std::string& address, uint16_t port)
{
    sockaddr_in local;
    if (!ToAddress(address, port, &local))
        return -1;
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0)
        return -1;
    if (::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

} // namespace

Bytes EncodeCommand(const Command& c)
{
    Bytes b(kCommandSize, 0);
    Put16(&b[0], 0x5753);
    b[4] = 1;
    b[5] = c.type;
    Put16(&b[6], c.reg);
    Put32(&b[8], c.value);
    Put32(&b[12], c.sequence);
    Put32(&b[16], c.addressWord);
    Put16(&b[20], c.cardNo);
    Put16(&b[22], c.port);
    std::memcpy(&b[24], kEndMark, sizeof kEndMark);
    return b;
}

// Reads 32 bytes, so the caller must have that many. On failure out is left untouched. Bytes 2 to
// 4 are not checked.
bool DecodeCommand(const uint8_t* b, Command* out)
{
    if (Get16(b) != 0x5753 || std::memcmp(b + 24, kEndMark, sizeof kEndMark) != 0)
        return false;
    out->type = b[5];
    out->reg = Get16(b + 6);
    out->value = Get32(b + 8);
    out->sequence = Get32(b + 12);
    out->addressWord = Get32(b + 16);
    out->cardNo = Get16(b + 20);
    out->port = Get16(b + 22);
    return true;
}

Section HitSection(const std::vector<HitEntry>& entries)
{
    Section s;
    s.descriptor = uint8_t(entries.size());
    s.body.assign(kSectionSize, 0);
    // Twelve entries of 80 bytes fit in 1016. The descriptor carries the size of the vector as
    // passed, so keep to twelve for the two to agree.
    for (size_t i = 0; i < entries.size() && (i + 1) * 80 <= kSectionSize; ++i) {
        const HitEntry& h = entries[i];
        uint8_t* e = &s.body[i * 80];
        e[0] = h.channel;
        e[1] = h.kind;
        Put48(e + 2, h.arrival);
        Put32(e + 8, h.duration);
        Put32(e + 12, h.peakOffset);
        Put16(e + 16, h.riseBase);
        Put16(e + 18, h.counts);
        Put64(e + 20, uint64_t(h.energySum));
        Put32(e + 28, uint32_t(h.peak) << 16);
        Put32(e + 40, h.aslFlag);
    }
    return s;
}

// Eight bytes come before the samples, so 504 samples fill one section exactly; a longer body runs
// on into the space of the following sections.
Section WaveSection(uint8_t channel, uint64_t start, const std::vector<int16_t>& samples)
{
    Section s;
    s.descriptor = kWaveDescriptor;
    s.body.assign(8 + 2 * samples.size(), 0);
    s.body[0] = channel;
    Put48(&s.body[2], start);
    for (size_t i = 0; i < samples.size(); ++i)
        Put16(&s.body[8 + 2 * i], uint16_t(samples[i]));
    return s;
}

Bytes MakeFrame(uint32_t deviceNumber, const std::array<Section, 4>& sections)
{
    Bytes f(kFrameSize, 0);
    Put16(&f[0], 0x5752);
    Put32(&f[8], deviceNumber);
    for (size_t s = 0; s < sections.size(); ++s) {
        f[24 + s] = sections[s].descriptor;
        // Sections start at 32, 1048, 2064 and 3080 and are copied in that order. A long section 0
        // therefore stays whole only if the later bodies are empty; a HitSection body is a full
        // 1016 bytes and would overwrite part of it.
        const size_t at = 32 + s * kSectionSize;
        const size_t n = std::min(sections[s].body.size(), kFrameSize - at);
        std::copy_n(sections[s].body.begin(), n, f.begin() + long(at));
    }
    return f;
}

// The thread must be joined before the members it uses go away; destroying a joinable std::thread
// would end the program.
SimWLanDevice::~SimWLanDevice()
{
    Stop();
    CloseData();
}

bool SimWLanDevice::Start(const std::string& address, uint16_t commandPort)
{
    Stop();
    m_Socket = BoundUdp(address, commandPort);
    if (m_Socket < 0)
        return false;
    m_OtherSocket = BoundUdp(address, 0);
    // With port 0 the system has picked the port, so the real one is read back for CommandPort.
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ::getsockname(m_Socket, reinterpret_cast<sockaddr*>(&local), &length);
    m_Address = address;
    m_Port = ntohs(local.sin_port);
    {
        std::lock_guard guard(m_Lock);
        m_Registers[112] = 13826;
        m_Registers[113] = 17248389;
    }
    // Stop has left the flag set; it must be cleared before the thread starts, or Serve would
    // return at once.
    m_Stop = false;
    m_Thread = std::thread([this] { Serve(); });
    return true;
}

void SimWLanDevice::Stop()
{
    // The join comes before the closing, so that Serve cannot poll a descriptor that is closed or
    // already reused. An idle thread notices the flag within about 20 ms, its poll timeout. The
    // data connection stays open.
    m_Stop = true;
    if (m_Thread.joinable())
        m_Thread.join();
    for (int* s : {&m_Socket, &m_OtherSocket}) {
        if (*s >= 0)
            ::close(*s);
        *s = -1;
    }
}

void SimWLanDevice::SetRegister(uint16_t reg, uint32_t value)
{
    std::lock_guard guard(m_Lock);
    m_Registers[reg] = value;
}

uint32_t SimWLanDevice::Register(uint16_t reg)
{
    std::lock_guard guard(m_Lock);
    // An unknown register reads as 0 and is added to the map, so even a read changes it and needs
    // the lock.
    return m_Registers[reg];
}

void SimWLanDevice::SetReplyFault(ReplyFault fault)
{
    std::lock_guard guard(m_Lock);
    m_Fault = fault;
}

void SimWLanDevice::SetReadOnly(uint16_t reg)
{
    std::lock_guard guard(m_Lock);
    m_ReadOnly[reg] = true;
}

std::vector<Command> SimWLanDevice::Received()
{
    std::lock_guard guard(m_Lock);
    return m_Received;
}

size_t SimWLanDevice::ReceivedCount()
{
    std::lock_guard guard(m_Lock);
    return m_Received.size();
}

void SimWLanDevice::Serve()
{
    uint8_t buffer[2048];
    while (!m_Stop.load()) {
        pollfd p{m_Socket, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n = ::recvfrom(m_Socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        // One datagram may carry several commands: 80 bytes give two, and the last 16 are ignored.
        // A failed receive gives n = -1 and skips the loop.
        for (ssize_t at = 0; at + ssize_t(kCommandSize) <= n; at += ssize_t(kCommandSize)) {
            Command c;
            if (!DecodeCommand(buffer + at, &c))
                continue;
            ReplyFault fault;
            Command reply = c;
            {
                std::lock_guard guard(m_Lock);
                m_Received.push_back(c);
                // Type 10 is a write. The reply value is read after it, so it shows the new value,
                // or the old one for a read-only register.
                if (c.type == 10 && !m_ReadOnly[c.reg])
                    m_Registers[c.reg] = c.value;
                reply.value = m_Registers[c.reg];
                fault = m_Fault;
            }
            // By now the command has been recorded and its value stored; only the reply is
            // withheld.
            if (fault == ReplyFault::Silent)
                continue;
            if (fault == ReplyFault::WrongCardNumber)
                reply.cardNo = uint16_t(reply.cardNo + 1);
            Bytes bytes = EncodeCommand(reply);
            // The bytes are spoiled after encoding, because EncodeCommand fills in a correct sync
            // word and end mark.
            if (fault == ReplyFault::BadSync)
                bytes[0] ^= 0xFF;
            if (fault == ReplyFault::BadEndMark)
                bytes[31] ^= 0xFF;
            const int via = fault == ReplyFault::OtherPort && m_OtherSocket >= 0 ? m_OtherSocket : m_Socket;
            ::sendto(via, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
        }
    }
}

bool SimWLanDevice::ConnectData(const std::string& host, uint16_t port)
{
    CloseData();
    sockaddr_in local, remote;
    // Binding to the device's own address makes the listener see it as the source; before a
    // successful Start it is 127.0.0.1.
    if (!ToAddress(m_Address.empty() ? "127.0.0.1" : m_Address, 0, &local) || !ToAddress(host, port, &remote))
        return false;
    m_Data = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_Data < 0)
        return false;
    const int one = 1;
    ::setsockopt(m_Data, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::bind(m_Data, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(m_Data, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        CloseData();
        return false;
    }
    return true;
}

bool SimWLanDevice::SendData(const Bytes& bytes)
{
    return SendTruncated(bytes, bytes.size());
}

// send may take just part of the data, so the loop goes on from where it stopped. MSG_NOSIGNAL
// turns a closed peer into a false return instead of a SIGPIPE. On false, some of the bytes may
// already have gone out.
bool SimWLanDevice::SendTruncated(const Bytes& bytes, size_t length)
{
    if (m_Data < 0)
        return false;
    size_t sent = 0;
    length = std::min(length, bytes.size());
    while (sent < length) {
        const ssize_t n = ::send(m_Data, bytes.data() + sent, length - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += size_t(n);
    }
    return true;
}

void SimWLanDevice::CloseData()
{
    if (m_Data >= 0)
        ::close(m_Data);
    m_Data = -1;
}

} // namespace wlandevice
