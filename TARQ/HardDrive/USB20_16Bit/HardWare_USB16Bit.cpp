/*
 * Turns the raw USB blocks of a two-channel card into hit and wave records and queues them.
 * ParseData puts newly received blocks behind those carried over from the last transfer, and
 * WalkBlocks sorts them by the top bits of their first word into hit blocks, waves and packets to
 * skip. A packet that is not yet complete is carried to the next transfer. Hits are gathered per
 * FIFO and flushed at the latest at the end of each transfer, and only then is the transfer of
 * handed-over hits triggered. Staging, slots, batches and stream positions are shared by these
 * steps without a lock of their own.
 */
#include "HardDrive/USB20_16Bit/HardWare_USB16Bit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "HardDrive/KEMDrive.h"
#include "HardDrive/SampleIndex.h"
#include "HardDrive/USB20_16Bit/UsbZ4Rio_USB20.h"

namespace {

constexpr size_t kSlotBytes = WaveRecordSize(CHardWare_USB16Bit::kSlotSamples);
// Hits kept per FIFO before they go in under one lock.
constexpr uint32_t kBatchHits = 256;

inline uint16_t U16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline int16_t I16(const uint8_t* p)
{
    return static_cast<int16_t>(U16(p));
}

inline uint32_t U32(const uint8_t* p)
{
    return static_cast<uint32_t>(U16(p)) | (static_cast<uint32_t>(U16(p + 2)) << 16);
}

inline uint64_t U48(const uint8_t* p)
{
    return static_cast<uint64_t>(U32(p)) | (static_cast<uint64_t>(U16(p + 4)) << 32);
}

inline uint64_t U64(const uint8_t* p)
{
    return static_cast<uint64_t>(U32(p)) | (static_cast<uint64_t>(U32(p + 4)) << 32);
}

inline void Put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void PutGroup(uint8_t* p, const int16_t values[4])
{
    for (int i = 0; i < 4; ++i)
        Put16(p + 2 * i, static_cast<uint16_t>(values[i]));
}

// Rounds an 8-byte header plus two bytes per sample up to whole blocks. If a block were 512 bytes,
// 1024 samples would need 2056 bytes and so 5 blocks.
uint32_t TriggeredBlocks(uint32_t samples)
{
    return (8 + 2 * samples + CHardWare_USB16Bit::kBlockBytes - 1) / CHardWare_USB16Bit::kBlockBytes;
}

} // namespace

// Holds the hits waiting for each FIFO, and also the cache WallClock uses. The initial second is a
// value no real time reaches, so the first lookup always converts.
struct CHardWare_USB16Bit::HitBatch {
    HitRecord hits[kChannels][kBatchHits];
    uint32_t count[kChannels] = {};
    // The wall clock of the last whole second converted.
    SYSTEMTIME start{};
    uint64_t second = ~0ull;
    SYSTEMTIME wallAtSecond{};
};

CHardWare_USB16Bit::CHardWare_USB16Bit()
    : CKEM_HardWare(kChannels),
      m_receive(std::make_unique<uint8_t[]>(kReceiveBytes)),
      m_staging(std::make_unique_for_overwrite<uint8_t[]>(size_t(kStagingBlocks) * kBlockBytes)),
      m_slots(std::make_unique<uint8_t[]>(kSlotBytes * kSlots)),
      m_batch(std::make_unique<HitBatch>())
{
    CardState.store(0);
    for (uint32_t ch = 0; ch < kChannels; ++ch)
        ChannelRecords()[ch].ChannelIndex = static_cast<uint16_t>(ch);
    CHardWare_USB16Bit::SetWaveLength(ChannelRecords()[0].SampleLength);
}

CHardWare_USB16Bit::~CHardWare_USB16Bit()
{
    // The backend must not write into the receive buffer once it is gone.
    if (Read.IsPending() && CardNo >= 0 && CardNo < kUsbCardTableSize)
        Usb30Io::AbortPipe(g_UsbAsyncHandles[static_cast<size_t>(CardNo)].load(),
                           UsbZ4Rio_USB20::GetSettings().PipeEndpoints[3] | 0x80);
}

WaveRecord* CHardWare_USB16Bit::Slot(uint32_t channel)
{
    return reinterpret_cast<WaveRecord*>(m_slots.get() + kSlotBytes * channel);
}

