#pragma once
#include <memory>
#include <mutex>

#include "HardDrive/KEMDrive_File.h"

class CUSB16Bit_File_Thread;

// Replays the raw recordings of the USB 2.0 16-bit cards (the raw format of the USB 3.0
// unit's recordings, with 32-bit samples): open reads the header into two-channel cards and
// the settings rows; the file thread hands the converted records to the cards' FIFOs, or
// hits recomputed from the waveforms, and the save threads record them again as "tmp".
class CKEMDrive_File_USB16Bit : public CKEMDrive_File {
public:
    static constexpr const char* kClassName = driver_class::kFileUsb16Bit;
    // A waveform and its 32-bit samples fill one slot of the file thread's batch.
    static constexpr uint32_t kMaxWaveLength = 131056;

    CKEMDrive_File_USB16Bit();
    ~CKEMDrive_File_USB16Bit() override;

    const char* GetRuntimeClassName() const override { return kClassName; }
    int Open(int force) override;
    void Activate(const int* cardEnables, int reserved, int restart) override;
    void Deactivate() override;
    int StartSample() override;
    bool RawReplayHasRecords() override;
    // On the user-interface thread the replay stops at once; from any other thread (the file
    // thread at the end of the data) the stop is handed to it through task queue 0.
    void StopSample() override;
    int GetProperty(int id, int subId, DriveProperty* out) override;
    void ShowSetupDialog() override { ShowRawReplaySetupDialog(); }
    CKEM_HardWare* CreateCard(CKEM_HardWare* existing, int cardNo) override;
    CKEM_HardWare* GetCard(int cardNo) override;
    int StartThread(int kind) override;
    int StopThread(int kind) override;

    // Stops the file thread's replay and the save threads, reopens the recording; also when
    // idle, as the main frame's Stop asks it.
    void StopNow();
    // The same only while replaying: a stop the file thread queued at the end of the data
    // finds nothing to end when the user's stop came first.
    void StopIfReplaying();
    CUSB16Bit_File_Thread* ReplayThread() { return m_thread.get(); }

    struct Liveness;

private:
    void StopHoldingLock();

    std::unique_ptr<CUSB16Bit_File_Thread> m_thread;
    // A queued stop finds out through it whether the driver still exists.
    std::shared_ptr<Liveness> m_liveness;
    std::mutex m_stopLock;
};

int RegisterKEMDrive_File_USB16Bit();
void AddKEMDrive_File_USB16BitGlobalHooks();
