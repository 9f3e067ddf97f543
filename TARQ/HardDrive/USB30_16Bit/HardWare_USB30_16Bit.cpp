#include "HardDrive/USB30_16Bit/HardWare_USB30_16Bit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "HardDrive/KEMDrive.h"
#include "HardDrive/SampleIndex.h"
#include "HardDrive/UsbCommon/Usb30Io.h"
#include "HardDrive/USB30_16Bit/Usb30Registers.h"
#include "HardDrive/UsbCommon/UsbMemPool.h"

namespace {

constexpr uint32_t kWaveBlocksMax = (2 * CHardWare_USB30_16Bit::kSlotSamples + 519) / 512;
// The longest packet that can be carried over: a triggered waveform of a full slot.
constexpr uint32_t kStagingBytes = kWaveBlocksMax * CHardWare_USB30_16Bit::kBlockBytes;
constexpr size_t kSlotBytes = WaveRecordSize(CHardWare_USB30_16Bit::kSlotSamples);
// Hits kept per FIFO before they are handed over in one batch.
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
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

inline uint64_t U48(const uint8_t* p)
{
    return static_cast<uint64_t>(U32(p)) | (static_cast<uint64_t>(U16(p + 4)) << 32);
}

inline uint64_t U64(const uint8_t* p)
{
    return static_cast<uint64_t>(U32(p)) | (static_cast<uint64_t>(U32(p + 4)) << 32);
}

inline void PutI16(uint8_t* p, int16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
}

// Full scale in volts of an input-range index.
inline float FullScale(uint32_t gain)
{
    static constexpr float kScale[5] = {10.0f, 5.0f, 2.0f, 1.0f, 0.1f};
    return gain < 5 ? kScale[gain] : 10.0f;
}

constexpr double kCount = 1.0 / 32768.0;

} // namespace

// Hits of one transfer, per FIFO, handed over a batch at a time.
struct CHardWare_USB30_16Bit::HitBatch {
    HitRecord hits[kChannels][kBatchHits];
    uint32_t count[kChannels] = {};
    // The wall clock of the last whole second converted.
    SYSTEMTIME start{};
    uint64_t second = ~0ull;
    SYSTEMTIME wallAtSecond{};
};

CHardWare_USB30_16Bit::CHardWare_USB30_16Bit()
    : CKEM_HardWare(kChannels),
      m_receive(std::make_unique_for_overwrite<uint8_t[]>(kReceiveBytes)),
      m_staging(std::make_unique_for_overwrite<uint8_t[]>(kStagingBytes)),
      m_slots(std::make_unique_for_overwrite<uint8_t[]>(kSlotBytes * kChannels)),
      m_batch(std::make_unique<HitBatch>())
{
    CardState.store(0);
    CHardWare_USB30_16Bit::SetWaveLength(ChannelRecords()[0].SampleLength);
}

CHardWare_USB30_16Bit::~CHardWare_USB30_16Bit()
{
    // The backend must not write into the receive buffer once it is gone.
    if (Read.IsPending() && CardNo >= 0 && CardNo < kUsbCardTableSize)
        Usb30Io::AbortPipe(g_UsbAsyncHandles[static_cast<size_t>(CardNo)].load(), Usb30Io::GetSettings().CardDataIn);
    UsbMemPool::Release(HeldBlock);
    HeldBlock = nullptr;
}

WaveRecord* CHardWare_USB30_16Bit::Slot(uint32_t channel)
{
    return reinterpret_cast<WaveRecord*>(m_slots.get() + kSlotBytes * channel);
}

void CHardWare_USB30_16Bit::SetWaveLength(uint32_t samples)
{
    uint32_t limit = kSlotSamples;
    for (uint32_t ch = 0; ch < ChannelCount(); ++ch) {
        if (ChannelRecords()[ch].IsStreaming != 0)
            limit = kMaxStreamingSamples;
    }
    samples = std::min(samples, limit);
    CKEM_HardWare::SetWaveLength(samples);
    m_waveLength = samples;
    std::fill(std::begin(m_position), std::end(m_position), 0u);
    m_carriedBlocks = 0;
    m_pendingKind = 0;
}

