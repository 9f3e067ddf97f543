/*
 * Converts recorded hits and waveforms in batches and passes them to the FIFOs of the driver's
 * first card. DoWork refills a kind only when its batch is used up, then hands on part of what it
 * holds. A next index and a count for each kind carry the position from step to step; both go back
 * to 0 with the last record, which makes the following step read again. The channel settings of
 * the card must be in place before that, as they give the size of a raw waveform.
 */
#include "HardDrive/ReplayMobrix/Mobrix_File_Thread.h"

#include <cstring>

#include "HardDrive/KEMDrive.h"
#include "HardDrive/ReplayMobrix/KEMDrive_File_Mobrix.h"
#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/SampleConversion.h"
#include "KEMCommon/SystemConfig.h"

namespace {

// Room for a record header and the longest waveform at 2 bytes a sample. RefillWaves relies on it
// when it writes samples behind the header.
constexpr size_t kSlotBytes = sizeof(WaveRecord) + 2 * size_t{mobrix::kMaxWaveLength};

} // namespace

CMobrix_File_Thread::CMobrix_File_Thread()
    : CRawReplayFileThread(kSlotBytes, mobrix::kHitBytes, mobrix::kWaveHeaderBytes + 2 * size_t{mobrix::kMaxWaveLength}, 1)
{
}

CMobrix_File_Thread::~CMobrix_File_Thread()
{
    // The stop belongs in this destructor: once it has ended, the DoWork of this class can no
    // longer be called.
    StopAndClose();
}

int CMobrix_File_Thread::Open()
{
    if (!m_driver)
        return 0;
    CloseFiles();
    if (g_SystemConfig.ReplayParam) {
        m_hitFile = OpenRecordingFile(".pra", mobrix::kHeaderBytes);
        if (!m_hitFile)
            return 0;
    }
    if (g_SystemConfig.ReplayWave) {
        m_waveFile = OpenRecordingFile(".aed", mobrix::kHeaderBytes);
        if (!m_waveFile) {
            // The hit file may be open already; a failed Open keeps neither.
            CloseFiles();
            return 0;
        }
    }
    ResetBatches();
    // Comes last, because DoWork uses the files and batch indexes without a lock.
    return RunThread() ? 1 : 0;
}

void CMobrix_File_Thread::RefillWaves(CKEM_HardWare& card)
{
    const CardChannelRecord& ch0 = card.ChannelRecords()[0];
    const uint32_t length = ch0.SampleLength;
    // Emptied before the length check, so an unusable length leaves no old waveforms to hand on.
    m_waveCount = m_waveNext = 0;
    if (length == 0 || length > mobrix::kMaxWaveLength)
        return;
    // The size is taken from the card's settings, not from the record: a length of 512 gives 8 +
    // 1024 = 1032 bytes. A different length would shift the start of the following records.
    const size_t bytes = mobrix::kWaveHeaderBytes + 2 * size_t{length};
    const SYSTEMTIME start = m_driver->GetStartTime();
    uint32_t built = 0;
    while (built < kWaveBatch && ReadRawWave(bytes)) {
        const uint8_t* raw = m_rawWave.get();
        uint16_t low;
        uint32_t high;
        std::memcpy(&low, raw + 2, 2);
        std::memcpy(&high, raw + 4, 4);
        WaveRecord& w = Wave(built);
        w.sync = kWaveSync;
        w.index = 0;
        w.channel = 1;
        w.sampleCount = length;
        w.sampleRate = ch0.SampleFreq;
        w.recordKind = kWaveKindTriggered;
        w.dataFormat = 0;
        // Here the low 16 bits come first and the high 32 follow, unlike the times of a hit. A
        // high part of 1 and a low part of 0 make 65536 ticks of 100 ns, or 6553600 ns.
        w.timeNs = ((uint64_t{high} << 16) | low) * 100;
        AddNanosecondsToSystemTime(&w.wallClock, &start, w.timeNs);
        int16_t* words = w.Samples();
        for (uint32_t i = 0; i < length; ++i) {
            int16_t x;
            std::memcpy(&x, raw + mobrix::kWaveHeaderBytes + 2 * size_t{i}, 2);
            words[i] = static_cast<int16_t>(CompressSample(x));
        }
        ++built;
    }
    m_waveCount = built;
}