// The length is capped at what a slot can hold. Carried blocks and stream positions were counted
// with the old length, so they are discarded.
void CHardWare_USB16Bit::SetWaveLength(uint32_t samples)
{
    samples = std::min(samples, kSlotSamples);
    CKEM_HardWare::SetWaveLength(samples);
    m_waveLength = samples;
    m_carriedBlocks = 0;
    m_pendingKind = 0;
    std::fill(std::begin(m_position), std::end(m_position), 0u);
}

// The pointer argument is ignored: the data is read from the card's own receive buffer. Bytes
// after the last whole block are dropped.
void CHardWare_USB16Bit::ParseData(const uint8_t*, uint32_t length)
{
    if (length < 1 || Drive == nullptr || CardState.load(std::memory_order_relaxed) != kStateSampling)
        return;
    // Never more than the receive buffer holds, nor than fits behind the carried blocks.
    const uint32_t blocks =
        std::min(std::min(length, kReceiveBytes) / kBlockBytes, kStagingBlocks - m_carriedBlocks);
    std::memcpy(m_staging.get() + size_t(m_carriedBlocks) * kBlockBytes, m_receive.get(), size_t(blocks) * kBlockBytes);
    const uint32_t count = m_carriedBlocks + blocks;
    m_carriedBlocks = 0;
    WalkBlocks(count, Drive->GetStartTime());
    for (uint32_t fifo = 0; fifo < kChannels; ++fifo)
        FlushHits(fifo);
    // The batches go out channel by channel: until all are in, a merge running meanwhile
    // must not take one channel's newer hits before another's older ones.
    TransferHandedOver();
}

void CHardWare_USB16Bit::Carry(uint32_t from, uint32_t count, int kind)
{
    // The source and target ranges can overlap, hence memmove.
    std::memmove(m_staging.get(), m_staging.get() + size_t(from) * kBlockBytes, size_t(count) * kBlockBytes);
    m_carriedBlocks = count;
    m_pendingKind = kind;
}

void CHardWare_USB16Bit::WalkBlocks(uint32_t count, const SYSTEMTIME& start)
{
    const CardChannelRecord* recs = ChannelRecords();
    // One streaming channel is enough for wave blocks of both channels to be read as streamed.
    const bool streamed = recs[0].IsStreaming != 0 || recs[1].IsStreaming != 0;
    const uint32_t waveBlocks = TriggeredBlocks(m_waveLength);
    uint32_t i = 0;
    while (i < count) {
        const uint8_t* block = m_staging.get() + size_t(i) * kBlockBytes;
        const uint32_t top = U16(block) >> 14;
        // A kind left by Carry takes precedence over the block's own marker. Otherwise top bits 10
        // mean a wave, 11 a five-block packet, and 00 or 01 a block of hits.
        const int kind = m_pendingKind != 0 ? m_pendingKind : top == 2 ? 1 : top == 3 ? 2 : 0;
        if (kind == 1) {
            if (streamed) {
                ParseStreamedBlock(block, start);
                ++i;
                m_pendingKind = 0;
                continue;
            }
            // If a wave needs 5 blocks and 3 are left, those 3 move to the front of the staging
            // buffer and the next transfer is appended to them.
            if (count - i < waveBlocks) {
                Carry(i, count - i, 1);
                return;
            }
            ParseTriggeredWave(block, start);
            i += waveBlocks;
            m_pendingKind = 0;
        } else if (kind == 2) {
            if (count - i < kFiveBlockPacket) {
                Carry(i, count - i, 2);
                return;
            }
            // The five-block packet is stepped over unread, but it has to be complete first or its
            // remaining blocks would be taken for hits.
            i += kFiveBlockPacket;
            m_pendingKind = 0;
        } else {
            ParseHitBlock(block);
            ++i;
        }
    }
}

void CHardWare_USB16Bit::ParseHitBlock(const uint8_t* block)
{
    for (uint32_t k = 0; k < kBlockBytes / kPacketBytes; ++k) {
        const uint8_t* source = block + k * kPacketBytes;
        // A zero time stamp marks the end of the used packets in this block.
        if (U48(source + 2) == 0)
            return;
        const uint16_t word0 = U16(source);
        const uint32_t kind = (word0 >> 13) & 7u;
        if (kind == 1 || kind == 2)
            continue;
        uint8_t packet[kPacketBytes];
        // The handlers rewrite the packet, so they get a copy and the staging data stays as
        // received.
        std::memcpy(packet, source, kPacketBytes);
        if (kind == 3)
            ParseExternal(packet, word0);
        else
            ParseHit(packet, word0);
    }
}

