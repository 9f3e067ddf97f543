#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "HardDrive/KEMDataFileManager.h"
#include "KEMCommon/ChannelConfigGridRow.h"
#include "KEMCommon/HitRecord.h"
#include "KEMCommon/ParamViewConfig.h"
#include "KEMCommon/SystemTime.h"
#include "KEMCommon/WaveRecord.h"
#include "MemoryPool/MemoryPool.h"
#include "Platform/CriticalSection.h"
#include "Pulsor.h"
#include "Thread/My_WorkThread.h"

class CKEMDrive;

// Plays back a recording the store has opened. Nothing is copied into the recording: each
// step moves the driver's saved hit and wave counts on, and the views fetch the records
// below them as if they were being acquired. Replayed together, hits run at most 10 ms
// ahead of the waveform being shown. With hit recomputation on, the replayed waveforms go
// through Pulsor instead; its hits are sorted by time and appended to the recording's hit
// file.
//
// The driver's start announcement is the step counter: 0 waits, a positive value is the
// number of steps still wanted, a negative value runs freely.
class CKEMDriveReplayThread : public CMy_WorkThread {
public:
    static constexpr uint32_t kDefaultStep = 400;
    static constexpr uint32_t kWaveSlots = 100;
    static constexpr uint32_t kWaveSlotBytes = uint32_t(::kWaveSlotBytes);
    static constexpr uint32_t kMaxWaveSamples = ::kMaxWaveSamples;
    static constexpr uint32_t kHitSlots = 1000;
    // Large enough for the largest record; small enough to stay in the processor's cache
    // between the read and the walk over it.
    static constexpr uint32_t kWaveViewBytes = 1u << 20;
    static_assert(kWaveViewBytes >= WaveRecordSize(kMaxWaveSamples));
    static constexpr uint64_t kSyncWindowNs = 10000000;
    static constexpr int kMinRate = 1;
    static constexpr int kMaxRate = 100000;
    static constexpr uint32_t kRecomputeBatch = 100;
    static constexpr int kParamCount = 21;
    static constexpr unsigned kStrReplayDone = 320;
    // The end of a replay that released nothing: the recording's data could not be replayed.
    static constexpr unsigned kStrNothingReplayed = 104;

    CKEMDriveReplayThread();
    ~CKEMDriveReplayThread() override;

    // Creates the thread suspended the first time, clears the pause and resumes it; 0
    // without a driver.
    int Start();
    void SetDriver(CKEMDrive* driver) { m_driver.store(driver); }
    CKEMDrive* Driver() const { return m_driver.load(); }
    // The store defaults to g_DataFileManager.
    void SetStore(CKEMDataFileManager* store) { m_store = store; }

    // Records per second, clamped to 1..100000: whole steps with a pause in ms between them.
    // Sets the hit step and, until SetStep, the waveform step too.
    void SetReplayRate(int recordsPerSecond);
    // The waveforms released per step; hits replayed alone keep the step of the rate.
    void SetStep(uint32_t step);
    // The pause between steps alone; tools and benchmarks that want no pacing set 0.
    void SetPauseMs(uint32_t pauseMs) { m_pauseMs.store(pauseMs); }
    // The recording's hits [hitFirst, hitEnd) and waveforms [waveFirst, waveEnd); both
    // cursors back to the start and the buffers emptied.
    void SetRanges(uint32_t hitFirst, uint32_t hitEnd, uint32_t waveFirst, uint32_t waveEnd);
    // Moves both cursors between two passes and empties the buffers.
    void MoveTo(uint32_t hitCursor, uint32_t waveCursor);
    void SetPaused(bool paused) { m_paused.store(paused ? 1 : 0); }
    int IsPaused() const { return m_paused.load(); }
    void SetStartTime(const SYSTEMTIME& start);
    SYSTEMTIME GetStartTime() const;

    // Frees the Pulsor handle; 1.
    int ReleasePulsor();
    // Appends the time-ordered hits that leave the sort pool (all of them with flush) to the
    // recording's first hit file, up to 1000 at a time; 1 when hits were appended.
    int FlushStep(int flush);
    // Imports one channel configuration per existing settings row; 0 when Pulsor refused it.
    int ConfigurePulsor(PulsorHandle* handle);

    void DoWork() override;

    int ReplayRate() const { return m_rate.load(); }
    uint32_t Step() const { return m_step.load(); }
    uint32_t WaveStep() const { return m_waveStep.load(); }
    uint32_t PauseMs() const { return m_pauseMs.load(); }
    uint32_t HitCursor() const { return m_hitCursor.load(); }
    uint32_t WaveCursor() const { return m_waveCursor.load(); }
    uint32_t HitEnd() const { return m_hitEnd.load(); }
    uint32_t WaveEnd() const { return m_waveEnd.load(); }
    bool HasPulsor() const;

