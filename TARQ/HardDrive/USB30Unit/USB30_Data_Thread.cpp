#include "HardDrive/USB30Unit/USB30_Data_Thread.h"

#include <cstring>

#include "HardDrive/USB30Unit/HardWare_USB30.h"
#include "HardDrive/USB30Unit/KEMDrive_USB30.h"
#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/Log.h"

CUSB30_Data_Thread::CUSB30_Data_Thread()
{
    for (Read& r : m_reads)
        r.completion.SetNotify(&r.done);
}

CUSB30_Data_Thread::~CUSB30_Data_Thread()
{
    if (IsCreated())
        Stop(false);
    CancelReads();
}

void CUSB30_Data_Thread::CancelReads()
{
    platform::usb::Device* device = m_driver ? m_driver->Device() : nullptr;
    bool pending = false;
    for (const Read& r : m_reads)
        pending = pending || r.completion.IsPending();
    // Returns once every read of the endpoint has completed: no buffer is written after.
    if (pending && device)
        device->AbortPipe(CKEMDrive_USB30::kDataIn);
    for (Read& r : m_reads)
        r.completion.SetNotify(nullptr);
}

bool CUSB30_Data_Thread::Queue(int index)
{
    Read& r = m_reads[static_cast<size_t>(index)];
    platform::usb::Device* device = m_driver->Device();
    // Taken before the read goes out: the unit answers it no earlier.
    r.queuedAt = std::chrono::steady_clock::now();
    r.handedOverNs = m_driver->ReadHandOverNs();
    return device && device->SubmitBulkRead(CKEMDrive_USB30::kDataIn, r.buffer.get(), kReadBytes, &r.completion,
                                            kReadLimit) == 0;
}

int CUSB30_Data_Thread::Start()
{
    if (!m_driver || !m_driver->Device())
        return 0;
    for (int i = 0; i < kReads; ++i) {
        Read& r = m_reads[static_cast<size_t>(i)];
        r.buffer = std::make_unique<uint8_t[]>(kReadBytes);
        r.done.Reset();
        if (!Queue(i)) {
            KEM_LOG("USB 3.0 数据读取无法排队");
            return 0;
        }
    }
    m_next = 0;
    if (!IsCreated()) {
        if (!CreateThread(true))
            return 0;
        SetThreadPriority(PriorityAboveNormal);
    }
    ResumeThread();
    return 1;
}

void CUSB30_Data_Thread::DoWork()
{
    if (!m_driver || !m_driver->Device()) {
        m_StopEvent.Wait(kWait);
        return;
    }
    Read& r = m_reads[static_cast<size_t>(m_next)];
    if (r.completion.IsPending() && !r.done.Wait(kWait)) {
        if (IsStopRequested())
            return;
        // Not completed in time: cancel the endpoint's reads and take what they hold.
        m_driver->Device()->AbortPipe(CKEMDrive_USB30::kDataIn);
        r.done.Wait(kWait);
    }
    if (r.completion.IsPending())
        return;
    // A read that could not be queued counts as failed.
    const int32_t bytes = r.completion.IsDone() ? r.completion.Take() : platform::usb::kTransferFailed;
    if (bytes >= 4) {
        uint32_t word;
        std::memcpy(&word, r.buffer.get(), 4);
        const int cardNo = static_cast<int>((word >> 21) & 0x3FF);
        if (cardNo <= CHardWare_USB30::kMaxCardNo) {
            if (auto* card = dynamic_cast<CHardWare_USB30*>(m_driver->GetCard(cardNo))) {
                const uint32_t length = std::min<uint32_t>(static_cast<uint32_t>(bytes), CHardWare_USB30::kReceiveBytes);
                std::memcpy(card->ReceiveBuffer(), r.buffer.get(), length);
                card->ParseData(nullptr, length);
            }
        }
    }
    // The unit ends a read after the last record that fits, so only an empty one says it
    // had nothing more; the reads come back in turn, every earlier one is parsed too. One
    // that failed, or was cancelled as the unit answered none in time, says nothing more
    // will come.
    if (bytes <= 0) {
        m_driver->HandOverCardsUpTo(r.handedOverNs);
        m_emptyQueuedAt.store(r.queuedAt.time_since_epoch().count(), std::memory_order_release);
    } else
        m_driver->HandOverCardsBehindNewest();
    if (bytes < 0)
        m_failures.Failed(SamplingCards());
    else if (m_failures.Failing())
        m_failures.Answered(SamplingCards());
    m_served.fetch_add(1);
    r.done.Reset();
    // A read that cannot be queued again keeps its place in turn: the reads queued before
    // it are served first, and when its turn comes again it counts as failed and is tried
    // again. The reads behind it are served meanwhile.
    if (!IsStopRequested() && !Queue(m_next))
        m_StopEvent.Wait(std::chrono::milliseconds(10));
    m_next = (m_next + 1) % kReads;
}

std::string CUSB30_Data_Thread::SamplingCards()
{
    std::string cards;
    for (int n = 0; n <= CHardWare_USB30::kMaxCardNo; ++n) {
        const CKEM_HardWare* card = m_driver->CardSlot(n);
        if (card == nullptr || !card->IsSampling())
            continue;
        cards += (cards.empty() ? "" : ", ") + std::to_string(n);
    }
    return cards;
}

int RegisterUSB30_Data_Thread()
{
    ClassRegistry& registry = GetClassRegistry();
    if (registry.CanCreate(CUSB30_Data_Thread::kClassName))
        return 1;
    return registry.Register<CUSB30_Data_Thread, CMy_WorkThread>(CUSB30_Data_Thread::kClassName, "CMy_WorkThread");
}
