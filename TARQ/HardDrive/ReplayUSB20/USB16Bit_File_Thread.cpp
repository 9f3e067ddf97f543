/*
 * Feeds a raw USB 2.0 recording back through the driver: each step of DoWork refills an empty
 * batch from its file, converts the raw records and pushes some of them into the FIFOs of the
 * first card. Start opens the files and resets the counters before the thread runs, and StopReplay
 * ends the work through the atomic m_stop. When both batches are still empty after the refill,
 * Complete waits for the save threads, asks the driver to stop and tells the user.
 */
#include "HardDrive/ReplayUSB20/USB16Bit_File_Thread.h"

#include <cstring>

#include "HardDrive/KEMDrive_File.h"
#include "HardDrive/ReplayUSB20/KEMDrive_File_USB16Bit.h"
#include "HardDrive/ReplayUSB30Unit/KEMDrive_File_USB30.h"
#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/ResString.h"
#include "KEMCommon/SampleConversion.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMCommon/UserMessage.h"

namespace {

constexpr uint32_t kMaxLength = CKEMDrive_File_USB16Bit::kMaxWaveLength;
constexpr size_t kSlotBytes = sizeof(WaveRecord) + 2 * size_t{kMaxLength};

} // namespace

// The raw buffer holds one record of the greatest length, 20 + 4 * 131056 = 524,244 bytes.
// m_samples starts uninitialised: RefillWaves fills a slot before it counts it.
CUSB16Bit_File_Thread::CUSB16Bit_File_Thread()
    : CRawReplayFileThread(kSlotBytes, kHitBytes, kWaveHeaderBytes + 4 * size_t{kMaxLength}, kStepMs),
      m_samples(std::make_unique_for_overwrite<int32_t[]>(size_t{kWaveBatch} * kMaxLength))
{
}

CUSB16Bit_File_Thread::~CUSB16Bit_File_Thread()
{
    // Called here and not left to the base: m_samples and m_pulsor, which DoWork uses, are
    // destroyed before the base's destructor runs.
    StopAndClose();
}

int CUSB16Bit_File_Thread::Start()
{
    if (!m_driver)
        return 0;
    CloseFiles();
    if (g_SystemConfig.ReplayParam && !g_SystemConfig.ReplayWaveToParam)
        m_hitFile = OpenRecordingFile(".pra", usb30raw::kHeaderBytes);
    if (g_SystemConfig.ReplayWave) {
        m_waveFile = OpenRecordingFile(".aed", usb30raw::kHeaderBytes);
        // Clearing the setting turns mode 3 into mode 2 in DoWork, so the hits are still replayed
        // without the waveforms.
        if (!m_waveFile)
            g_SystemConfig.ReplayWave = 0;
    }
    ResetBatches();
    m_hitNumber = m_waveNumber = 0;
    m_completed = false;
    m_stop.store(false);
    return RunThread() ? 1 : 0;
}

void CUSB16Bit_File_Thread::StopReplay()
{
    // Only the flag is set here. DoWork may be in the middle of a read, so it closes the files
    // itself at its next step.
    m_stop.store(true);
}

const int32_t* CUSB16Bit_File_Thread::Samples(uint32_t slot) const
{
    return m_samples.get() + size_t{kMaxLength} * slot;
}

bool CUSB16Bit_File_Thread::RefillWaves(CKEM_HardWare& first)
{
    const uint32_t length = first.ChannelRecords()[0].SampleLength;
    // The open refuses such a recording; nothing is read past a slot.
    if (length == 0 || length > kMaxLength)
        return true;
    const size_t bytes = kWaveHeaderBytes + 4 * size_t{length};
    uint32_t built = 0;
    while (built < kWaveBatch && ReadRawWave(bytes)) {
        const uint8_t* raw = m_rawWave.get();
        uint16_t word0;
        uint16_t low;
        uint32_t high;
        std::memcpy(&word0, raw, 2);
        std::memcpy(&low, raw + 2, 2);
        std::memcpy(&high, raw + 4, 4);
        WaveRecord& w = Wave(built);
        w.sync = kWaveSync;
        w.index = m_waveNumber++;
        // The low two bits give the position on the card and the next six the card, so word0 = 5
        // gives 1 + 2 * 1 + 1 = channel 4, and (4 - 1) / 2 finds card 1 again below.
        w.channel = (word0 & 0x3u) + 2u * ((word0 >> 2) & 0x3Fu) + 1u;
        w.sampleCount = length;
        w.sampleRate = first.ChannelRecords()[0].SampleFreq;
        w.recordKind = kWaveKindTriggered;
        w.dataFormat = 0;
        // The stamp is a 48-bit count of 100 ns units: high = 1 and low = 0 give 65536 * 100 =
        // 6,553,600 ns.
        w.timeNs = ((uint64_t{high} << 16) | low) * 100;
        const SYSTEMTIME start = m_driver->GetStartTime();
        AddNanosecondsToSystemTime(&w.wallClock, &start, w.timeNs);
        if (m_driver->GetCard(static_cast<int>((w.channel - 1) / 2)) == nullptr) {
            KEM_LOG("回放: 波形所属的卡不存在，本批丢弃");
            // Waveforms already built in this batch are lost with it, but the file position stays
            // behind them, so the next refill reads on from there.
            m_waveCount = m_waveNext = 0;
            return false;
        }
        // The full 32-bit samples stay in the slot of the same number as the compressed words,
        // because HandOnWave gives them to Pulsor.
        int32_t* samples = m_samples.get() + size_t{kMaxLength} * built;
        std::memcpy(samples, raw + kWaveHeaderBytes, 4 * size_t{length});
        int16_t* words = w.Samples();
        for (uint32_t i = 0; i < length; ++i)
            words[i] = static_cast<int16_t>(CompressSample(samples[i]));
        ++built;
    }
    m_waveCount = built;
    m_waveNext = 0;
    return true;
}