uint32_t CHardWare_USB30_16Bit::GetReadLength() const
{
    if (LinkSpeed == kLinkUsb2 || ChannelCount() == 0)
        return kShortReadBytes;
    for (uint32_t ch = 0; ch < ChannelCount(); ++ch) {
        if (ChannelRecords()[ch].IsStreaming != 0)
            return kReceiveBytes;
    }
    return kShortReadBytes;
}

int CHardWare_USB30_16Bit::ApplyFrontPower()
{
    if (Drive == nullptr)
        return 0;
    if (CardState.load() != kStateSampling && Usb30Io::EnsureCardOpen(static_cast<int16_t>(CardNo)) != 0)
        return 0;
    int ok = 1;
    for (uint32_t ch = 0; ch < std::min(ChannelCount(), kChannels); ++ch) {
        const uint32_t power = 1u << (ChannelRecords()[ch].FrontPower & 31);
        ok &= WriteRegister_USB30_16Bit(static_cast<int16_t>(CardNo),
                                        usb30reg::ChannelRegister(static_cast<int>(ch), usb30reg::kChPreampPower), power);
    }
    return ok;
}

void CHardWare_USB30_16Bit::ParseData(const uint8_t* data, uint32_t length)
{
    if (length < 1 || Drive == nullptr || CardState.load(std::memory_order_relaxed) != kStateSampling ||
        ChannelCount() == 0)
        return;
    const uint8_t* source = data ? data : m_receive.get();
    // Bytes of the receive buffer never go beyond it.
    uint32_t blocks = (data ? length : std::min(length, kReceiveBytes)) / kBlockBytes;
    const SYSTEMTIME start = Drive->GetStartTime();

    // First complete the packet the previous transfer left open, in the staging buffer.
    if (m_carriedBlocks > 0) {
        const uint32_t needed = m_pendingKind == 2 ? kFiveBlockPacket : (2 * m_waveLength + 519) / kBlockBytes;
        const uint32_t take = std::min(needed - std::min(needed, m_carriedBlocks), blocks);
        std::memcpy(m_staging.get() + size_t(m_carriedBlocks) * kBlockBytes, source, size_t(take) * kBlockBytes);
        m_carriedBlocks += take;
        source += size_t(take) * kBlockBytes;
        blocks -= take;
        if (m_carriedBlocks < needed)
            return;
        const uint16_t word0 = U16(m_staging.get());
        if (m_pendingKind == 1 && TakesWave(word0))
            ParseTriggeredWave(m_staging.get(), word0 & 3u, start);
        m_carriedBlocks = 0;
        m_pendingKind = 0;
    }
    ParseBlocks(source, blocks, start);
    FlushAllHits();
    // The batches go out channel by channel: until all are in, a merge running meanwhile
    // must not take one channel's newer hits before another's older ones.
    TransferHandedOver();
}

void CHardWare_USB30_16Bit::Carry(const uint8_t* blocks, uint32_t count, int kind)
{
    std::memmove(m_staging.get(), blocks, size_t(count) * kBlockBytes);
    m_carriedBlocks = count;
    m_pendingKind = kind;
}

void CHardWare_USB30_16Bit::ParseBlocks(const uint8_t* blocks, uint32_t count, const SYSTEMTIME& start)
{
    const uint32_t channels = ChannelCount();
    const uint32_t waveBlocks = (2 * m_waveLength + 519) / kBlockBytes;
    uint32_t i = 0;
    while (i < count) {
        const uint8_t* block = blocks + size_t(i) * kBlockBytes;
        const uint16_t word0 = U16(block);
        const uint32_t kind = word0 >> 14;
        if (kind == 2) {
            const uint32_t channel = word0 & 3u;
            if (channel >= channels || channel >= kChannels)
                return;
            const bool taken = TakesWave(word0);
            if (ChannelRecords()[channel].IsStreaming != 0) {
                if (taken)
                    ParseStreamingBlock(block, channel, start);
                ++i;
                continue;
            }
            if (count - i < waveBlocks) {
                Carry(block, count - i, 1);
                return;
            }
            if (taken)
                ParseTriggeredWave(block, channel, start);
            i += waveBlocks;
        } else if (kind == 3) {
            if (count - i < kFiveBlockPacket) {
                Carry(block, count - i, 2);
                return;
            }
            i += kFiveBlockPacket;
        } else {
            ParseHitBlock(block);
            ++i;
        }
    }
}

