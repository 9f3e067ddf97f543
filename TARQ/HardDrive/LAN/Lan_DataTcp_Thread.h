#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Thread/My_WorkThread.h"

class CKEMDrive_Lan;

// The data port: accepts the devices' data connections and hands whole 512-byte blocks to
// the device's card. Each pass runs the thread's own I/O loop for up to 100 ms; every
// socket belongs to this thread alone.
class CLan_DataTcp_Thread : public CMy_WorkThread {
public:
    static constexpr int kMaxEntries = 64;
    static constexpr size_t kReceiveBuffer = 0x100000;
    static constexpr size_t kReceiveChunk = 0xFFC00;
    static constexpr int kListenBacklog = 100;
    static constexpr int kSocketReceiveBuffer = 65536;

    explicit CLan_DataTcp_Thread(CKEMDrive_Lan& drive);
    ~CLan_DataTcp_Thread() override;

    // Binds the data port and starts the thread; 0 (after bus code 1) when it cannot bind.
    int StartListener(const std::string& address, uint16_t port);
    uint16_t ListenPort() const { return m_port.load(); }
    // Data connections in the table.
    int EntryCount() const { return m_entryCount.load(); }
    bool DiscardFirst() const { return m_discardFirst.load(); }
    void ClearDiscardFirst() { m_discardFirst = false; }

    void DoWork() override;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
    std::atomic<uint16_t> m_port{0};
    std::atomic<int> m_entryCount{0};
    std::atomic<bool> m_discardFirst{false};
    std::atomic<bool> m_listening{false};
};
