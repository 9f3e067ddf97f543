// The USB 2.0 16-bit card's data stream through its receive buffer: hit blocks, external
// parameters, triggered and streamed waveforms, packets cut across transfers.
#include <cstring>

#include "CardStreams.h"
#include "HardDrive/USB20_16Bit/HardWare_USB16Bit.h"
#include "usbsim/Usb20Packets.h"

using namespace usbsim::usb20;

namespace fuzz {

std::vector<Bytes> Seeds()
{
    const std::vector<int16_t> samples = Ramp(2000, 1000, -1);
    HitPacket hits[2];
    for (uint32_t i = 0; i < 2; ++i) {
        hits[i].channel = i;
        hits[i].cardNo = 3;
        // Same number as the target below gives to StandAloneCard, so the two must change
        // together.
        hits[i].arrival = 500 + 50 * i;
        hits[i].amplitude = 2000;
        // Hit 0 arrives at 500, peaks at 505 and ends at 800; hit 1 follows at 550, 555 and 850.
        hits[i].peak = hits[i].arrival + 5;
        hits[i].end = hits[i].arrival + 300;
        hits[i].sumAbs = 700;
        hits[i].sumSquares = 90000;
    }
    Bytes triggered;
    AppendHitBlock(triggered, hits, 2);
    AppendTriggeredWave(triggered, 3, 1, 900, samples.data(), 1000);
    AppendFiveBlockPacket(triggered, 1000);
    Bytes streamed;
    // Stamps step by 2400 from block to block: 2000, 4400 and so on up to 11600.
    for (uint32_t b = 0; b < 5; ++b)
        AppendStream20Block(streamed, 3, 0, 2000 + 2400 * b, samples.data());
    return {Join(Prefix(4, 0, 0, 0), triggered), Join(Prefix(4, 0, 0, 3), triggered),
            Join(Prefix(4, 1, 0, 1), streamed)};
}

} // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CHardWare_USB16Bit& card = fuzz::StandAloneCard<CHardWare_USB16Bit>(3);
    fuzz::Reader in(data, size);
    const fuzz::StreamSettings s = fuzz::ReadSettings(in);
    for (uint32_t ch = 0; ch < CHardWare_USB16Bit::kChannels; ++ch) {
        // Bit ch of the mask decides for channel ch: a mask of 2 makes channel 1 stream and leaves
        // channel 0 triggered. The rate doubles per channel, so channel 2 gets 4000.
        card.ChannelRecords()[ch].IsStreaming = (s.streaming >> ch) & 1;
        card.ChannelRecords()[ch].SampleFreq = 1000u << ch;
    }
    card.ExParam.Spectrum.FFTEnable = s.flags & 1;
    card.SetWaveLength(s.waveLength);
    card.CardState = CKEM_HardWare::kStateSampling;
    // The copy has to come before ParseData, which gets a null pointer and a length here and so
    // depends on the bytes already lying in the card's receive buffer.
    fuzz::FeedTransfers(in, s, CHardWare_USB16Bit::kReceiveBytes, [&](const uint8_t* p, size_t n) {
        std::memcpy(card.ReceiveBuffer(), p, n);
        card.ParseData(nullptr, static_cast<uint32_t>(n));
    });
    fuzz::Drain(card);
    return 0;
}