uint32_t CHardWare_USB30_16Bit::WaveChannel(uint16_t word0) const
{
    // Labelled by the card number the packet carries, which may be another card's.
    return ((word0 >> 2) & 0x3Fu) * ChannelCount() + (word0 & 3u) + 1;
}

bool CHardWare_USB30_16Bit::TakesWave(uint16_t word0) const
{
    // Unlike hits, another card's waveforms are kept; only one whose channel no hit could
    // have is stepped over.
    return WaveChannel(word0) <= uint32_t(kMaxHitChannel);
}

void CHardWare_USB30_16Bit::OpenRecord(WaveRecord* slot, uint16_t word0, uint64_t timeNs, const SYSTEMTIME& start)
{
    const CardChannelRecord& rec = ChannelRecords()[word0 & 3u];
    slot->sync = kWaveSync;
    slot->index = 0;
    slot->channel = WaveChannel(word0);
    slot->sampleCount = m_waveLength;
    slot->wallClock = WallClock(start, timeNs);
    slot->timeNs = timeNs;
    slot->sampleRate = rec.SampleFreq;
    slot->recordKind = kWaveKindTriggered;
    slot->dataFormat = static_cast<uint16_t>(rec.Gain + 2);
}

void CHardWare_USB30_16Bit::ParseTriggeredWave(const uint8_t* packet, uint32_t channel, const SYSTEMTIME& start)
{
    WaveRecord* slot = Slot(channel);
    OpenRecord(slot, U16(packet), U48(packet + 2) * 100, start);
    std::memcpy(slot->Samples(), packet + 8, size_t(m_waveLength) * 2);
    WaveFIFO.Push(*slot);
}

void CHardWare_USB30_16Bit::ParseStreamingBlock(const uint8_t* block, uint32_t channel, const SYSTEMTIME& start)
{
    const uint32_t length = m_waveLength;
    if (length == 0)
        return;
    WaveRecord* slot = Slot(channel);
    int16_t* samples = slot->Samples();
    const uint8_t* incoming = block + 8;
    const uint64_t timeNs = U48(block + 2) * 100;
    uint32_t& p = m_position[channel];
    // Copies a block's samples at a position, never past the record's end.
    auto copyAt = [&](uint32_t at) {
        const uint32_t n = std::min(kStreamSamplesPerBlock, length - at);
        std::memcpy(samples + at, incoming, size_t(n) * 2);
        p = at + kStreamSamplesPerBlock;
    };
    for (;;) {
        if (p == 0) {
            OpenRecord(slot, U16(block), timeNs, start);
            copyAt(0);
        } else if (p >= length) {
            return;
        } else {
            const uint32_t rate = ChannelRecords()[channel].SampleFreq;
            // A packet older than the record starts a new one.
            const bool older = timeNs < slot->timeNs;
            const uint64_t index = SampleIndexAt(slot->timeNs, timeNs, rate);
            if (!older && FollowsOnAt(slot->timeNs, timeNs, rate, p)) {
                copyAt(p);
            } else if (!older && index < length) {
                std::fill(samples + p, samples + length, int16_t{0});
                copyAt(static_cast<uint32_t>(index));
            } else {
                std::fill(samples + p, samples + length, int16_t{0});
                WaveFIFO.Push(*slot);
                p = 0;
                continue;
            }
        }
        if (p >= length) {
            WaveFIFO.Push(*slot);
            p = 0;
        }
        return;
    }
}

