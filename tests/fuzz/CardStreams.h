#pragma once
// Shared by the card-stream targets: the settings prefix every seed starts with, the cut
// of a stream into transfers and the emptying of a card's FIFOs after each input.
#include <algorithm>
#include <vector>

#include "FuzzTarget.h"
#include "HardDrive/KEMDrive.h"
#include "HardDrive/KEM_HardWare.h"
#include "KEMCommon/WaveRecord.h"

namespace fuzz {

// Waveform lengths the prefix chooses from: the shortest, usual ones and a full slot.
inline constexpr uint32_t kWaveLengths[] = {1, 8, 100, 252, 1000, 2000, 8192, 131056};

// The prefix: waveform length choice, streaming channels (a bit each), a flag byte, and
// the transfer size in 512-byte blocks (0: the whole stream at once).
struct StreamSettings {
    uint32_t waveLength = 0;
    uint8_t streaming = 0;
    uint8_t flags = 0;
    uint32_t transferBlocks = 0;
};

inline StreamSettings ReadSettings(Reader& in)
{
    StreamSettings s;
    s.waveLength = kWaveLengths[in.Byte() % std::size(kWaveLengths)];
    s.streaming = in.Byte();
    s.flags = in.Byte();
    s.transferBlocks = in.Byte() % 32;
    return s;
}

inline Bytes Prefix(uint8_t waveLengthChoice, uint8_t streaming, uint8_t flags, uint8_t transferBlocks)
{
    return {waveLengthChoice, streaming, flags, transferBlocks};
}

// Hands the rest of the input to parse in transfers of the chosen size.
template <class Parse>
void FeedTransfers(Reader& in, const StreamSettings& s, size_t maxTransfer, Parse parse)
{
    const size_t step = std::min(maxTransfer, s.transferBlocks == 0 ? maxTransfer : size_t{s.transferBlocks} * 512);
    while (in.Left() > 0) {
        size_t got = 0;
        const uint8_t* p = in.Take(step, &got);
        parse(p, got);
    }
}

// The card of a target, made once with a driver that gives it a start time; the inputs
// run one after another on it.
template <class Card, class... Args>
Card& StandAloneCard(int cardNo, Args... args)
{
    static CKEMDrive drive;
    static Card* card = [&] {
        auto* c = new Card(args...);
        c->Drive = &drive;
        c->CardNo = cardNo;
        drive.SetStartTime(SYSTEMTIME{2026, 12, 2, 1, 14, 10, 0, 0});
        return c;
    }();
    return *card;
}

// n samples from first on in steps of step, wrapping round.
inline std::vector<int16_t> Ramp(size_t n, int first, int step)
{
    std::vector<int16_t> samples(n);
    for (size_t i = 0; i < n; ++i)
        samples[i] = static_cast<int16_t>(first + step * static_cast<int>(i));
    return samples;
}

// Empties what an input left in the card's FIFOs.
inline void Drain(CKEM_HardWare& card)
{
    HitRecord h;
    for (KEMParamFIFO& fifo : card.ParamFIFO)
        while (fifo.Pop(&h)) {
        }
    std::vector<uint8_t> item(card.WaveFIFO.ItemSize());
    while (card.WaveFIFO.Pop(reinterpret_cast<WaveRecord*>(item.data()))) {
    }
}

} // namespace fuzz
