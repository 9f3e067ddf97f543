/*
 * Turns command packets into their 32 wire bytes and back, and derives the network word and the
 * card slot from a device's address text. Multi-byte fields go low byte first, whatever the
 * machine's own order. The functions keep no state between calls.
 */
#include "HardDrive/WLAN/WLanProtocol.h"

#include <cstring>

namespace wlan {

namespace {

void PutU16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void PutU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

void EncodeCommand(const WlanCommandPacket& packet, uint8_t out[kCommandSize])
{
    PutU16(out + 0, packet.sync);
    PutU16(out + 2, packet.zero);
    out[4] = packet.one;
    out[5] = packet.type;
    PutU16(out + 6, packet.reg);
    PutU32(out + 8, packet.value);
    PutU32(out + 12, packet.sequence);
    PutU32(out + 16, packet.addressWord);
    PutU16(out + 20, packet.cardNo);
    PutU16(out + 22, packet.port);
    std::memcpy(out + 24, packet.endMark, sizeof packet.endMark);
}

// No length comes in, so the caller must supply at least kCommandSize readable bytes. Fields other
// than the sync word and the end mark are taken over unchecked.
bool DecodeCommand(const uint8_t* bytes, WlanCommandPacket* out)
{
    if (ReadU16(bytes) != kCommandSync || std::memcmp(bytes + 24, kEndMark, sizeof kEndMark) != 0)
        return false;
    out->sync = kCommandSync;
    out->zero = ReadU16(bytes + 2);
    out->one = bytes[4];
    out->type = bytes[5];
    out->reg = ReadU16(bytes + 6);
    out->value = ReadU32(bytes + 8);
    out->sequence = ReadU32(bytes + 12);
    out->addressWord = ReadU32(bytes + 16);
    out->cardNo = ReadU16(bytes + 20);
    out->port = ReadU16(bytes + 22);
    std::memcpy(out->endMark, bytes + 24, sizeof out->endMark);
    return true;
}

uint32_t DeviceAddressWord(const std::string& address)
{
    if (address.size() < 6 || address.size() > 15)
        return 0;
    int dots = 0;
    for (char c : address)
        dots += c == '.';
    if (dots != 3)
        return 0;
    uint32_t word = 0;
    uint32_t group = 0;
    int shift = 24;
    for (char c : address) {
        if (IsDigit(c)) {
            group = group * 10 + uint32_t(c - '0');
        } else if (c == '.') {
            // A group is stored when its closing dot is reached, so the fourth never is: groups
            // 10, 0 and 1 give 0x0A000100.
            word |= (group & 0xFF) << shift;
            shift -= 8;
            group = 0;
        }
    }
    return word;
}

int CardSlotFromAddress(const std::string& address)
{
    const size_t n = address.size();
    if (n < 2 || !IsDigit(address[n - 2]) || !IsDigit(address[n - 1]))
        return -1;
    // An ending of 51 gives slot 0 and 99 gives 48; below 51 the result is negative, as -44 for
    // 07.
    return (address[n - 2] - '0') * 10 + (address[n - 1] - '0') - 51;
}

} // namespace wlan