void CHardWare_USB30_16Bit::ParseHitBlock(const uint8_t* block)
{
    for (uint32_t k = 0; k < kBlockBytes / kPacketBytes; ++k) {
        const uint8_t* packet = block + k * kPacketBytes;
        if (U48(packet + 2) == 0)
            return;
        const uint16_t word0 = U16(packet);
        switch ((word0 >> 13) & 7u) {
        case 1:
        case 2:
            break;
        case 3:
            ParseExternalParameters(packet, word0);
            break;
        default:
            ParseHit(packet, word0);
            break;
        }
    }
}

void CHardWare_USB30_16Bit::ParseHit(const uint8_t* packet, uint16_t word0)
{
    if (((word0 >> 2) & 0x3Fu) != static_cast<uint32_t>(CardNo))
        return;
    uint8_t local[kPacketBytes];
    std::memcpy(local, packet, kPacketBytes);
    const uint32_t channels = ChannelCount();
    const uint32_t index = static_cast<uint32_t>(CardNo) * channels + (word0 & 3u);
    local[0] = static_cast<uint8_t>(index);
    local[1] = static_cast<uint8_t>(index >> 8);
    for (int i = 0; i < 4; ++i)
        PutI16(local + 40 + 2 * i, m_inputs[i]);
    const int more = ExParam.Spectrum.FFTEnable != 0 ? 1 : 8;
    for (int i = 0; i < more; ++i)
        PutI16(local + 48 + 2 * i, m_inputs[4 + i]);

    const uint32_t fifo = (index % channels) % kChannels;
    HitBatch& batch = *m_batch;
    if (ConvertPacket(&batch.hits[fifo][batch.count[fifo]], local, false) == 0)
        return;
    NoteHandedOver(uint64_t{batch.hits[fifo][batch.count[fifo]].arrivalNs});
    if (++batch.count[fifo] == kBatchHits)
        FlushHits(fifo);
}

void CHardWare_USB30_16Bit::ParseExternalParameters(const uint8_t* packet, uint16_t word0)
{
    const uint32_t group = (word0 >> 2) & 0x3Fu;
    if (group > 2)
        return;
    for (uint32_t i = 0; i < 4; ++i)
        m_inputs[4 * group + i] = I16(packet + 40 + 2 * i);
    uint8_t local[kPacketBytes] = {};
    std::memcpy(local, packet, 8);
    const uint16_t index = static_cast<uint16_t>(group + (word0 & 3u));
    local[0] = static_cast<uint8_t>(index);
    local[1] = static_cast<uint8_t>(index >> 8);
    for (int i = 0; i < kExternalInputs; ++i)
        PutI16(local + 40 + 2 * i, m_inputs[i]);
    if (ConvertPacket(&m_scratch, local, false) == 0)
        return;
    m_scratch.aslDb = 0;
    m_scratch.endUs = m_scratch.arrivalUs;
    m_scratch.peakUs = m_scratch.arrivalUs;
    // The batch of that FIFO goes first, so the FIFO keeps arrival order.
    const uint32_t fifo = (static_cast<uint32_t>(m_scratch.channel - 1) % ChannelCount()) % kChannels;
    FlushHits(fifo);
    ParamFIFO[fifo].Push(m_scratch, 1);
    NoteHandedOver(uint64_t{m_scratch.arrivalNs});
}

void CHardWare_USB30_16Bit::FlushHits(uint32_t fifo)
{
    HitBatch& batch = *m_batch;
    if (batch.count[fifo] == 0)
        return;
    ParamFIFO[fifo].PushBatch(batch.hits[fifo], batch.count[fifo], 0);
    batch.count[fifo] = 0;
}

void CHardWare_USB30_16Bit::FlushAllHits()
{
    for (uint32_t fifo = 0; fifo < kChannels; ++fifo)
        FlushHits(fifo);
}

