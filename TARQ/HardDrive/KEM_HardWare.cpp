/*
 * Carries what the card families share: the channel records, the item size of the waveform FIFOs
 * and the mark up to which the merge may take hits. BeginHandOver sets the mark to 0, the parser
 * notes the time of each hit it stores, TransferHandedOver raises the mark to the newest of them,
 * and EndHandOver opens it again.
 */
#include "HardDrive/KEM_HardWare.h"

CKEM_HardWare::CKEM_HardWare(uint32_t channelCount)
{
    CKEM_HardWare::SetChannelCount(channelCount);
}

CKEM_HardWare::~CKEM_HardWare() = default;

void CKEM_HardWare::SetWaveLength(uint32_t samples)
{
    const uint32_t item = static_cast<uint32_t>(WaveRecordSize(samples));
    WaveFIFO.SetItemSize(item);
    WaveFIFO2.SetItemSize(item);
    CardChannelRecord* records = m_channelRecords.get();
    for (uint32_t i = 0; i < ChannelCount(); ++i)
        records[i].SampleLength = samples;
}

void CKEM_HardWare::SetChannelCount(uint32_t channelCount)
{
    // The count drops to 0 before the records go and rises once the new ones are numbered, so a
    // loop over ChannelCount() that starts in between runs zero times.
    m_channelCount.store(0, std::memory_order_release);
    m_channelRecords.reset();
    if (channelCount == 0)
        return;
    m_channelRecords = std::make_unique<CardChannelRecord[]>(channelCount);
    for (uint32_t i = 0; i < channelCount; ++i)
        m_channelRecords[i].ChannelIndex = static_cast<uint16_t>(i);
    m_channelCount.store(channelCount, std::memory_order_release);
}

void CKEM_HardWare::ParseData(const uint8_t*, uint32_t) {}

void CKEM_HardWare::HandedOverUpTo(uint64_t ns)
{
    // The mark moves forward only: at 500, a call with 400 changes nothing. A failed exchange
    // reloads now, so both conditions are tested afresh.
    uint64_t now = HitsCompleteUpTo.load(std::memory_order_relaxed);
    while (now < ns && now != KEMParamFIFO::kEmptyTime &&
           !HitsCompleteUpTo.compare_exchange_weak(now, ns, std::memory_order_release, std::memory_order_relaxed)) {
    }
}

void CKEM_HardWare::BeginHandOver()
{
    Failures.Begin();
    m_newestHandedOver = 0;
    m_holdsMerge.store(true, std::memory_order_relaxed);
    HitsCompleteUpTo.store(0, std::memory_order_release);
}

void CKEM_HardWare::EndHandOver()
{
    m_holdsMerge.store(false, std::memory_order_relaxed);
    HitsCompleteUpTo.store(KEMParamFIFO::kEmptyTime, std::memory_order_release);
}

void CKEM_HardWare::TransferHandedOver()
{
    if (m_holdsMerge.load(std::memory_order_relaxed))
        HandedOverUpTo(m_newestHandedOver);
}

int CKEM_HardWare::BuildHit(HitRecord*, const void*)
{
    return 0;
}

bool CKEM_HardWare::HasEnabledChannel() const
{
    const CardChannelRecord* records = m_channelRecords.get();
    for (uint32_t i = 0; i < ChannelCount(); ++i) {
        if (records[i].ParamEnable != 0 || records[i].WaveEnable != 0)
            return true;
    }
    return false;
}
