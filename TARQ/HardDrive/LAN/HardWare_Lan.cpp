/*
 * Turns the blocks of a wired-LAN device into hits and waveforms. ParseData cuts them into units,
 * keeping one that a receive splits until its rest arrives, and HandleUnit passes each unit to the
 * code for its kind. Hits are scaled by the channel's settings and go to the hit FIFOs; waveforms
 * are put together in one area per channel and copied to WaveFIFO. Unit lengths follow the channel
 * records, so a new wave length also resets the parser.
 */
#include "HardDrive/LAN/HardWare_Lan.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "HardDrive/KEMDrive.h"
#include "HardDrive/SampleIndex.h"
#include "HardDrive/LAN/Lan_CmdSocket.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/SystemTime.h"

using namespace lan;

namespace {

constexpr uint32_t kDefaultWaveLength = 2048;

// Low 32 bits first, then the upper 16. Even the largest value times 100 fits 64 bits, which the
// conversions to nanoseconds below need.
uint64_t Read48(const uint8_t* p)
{
    return uint64_t(Read32(p)) | uint64_t(Read16(p + 4)) << 32;
}

// The input range of a channel's gain setting, in volts.
float RangeFactor(uint32_t gain)
{
    switch (gain) {
    case 0:
        return 10.0f;
    case 1:
        return 5.0f;
    case 2:
        return 2.0f;
    case 3:
        return 1.0f;
    case 4:
        return 0.1f;
    default:
        return 10.0f;
    }
}

bool ValidLength(uint32_t n)
{
    return n >= 1 && n <= kMaxSampleLength;
}

} // namespace

CHardWare_Lan::CHardWare_Lan(std::string address) : CKEM_HardWare(kChannels), m_address(std::move(address))
{
    CHardWare_Lan::SetWaveLength(kDefaultWaveLength);
}

CHardWare_Lan::~CHardWare_Lan()
{
    // Others may share the connection, so releasing this pointer alone might leave it open.
    if (m_connection)
        m_connection->Close();
}

std::shared_ptr<CLan_CmdSocket> CHardWare_Lan::CommandConnection() const
{
    return m_connection;
}

void CHardWare_Lan::SetCommandConnection(std::shared_ptr<CLan_CmdSocket> connection)
{
    std::shared_ptr<CLan_CmdSocket> old = std::exchange(m_connection, std::move(connection));
    // Setting the connection already held must not close it.
    if (old && old != m_connection)
        old->Close();
}

void CHardWare_Lan::SetWaveLength(uint32_t samples)
{
    if (!ValidLength(samples)) {
        KEM_LOG("网口设备波形长度无效：" + std::to_string(samples));
        return;
    }
    CKEM_HardWare::SetWaveLength(samples);
    // Blocks kept so far were measured by the old length, and part-filled records were laid out
    // for it; neither can be continued.
    std::fill(std::begin(m_fill), std::end(m_fill), 0u);
    m_keptCount = 0;
    m_mode = kNormal;
}

uint32_t CHardWare_Lan::UnitBlocks(const uint8_t* block) const
{
    switch (KindOfBlock(block)) {
    case BlockKind::Hit:
        return 1;
    case BlockKind::FiveBlockUnit:
        return kFiveBlockUnit;
    case BlockKind::WaveUnit:
        break;
    }
    // A triggered waveform's size in blocks comes from its channel's current length. Streamed
    // blocks stand alone; with an unusable length one block is passed over, so parsing still moves
    // on.
    const CardChannelRecord& record = ChannelRecords()[CodeChannel(Read16(block))];
    if (record.IsStreaming != 0 || !ValidLength(record.SampleLength))
        return 1;
    return WaveUnitBlocks(record.SampleLength);
}

void CHardWare_Lan::ParseData(const uint8_t* data, uint32_t length)
{
    ParseUnits(data, length);
    // Every hit of these blocks is in the FIFOs: the merge may take other devices' hits up
    // to the newest of them.
    TransferHandedOver();
}

void CHardWare_Lan::ParseUnits(const uint8_t* data, uint32_t length)
{
    const uint32_t blocks = length / kBlockSize;
    uint32_t at = 0;
    for (;;) {
        // Completes a kept unit first. With 8 blocks needed, 3 kept and 4 arriving, take is 4 and
        // the call ends with 7 kept; the next receive supplies the last one, and the blocks after
        // it are parsed in place.
        if (m_keptCount != 0) {
            const uint32_t need = std::min(UnitBlocks(m_kept.get()), kMaxUnitBlocks);
            const uint32_t take = std::min(need > m_keptCount ? need - m_keptCount : 0u, blocks - at);
            std::memcpy(m_kept.get() + size_t(m_keptCount) * kBlockSize, data + size_t(at) * kBlockSize,
                        size_t(take) * kBlockSize);
            m_keptCount += take;
            at += take;
            if (m_keptCount < need)
                return;
            HandleUnit(m_kept.get());
            m_keptCount = 0;
            m_mode = kNormal;
            continue;
        }
        if (at >= blocks)
            return;
        const uint8_t* block = data + size_t(at) * kBlockSize;
        const uint32_t need = UnitBlocks(block);
        if (blocks - at >= need) {
            HandleUnit(block);
            at += need;
            continue;
        }
        // The unit's remaining blocks come with a later receive.
        if (!m_kept)
            m_kept = std::make_unique<uint8_t[]>(size_t(kMaxUnitBlocks) * kBlockSize);
        m_keptCount = blocks - at;
        std::memcpy(m_kept.get(), block, size_t(m_keptCount) * kBlockSize);
        m_mode = KindOfBlock(block) == BlockKind::FiveBlockUnit ? kWaitFive : kWaitWave;
        return;
    }
}