void CHardWare_USB16Bit::ParseExternal(uint8_t* packet, uint16_t word0)
{
    const uint32_t group = (word0 >> 2) & 0x3Fu;
    if (group > 2)
        return;
    // Each packet refreshes one group of four inputs. The values are kept, because the hit built
    // here and later ordinary hits report the latest state of all three groups.
    for (int i = 0; i < 4; ++i)
        m_inputs[group][i] = I16(packet + 40 + 2 * i);
    // Clearing everything after the arrival time gives zero amplitude, counts and sums once the
    // packet is decoded as a hit.
    std::memset(packet + 8, 0, kPacketBytes - 8);
    // The index is rebuilt in the form BuildHitFromPacket expects: low bits 1 with group 2 give 1
    // + 8 = 9, which becomes channel 10.
    Put16(packet, static_cast<uint16_t>((word0 & 3u) + 4 * group));
    PutGroup(packet + 40, m_inputs[0]);
    PutGroup(packet + 48, m_inputs[1]);
    PutGroup(packet + 56, m_inputs[2]);
    if (BuildHitFromPacket(&m_scratch, packet) == 0)
        return;
    m_scratch.endUs = m_scratch.arrivalUs;
    m_scratch.peakUs = m_scratch.arrivalUs;
    m_scratch.aslDb = 0;
    // The FIFO's waiting hits go first, so it keeps arrival order.
    const uint32_t fifo = static_cast<uint32_t>(m_scratch.channel - 1) % kChannels;
    FlushHits(fifo);
    ParamFIFO[fifo].Push(m_scratch, 1);
    NoteHandedOver(uint64_t{m_scratch.arrivalNs});
}

void CHardWare_USB16Bit::ParseHit(uint8_t* packet, uint16_t word0)
{
    // Low bits 1 with group 3 give index 1 + 6 = 7, hence channel 8 and FIFO 1.
    const uint32_t index = (word0 & 3u) + 2 * ((word0 >> 2) & 0x3Fu);
    if (index >= static_cast<uint32_t>(kMaxHitChannel))
        return;
    Put16(packet, static_cast<uint16_t>(index));
    if (ExParam.ExParamEnable != 0) {
        PutGroup(packet + 40, m_inputs[0]);
        // With the FFT on, the bytes from offset 50 carry spectrum results, so only the fifth
        // input may be written here.
        if (ExParam.Spectrum.FFTEnable != 0) {
            Put16(packet + 48, static_cast<uint16_t>(m_inputs[1][0]));
        } else {
            PutGroup(packet + 48, m_inputs[1]);
            PutGroup(packet + 56, m_inputs[2]);
        }
    }
    const uint32_t fifo = index % kChannels; // (channel - 1) mod 2
    HitBatch& batch = *m_batch;
    // The hit is built directly in the next free batch place. If it is refused the count does not
    // move, and the place is used again.
    if (BuildHitFromPacket(&batch.hits[fifo][batch.count[fifo]], packet) == 0)
        return;
    NoteHandedOver(uint64_t{batch.hits[fifo][batch.count[fifo]].arrivalNs});
    if (++batch.count[fifo] == kBatchHits)
        FlushHits(fifo);
}

void CHardWare_USB16Bit::FlushHits(uint32_t fifo)
{
    HitBatch& batch = *m_batch;
    if (batch.count[fifo] == 0)
        return;
    ParamFIFO[fifo].PushBatch(batch.hits[fifo], batch.count[fifo], 1);
    batch.count[fifo] = 0;
}

void CHardWare_USB16Bit::FillHeader(WaveRecord* slot, const uint8_t* packet, const SYSTEMTIME& start)
{
    const uint16_t word0 = U16(packet);
    const uint32_t s = word0 & 3u;
    // The packet counts in units of 100 ns, so 10000 units are 1 ms.
    const uint64_t timeNs = U48(packet + 2) * 100;
    slot->sync = kWaveSync;
    slot->index = 0;
    slot->channel = s + 2 * ((word0 >> 2) & 0x3Fu) + 1;
    slot->sampleCount = m_waveLength;
    slot->timeNs = timeNs;
    slot->wallClock = WallClock(start, timeNs);
    // The low bits index the channel records here, so callers must have checked them against
    // kChannels.
    slot->sampleRate = ChannelRecords()[s].SampleFreq;
    slot->recordKind = kWaveKindTriggered;
    slot->dataFormat = 0;
}