void CUSB16Bit_File_Thread::RefillHits()
{
    uint32_t read = 0;
    uint32_t refused = 0;
    while (read < kHitBatch && ReadRawHit()) {
        HitRecord& h = m_hits[read];
        if (!usb30raw::ConvertHit(m_rawHit.get(), &h)) {
            // The slot is not counted, so the next record overwrites it and the sequence numbers
            // stay without gaps.
            ++refused;
            continue;
        }
        h.sequence = m_hitNumber++;
        ++read;
    }
    usb30raw::LogRefusedHits(refused);
    m_hitCount = read;
    m_hitNext = 0;
}

void CUSB16Bit_File_Thread::HandOnHit(CKEM_HardWare& first)
{
    first.ParamFIFO[0].Push(m_hits[m_hitNext++], 0);
    ++m_handedOn;
}

void CUSB16Bit_File_Thread::HandOnWave(CKEM_HardWare& first, bool recompute)
{
    const WaveRecord& w = Wave(m_waveNext);
    first.WaveFIFO.Push(w);
    if (recompute && g_SystemConfig.ReplayWaveToParam && m_pulsor.IsCreated())
        m_pulsor.Recompute(*m_driver, w.channel, w.timeNs, Samples(m_waveNext), w.sampleCount);
    ++m_waveNext;
    ++m_handedOn;
}

void CUSB16Bit_File_Thread::Complete()
{
    // Done once the save threads have stored everything handed on.
    if (!m_driver->AllHandedOnSaved())
        return;
    // Set before the stop is requested: the driver only queues a stop that comes from this thread,
    // and until it runs further steps must neither create Pulsor again nor complete twice.
    m_completed = true;
    CloseFiles();
    m_pulsor.Release();
    // Stopped before the message: the stop's event brings the final hit count ahead of it.
    m_driver->StopSample();
    ShowUserMessage(LoadResString(m_handedOn > 0 ? kStrReplayDone : kStrNothingRead));
}

void CUSB16Bit_File_Thread::DoWork()
{
    if (!m_driver) {
        Sleep(kIdleMs);
        return;
    }
    if (m_stop.load()) {
        CloseFiles();
        m_pulsor.Release();
        Sleep(kIdleMs);
        return;
    }
    const bool sampling = m_driver->State() == 1;
    if (g_SystemConfig.ReplayWaveToParam && sampling && !m_pulsor.IsCreated() && !m_completed)
        m_pulsor.Create();
    if (!sampling) {
        Sleep(kIdleMs);
        return;
    }
    if (m_driver->StartAnnouncement() == 0) {
        Sleep(kPausedMs);
        return;
    }
    if (m_completed) {
        Sleep(kIdleMs);
        return;
    }
    CKEM_HardWare* first = FirstCard(*m_driver);
    if (!first) {
        Sleep(kStepMs);
        return;
    }
    if (m_waveNext >= m_waveCount && m_waveFile && !RefillWaves(*first)) {
        Sleep(m_interval);
        return;
    }
    if (m_hitNext >= m_hitCount && m_hitFile)
        RefillHits();
    const bool waves = m_waveNext < m_waveCount;
    const bool hits = m_hitNext < m_hitCount;
    if (!waves && !hits) {
        Complete();
        Sleep(kIdleMs);
        return;
    }
    // 1 is waveforms only, 2 hits only and 3 both. With recomputation on no hit file is open, so
    // mode 3 takes the branch without hits.
    const int mode = 2 * (g_SystemConfig.ReplayParam != 0) + (g_SystemConfig.ReplayWave != 0);
    auto handHits = [&] {
        for (uint32_t n = 0; n < m_perStep && m_hitNext < m_hitCount; ++n)
            HandOnHit(*first);
    };
    auto handWaves = [&](bool recompute) {
        for (uint32_t n = 0; n < m_perStep && m_waveNext < m_waveCount; ++n)
            HandOnWave(*first, recompute);
    };
    if (mode == 1) {
        handWaves(false);
    } else if (mode == 2 || (mode == 3 && !waves)) {
        handHits();
    } else if (mode == 3 && !hits) {
        handWaves(true);
    } else if (mode == 3) {
        HandOnByTime([&] { HandOnHit(*first); }, [&] { handWaves(true); });
    }
    EndStep(*m_driver);
}

int RegisterUSB16Bit_File_Thread()
{
    ClassRegistry& registry = GetClassRegistry();
    if (registry.CanCreate(CUSB16Bit_File_Thread::kClassName))
        return 1;
    return registry.Register<CUSB16Bit_File_Thread, CMy_WorkThread>(CUSB16Bit_File_Thread::kClassName,
                                                                    "CMy_WorkThread");
}
