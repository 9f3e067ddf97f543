/*
 * Replays a raw USB 3.0 recording in steps: Open picks the files by the replay settings and runs
 * the thread, and DoWork refills the empty batches and hands records to the first card's FIFOs.
 * When hits are wanted but there is no hit file, m_reExtract makes Pulsor compute them from the
 * waveforms on their way through. m_hitNext and m_waveNext mark how far each batch has been handed
 * on; once both are used up and nothing more can be read, Finish stops the driver and reports to
 * the user.
 */
#include "HardDrive/ReplayUSB30Unit/USB30_File_Thread.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "HardDrive/KEMDrive.h"
#include "HardDrive/KEMDriveReplayThread.h"
#include "HardDrive/USB20_16Bit/HardWare_USB16Bit.h"
#include "HardDrive/ReplayUSB30Unit/KEMDrive_File_USB30.h"
#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/ResString.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMCommon/UserMessage.h"

CUSB30_File_Thread::CUSB30_File_Thread()
    : CRawReplayFileThread(kSlotBytes, usb30raw::kHitBytes, usb30raw::kWaveHeaderBytes + 4 * size_t{usb30raw::kMaxWaveLength},
                           kStepMs)
{
}

CUSB30_File_Thread::~CUSB30_File_Thread()
{
    // Has to happen before the members go: DoWork uses m_pulsor, which no longer exists when the
    // base's destructor runs.
    StopAndClose();
}

int CUSB30_File_Thread::Open()
{
    if (!m_driver)
        return 0;
    CloseFiles();
    if (g_SystemConfig.ReplayParam) {
        m_hitFile = OpenRecordingFile(".pra", usb30raw::kHeaderBytes);
        m_reExtract = m_hitFile == nullptr;
    }
    if (g_SystemConfig.ReplayWave)
        m_waveFile = OpenRecordingFile(".aed", usb30raw::kHeaderBytes);
    ResetBatches();
    m_interval = kStepMs;
    if (m_reExtract)
        KEM_LOG("回放: 无撞击文件，由波形重新计算撞击");
    return RunThread() ? 1 : 0;
}

const WaveRecord& CUSB30_File_Thread::NextWave() const
{
    return Wave(m_waveNext);
}

bool CUSB30_File_Thread::RefillWaves(CKEM_HardWare& first)
{
    const uint32_t samples = first.ChannelRecords()[0].SampleLength;
    if (samples == 0 || samples > usb30raw::kMaxWaveLength)
        return true; // the open refused such a recording
    const size_t bytes = usb30raw::kWaveHeaderBytes + 4 * size_t{samples};
    uint32_t built = 0;
    while (built < kWaveBatch && ReadRawWave(bytes)) {
        const uint32_t channel =
            usb30raw::ConvertWave(m_rawWave.get(), samples, first.ChannelRecords()[0].SampleFreq,
                                  m_driver->GetStartTime(), &Wave(built));
        // Channels 1 and 2 belong to card 0, 3 and 4 to card 1. One missing card drops the whole
        // batch, including the waveforms already built; the next refill goes on behind them in the
        // file.
        if (m_driver->GetCard(static_cast<int>((channel - 1) / 2)) == nullptr) {
            m_waveCount = m_waveNext = 0;
            return false;
        }
        ++built;
    }
    m_waveCount = built;
    m_waveNext = 0;
    return true;
}

void CUSB30_File_Thread::RefillHits()
{
    uint32_t read = 0;
    uint32_t refused = 0;
    while (read < kHitBatch && ReadRawHit()) {
        // A refused record does not advance read, so the next one overwrites its slot.
        if (usb30raw::ConvertHit(m_rawHit.get(), &m_hits[read]))
            ++read;
        else
            ++refused;
    }
    usb30raw::LogRefusedHits(refused);
    m_hitCount = read;
    m_hitNext = 0;
}

