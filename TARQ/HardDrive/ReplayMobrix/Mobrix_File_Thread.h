#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>

#include "HardDrive/RawReplay/RawReplayFileThread.h"

class CKEMDrive;
class CKEM_HardWare;

// The replay thread of the portable instrument's recordings: reads hits and waveforms in
// batches, converts them and hands at most the budget of each kind per step to the card's
// FIFOs, hits and waveforms interleaved by time. At the end of the data it idles.
class CMobrix_File_Thread : public CRawReplayFileThread {
public:
    static constexpr const char* kClassName = "CMobrix_File_Thread";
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
    // Opens the files the replay settings ask for and runs the thread; 0 without a driver,
    // when a file asked for cannot be opened or the thread cannot be created.
    int Open();
    void DoWork() override;

private:
    void RefillWaves(CKEM_HardWare& card);
    void RefillHits(CKEM_HardWare& card);
    void HandOnHit(CKEM_HardWare& card);
    void HandOnWave(CKEM_HardWare& card);

    CKEMDrive* m_driver = nullptr;
    uint32_t m_budget = 1;
};

int RegisterMobrix_File_Thread();
