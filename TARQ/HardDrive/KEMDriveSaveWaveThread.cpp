#include "HardDrive/KEMDriveSaveWaveThread.h"

#include "HardDrive/KEMDrive.h"

CKEMDriveSaveWaveThread::CKEMDriveSaveWaveThread() : CKEMDriveSaveThread(kWindowBytes, kHalvingFloor) {}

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
        StartWarmUp(m_capacity);
    }
    m_store->RefreshHeaderIfDue();
    if (m_store->IsCurrentFileFull()) {
        SwitchPair();
        return;
    }
    uint32_t bytes = m_capacity - m_written - 1;
    const int n = driver->GetWaveData(m_window + m_written, &bytes);
    if (n > 0) {
        m_store->CommitWaveRecords(m_window + m_written, bytes, static_cast<uint32_t>(n));
        m_written += bytes;
        m_nextIndex += static_cast<uint32_t>(n);
        driver->SetSavedWaveCount(m_nextIndex);
    } else {
        Pause(std::chrono::milliseconds(10));
    }
}