void CHardWare_Lan::HandleUnit(const uint8_t* block)
{
    switch (KindOfBlock(block)) {
    case BlockKind::Hit:
        HandleHitBlock(block);
        break;
    case BlockKind::FiveBlockUnit:
        break; // the device's own; nothing to record
    case BlockKind::WaveUnit:
        HandleWaveUnit(block);
        break;
    }
}

void CHardWare_Lan::HandleHitBlock(const uint8_t* block)
{
    uint8_t entry[kHitEntrySize];
    for (uint32_t i = 0; i < kEntriesPerBlock; ++i) {
        const uint8_t* e = block + i * kHitEntrySize;
        // A time of zero marks the end of the entries used in this block.
        if (Read48(e + 2) == 0)
            break;
        const uint16_t code = Read16(e);
        const uint32_t kind = code >> 13;
        if (kind == 1 || kind == 2 || kind == 3)
            continue;
        const uint32_t device = CodeDevice(code);
        if (int32_t(device) != CardNo)
            continue;
        std::memcpy(entry, e, 40);
        std::memset(entry + 40, 0, kHitEntrySize - 40);
        // ConvertHit expects the code as 4 x device + channel: device 2, channel 1 gives 9, which
        // becomes channel 10, and (10 - 1) & 3 leads back to ParamFIFO[1].
        Write16(entry, uint16_t(4 * device + CodeChannel(code)));
        if (ConvertHit(&m_scratch, entry)) {
            ParamFIFO[(m_scratch.channel - 1) & 3].Push(m_scratch, 0);
            NoteHandedOver(m_scratch.arrivalNs);
        }
    }
}

int CHardWare_Lan::ConvertHit(HitRecord* out, const uint8_t* entry)
{
    const uint16_t code = Read16(entry);
    const int32_t channel = int32_t(code) + 1;
    if (channel > kMaxChannel)
        return 0;
    const CardChannelRecord& record = ChannelRecords()[code & 3];
    const float range = RangeFactor(record.Gain);
    const double r = range;
    const int32_t increment = int32_t(record.IncrementDB);
    // The gain in dB as a factor: 40 gives 10^2 = 100.
    const float g = std::pow(10.0f, float(increment / 20));

    *out = HitRecord{};
    out->channel = channel;
    const uint16_t a = Read16(entry + 8);
    // Full scale is 32768: that reading at a 10 V range is 20 dB over 1 V, so 140, and 100 after a
    // 40 dB gain. A reading of 0 has no logarithm.
    out->amplitudeDb = a == 0 ? 0.0 : double(20.0f * std::log10(float(a) * range / 32768.0f) + 120.0f - float(increment));

    const uint64_t t = 100 * Read48(entry + 2);
    const uint64_t peak = 100 * Read48(entry + 10);
    uint64_t end = 100 * Read48(entry + 16);
    // A hit without a usable end lasts one hit definition time.
    if (end == 0 || end < t)
        end = t + uint64_t(record.ParamInterval) * 1000;
    out->riseCounts = Read16(entry + 22);
    out->counts = Read16(entry + 24);
    out->arrivalNs = t;
    out->arrivalUs = t / 1000;
    out->arrivalUsLow = uint32_t(out->arrivalUs);
    out->arrivalSubMsNs = uint32_t(t % 1000000);
    out->peakNs = peak;
    out->peakUs = peak / 1000;
    out->endNs = end;
    out->endUs = end / 1000;
    out->wallClock = Drive != nullptr ? Drive->DateAfter(t) : SYSTEMTIME{};

    const double span = double(end - t);
    // Samples within the hit, with SampleFreq in kHz: 1000 over 2,000,000 ns is 2000. At least 1,
    // as the formulas below divide by it.
    const double d = std::max(double(record.SampleFreq) * span / 1000000.0, 1.0);
    uint64_t energySum = 0;
    std::memcpy(&energySum, entry + 32, 8);
    const double e = double(energySum);
    const double gd = g;
    // Root of the mean square, scaled to millivolts before the gain: a root of 32767 at range 10
    // and factor 100 gives 100 mV.
    out->rmsMv = std::sqrt(e / d) * r / gd / 32767.0 * 1000.0;
    out->energy = e * r * r / (32768.0 * 32768.0 * gd * gd * 10.0 * d) * span;
    const uint32_t aslSum = Read32(entry + 26);
    out->aslDb = aslSum == 0 ? 0.0 : 20.0 * std::log10(r * (double(aslSum) / d) / 32768.0) + 120.0 - increment;
    return 1;
}

