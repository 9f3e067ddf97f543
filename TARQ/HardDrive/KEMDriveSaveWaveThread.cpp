/*
 * Saves waveforms in the same order of steps as the hit writer, but with two measures: window and
 * stage are filled in bytes, while progress is published as a number of waveforms. Both advance
 * together after a successful write, and the published number tells where the next window is
 * mapped.
 */
#include "HardDrive/KEMDriveSaveWaveThread.h"

#include <algorithm>

#include "HardDrive/KEMDrive.h"

CKEMDriveSaveWaveThread::CKEMDriveSaveWaveThread() : CKEMDriveSaveThread(kWindowBytes, kHalvingFloor, kStageBytes)
{
    m_logSource = "HardDrive/KEMDriveSaveWaveThread";
}

CKEMDriveSaveWaveThread::~CKEMDriveSaveWaveThread()
{
    Shutdown();
}

void CKEMDriveSaveWaveThread::DoWork()
{
    CKEMDrive* driver = nullptr;
    if (Idle(driver))
        return;

    if (m_window != nullptr && m_capacity - m_written < m_windowSize / 2)
        ReleaseWindow();
    if (m_window == nullptr) {
        const uint32_t start = driver->SavedWaveCount();
        if (m_store->IsSwitchingPairs()) {
            MapFailed(true);
            return;
        }
        uint32_t bytes = m_windowSize;
        void* p = m_store->MapWaveView(start, bytes, CKEMDataFileManager::kViewWrite);
        if (p == nullptr || bytes < m_windowSize) {
            if (p != nullptr)
                m_store->UnmapView(p);
            MapFailed(false);
            return;
        }
        m_window = static_cast<unsigned char*>(p);
        m_capacity = bytes;
        m_written = 0;
        m_nextIndex = start;
        m_failures = 0;
        m_stopPosted = false;
    }
    if (LeftBehindBySwitch())
        return;
    if (m_store->IsCurrentFileFull()) {
        SwitchPair();
        return;
    }
    if (m_pendingCount == 0) {
        // The batch stays at least one byte short of the room left. The limit goes in through
        // bytes, and the size read back from it becomes m_pendingBytes.
        uint32_t bytes = std::min(kStageBytes, m_capacity - m_written - 1);
        const int n = driver->GetWaveData(m_stage.data(), &bytes);
        if (n <= 0) {
            Pause(std::chrono::milliseconds(10));
            return;
        }
        m_pendingBytes = bytes;
        m_pendingCount = static_cast<uint32_t>(n);
    }
    if (!WriteStage(m_written, m_pendingBytes)) {
        ReleaseWindow();
        MapFailed(false);
        return;
    }
    // The store is given the records from the stage, so the pending values are cleared only
    // afterwards. The saved count goes out last, when the batch is both written and committed.
    m_store->CommitWaveRecords(m_stage.data(), m_pendingBytes, m_pendingCount, m_window);
    m_written += m_pendingBytes;
    m_nextIndex += m_pendingCount;
    m_pendingBytes = 0;
    m_pendingCount = 0;
    driver->SetSavedWaveCount(m_nextIndex);
}
