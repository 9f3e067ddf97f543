#pragma once
#include <atomic>

#include "Thread/My_WorkThread.h"

class CKEMDrive_Lan;

// Looks for command packets whose answer is overdue, every 10 ms.
class CLan_DataMonitor_Thread : public CMy_WorkThread {
public:
    explicit CLan_DataMonitor_Thread(CKEMDrive_Lan* drive) : m_drive(drive) {}
    ~CLan_DataMonitor_Thread() override { Stop(false); }
    void Detach() { m_drive = nullptr; }
    void DoWork() override;

private:
    std::atomic<CKEMDrive_Lan*> m_drive;
};