void CHardWare_Lan::HandleWaveUnit(const uint8_t* block)
{
    const uint16_t code = Read16(block);
    const uint32_t k = CodeChannel(code);
    if (k >= ChannelCount())
        return;
    const CardChannelRecord& record = ChannelRecords()[k];
    const uint32_t n = record.SampleLength;
    // FIFO items share one size, so a record of another size cannot be stored.
    if (!ValidLength(n) || WaveRecordSize(n) != WaveFIFO.ItemSize()) {
        KEM_LOG("网口设备波形长度与缓冲区不符：" + std::to_string(n));
        return;
    }
    if (k + 4 * CodeDevice(code) + 1 > uint32_t(kMaxChannel))
        return;
    if (record.IsStreaming != 0) {
        HandleStreamBlock(k, block);
        return;
    }
    WaveRecord* wave = StartRecord(k, block, n);
    std::memcpy(wave->Samples(), block + kWaveHeaderSize, size_t(n) * 2);
    PushRecord(k, wave);
}

WaveRecord* CHardWare_Lan::StartRecord(uint32_t k, const uint8_t* block, uint32_t samples)
{
    // Allocated once at the longest length, so a later change of wave length needs no new area.
    // Resetting the header leaves old samples behind it; the callers overwrite them or fill them
    // with zeros.
    if (!m_waveArea[k])
        m_waveArea[k] = std::make_unique<uint8_t[]>(WaveRecordSize(kMaxSampleLength));
    auto* wave = reinterpret_cast<WaveRecord*>(m_waveArea[k].get());
    const CardChannelRecord& record = ChannelRecords()[k];
    const uint16_t code = Read16(block);
    *wave = WaveRecord{};
    wave->sync = kWaveSync;
    wave->channel = k + 4 * CodeDevice(code) + 1;
    wave->sampleCount = samples;
    wave->timeNs = 100 * WaveUnitTime100ns(block);
    wave->wallClock = Drive != nullptr ? Drive->DateAfter(wave->timeNs) : SYSTEMTIME{};
    wave->sampleRate = record.SampleFreq;
    wave->recordKind = kWaveKindTriggered;
    wave->dataFormat = uint16_t(record.Gain + 2);
    return wave;
}

void CHardWare_Lan::PushRecord(uint32_t k, WaveRecord* record)
{
    WaveFIFO.Push(*record);
    // Push stored a copy, so the area is free for the next record.
    m_fill[k] = 0;
}

void CHardWare_Lan::HandleStreamBlock(uint32_t k, const uint8_t* block)
{
    const CardChannelRecord& record = ChannelRecords()[k];
    const uint32_t n = record.SampleLength;
    const uint8_t* samples = block + kWaveHeaderSize;
    auto store = [&](WaveRecord* wave, uint32_t from) {
        if (from < n)
            std::memcpy(wave->Samples() + from, samples, size_t(std::min(kStreamSamplesPerBlock, n - from)) * 2);
    };
    // Runs at most twice: a block past the open record closes it, which sets the fill position to
    // 0, and the second pass starts a new record with the same block.
    for (;;) {
        uint32_t& f = m_fill[k];
        if (f == 0) {
            WaveRecord* wave = StartRecord(k, block, n);
            store(wave, 0);
            f = kStreamSamplesPerBlock;
        } else if (f >= n) {
            return;
        } else {
            auto* wave = reinterpret_cast<WaveRecord*>(m_waveArea[k].get());
            // A block older than the record follows on at the fill position.
            const uint64_t stamp = 100 * WaveUnitTime100ns(block);
            const uint64_t p = SampleIndexAt(wave->timeNs, stamp, record.SampleFreq);
            if (FollowsOnAt(wave->timeNs, stamp, record.SampleFreq, f)) {
                store(wave, f);
                f += kStreamSamplesPerBlock;
            } else if (p < n) {
                // A gap: with the fill at 500 and the block belonging at 900, samples 500 to 899
                // stay zero. The rest of the record is zeroed too and overwritten as later blocks
                // arrive.
                std::memset(wave->Samples() + f, 0, size_t(n - f) * 2);
                store(wave, uint32_t(p));
                f = uint32_t(p) + kStreamSamplesPerBlock;
            } else {
                // The block lies past this record: close it and let the block open the next.
                std::memset(wave->Samples() + f, 0, size_t(n - f) * 2);
                PushRecord(k, wave);
                continue;
            }
        }
        // The fill position grows by whole blocks and may pass n; store has already cut off the
        // excess samples.
        if (f >= n)
            PushRecord(k, reinterpret_cast<WaveRecord*>(m_waveArea[k].get()));
        return;
    }
}