void CHardWare_USB16Bit::ParseTriggeredWave(const uint8_t* packet, const SYSTEMTIME& start)
{
    const uint32_t s = U16(packet) & 3u;
    if (s >= kChannels)
        return; // no such channel on this card
    WaveRecord* slot = Slot(s);
    FillHeader(slot, packet, start);
    // WalkBlocks has made sure that all blocks of the wave lie one after another, so a single copy
    // behind the 8-byte header is enough.
    std::memcpy(slot->Samples(), packet + 8, size_t(m_waveLength) * 2);
    WaveFIFO.Push(*slot);
}

// Assembles records of m_waveLength samples from single blocks. The slot and m_position keep an
// unfinished record between calls; position 0 means that the next block starts a new one and sets
// its time.
void CHardWare_USB16Bit::ParseStreamedBlock(const uint8_t* block, const SYSTEMTIME& start)
{
    const uint32_t s = U16(block) & 3u;
    const uint32_t length = m_waveLength;
    if (s >= kChannels || length == 0)
        return;
    WaveRecord* slot = Slot(s);
    int16_t* samples = slot->Samples();
    const uint8_t* incoming = block + 8;
    uint32_t& p = m_position[s];
    // The copy stops at the record's end: the slot holds no more than that.
    auto copyAt = [&](uint32_t at) {
        std::memcpy(samples + at, incoming, size_t(std::min(kStreamSamplesPerBlock, length - at)) * 2);
        p = at + kStreamSamplesPerBlock;
    };
    for (;;) {
        if (p == 0) {
            FillHeader(slot, block, start);
            copyAt(0);
        } else if (p >= length) {
            return;
        } else {
            const uint64_t timeNs = U48(block + 2) * 100;
            const uint64_t e = SampleIndexAt(slot->timeNs, timeNs, ChannelRecords()[s].SampleFreq);
            if (FollowsOnAt(slot->timeNs, timeNs, ChannelRecords()[s].SampleFreq, p)) {
                copyAt(p);
            } else if (e < length) {
                // A gap inside the record is filled with zeros to keep later samples at their
                // proper time. With a length of 1024 and position 504, a block due at 756 zeroes
                // 504 to 755 and is copied from 756.
                std::fill(samples + p, samples + e, int16_t{0});
                copyAt(static_cast<uint32_t>(e));
            } else {
                // The block lies beyond this record, so the rest is zeroed and the record goes
                // out. The second pass then starts a new record with the same block.
                std::fill(samples + p, samples + length, int16_t{0});
                WaveFIFO.Push(*slot);
                p = 0;
                continue;
            }
        }
        // The position can overshoot the length when the last block was cut, hence the comparison
        // with >=.
        if (p >= length) {
            WaveFIFO.Push(*slot);
            p = 0;
        }
        return;
    }
}

SYSTEMTIME CHardWare_USB16Bit::WallClock(const SYSTEMTIME& start, uint64_t ns)
{
    // Local-time conversion is slow and all but the milliseconds follow from the whole
    // second: one conversion per second of the stream.
    HitBatch& cache = *m_batch;
    // The start's milliseconds are included so that the cache changes on whole wall-clock seconds.
    // A start at .750 plus 1.5 s gives 2250 ms, that is second 2 and 250 ms.
    const uint64_t ms = start.wMilliseconds + ns / 1000000;
    if (std::memcmp(&cache.start, &start, sizeof start) != 0 || cache.second != ms / 1000) {
        cache.start = start;
        cache.second = ms / 1000;
        cache.wallAtSecond = start.wYear >= 1900 ? Drive->DateAfter(ns) : start;
    }
    SYSTEMTIME wall = cache.wallAtSecond;
    wall.wMilliseconds = static_cast<uint16_t>(ms % 1000);
    return wall;
}

