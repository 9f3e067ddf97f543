// A read of the USB 3.0 unit as its data thread hands it to a card: hit packets and
// waveform segments of this and other cards, records cut off at the end.
#include <cstring>

#include "CardStreams.h"
#include "HardDrive/USB30Unit/HardWare_USB30.h"
#include "HardDrive/USB30Unit/KEMDrive_USB30.h"
#include "usbsim/SimUsb30Unit.h"

using usbsim::Usb30UnitHitPacket;
using usbsim::Usb30UnitSegment;

namespace fuzz {

std::vector<Bytes> Seeds()
{
    const std::vector<int16_t> four = {1, -2, 3, -4};
    Bytes read = Join(Usb30UnitHitPacket(0, 0, 1000, 2000, 0x7FF0, 10, 100),
                      Usb30UnitHitPacket(0, 1, 4000, 0, static_cast<int16_t>((1000 << 3) | 2), 10, 100));
    read = Join(read, Usb30UnitSegment(0, 0, 100, four, false));
    read = Join(read, Usb30UnitSegment(0, 0, 104, four, false));
    read = Join(read, Usb30UnitSegment(3, 1, 200, four, true));
    read = Join(read, Usb30UnitHitPacket(3, 0, 5000, 6000, 0x100, 1, 1));
    Bytes gaps = Join(Usb30UnitSegment(0, 1, 300, four, false), Usb30UnitSegment(0, 1, 320, four, false));
    return {Join(Prefix(1, 0, 0, 0), read), Join(Prefix(1, 0, 0, 0), gaps), Join(Prefix(6, 0, 0, 0), read)};
}

} // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CKEMDrive_USB30 drive;
    static CHardWare_USB30* cards[2] = {};
    if (cards[0] == nullptr) {
        drive.SetStartTime(SYSTEMTIME{2026, 12, 1, 14, 9, 30, 15, 0});
        for (int i = 0; i < 2; ++i) {
            cards[i] = static_cast<CHardWare_USB30*>(drive.CreateCard(nullptr, i * 3));
            cards[i]->CardState = CKEM_HardWare::kStateSampling;
        }
    }
    fuzz::Reader in(data, size);
    const fuzz::StreamSettings s = fuzz::ReadSettings(in);
    for (CHardWare_USB30* card : cards) {
        for (uint32_t c = 0; c < CHardWare_USB30::kChannels; ++c)
            card->ChannelRecords()[c].SampleFreq = 10000u >> ((s.flags >> (2 * c)) & 3);
        card->SetWaveLength(s.waveLength);
    }
    // One read at a time, as the data thread copies it into the card's receive buffer.
    fuzz::FeedTransfers(in, s, CHardWare_USB30::kReceiveBytes, [&](const uint8_t* p, size_t n) {
        std::memcpy(cards[0]->ReceiveBuffer(), p, n);
        cards[0]->ParseData(nullptr, static_cast<uint32_t>(n));
    });
    for (CHardWare_USB30* card : cards)
        fuzz::Drain(*card);
    return 0;
}
