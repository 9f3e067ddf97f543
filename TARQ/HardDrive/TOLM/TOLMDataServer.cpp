/*
 * Holds the consumer callback, the completion port and the stop sequence of a server object.
 * Queued tasks reach the callback through a shared link whose lock guards the pointer, so a task
 * that outlives the server finds null there and does nothing.
 */
#include "HardDrive/TOLM/TOLMDataServer.h"

#include "HardDrive/TOLM/ServerQueues.h"
#include "KEMCommon/Log.h"

namespace TOLM_SERVER {

namespace {
constexpr int kUiQueue = 0;
}

CTOLMDataServer::CTOLMDataServer()
{
    CMemoryPool::Records().Create(kTOLMRecordCount, sizeof(TOLMRecord));
}

CTOLMDataServer::~CTOLMDataServer()
{
    {
        // Waits for a task that is inside the callback, so that m_Callback is not destroyed during
        // its Invoke.
        std::lock_guard lock(m_Link->lock);
        m_Link->callback = nullptr;
    }
    ReleaseAll();
    m_Devices.clear();
}

void CTOLMDataServer::SetCallback(std::unique_ptr<ICallback> callback)
{
    std::lock_guard lock(m_Link->lock);
    // The former consumer is destroyed under the lock, before a waiting task can read the link
    // again.
    m_Callback = std::move(callback);
    m_Link->callback = m_Callback.get();
}

void CTOLMDataServer::OpenPort()
{
    if (!m_Port)
        m_Port = std::make_unique<CompletionPort>();
}

void CTOLMDataServer::ReleaseAll()
{
    m_Listen.reset();
    m_Connections.clear();
}

void CTOLMDataServer::Stop()
{
    if (!m_Port)
        return;
    KEM_LOG("通知线程退出。");
    m_StopFlag = 1;

    KEM_LOG("通知完成端口退出。");
    m_Port->posted += 1 + int(m_Connections.size());
    m_Port.reset();

    KEM_LOG("等待线程退出。。。");
    m_NoWorkers.Wait();

    KEM_LOG("关闭文件句柄。");
    ReleaseAll();
    m_StopFlag = 1;

    KEM_LOG("文件服务器关闭。");
    // The task may run after the server is gone: it reaches the consumer only through
    // the link, which the destructor clears.
    const int64_t count = int64_t(m_Devices.size());
    DRAL1_SERVER::PostServerTask(kUiQueue, [link = m_Link, count] {
        std::lock_guard lock(link->lock);
        if (link->callback)
            link->callback->Invoke(kInvokeDeviceCount, count);
    });
}

} // namespace TOLM_SERVER