// Returns 1 on success. On 0 the output is untouched, since the checks come before it is cleared.
// The packet's first word must already hold the zero-based channel index.
int CHardWare_USB16Bit::BuildHitFromPacket(HitRecord* out, const uint8_t* packet)
{
    if (out == nullptr || packet == nullptr || Drive == nullptr)
        return 0;
    const uint32_t word0 = U16(packet);
    if (word0 + 1 > static_cast<uint32_t>(kMaxHitChannel))
        return 0;
    const CardChannelRecord& rec = ChannelRecords()[word0 % kChannels];
    const double g = static_cast<double>(rec.IncrementDB);
    const uint64_t rate = rec.SampleFreq;

    std::memset(out, 0, sizeof(HitRecord));
    out->channel = static_cast<int32_t>(word0 + 1);
    const uint64_t arrivalNs = U48(packet + 2) * 100;
    uint64_t endNs = U48(packet + 16) * 100;
    const uint64_t peakNs = U48(packet + 10) * 100;
    double d = 0;
    if (endNs != 0 && endNs >= arrivalNs) {
        // The duration in samples, with the rate in samples per millisecond: 1000 over 2,000,000
        // ns gives 2000.
        d = static_cast<double>(rate * (endNs - arrivalNs)) / 1000000.0;
    } else {
        // Without an end the hit lasts one hit definition time.
        endNs = arrivalNs + uint64_t(rec.ParamInterval) * 1000;
        d = static_cast<double>(uint64_t(rec.ParamInterval) * rate) / 1000.0;
    }
    // It divides the sums below, so it must not fall under one sample.
    if (d < 1)
        d = 1;
    out->arrivalNs = arrivalNs;
    out->endNs = endNs;
    out->peakNs = peakNs;
    out->arrivalUs = arrivalNs / 1000;
    out->endUs = endNs / 1000;
    out->peakUs = peakNs / 1000;
    out->arrivalUsLow = static_cast<uint32_t>(out->arrivalUs);
    out->arrivalSubMsNs = static_cast<uint32_t>(arrivalNs % 1000000);
    out->wallClock = WallClock(Drive->GetStartTime(), arrivalNs);

    const uint16_t peak = U16(packet + 8);
    // Full scale of 32768 counts stands for 10 V, and 0 dB for 1 µV before the gain. With a gain
    // of 40 dB a full-scale peak gives 20 + 120 - 40 = 100 dB. Zero is handled apart because its
    // logarithm is not finite.
    out->amplitudeDb = peak == 0 ? 0.0 : 20.0 * std::log10(peak * 10.0 / 32768.0) + 120.0 - g;
    out->counts = U16(packet + 24);
    out->riseCounts = U16(packet + 22);
    const double s2 = static_cast<double>(U64(packet + 32));
    // The mean square is rooted, scaled to volts, divided by the gain and turned into millivolts.
    // A root of 32767 counts at 40 dB gives 10 V / 100 = 100 mV.
    out->rmsMv = std::sqrt(s2 / d) * 10.0 / std::pow(10.0, g / 20.0) / 32767.0 * 1000.0;
    out->energy = out->rmsMv * out->rmsMv / 10000.0 * static_cast<double>(endNs - arrivalNs);
    const double s1 = static_cast<double>(U32(packet + 26));
    // Same scale as the amplitude, but taken from the mean over the hit's samples instead of the
    // peak.
    out->aslDb = s1 == 0 ? 0.0 : 20.0 * std::log10((s1 / d) * 10.0 / 32768.0) + 120.0 - g;

    for (int i = 0; i < 5; ++i)
        out->params[i] = I16(packet + 40 + 2 * i) * 10.0 / 2048.0;
    // Without the FFT the remaining seven places hold external inputs, where 2048 counts read as
    // 10.0. With it, the same bytes hold the peak bin, the centroid in 1/64 bins (160 reads as
    // 2.5) and partial powers, where 65535 is 100 percent.
    if (ExParam.Spectrum.FFTEnable == 0) {
        for (int i = 0; i < 7; ++i)
            out->params[5 + i] = I16(packet + 50 + 2 * i) * 10.0 / 2048.0;
    } else {
        out->params[hit_fft_slot::kPeakFrequencyBin] = U16(packet + 50);
        out->params[hit_fft_slot::kCentroidBins] = U16(packet + 52) / 64.0f;
        for (int i = 0; i < hit_fft_slot::kPartialPowerCount; ++i)
            out->params[hit_fft_slot::kPartialPowerFirst + i] = U16(packet + 54 + 2 * i) * 100.0f / 65535.0f;
    }
    return 1;
}
