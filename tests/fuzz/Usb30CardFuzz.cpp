// The USB 3.0 16-bit card's data stream: hit blocks, external parameters, triggered and
// streamed waveforms, five-block packets, packets cut across transfers.
#include "CardStreams.h"
#include "HardDrive/USB30_16Bit/HardWare_USB30_16Bit.h"
#include "usbsim/Usb30Packets.h"

using namespace usbsim::usb30;

namespace fuzz {

std::vector<Bytes> Seeds()
{
    const std::vector<int16_t> samples = Ramp(2000, 0, 37);
    HitPacket hits[3];
    for (uint32_t i = 0; i < 3; ++i) {
        hits[i].channel = i;
        hits[i].cardNo = 5;
        hits[i].arrival = 1000 + 100 * i;
        hits[i].amplitude = 1000;
        hits[i].peak = hits[i].arrival + 10;
        // Hit 1 carries an end of 0, which lies before its own arrival at 1100; hits 0 and 2 end
        // 500 after theirs, at 1500 and 1700.
        hits[i].end = i == 1 ? 0 : hits[i].arrival + 500;
        hits[i].sumAbs = 5000;
        hits[i].sumSquares = 4000000;
    }
    Bytes triggered;
    AppendHitBlock(triggered, hits, 3);
    AppendTriggeredWave(triggered, 5, 2, 2000, samples.data(), 100);
    AppendFiveBlockPacket(triggered, 3000);
    // The block starts as zeros, so whatever PutExternal leaves unwritten stays zero. The values
    // include a negative one and the lowest a 16-bit sample can hold.
    Bytes external(kBlock, 0);
    const int16_t values[4] = {100, -200, 300, -32768};
    PutExternal(external.data(), 1, 4000, values);
    Bytes streamed;
    // Stamps run from 10000 in steps of 2520, so the fifth block is stamped 20080.
    for (uint32_t b = 0; b < 5; ++b)
        AppendStreamBlock(streamed, 5, 1, 10000 + 2520 * b, samples.data());
    return {Join(Prefix(2, 0, 0, 0), triggered), Join(Prefix(2, 0, 1, 1), Join(external, triggered)),
            Join(Prefix(4, 2, 0, 2), streamed), Join(Prefix(4, 2, 0, 0), Join(streamed, triggered))};
}

} // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CHardWare_USB30_16Bit& card = fuzz::StandAloneCard<CHardWare_USB30_16Bit>(5);
    fuzz::Reader in(data, size);
    const fuzz::StreamSettings s = fuzz::ReadSettings(in);
    for (uint32_t ch = 0; ch < CHardWare_USB30_16Bit::kChannels; ++ch) {
        card.ChannelRecords()[ch].IsStreaming = (s.streaming >> ch) & 1;
        // The rates repeat after three channels: 1000, 2000, 4000, then 1000 again.
        card.ChannelRecords()[ch].SampleFreq = 1000u << (ch % 3);
        // Bits 1 to 3 of the flags give a gain of 0 to 7, while bit 0 is left for the FFT switch
        // below. Flags of 11 thus mean gain 5 with the FFT on.
        card.ChannelRecords()[ch].Gain = (s.flags >> 1) & 7;
    }
    card.ExParam.Spectrum.FFTEnable = s.flags & 1;
    card.SetWaveLength(s.waveLength);
    card.CardState = CKEM_HardWare::kStateSampling;
    // This card parses straight from the pointer it is given, so no copy into a receive buffer
    // comes first.
    fuzz::FeedTransfers(in, s, CHardWare_USB30_16Bit::kReceiveBytes,
                        [&](const uint8_t* p, size_t n) { card.ParseData(p, static_cast<uint32_t>(n)); });
    fuzz::Drain(card);
    return 0;
}
