/*
 * Turns the byte stream of the USB 3.0 unit into hits and waveforms, and computes register words
 * from channel settings. A read is copied to the parse buffer and walked record by record: hits
 * are gathered for one batch push, waveform segments fill a slot per channel until it is full or
 * ended, and a record of another card is parsed by that card through its own receive buffer. The
 * fill positions carry unfinished waveforms from one read to the next and have no lock, so parsing
 * has to stay on one thread.
 */
#include "HardDrive/USB30Unit/HardWare_USB30.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "HardDrive/KEMDrive.h"
#include "HardDrive/SampleIndex.h"
#include "KEMCommon/WaveRecord.h"

namespace {

constexpr uint32_t kSlotBytes = sizeof(WaveRecord) + 2 * CHardWare_USB30::kSlotSamples;
// An upper bound, since a hit takes 44 bytes: 614400 / 44 + 1 = 13964 entries. The hit array
// therefore needs no check while parsing.
constexpr uint32_t kMaxHitsPerParse = CHardWare_USB30::kParseBytes / CHardWare_USB30::kHitBytes + 1;

uint32_t Word(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

uint64_t Stamp48(const uint8_t* p)
{
    // Six bytes fill the low 48 bits on a little-endian host; the zero start clears the upper 16.
    uint64_t v = 0;
    std::memcpy(&v, p, 6);
    return v;
}

// Bits 21 to 30 of the first word hold the card, bit 20 its channel, bits 16 to 19 the type.
// 0x00A10010 is card 5, channel 0, type 1, with 16 data words.
int32_t CardOfWord(uint32_t word) { return static_cast<int32_t>((word >> 21) & 0x3FF); }
uint32_t TypeOfWord(uint32_t word) { return (word >> 16) & 0xF; }

uint32_t RecordBytes(uint32_t word)
{
    // That example word gives 12 + 4 * 16 = 76 bytes. Types other than 1 count as 44 bytes, so
    // unknown ones are stepped over at that size.
    return TypeOfWord(word) == 1 ? CHardWare_USB30::kSegmentHeaderBytes + 4 * (word & 0xFF) : CHardWare_USB30::kHitBytes;
}

} // namespace

CHardWare_USB30::CHardWare_USB30()
    : CKEM_HardWare(kChannels),
      m_receive(std::make_unique<uint8_t[]>(kReceiveBytes)),
      m_parse(std::make_unique<uint8_t[]>(kParseBytes)),
      m_slots(std::make_unique<uint8_t[]>(size_t{kSlotBytes} * kChannels)),
      m_hits(std::make_unique<HitRecord[]>(kMaxHitsPerParse))
{
    for (uint32_t c = 0; c < kChannels; ++c)
        ChannelRecords()[c].ChannelIndex = static_cast<uint16_t>(c);
    SetWaveLength(ChannelRecords()[0].SampleLength);
}

CHardWare_USB30::~CHardWare_USB30() = default;

void CHardWare_USB30::SetWaveLength(uint32_t samples)
{
    m_waveLength = std::min(samples, kSlotSamples);
    CKEM_HardWare::SetWaveLength(m_waveLength);
    // A fill position at or beyond a new, shorter length would match no branch of AssembleSegment,
    // and the channel would take no more segments.
    for (uint32_t& f : m_fill)
        f = 0;
}

WaveRecord* CHardWare_USB30::Slot(uint32_t channel)
{
    return reinterpret_cast<WaveRecord*>(m_slots.get() + size_t{kSlotBytes} * channel);
}

void CHardWare_USB30::PushSlot(uint32_t channel)
{
    WaveFIFO.Push(*Slot(channel));
    m_fill[channel] = 0;
}

void CHardWare_USB30::ParseData(const uint8_t*, uint32_t length)
{
    if (length < 1 || Drive == nullptr || CardState.load() != kStateSampling)
        return;
    length = std::min(length, kReceiveBytes);
    std::memcpy(m_parse.get(), m_receive.get(), length);
    uint32_t hits = 0;
    uint32_t at = 0;
    while (at + 4 <= length) {
        const uint8_t* record = m_parse.get() + at;
        const uint32_t word = Word(record);
        const int32_t cardNo = CardOfWord(word);
        // Such a number means the walk has lost the record boundaries; there is no marker to find
        // them again, so the rest of the read is dropped.
        if (cardNo > kMaxCardNo)
            break;
        const uint32_t size = RecordBytes(word);
        if (at + size > length)
            break; // cut off at the end of the read
        if (cardNo != CardNo) {
            // A card that is absent or of another class gives null, and its record is skipped. The
            // nested parse ends one level down as long as GetCard returns the card whose CardNo
            // was asked for.
            if (auto* other = dynamic_cast<CHardWare_USB30*>(Drive->GetCard(cardNo))) {
                // A record is at most 12 + 4 * 255 = 1032 bytes, so it fits. It overwrites the
                // start of the other card's receive buffer, whose content must have been parsed by
                // then.
                std::memcpy(other->ReceiveBuffer(), record, size);
                other->ParseData(nullptr, size);
            }
        } else if (TypeOfWord(word) == 0) {
            BuildHitFromPacket(record, &m_hits[hits]);
            NoteHandedOver(m_hits[hits++].arrivalNs);
        } else if (TypeOfWord(word) == 1) {
            AssembleSegment(record, word & 0xFF);
        }
        at += size;
    }
    if (hits > 0)
        ParamFIFO[0].PushBatch(m_hits.get(), hits, 1);
    // Records of other cards went to them as they came: until this card's own are in too,
    // a merge running meanwhile must not take the others' newer hits before them.
    TransferHandedOver();
}

void CHardWare_USB30::BuildHitFromPacket(const uint8_t* packet, HitRecord* out) const
{
    const uint32_t word = Word(packet);
    const CardChannelRecord& rec = ChannelRecords()[(word >> 20) & 1];
    // The hit definition time and the sample rate come from channel 0 for both channels; the gain
    // is the channel's own.
    const CardChannelRecord& first = ChannelRecords()[0];
    const double gain = rec.IncrementDB;
    HitRecord& h = *out;
    h = HitRecord{};
    // Numbered from 1 across the unit: the second channel of card 5 is 5 * 2 + 1 + 1 = 12.
    h.channel = static_cast<int32_t>((word >> 20) & 0x7FF) + 1;
    // Stamps count 100 ns steps, so 25 becomes 2500 ns.
    h.arrivalNs = Stamp48(packet + 4) * 100;
    h.peakNs = Stamp48(packet + 12) * 100;
    const uint64_t endStamp = Stamp48(packet + 20);
    // The interval is in microseconds. It also replaces an end time that lies before the arrival,
    // which keeps the duration below from wrapping.
    const uint64_t hdtNs = uint64_t{first.ParamInterval} * 1000;
    // A hit the card closed without an end time lasted one hit definition time.
    h.endNs = endStamp != 0 && endStamp * 100 >= h.arrivalNs ? endStamp * 100 : h.arrivalNs + hdtNs;
    h.arrivalUs = h.arrivalNs / 1000;
    h.peakUs = h.peakNs / 1000;
    h.endUs = h.endNs / 1000;
    h.arrivalUsLow = static_cast<uint32_t>(h.arrivalUs);
    h.arrivalSubMsNs = static_cast<uint32_t>(h.arrivalNs % 1000000);
    h.wallClock = Drive->DateAfter(h.arrivalNs);

    int16_t amplitudeWord;
    std::memcpy(&amplitudeWord, packet + 18, 2);
    if (amplitudeWord != 0) {
        // The low three bits are a shift, the upper thirteen a signed value. 0x0322 is 100 shifted
        // by 2, so 400, and a quarter of that is 100; with 40 dB gain this makes 77.65 - 40 =
        // 37.65 dB.
        const int32_t decoded = (amplitudeWord >> 3) * (1 << (amplitudeWord & 7));
        const int32_t a = std::abs(decoded >> 2);
        h.amplitudeDb = a > 0 ? 20 * std::log10(a * 10.0 / 131071) + 120 - gain : 0;
    }
    uint16_t counts, rise;
    std::memcpy(&counts, packet + 28, 2);
    std::memcpy(&rise, packet + 30, 2);
    h.counts = counts;
    h.riseCounts = rise;
    uint32_t sumAbs;
    uint64_t sumSquares;
    std::memcpy(&sumAbs, packet + 32, 4);
    std::memcpy(&sumSquares, packet + 36, 8);

    const uint64_t durationNs = h.endNs - h.arrivalNs;
    // Nanoseconds times kHz over 1000000 gives samples: 2 ms at 5000 kHz are 10000. The 128-bit
    // product cannot overflow, and the minimum of 1 below keeps very short hits from dividing by
    // zero.
    const auto wide = static_cast<unsigned __int128>(durationNs) * first.SampleFreq / 1000000;
    const double samples = std::max<double>(1, static_cast<double>(wide));
    h.rmsMv = std::sqrt(static_cast<double>(sumSquares) / samples) * 10 / std::pow(10.0, gain / 20) / 32767 * 1000;
    h.energy = h.rmsMv * h.rmsMv / 10000 * static_cast<double>(durationNs);
    h.aslDb = sumAbs > 0 ? 20 * std::log10(sumAbs / samples * 10 / 32768) + 120 - gain : 0;
}

void CHardWare_USB30::AssembleSegment(const uint8_t* segment, uint32_t words)
{
    const uint32_t word = Word(segment);
    const uint32_t channel = (word >> 20) & 1;
    const bool last = (word >> 31) != 0;
    const uint64_t t = Stamp48(segment + 4) * 100;
    const int16_t* samples = reinterpret_cast<const int16_t*>(segment + kSegmentHeaderBytes);
    const uint32_t count = 2 * words;
    const uint32_t length = m_waveLength;
    const uint32_t rate = ChannelRecords()[channel].SampleFreq;
    if (length == 0)
        return;
    WaveRecord* slot = Slot(channel);
    int16_t* data = slot->Samples();
    // A reference on purpose: PushSlot resets the same variable, and the tests further down read
    // that reset.
    uint32_t& fill = m_fill[channel];
    // Copies at a position, never beyond the record's sample count.
    auto copyAt = [&](uint32_t position) {
        // The position must be below length, or the unsigned difference wraps; the callers below
        // all ensure it.
        const uint32_t n = std::min(count, length - position);
        std::memcpy(data + position, samples, size_t{n} * 2);
        fill = position + n;
    };
    auto zeroFrom = [&](uint32_t position) { std::fill(data + position, data + length, int16_t{0}); };

    if (fill > 0 && fill < length) {
        // A segment older than the record follows on at the fill position.
        const uint64_t position = SampleIndexAt(slot->timeNs, t, rate);
        if (FollowsOnAt(slot->timeNs, t, rate, fill)) {
            copyAt(fill);
        } else if (position < length) {
            // Samples missing before the segment become zeros: with fill 1000 and position 1500,
            // samples 1000 to 1499 are cleared.
            zeroFrom(fill);
            copyAt(static_cast<uint32_t>(position));
        } else {
            // The segment lies outside this record, so the record goes out padded with zeros. The
            // fill is then 0, and the same segment starts a new record below.
            zeroFrom(fill);
            PushSlot(channel);
        }
        // Still above 0 means the segment went into the current record, which is complete when
        // full or when the segment has bit 31 set.
        if (fill > 0) {
            if (fill >= length || last) {
                zeroFrom(fill);
                PushSlot(channel);
            }
            return;
        }
    }
    if (fill != 0)
        return;
    slot->sync = kWaveSync;
    slot->index = 0;
    slot->channel = ((word >> 20) & 0x7FF) + 1;
    slot->sampleCount = length;
    // Later segments are placed relative to this time, so it has to be that of the first one.
    slot->timeNs = t;
    slot->wallClock = Drive->DateAfter(t);
    slot->sampleRate = rate;
    slot->recordKind = kWaveKindTriggered;
    slot->dataFormat = 1;
    copyAt(0);
    if (fill >= length || last) {
        zeroFrom(fill);
        PushSlot(channel);
    }
}

uint32_t Usb30UnitThresholdWord(double thresholdDb, double gainDb)
{
    const double exact = std::pow(10.0, (thresholdDb + gainDb - 120) / 20) * 131072 / 10;
    // Capping before the cast keeps a huge value from overflowing the integer conversion.
    uint32_t v = exact >= 131073 ? 131073u : static_cast<uint32_t>(exact);
    // The cast rounds down, which can put the word below the threshold. 40 dB with 40 dB gain
    // gives 131.07, cut to 131, which is about 39.995 dB, so it becomes 132.
    if (thresholdDb > 20 * std::log10(v * 10.0 / 131072) - gainDb + 120)
        ++v;
    return std::min(v, 131072u);
}

uint32_t Usb30UnitControlWord(const CardChannelRecord& rec)
{
    uint32_t w = 0;
    if (rec.WaveEnable)
        w |= 0x80;
    if (rec.ParamEnable & 1)
        w |= 0x10;
    // Wave and parameter enabled with equal thresholds give 0x95, before filter bits. With
    // different thresholds the result is 0x92, or 0x83 when the sample threshold is 0, as that
    // case clears the parameter bit.
    if (rec.SampleThreshold == rec.ParamThreashold && rec.WaveEnable && rec.ParamEnable) {
        w |= 5;
    } else if (rec.WaveEnable) {
        if (rec.SampleThreshold == 0)
            w = (w | 3) & ~0x10u;
        else
            w |= 2;
    }
    if (rec.DigFilterType != 0)
        w |= 0x40;
    const uint32_t low = rec.DigFilterLow;
    // The low corner picks the band in bits 8 and 9: 200 gives 3, 500 gives 2, 1000 gives 1 and
    // 2000 gives 0.
    const uint32_t band = low <= 250 ? 3 : low <= 800 ? 2 : low <= 1800 ? 1 : 0;
    return w | (band << 8);
}

uint32_t Usb30UnitDecimation(uint32_t sampleFreqKHz)
{
    // 10000 kHz gives 4. The full 40000 kHz gives 1, which is written as 0, the same as for higher
    // rates.
    const uint32_t d = sampleFreqKHz == 0 ? 0 : 40000 / sampleFreqKHz;
    return d == 1 ? 0 : d;
}
