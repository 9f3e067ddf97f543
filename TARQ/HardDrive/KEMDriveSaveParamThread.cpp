/*
 * Saves hits in repeated short passes: a pass maps a window if none is held, fills the stage from
 * the driver, writes it, and only then publishes the new saved hit count. The next window starts
 * at that count, so it must not run ahead of what was written. A pass that cannot go on returns
 * early and leaves its state for the next one.
 */
#include "HardDrive/KEMDriveSaveParamThread.h"

#include <algorithm>
#include <thread>

#include "HardDrive/KEMDrive.h"

CKEMDriveSaveParamThread::CKEMDriveSaveParamThread() : CKEMDriveSaveThread(kWindowRecords, kHalvingFloor, size_t{kStageRecords} * sizeof(HitRecord))
{
    m_logSource = "harddrive/KEMDriveSaveParamThread";
}

CKEMDriveSaveParamThread::~CKEMDriveSaveParamThread()
{
    Shutdown();
}

void CKEMDriveSaveParamThread::DoWork()
{
    CKEMDrive* driver = nullptr;
    if (Idle(driver))
        return;

    // A window of 1000000 records is given back once fewer than 500000 are free, which leaves the
    // batch below room for a full stage of 8192.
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
    }
    if (LeftBehindBySwitch())
        return;
    if (m_store->IsCurrentFileFull()) {
        SwitchPair();
        return;
    }
    // Numbered hits already taken from the merge wait in the stage until a write succeeds.
    if (m_pending == 0) {
        auto* stage = reinterpret_cast<HitRecord*>(m_stage.data());
        const int n = driver->GetParamData(stage, std::min(kStageRecords, m_capacity - m_written));
        if (n <= 0) {
            Pause(std::chrono::milliseconds(10));
            return;
        }
        m_pending = static_cast<uint32_t>(n);
    }
    // On failure m_pending keeps its value, so a later pass writes the same hits at the start of a
    // new window before it takes more from the driver.
    if (!WriteStage(uint64_t{m_written} * sizeof(HitRecord), size_t{m_pending} * sizeof(HitRecord))) {
        ReleaseWindow();
        MapFailed(false);
        return;
    }
    m_store->AddParamCount(m_pending, m_window);
    m_written += m_pending;
    m_pending = 0;
    driver->SetSavedHitCount(m_windowStart + m_written);
    std::this_thread::yield();
}
