#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "HardDrive/KEMDataFileManager.h"
#include "Thread/My_WorkThread.h"

class CKEMDrive;

// What the two save threads share: the driver they serve, the store they write into, the
// mapped window and the back-off when no window can be had.
class CKEMDriveSaveThread : public CMy_WorkThread {
public:
    // A store that cannot give a window this many passes in a row (about a second) stops
    // the recording.
    static constexpr int kFailuresBeforeStop = 100;
    static constexpr std::chrono::milliseconds kFailurePause{10};

    // stageBytes: the staging buffer the driver's records are gathered in before they go
    // to the file (at most one window's floor).
    CKEMDriveSaveThread(uint32_t windowSize, uint32_t minimumWindowSize, size_t stageBytes);
    ~CKEMDriveSaveThread() override;

    // Creates the thread suspended the first time and resumes it; 0 without a driver.
    int Start();
    // Clears the driver and gives the window back.
    void Detach();
    void SetDriver(CKEMDrive* driver) { m_driver.store(driver); }
    CKEMDrive* Driver() const { return m_driver.load(); }
    // The store defaults to g_DataFileManager.
    void SetStore(CKEMDataFileManager* store) { m_store = store; }
    void SetBackOff(std::chrono::milliseconds pause, int failuresBeforeStop);

    uint32_t WindowSize() const { return m_windowSize; }
    bool HasWindow() const { return m_window != nullptr; }

protected:
    // Stops the thread and gives the window back; derived destructors call it first.
    void Shutdown();
    // True (after a pause) when there is nothing to do: no driver, or not sampling.
    bool Idle(CKEMDrive*& driver);
    void ReleaseWindow();
    // A window could not be had: a smaller one next time, a pause, and after too many
    // failures in a row the event that stops acquisition.
    void MapFailed(bool switching);
    // The pair is full: give the window back and move on to the next pair.
    void SwitchPair();
    // True, with the window given back, when the pair was switched without waiting for this
    // writer: its next window lies in the new pair.
    bool LeftBehindBySwitch();
    // Writes bytes of the staging buffer at offset into the window (through the file, see
    // WriteIntoView); false after logging when the store could not take them.
    bool WriteStage(uint64_t offset, size_t bytes);
    void Pause(std::chrono::milliseconds ms) { m_StopEvent.Wait(ms); }

    std::atomic<CKEMDrive*> m_driver{nullptr};
    // The name the thread's log lines carry: that of the hit or the waveform thread.
    const char* m_logSource = "HardDrive/KEMDriveSaveThread";
    CKEMDataFileManager* m_store;
    unsigned char* m_window = nullptr;
    uint32_t m_capacity = 0;  // records (hits) or bytes (waveforms)
    uint32_t m_written = 0;
    uint32_t m_windowSize;
    const uint32_t m_minimumWindowSize;
    std::chrono::milliseconds m_failurePause = kFailurePause;
    int m_failuresBeforeStop = kFailuresBeforeStop;
    int m_failures = 0;
    bool m_stopPosted = false;
    // Records taken from the driver, in memory the thread keeps touched; those a failed
    // write left behind go first into the next window.
    std::vector<unsigned char> m_stage;
};

// A driver's StartThread for kinds 2 and 3: a running thread in the slot is stopped and
// deleted, a new one is given the driver and started.
template <class T>
int StartSaveThread(std::unique_ptr<T>& slot, CKEMDrive* driver, CKEMDataFileManager* store = nullptr)
{
    if (slot) {
        slot->Stop(false);
        slot.reset();
    }
    slot = std::make_unique<T>();
    slot->SetDriver(driver);
    if (store != nullptr)
        slot->SetStore(store);
    return slot->Start();
}

// A driver's StopThread for kinds 2 and 3.
template <class T>
int StopSaveThread(std::unique_ptr<T>& slot)
{
    if (slot) {
        slot->Stop(false);
        slot->Detach();
        slot.reset();
    }
    return 1;
}

// Stopping a recording: waits until the save threads have taken everything the cards' FIFOs
// hold and saved every hit and waveform numbered so far, or until the deadline. Gives up at
// once when a save thread is missing (savingThreadsRunning false); both failures are logged.
void WaitForSaveThreads(CKEMDrive& driver, std::chrono::steady_clock::time_point deadline,
                        bool savingThreadsRunning);