void CUSB30_File_Thread::HandOnWave(CKEM_HardWare& first)
{
    first.WaveFIFO.Push(NextWave());
    ++m_waveNext;
    ++m_handedOn;
}

void CUSB30_File_Thread::HandOnHit(CKEM_HardWare& first)
{
    const HitRecord& h = m_hits[m_hitNext++];
    // Odd channels go to FIFO 0 and even ones to FIFO 1, always on the first card: channel 5 gives
    // 0 and channel 6 gives 1.
    const int position = h.channel >= 1 ? (h.channel - 1) % 2 : 0;
    first.ParamFIFO[position].Push(h, 1);
    ++m_handedOn;
}

int CUSB30_File_Thread::BuildPulsorConfig(PulsorHandle* handle)
{
    return m_pulsor.Configure(handle);
}

void CUSB30_File_Thread::Finish()
{
    // The state is asked first because the user's stop may have ended the replay already.
    if (m_driver->State() == 1)
        m_driver->StopSample();
    CloseFiles();
    m_pulsor.Release();
    // Otherwise the next step would create Pulsor again right after its release.
    m_reExtract = false;
    ShowUserMessage(LoadResString(m_handedOn > 0 ? kStrReplayDone : kStrNothingRead));
}

void CUSB30_File_Thread::DoWork()
{
    if (!m_driver) {
        Sleep(m_interval);
        return;
    }
    // Stands before the state check, so Pulsor is already created while the thread still waits for
    // the start.
    if (m_reExtract && !m_pulsor.IsCreated())
        m_pulsor.Create();
    if (m_driver->State() != 1 || m_driver->StartAnnouncement() == 0) {
        Sleep(m_interval);
        return;
    }
    CKEM_HardWare* first = FirstCard(*m_driver);
    if (!first) {
        Sleep(m_interval);
        return;
    }
    if (m_waveNext >= m_waveCount && m_waveFile && !RefillWaves(*first)) {
        KEM_LOG("回放: 波形所属的卡不存在，本批丢弃");
        Sleep(m_interval);
        return;
    }
    if (m_hitNext >= m_hitCount && m_hitFile)
        RefillHits();
    const bool waves = m_waveNext < m_waveCount;
    const bool hits = m_hitNext < m_hitCount;
    if (!waves && !hits) {
        // Also a replay that has no file to read ends here: nothing is left to hand on.
        Finish();
        m_interval = kIdleMs;
        Sleep(m_interval);
        return;
    }
    // Takes back the idle interval that the end of an earlier replay set.
    m_interval = kStepMs;
    const bool hitMode = g_SystemConfig.ReplayParam != 0;
    const bool waveMode = g_SystemConfig.ReplayWave != 0;
    auto handHits = [&] {
        // The count runs from the budget down to 0: budget + 1 hits.
        for (uint32_t left = m_budget + 1; left > 0 && m_hitNext < m_hitCount; --left)
            HandOnHit(*first);
    };
    if (hitMode && waveMode && hits && waves) {
        HandOnByTime([&] { HandOnHit(*first); }, [&] { HandOnWave(*first); });
    } else if (hits && hitMode) {
        handHits();
    } else if (waves) {
        // Recompute must come before HandOnWave, which advances m_waveNext and so makes NextWave
        // name the following slot.
        if (m_reExtract && hitMode && waveMode)
            m_pulsor.Recompute(*m_driver, NextWave());
        HandOnWave(*first);
    } else {
        // Reached when hits are left in the batch but ReplayParam was switched off after Open;
        // they are still handed on, so the batch can run empty and the replay can end.
        handHits();
    }
    EndStep(*m_driver);
}

int RegisterUSB30_File_Thread()
{
    ClassRegistry& registry = GetClassRegistry();
    if (registry.CanCreate(CUSB30_File_Thread::kClassName))
        return 1;
    return registry.Register<CUSB30_File_Thread, CMy_WorkThread>(CUSB30_File_Thread::kClassName, "CMy_WorkThread");
}
