#include "HardDrive/KEMDriveSaveParamThread.h"

#include <thread>

#include "HardDrive/KEMDrive.h"

CKEMDriveSaveParamThread::CKEMDriveSaveParamThread() : CKEMDriveSaveThread(kWindowRecords, kHalvingFloor) {}

CKEMDriveSaveParamThread::~CKEMDriveSaveParamThread()
{
    Shutdown();
}

void CKEMDriveSaveParamThread::DoWork()
{
    CKEMDrive* driver = nullptr;
    if (Idle(driver))
        return;

    if (m_window != nullptr && m_capacity - m_written < m_windowSize / 2) {
        ReleaseWindow();
        driver->SetSavedHitCount(m_windowStart + m_written);
    }
    if (m_window == nullptr) {
        const uint32_t start = driver->SavedHitCount();
        if (m_store->IsSwitchingPairs()) {
            MapFailed(true);
            return;
        }
        uint32_t count = m_windowSize;
        HitRecord* p = m_store->MapParamView(start, count, CKEMDataFileManager::kViewWrite);
        if (p == nullptr || count < m_windowSize) {
            if (p != nullptr)
                m_store->UnmapView(p);
            MapFailed(false);
            return;
        }
        m_window = reinterpret_cast<unsigned char*>(p);
        m_capacity = count;
        m_written = 0;
        m_windowStart = start;
        m_failures = 0;
        m_stopPosted = false;
        StartWarmUp(size_t{count} * sizeof(HitRecord));
    }
    m_store->RefreshHeaderIfDue();
    if (m_store->IsCurrentFileFull()) {
        SwitchPair();
        return;
    }
    HitRecord* records = reinterpret_cast<HitRecord*>(m_window);
    const int n = driver->GetParamData(records + m_written, m_capacity - m_written);
    if (n > 0) {
        m_store->AddParamCount(static_cast<uint32_t>(n));
        m_written += static_cast<uint32_t>(n);
        driver->SetSavedHitCount(m_windowStart + m_written);
        std::this_thread::yield();
    } else {
        Pause(std::chrono::milliseconds(10));
    }
}