void CMobrix_File_Thread::RefillHits(CKEM_HardWare& card)
{
    const uint32_t rate = card.ChannelRecords()[0].SampleFreq;
    const SYSTEMTIME start = m_driver->GetStartTime();
    uint32_t kept = 0;
    // Dropped hits do not count towards the batch, so one refill may read more than kHitBatch
    // records.
    while (kept < kHitBatch && ReadRawHit()) {
        HitRecord& h = m_hits[kept];
        // The slot may hold an earlier hit. Without clearing it, a record that ConvertHit leaves
        // untouched would keep the old amplitude and pass the check below.
        h = HitRecord{};
        mobrix::ConvertHit(m_rawHit.get(), rate, start, &h);
        int16_t low;
        int16_t high;
        std::memcpy(&low, m_rawHit.get() + 60, 2);
        std::memcpy(&high, m_rawHit.get() + 62, 2);
        // The high word counts in steps of 32768: high 1 and low 5 give 32773.
        h.sequence = static_cast<uint32_t>(int32_t{high} * 32768 + low);
        // ConvertHit has read the four bytes of the sequence number as the last two parameters
        // too.
        h.params[10] = h.params[11] = 0;
        // When a hit is under 1 dB, kept stays as it is and the next record reuses the slot.
        if (h.amplitudeDb >= 1.0)
            ++kept;
    }
    m_hitCount = kept;
    m_hitNext = 0;
}

// The caller must have checked that a hit is left.
void CMobrix_File_Thread::HandOnHit(CKEM_HardWare& card)
{
    const HitRecord& h = m_hits[m_hitNext++];
    // Channels 1 and 2 go to FIFOs 0 and 1, and higher ones fold onto these two: 3 goes to 0.
    card.ParamFIFO[static_cast<size_t>(h.channel - 1) % 2].Push(h, 1);
    if (m_hitNext == m_hitCount)
        m_hitNext = m_hitCount = 0;
}

void CMobrix_File_Thread::HandOnWave(CKEM_HardWare& card)
{
    card.WaveFIFO.Push(Wave(m_waveNext++));
    if (m_waveNext == m_waveCount)
        m_waveNext = m_waveCount = 0;
}

void CMobrix_File_Thread::DoWork()
{
    if (!m_driver) {
        Sleep(kIdleMs);
        return;
    }
    if (m_driver->State() != 1) {
        Sleep(kIdleMs);
        return;
    }
    if (m_driver->StartAnnouncement() == 0) {
        Sleep(kPausedMs);
        return;
    }
    // 1 is waveforms only, 2 hits only, 3 both and 0 neither.
    const int mode = 2 * (g_SystemConfig.ReplayParam != 0) + (g_SystemConfig.ReplayWave != 0);
    CKEM_HardWare* card = FirstCard(*m_driver);
    if (!card) {
        Sleep(kNoCardMs);
        return;
    }
    if (m_waveNext >= m_waveCount && m_waveFile)
        RefillWaves(*card);
    if (m_hitNext >= m_hitCount && m_hitFile)
        RefillHits(*card);
    const bool waves = m_waveNext < m_waveCount;
    const bool hits = m_hitNext < m_hitCount;
    // The end of the data: the replay waits for the user's stop.
    if (!waves && !hits) {
        Sleep(kIdleMs);
        return;
    }
    auto handHits = [&] {
        // Does not refill: a budget of 10 with 3 hits left hands on 3, and the next step reads
        // more.
        for (uint32_t n = 0; n < m_budget && m_hitNext < m_hitCount; ++n)
            HandOnHit(*card);
    };
    auto handWaves = [&] {
        for (uint32_t n = 0; n < m_budget && m_waveNext < m_waveCount; ++n)
            HandOnWave(*card);
    };
    // With both kinds on, the one that still has records goes on alone once the other runs out, so
    // HandOnByTime is reached only when both batches hold something.
    if (mode == 1 || (mode == 3 && !hits)) {
        handWaves();
    } else if (mode == 2 || (mode == 3 && !waves)) {
        handHits();
    } else if (mode == 3) {
        HandOnByTime([&] { HandOnHit(*card); }, handWaves);
    }
    EndStep(*m_driver);
}

int RegisterMobrix_File_Thread()
{
    ClassRegistry& registry = GetClassRegistry();
    // Makes a repeated call succeed without registering the class twice.
    if (registry.CanCreate(CMobrix_File_Thread::kClassName))
        return 1;
    return registry.Register<CMobrix_File_Thread, CMy_WorkThread>(CMobrix_File_Thread::kClassName, "CMy_WorkThread");
}
