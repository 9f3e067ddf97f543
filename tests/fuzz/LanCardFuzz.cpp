// The wired-LAN device's data stream: hit blocks, waveform units, streamed blocks and
// five-block units, units cut across receives.
#include "CardStreams.h"
#include "HardDrive/LAN/HardWare_Lan.h"
#include "landevice/LanDevice.h"

namespace fuzz {

std::vector<Bytes> Seeds()
{
    const std::vector<int16_t> samples = Ramp(1000, 0, 11);
    landevice::HitEntry hit;
    hit.code = landevice::EntryCode(landevice::kHitKind, 0, 1);
    hit.arrival = 12345;
    hit.end = 17345;
    hit.peak = 12445;
    hit.amplitude = 3277;
    hit.counts = 17;
    hit.energySum = 4000000000ull;
    hit.aslSum = 6000000;
    landevice::HitEntry noEnd = hit;
    noEnd.end = 0;
    noEnd.aslSum = 0;
    Bytes units = Join(landevice::HitBlock({hit, noEnd}), landevice::WaveUnit(0, 2, 20000, samples));
    units = Join(units, landevice::FiveBlockUnit());
    Bytes streamed;
    for (uint64_t b = 0; b < 5; ++b)
        streamed = Join(streamed, landevice::StreamBlock(0, 1, 1000 + 2520 * b, samples));
    return {Join(Prefix(4, 0, 0, 0), units), Join(Prefix(4, 0, 0, 1), units), Join(Prefix(4, 2, 0, 0), streamed)};
}

} // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CHardWare_Lan& card = fuzz::StandAloneCard<CHardWare_Lan>(0, std::string("127.0.0.1"));
    fuzz::Reader in(data, size);
    const fuzz::StreamSettings s = fuzz::ReadSettings(in);
    for (uint32_t k = 0; k < CHardWare_Lan::kChannels; ++k) {
        CardChannelRecord& ch = card.ChannelRecords()[k];
        ch.IsStreaming = (s.streaming >> k) & 1;
        ch.SampleFreq = 1000u << (k % 3);
        ch.Gain = (s.flags >> (2 * k)) & 7;
        ch.IncrementDB = 40;
    }
    // Lengths the device cannot take are refused and keep the one before: start from one.
    card.SetWaveLength(1000);
    card.SetWaveLength(s.waveLength);
    fuzz::FeedTransfers(in, s, size_t{1} << 20,
                        [&](const uint8_t* p, size_t n) { card.ParseData(p, static_cast<uint32_t>(n)); });
    // A unit left incomplete is forgotten with the next input's settings.
    fuzz::Drain(card);
    return 0;
}