SYSTEMTIME CHardWare_USB30_16Bit::WallClock(const SYSTEMTIME& start, uint64_t ns)
{
    // Local-time conversion is slow and everything but the milliseconds depends on the
    // whole second alone: one conversion per second of the stream.
    HitBatch& cache = *m_batch;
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

int CHardWare_USB30_16Bit::BuildHitFromPacket(HitRecord* out, const uint8_t* packet)
{
    return ConvertPacket(out, packet, false);
}

int CHardWare_USB30_16Bit::BuildHit(HitRecord* out, const void* paramRecord)
{
    return ConvertPacket(out, static_cast<const uint8_t*>(paramRecord), true);
}

int CHardWare_USB30_16Bit::ConvertPacket(HitRecord* out, const uint8_t* packet, bool replay)
{
    const uint32_t channels = ChannelCount();
    const uint32_t ch = U16(packet);
    if (ch + 1 > static_cast<uint32_t>(kMaxHitChannel) || Drive == nullptr || channels == 0)
        return 0;
    const CardChannelRecord& rec = ChannelRecords()[ch % channels];
    const float fs = FullScale(rec.Gain);
    const float preampDb = static_cast<float>(rec.IncrementDB);
    const double g = std::pow(10.0f, preampDb / 20.0f);

    std::memset(out, 0, sizeof(HitRecord));
    out->channel = static_cast<int32_t>(ch + 1);
    const uint16_t peak = U16(packet + 8);
    out->amplitudeDb = peak == 0 ? 0.0 : 20.0f * std::log10(peak * fs * static_cast<float>(kCount)) + 120.0f - preampDb;
    out->counts = U16(packet + 24);
    out->riseCounts = U16(packet + 22);

    const uint64_t arrivalNs = U48(packet + 2) * 100;
    const uint64_t peakNs = U48(packet + 10) * 100;
    uint64_t endNs = U48(packet + 16) * 100;
    // A hit without a usable end lasts one hit definition time.
    if (endNs == 0 || endNs < arrivalNs)
        endNs = arrivalNs + uint64_t(rec.ParamInterval) * 1000;
    const uint64_t durationNs = endNs - arrivalNs;
    out->arrivalNs = arrivalNs;
    out->peakNs = peakNs;
    out->endNs = endNs;
    out->arrivalUs = arrivalNs / 1000;
    out->peakUs = peakNs / 1000;
    out->endUs = endNs / 1000;
    out->arrivalUsLow = static_cast<uint32_t>(out->arrivalUs);
    out->arrivalSubMsNs = static_cast<uint32_t>(arrivalNs % 1000000);

    out->wallClock = WallClock(Drive->GetStartTime(), arrivalNs);

    const uint64_t n = std::max<uint64_t>(1, uint64_t(rec.SampleFreq) * durationNs / 1000000);
    const double s1 = static_cast<double>(U32(packet + 26));
    const double s2 = static_cast<double>(U64(packet + 32));
    out->rmsMv = std::sqrt(s2 / double(n)) * fs / g / 32767.0 * 1000.0;
    out->energy = s2 * kCount * kCount * fs * fs / g / g / 10.0 / double(n) * double(durationNs);
    out->aslDb = s1 == 0 ? 0.0 : 20.0 * std::log10(fs * (s1 / double(n)) * kCount) + 120.0 - preampDb;
    if (replay && out->aslDb < 0)
        out->aslDb = 0;

    constexpr double kVolt = 10.0 / 32768.0;
    for (int i = 0; i < 5; ++i)
        out->params[i] = I16(packet + 40 + 2 * i) * kVolt;
    if (ExParam.Spectrum.FFTEnable == 0) {
        for (int i = 0; i < 7; ++i)
            out->params[5 + i] = I16(packet + 50 + 2 * i) * kVolt;
    } else {
        out->params[hit_fft_slot::kPeakFrequencyBin] = U16(packet + 50);
        out->params[hit_fft_slot::kCentroidBins] = U16(packet + 52) / 64.0;
        const double scale = replay ? 32768.0 : 65535.0;
        for (int i = 0; i < hit_fft_slot::kPartialPowerCount; ++i)
            out->params[hit_fft_slot::kPartialPowerFirst + i] = U16(packet + 54 + 2 * i) * 100.0 / scale;
    }
    return 1;
}
