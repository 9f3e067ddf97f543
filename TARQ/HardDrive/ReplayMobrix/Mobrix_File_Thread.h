#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>

#include "KEMCommon/HitRecord.h"
#include "KEMCommon/WaveRecord.h"
#include "Thread/My_WorkThread.h"

class CKEMDrive;
class CKEM_HardWare;

// The replay thread of the portable instrument's recordings: reads hits and waveforms in
// batches, converts them and hands at most the budget of each kind per step to the card's
// FIFOs, hits and waveforms interleaved by time. At the end of the data it idles.
class CMobrix_File_Thread : public CMy_WorkThread {
public:
    static constexpr const char* kClassName = "CMobrix_File_Thread";
    static constexpr uint32_t kWaveBatch = 100;
    static constexpr uint32_t kHitBatch = 1000;
    static constexpr uint64_t kLeadNs = 10000000;
    static constexpr int kIdleMs = 1000;
    static constexpr int kPausedMs = 50;
    static constexpr int kNoCardMs = 10;

    CMobrix_File_Thread();
    ~CMobrix_File_Thread() override;

    void SetDriver(CKEMDrive* driver) { m_driver = driver; }
    void SetPacing(uint32_t budget, int intervalMs)
    {
        m_budget = budget;
        m_interval = intervalMs;
    }
    uint32_t Budget() const { return m_budget; }
    int Interval() const { return m_interval; }
    // Opens the files the replay settings ask for and runs the thread; 0 without a driver,
    // when a file asked for cannot be opened or the thread cannot be created.
    int Open();
    void DoWork() override;

private:
    void RefillWaves(CKEM_HardWare& card);
    void RefillHits(CKEM_HardWare& card);
    const WaveRecord& Wave(uint32_t slot) const;
    void HandOnHit(CKEM_HardWare& card);
    void HandOnWave(CKEM_HardWare& card);
    void CloseFiles();
    void Sleep(int ms);

    CKEMDrive* m_driver = nullptr;
    uint32_t m_budget = 1;
    int m_interval = 1;
    std::FILE* m_hitFile = nullptr;
    std::FILE* m_waveFile = nullptr;
    std::unique_ptr<uint8_t[]> m_waves;
    uint32_t m_waveCount = 0;
    uint32_t m_waveNext = 0;
    std::unique_ptr<HitRecord[]> m_hits;
    uint32_t m_hitCount = 0;
    uint32_t m_hitNext = 0;
    std::unique_ptr<uint8_t[]> m_rawHit;
    std::unique_ptr<uint8_t[]> m_rawWave;
};

int RegisterMobrix_File_Thread();
