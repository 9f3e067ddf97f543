/*
 * Replays a raw recording into cards through a file thread and accepts a stop from other threads
 * than the UI thread. StopSample stops at once on the UI thread or when there is no dispatcher;
 * otherwise it posts a StopTask. The task finds the drive through a shared Liveness, whose pointer
 * the destructor clears, so a task that runs late does nothing. Both ways take m_stopLock and end
 * in StopHoldingLock.
 */
#include "HardDrive/ReplayUSB20/KEMDrive_File_USB16Bit.h"

#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/USB20_16Bit/HardWare_USB16Bit.h"
#include "HardDrive/ReplayUSB30Unit/KEMDrive_File_USB30.h"
#include "HardDrive/ReplayUSB20/USB16Bit_File_Thread.h"
#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/GlobalObjects.h"
#include "KEMCommon/SystemConfig.h"
#include "Platform/UiDispatcher.h"
#include "Thread/ThreadManager.h"

// Shared by the drive and its posted tasks, so it lasts until the last of them is gone, even after
// the drive.
struct CKEMDrive_File_USB16Bit::Liveness {
    std::mutex lock;
    CKEMDrive_File_USB16Bit* drive = nullptr;
};

namespace {

class StopTask : public Task {
public:
    explicit StopTask(std::shared_ptr<CKEMDrive_File_USB16Bit::Liveness> liveness) : m_liveness(std::move(liveness)) {}
    void Run() override
    {
        // Held during the whole stop: the destructor needs this lock to clear the pointer, so the
        // drive cannot disappear meanwhile. The order is this lock first, then m_stopLock.
        std::lock_guard lock(m_liveness->lock);
        if (m_liveness->drive != nullptr)
            m_liveness->drive->StopIfReplaying();
    }

private:
    std::shared_ptr<CKEMDrive_File_USB16Bit::Liveness> m_liveness;
};

} // namespace

CKEMDrive_File_USB16Bit::CKEMDrive_File_USB16Bit() : m_liveness(std::make_shared<Liveness>())
{
    SetDriveKind(kKindRawReplay);
    m_liveness->drive = this;
}

CKEMDrive_File_USB16Bit::~CKEMDrive_File_USB16Bit()
{
    {
        // Waits for a task that is just stopping the drive; later ones find a null pointer.
        std::lock_guard lock(m_liveness->lock);
        m_liveness->drive = nullptr;
    }
    // The replay ends before the cards are deleted, since the file thread converts with them.
    StopIfReplaying();
    Retire();
    DeleteAllCards();
}

CKEM_HardWare* CKEMDrive_File_USB16Bit::GetCard(int cardNo)
{
    return cardNo >= 0 && cardNo < kMaxLiveCards ? CardSlot(cardNo) : nullptr;
}

CKEM_HardWare* CKEMDrive_File_USB16Bit::CreateCard(CKEM_HardWare* existing, int cardNo)
{
    return CreateReplayCard<CHardWare_USB16Bit>(existing, cardNo);
}

int CKEMDrive_File_USB16Bit::Open(int)
{
    // The file thread converts with the cards: they stay while a replay runs.
    if (State() == 1)
        return 0;
    return usb30raw::OpenRecording(*this, kMaxWaveLength);
}

void CKEMDrive_File_USB16Bit::Activate(const int*, int, int)
{
    ActivateReplayCards();
}

void CKEMDrive_File_USB16Bit::Deactivate()
{
    DeactivateReplayCards();
}

int CKEMDrive_File_USB16Bit::GetProperty(int id, int subId, DriveProperty* out)
{
    return usb30raw::CardProperty(*this, id, subId, out);
}

int CKEMDrive_File_USB16Bit::StartSample()
{
    return StartRawReplay();
}

bool CKEMDrive_File_USB16Bit::RawReplayHasRecords()
{
    return m_thread && m_thread->HoldsRecords(*this, usb30raw::kWaveHeaderBytes, 4);
}

void CKEMDrive_File_USB16Bit::StopSample()
{
    platform::IUiDispatcher* ui = platform::UiDispatcher();
    if (ui == nullptr || ui->IsUiThread()) {
        StopNow();
        return;
    }
    // Returns without waiting for the stop, so the caller cannot take the replay as ended here.
    g_ThreadManager.PostTask(0, new StopTask(m_liveness));
}

void CKEMDrive_File_USB16Bit::StopNow()
{
    std::lock_guard stop(m_stopLock);
    StopHoldingLock();
}

// The state is read under m_stopLock, so a stop already under way finishes before the decision is
// made.
void CKEMDrive_File_USB16Bit::StopIfReplaying()
{
    std::lock_guard stop(m_stopLock);
    if (State() == 1)
        StopHoldingLock();
}

// The caller must hold m_stopLock. The thread stops first, as the later steps finish the replay
// and deactivate the cards it works with. Its object stays in m_thread, unlike after StopThread.
void CKEMDrive_File_USB16Bit::StopHoldingLock()
{
    if (m_thread)
        m_thread->StopReplay();
    FinishRawReplay();
    ReopenReplayRecording();
    Deactivate();
    // The views, the frame's final count and the sensor test learn of the end here.
    CKEMDrive::StopSample();
}

int CKEMDrive_File_USB16Bit::StartThread(int kind)
{
    if (kind != kThreadData)
        return StartSaveThread(kind);
    // Ends and frees an earlier file thread before a new one takes its place on the same cards.
    StopThread(kThreadData);
    m_thread = std::make_unique<CUSB16Bit_File_Thread>();
    m_thread->SetDriver(this);
    uint32_t perStep = 1;
    int interval = CUSB16Bit_File_Thread::kStepMs;
    ReplayPacing(g_SystemConfig.ReplaySpeed, &perStep, &interval);
    m_thread->SetPacing(perStep, interval);
    return m_thread->Start();
}

int CKEMDrive_File_USB16Bit::StopThread(int kind)
{
    if (kind != kThreadData) {
        StopSaveThread(kind);
        return 1;
    }
    if (m_thread) {
        m_thread->StopReplay();
        m_thread.reset();
    }
    return 1;
}

int RegisterKEMDrive_File_USB16Bit()
{
    return CKEMDrive_File::RegisterReplayDriver<CKEMDrive_File_USB16Bit>(RegisterUSB16Bit_File_Thread);
}

void AddKEMDrive_File_USB16BitGlobalHooks()
{
    AddGlobalObjectHook(GlobalObjectSlot::DriverClassesFirst, [] { return RegisterKEMDrive_File_USB16Bit(); }, nullptr);
}
