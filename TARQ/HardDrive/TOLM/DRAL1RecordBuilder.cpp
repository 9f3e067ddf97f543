#include "HardDrive/TOLM/DRAL1RecordBuilder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "HardDrive/TOLM/DRAL1Frame.h"
#include "KEMCommon/Log.h"
#include "Platform/TickCount.h"

namespace DRAL1 {

namespace {

// The builder works for the driver: its lines carry the driver's source name.
constexpr const char* kDriverSource = "HardDrive/TOLM/KEMDrive_DRAL1";

void DriverLog(std::string_view text, int line)
{
    LogWriteText(text, kDriverSource, line);
}

} // namespace

bool CPendingList::Insert(const Entry& entry)
{
    if (m_Count == kCapacity)
        return false;
    // New records are mostly the newest: search from the back, shifting later ones up.
    int at = m_Count;
    while (at > 0 && At(at - 1).timeNs > entry.timeNs) {
        At(at) = At(at - 1);
        --at;
    }
    At(at) = entry;
    ++m_Count;
    return true;
}

CPendingList::Entry CPendingList::PopOldest()
{
    const Entry oldest = m_Ring[m_Head];
    m_Head = (m_Head + 1) % kCapacity;
    --m_Count;
    return oldest;
}

CRecordBuilder::CRecordBuilder(IRecordSink& sink, CTOLMChannel& deviceMap) : m_Sink(sink), m_DeviceMap(deviceMap) {}

CRecordBuilder::~CRecordBuilder()
{
    DiscardPending();
}

int CRecordBuilder::CreatePools()
{
    const int hits = m_HitPool.Create(kHitPoolCount, kHitBufferSize);
    const int waves = m_WavePool.Create(kWavePoolCount, kWaveBufferSize);
    return hits && waves ? 1 : 0;
}

void CRecordBuilder::DiscardPending()
{
    while (m_Hits.Count() > 0)
        m_HitPool.GiveBack(m_Hits.PopOldest().buffer);
    while (m_Waves.Count() > 0)
        m_WavePool.GiveBack(m_Waves.PopOldest().buffer);
}

void CRecordBuilder::Begin(int32_t rateKHz, int32_t length)
{
    DiscardPending();
    m_Rate = rateKHz;
    m_Length = length;
    m_BaseNs = 0;
    m_HaveBase = false;
    m_Clamped = 0;
    m_BadChannel = 0;
    m_BadTime = 0;
}

void CRecordBuilder::OnFrame(const uint8_t* frame)
{
    const int32_t kind = DRAL1_SERVER::FrameKind(frame);
    const int32_t length = DRAL1_SERVER::FramePayloadLength(frame);
    const uint8_t* payload = frame + DRAL1_SERVER::kFrameHeaderSize;
    if (kind == DRAL1_SERVER::kFrameKindHit)
        OnHit(frame, payload, length);
    else if (kind == DRAL1_SERVER::kFrameKindWave)
        OnWave(frame, payload, length);
}

void CRecordBuilder::LogBadFrame(const uint8_t* frame, int32_t length, int line)
{
    DriverLog("异常：", line);
    const size_t frameSize = DRAL1_SERVER::kFrameHeaderSize + size_t(std::max(length, 0));
    LogHexDump(frame, std::min<size_t>(frameSize, 100), kDriverSource, line);
}

int32_t CRecordBuilder::ChannelOf(const uint8_t* frame)
{
    const char* id = reinterpret_cast<const char*>(frame + offsetof(DRAL1_SERVER::FrameHeader, deviceId));
    const int32_t channel = m_DeviceMap.Lookup(std::string_view(id, 4));
    if (channel >= 1 && channel <= kMaxHitChannel)
        return channel;
    // Every table downstream holds 128 channels.
    if (m_BadChannel++ % 10000 == 0) {
        char text[128];
        std::snprintf(text, sizeof text, "通道号超出范围，丢弃数据: %.4s -> %d (%u)", id, channel,
                      unsigned(m_BadChannel));
        DriverLog(text, __LINE__);
    }
    return 0;
}

void CRecordBuilder::NoteClamped()
{
    if (m_Clamped++ % 10000 == 0) {
        char text[128];
        std::snprintf(text, sizeof text, "设备时间早于起始时间，按 0 记录 (%u)", unsigned(m_Clamped));
        DriverLog(text, __LINE__);
    }
}

void CRecordBuilder::LearnBase(int64_t deviceNs)
{
    if (!m_HaveBase) {
        m_BaseNs = deviceNs;
        m_HaveBase = true;
    }
}

void CRecordBuilder::OnHit(const uint8_t* frame, const uint8_t* payload, int32_t length)
{
    HitPayload hit;
    if (DecodeHit(payload, length, &hit) == PayloadForm::Bad) {
        LogBadFrame(frame, length, __LINE__);
        return;
    }
    // Looked up first: a device is known, and an unknown one gets its channel, by its first
    // sound hit frame, whatever becomes of the hit.
    const int32_t channel = ChannelOf(frame);
    if (!hit.SubSecondInRange()) {
        // Its time within the second would reach the record's sub-second and millisecond fields.
        if (m_BadTime++ % 10000 == 0) {
            char text[128];
            std::snprintf(text, sizeof text, "秒内时间超出范围，丢弃数据: %.4s -> %d (%u)",
                          reinterpret_cast<const char*>(frame + offsetof(DRAL1_SERVER::FrameHeader, deviceId)),
                          hit.subSecond, unsigned(m_BadTime));
            DriverLog(text, __LINE__);
        }
        return;
    }

    uint8_t* buffer = m_HitPool.Take();
    if (!buffer) {
        DriverLog("内存申请失败，丢失数据", __LINE__);
        return;
    }
    const uint32_t tick = GetTickCountMs();
    std::memcpy(buffer + sizeof(HitRecord), &tick, sizeof tick);

    SYSTEMTIME wallClock;
    if (!LocalCalendarTime(hit.seconds, hit.Milliseconds(), &wallClock)) {
        const std::string text = "时间计算失败，丢失数据: " + std::to_string(hit.seconds);
        DriverLog(text, __LINE__);
        m_HitPool.GiveBack(buffer);
        return;
    }
    LearnBase(hit.DeviceTimeNs());
    // A channel no table holds loses its hit, yet its time may still be the first one.
    if (channel == 0) {
        m_HitPool.GiveBack(buffer);
        return;
    }

    auto* record = reinterpret_cast<HitRecord*>(buffer);
    bool clamped = false;
    FillHitRecord(hit, m_BaseNs, channel, wallClock, record, &clamped);
    if (clamped)
        NoteClamped();

    // The pool holds fewer buffers than the list has room for, so the insert finds room.
    m_Hits.Insert({record->arrivalNs, tick, buffer});
    while (m_Hits.Count() >= kHitHoldBack)
        CompleteOldestHit();
}

void CRecordBuilder::OnWave(const uint8_t* frame, const uint8_t* payload, int32_t length)
{
    WavePayload wave;
    const PayloadForm form = DecodeWave(payload, length, &wave);
    if (form == PayloadForm::Bad) {
        LogBadFrame(frame, length, __LINE__);
        return;
    }
    const int32_t channel = ChannelOf(frame);
    const int64_t deviceNs = wave.DeviceTimeNs();
    LearnBase(deviceNs);
    // The plain form carries no marker of a complete waveform: it only makes the device
    // known and may give the base time.
    if (form == PayloadForm::Plain || channel == 0)
        return;

    const int32_t segments = SegmentCount(wave.sampleCount, m_Length);
    for (int32_t k = 0; k < segments; ++k)
        BuildWaveSegment(wave, k, deviceNs, channel);
}

void CRecordBuilder::BuildWaveSegment(const WavePayload& wave, int32_t segment, int64_t deviceNs, int32_t channel)
{
    uint8_t* buffer = m_WavePool.Take();
    if (!buffer) {
        DriverLog("内存申请失败，丢失数据", __LINE__);
        return;
    }
    const int64_t segmentNs = deviceNs + SegmentOffsetNs(segment, m_Length, m_Rate);
    // Rounded down, so a time before 1970 still has its milliseconds within 0 to 999.
    const int64_t seconds = segmentNs / 1000000000 - (segmentNs % 1000000000 < 0 ? 1 : 0);
    const int64_t subSecondNs = segmentNs - seconds * 1000000000;
    SYSTEMTIME wallClock;
    if (!LocalCalendarTime(seconds, int32_t(subSecondNs / 1000000), &wallClock)) {
        const std::string text = "时间计算失败，丢失数据: " + std::to_string(seconds);
        DriverLog(text, __LINE__);
        m_WavePool.GiveBack(buffer);
        return;
    }
    auto* record = reinterpret_cast<WaveRecord*>(buffer);
    bool clamped = false;
    FillWaveSegment(wave, segment, m_Length, m_Rate, segmentNs, m_BaseNs, channel, wallClock, record, &clamped);
    if (clamped)
        NoteClamped();

    const CPendingList::Entry entry{record->timeNs, GetTickCountMs(), buffer};
    m_Waves.Insert(entry);
    while (m_Waves.Count() > kWaveHoldBack)
        CompleteOldestWave();
}

void CRecordBuilder::CompleteOldestHit()
{
    const CPendingList::Entry entry = m_Hits.PopOldest();
    m_Sink.StoreHit(*reinterpret_cast<HitRecord*>(entry.buffer));
    m_HitPool.GiveBack(entry.buffer);
}

void CRecordBuilder::CompleteOldestWave()
{
    const CPendingList::Entry entry = m_Waves.PopOldest();
    auto* record = reinterpret_cast<WaveRecord*>(entry.buffer);
    m_Sink.StoreWave(*record, WaveRecordSize(record->sampleCount));
    m_WavePool.GiveBack(entry.buffer);
}

void CRecordBuilder::CompleteByAge(uint32_t nowTick)
{
    while (m_Hits.Count() > 0 && nowTick - m_Hits.Oldest().tick >= kCompleteAgeMs)
        CompleteOldestHit();
    // Waveforms age like hits, so a quiet device's last waveforms do not wait for the stop.
    while (m_Waves.Count() > 0 && nowTick - m_Waves.Oldest().tick >= kCompleteAgeMs)
        CompleteOldestWave();
}

void CRecordBuilder::CompleteAll()
{
    while (m_Hits.Count() > 0)
        CompleteOldestHit();
    while (m_Waves.Count() > 0)
        CompleteOldestWave();
}

} // namespace DRAL1
