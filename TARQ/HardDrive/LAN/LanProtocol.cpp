/*
 * Builds the command packets sent to a device and cuts a received byte stream back into packets.
 * The start, stop and settings builders all go through BuildPacket, which writes the header, and
 * PacketCutter finds the end of each packet from the same length field.
 */
#include "HardDrive/LAN/LanProtocol.h"

#include <cstring>

namespace lan {

namespace {
constexpr uint8_t kMagic[4] = {'K', 'O', 'V', 'R'};
}

Packet BuildPacket(uint16_t sequence, uint8_t code, const uint8_t* data, size_t size)
{
    if (size > kMaxPacket - kHeaderSize)
        return {};
    Packet p(kHeaderSize + size);
    std::memcpy(p.data(), kMagic, 4);
    Write16(p.data() + 4, sequence);
    p[6] = 1;
    p[7] = 1;
    // Counted from offset 10, so the 0x0057 word, the code and the zero byte add 4: a start packet
    // with 4 data bytes carries 8 here and is 18 bytes long.
    Write16(p.data() + 8, uint16_t(size + 4));
    Write16(p.data() + 10, 0x0057);
    p[12] = code;
    p[13] = 0;
    if (size != 0)
        std::memcpy(p.data() + kHeaderSize, data, size);
    return p;
}

Packet BuildStartPacket(uint16_t sequence)
{
    const uint8_t data[4] = {0x00, 0xFF, 0xFF, 0x00};
    return BuildPacket(sequence, kCodeStartStop, data, sizeof data);
}

Packet BuildStopPacket(uint16_t sequence)
{
    const uint8_t data[4] = {0, 0, 0, 0};
    return BuildPacket(sequence, kCodeStartStop, data, sizeof data);
}

Packet BuildSettingsPacket(uint16_t sequence, uint8_t code, const std::string& text)
{
    return BuildPacket(sequence, code, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

bool PacketCutter::Append(const uint8_t* data, size_t size, std::vector<Packet>& out)
{
    m_pending.insert(m_pending.end(), data, data + size);
    size_t at = 0;
    while (m_pending.size() - at >= kLengthFieldEnd) {
        const uint8_t* p = m_pending.data() + at;
        const uint16_t length = PacketLengthField(p);
        if (length < kMinLengthField || length > kMaxLengthField) {
            // Packets cut earlier in this call stay in out, so the caller still gets them along
            // with the false result.
            m_pending.clear();
            return false;
        }
        const size_t whole = kLengthFieldEnd + length;
        if (m_pending.size() - at < whole)
            break;
        out.emplace_back(p, p + whole);
        at += whole;
    }
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
}

} // namespace lan
