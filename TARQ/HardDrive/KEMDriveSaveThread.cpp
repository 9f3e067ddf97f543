/*
 * Keeps the state both writers work on, chiefly the driver pointer and the mapped window with its
 * fill, and turns failed mappings into smaller windows, pauses and finally a stop event. A derived
 * DoWork calls Idle first, then maps, checks for a pair switch and writes through WriteStage. The
 * free function at the end polls FIFOs and counters until everything is saved or it gives up.
 */
#include "HardDrive/KEMDriveSaveThread.h"

#include <algorithm>
#include <mutex>

#include "HardDrive/KEMDrive.h"
#include "KEMCommon/ErrorEvent.h"
#include "KEMCommon/Log.h"

CKEMDriveSaveThread::CKEMDriveSaveThread(uint32_t windowSize, uint32_t halvingFloor, size_t stageBytes)
    : m_store(&g_DataFileManager), m_windowSize(windowSize), m_minimumWindowSize(halvingFloor), m_stage(stageBytes)
{
}

CKEMDriveSaveThread::~CKEMDriveSaveThread()
{
    Shutdown();
}

// The thread runs the derived DoWork, so it has to end before the derived part is destroyed. The
// repeated call from the base destructor finds the window pointer already null.
void CKEMDriveSaveThread::Shutdown()
{
    if (IsCreated() && !IsCurrentThread())
        Stop(false);
    ReleaseWindow();
}

int CKEMDriveSaveThread::Start()
{
    if (Driver() == nullptr)
        return 0;
    if (!IsCreated()) {
        if (!CreateThread(true))
            return 0;
        SetThreadPriority(PriorityAboveNormal);
    }
    ResumeThread();
    return 1;
}

// The window pointer has no lock, so the thread must already be stopped here, as StopSaveThread
// sees to.
void CKEMDriveSaveThread::Detach()
{
    m_driver.store(nullptr);
    ReleaseWindow();
}

void CKEMDriveSaveThread::SetBackOff(std::chrono::milliseconds pause, int failuresBeforeStop)
{
    m_failurePause = pause;
    m_failuresBeforeStop = failuresBeforeStop;
}

bool CKEMDriveSaveThread::Idle(CKEMDrive*& driver)
{
    driver = Driver();
    if (driver != nullptr && driver->State() == 1)
        return false;
    Pause(std::chrono::milliseconds(50));
    return true;
}

bool CKEMDriveSaveThread::WriteStage(uint64_t offset, size_t bytes)
{
    if (m_window != nullptr && m_store->WriteIntoView(m_window, offset, m_stage.data(), bytes))
        return true;
    KEM_LOG_AS(m_logSource, "Save thread: records could not be written; the window is given up and tried again");
    return false;
}

void CKEMDriveSaveThread::ReleaseWindow()
{
    if (m_window != nullptr)
        m_store->UnmapView(m_window);
    // Only the pointer is cleared: the hit writer still reads m_written after this call to publish
    // its count.
    m_window = nullptr;
}

void CKEMDriveSaveThread::MapFailed(bool switching)
{
    // Halving starts from any size above the floor, so the last size can lie below it: with a
    // floor of 100000, 1000000 goes to 500000, 250000, 125000 and then stays at 62500.
    const bool atFloor = m_windowSize <= m_minimumWindowSize;
    if (!atFloor)
        m_windowSize /= 2;
    m_capacity = 0;
    m_written = 0;
    if (switching) {
        Pause(std::chrono::milliseconds(1));
        return;
    }
    if (!atFloor)
        return; // a smaller window is tried at once
    Pause(m_failurePause);
    // Only failures at the smallest size count, and m_stopPosted holds back further events until a
    // window is mapped again.
    if (++m_failures >= m_failuresBeforeStop && !m_stopPosted) {
        m_stopPosted = true;
        KEM_LOG_AS(m_logSource, "Save thread: no window could be mapped; acquisition is stopped");
        // With the reason when the system gave one (no descriptor left for the new pair's
        // file, say): storage is not always it.
        g_ErrorEvent.PostRecord(kEventStorageStopped, nullptr, m_store->LastViewError(), KEM_SOURCE_FILE,
                                kStrStorageFull);
    }
}

void CKEMDriveSaveThread::SwitchPair()
{
    ReleaseWindow();
    // A pair the store cannot create stops the recording; the store posts the stop with its
    // reason.
    m_store->SwitchToNextFilePair();
}

bool CKEMDriveSaveThread::LeftBehindBySwitch()
{
    if (m_store->InNewestPair(m_window))
        return false;
    ReleaseWindow();
    return true;
}

void WaitForSaveThreads(CKEMDrive& driver, std::chrono::steady_clock::time_point deadline,
                        bool savingThreadsRunning)
{
    for (;;) {
        bool empty = true;
        {
            std::lock_guard lock(driver.CardLock());
            for (int n = 0; n < CKEMDrive::kMaxLiveCards && empty; ++n) {
                CKEM_HardWare* card = driver.CardSlot(n);
                if (!card)
                    continue;
                for (const KEMParamFIFO& fifo : card->ParamFIFO)
                    empty = empty && fifo.Count() == 0;
                empty = empty && card->WaveFIFO.Count() == 0;
            }
        }
        // Empty FIFOs alone are not enough: records already taken from them may still sit in a
        // stage, numbered but not saved.
        if (empty && driver.SavedHitCount() == driver.NextHitSequence() &&
            driver.SavedWaveCount() == driver.NextWaveSequence())
            return;
        if (std::chrono::steady_clock::now() >= deadline || !savingThreadsRunning) {
            KEM_LOG("停止采集时仍有未保存的数据");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