    // The channel configuration a settings row gives Pulsor (its band table is filled in
    // by the caller).
    static PulsorChannelCfg ChannelCfgOfRow(const CChannelConfigGridRow& row, const ExParamConfig& ex);
    // Whether the settings rows ConfigurePulsor would import give at least one channel that
    // Pulsor takes, with a wave length, and that one of the driver's cards builds hits for.
    static bool CanRecompute(CKEMDrive& driver);
    // How the first waveforms of the file meet the settings rows: each read whole by the
    // block its channel's row gives Pulsor (also for a file that holds none), one cut by
    // it, or none of them on a row at all.
    enum class RowsFit { Whole, Cut, NoRow };
    static RowsFit WavesFitRows(const std::string& wavePath);

private:
    enum class StepKind { Hits, Waves, Synchronised, WavesWithRecompute };

    void Sleep(uint32_t ms) { m_StopEvent.Wait(std::chrono::milliseconds(ms)); }
    bool EnsureBuffers();
    void CreatePulsor(CKEMDrive* driver);
    void FreeRecomputation();
    void Complete(CKEMDrive* driver);
    void SynchronisedStep(CKEMDrive* driver);
    void RecomputeStep(CKEMDrive* driver);
    // The times of the waveforms from index first on, at most limit of them and at most
    // kWaveSlots; the number buffered.
    uint32_t BufferWaves(uint32_t first, uint32_t limit);
    // The waveform record with the index, whole, in the block read for the walk; valid until
    // the next call. nullptr at the end of the data, at damage and while pairs switch.
    const WaveRecord* NextWave(uint32_t index);
    uint32_t BufferHits(uint32_t first, uint32_t limit);
    // The cursor moved on over numbers no file holds (a pair of the group that lacks a file or
    // holds fewer records than it counted), at most to the range's end.
    uint32_t PastHitGap(uint32_t cursor);
    uint32_t PastWaveGap(uint32_t cursor);
    void ReleaseWaveWindow();
    // Up to kWaveViewBytes of waveform records from the one with index on, read into the
    // block buffer; the bytes read, 0 when there is no such record or (damaged set) the
    // store holds it as damaged.
    size_t ReadWaveBlock(uint32_t index, bool& damaged);
    // Logs once that the waveform with the index is passed over as damaged.
    void ReportDamage(uint32_t index);
    void EmptyBuffers();
    // The pause after a step, shortened by what the step and the last wake-up overran.
    void PauseAfterStep();
    // One waveform through Pulsor; its hits into the sort pool.
    void Recompute(CKEMDrive* driver, const WaveRecord& wave);
    // Fetches n records Pulsor completed and adds the hits the cards make of them.
    void CollectHits(CKEMDrive* driver, int32_t n);

    std::atomic<int> m_rate{0};
    std::atomic<uint32_t> m_hitFirst{0};
    std::atomic<uint32_t> m_hitEnd{0};
    std::atomic<uint32_t> m_hitCursor{0};
    std::atomic<uint32_t> m_step{kDefaultStep};
    std::atomic<uint32_t> m_waveStep{kDefaultStep};
    std::atomic<int> m_paused{0};
    std::atomic<uint32_t> m_waveFirst{0};
    std::atomic<uint32_t> m_waveEnd{0};
    std::atomic<uint32_t> m_waveCursor{0};
    // A step moved a cursor since the ranges were set.
    std::atomic<bool> m_released{false};
    std::atomic<uint32_t> m_pauseMs{1};
    // When the next step is due: the pauses are kept against the clock, so a late wake-up
    // on a busy machine shortens the next pause instead of slowing the replay.
    std::chrono::steady_clock::time_point m_nextStepAt{};
    static constexpr std::chrono::milliseconds kMaxCatchUp{200};

    std::array<uint64_t, kWaveSlots> m_waveTimes{};
    uint32_t m_waveBuffered = 0;
    uint32_t m_wavePos = 0;
    std::unique_ptr<HitRecord[]> m_hitBuffer;
    uint32_t m_hitBuffered = 0;
    uint32_t m_hitPos = 0;
    uint32_t m_reportedDamage = UINT32_MAX;
    std::unique_ptr<unsigned char[]> m_waveBlock;
    const unsigned char* m_waveWindow = nullptr;
    size_t m_waveWindowBytes = 0;
    size_t m_waveWindowAt = 0;
    uint32_t m_waveWindowNext = 0;
    // Held over a step: positions change between passes only.
    CMyCriticalSection m_positionLock;
    SYSTEMTIME m_startTime{};

    std::atomic<CKEMDrive*> m_driver{nullptr};
    CKEMDataFileManager* m_store;

    PulsorHandle* m_pulsor = nullptr;
    int16_t m_extValues[PULSOR_EXT_PARAMS] = {};
    std::vector<PulsorHitParams> m_params;
    std::vector<HitRecord> m_converted;
    std::vector<int32_t> m_samples;
    // Samples per block Pulsor was configured with, by channel 0..127; 0 not configured.
    std::array<uint32_t, PULSOR_MAX_CHANNELS> m_waveLength{};
    std::unique_ptr<MEMORYPOOL::CMemoryPool> m_pool;
    static constexpr uint32_t kFlushRecords = 1000;
    HitRecord m_taken[kFlushRecords];
    // Guards the Pulsor handle and the recomputation.
    mutable CMyCriticalSection m_lock;
};
