#include "HardDrive/USB30_16Bit/USB30_16Bit_Data_Thread.h"

#include <cstring>
#include <mutex>

#include "HardDrive/KEMDrive.h"
#include "HardDrive/USB30_16Bit/HardWare_USB30_16Bit.h"
#include "HardDrive/UsbCommon/Usb30Io.h"
#include "HardDrive/UsbCommon/UsbMemPool.h"
#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/Log.h"

CUSB30_16Bit_Data_Thread::CUSB30_16Bit_Data_Thread()
{
    KEM_LOG("CUSB30_16Bit_Data_Thread");
}

CUSB30_16Bit_Data_Thread::~CUSB30_16Bit_Data_Thread()
{
    if (IsCreated())
        Stop(false);
    CancelReads();
    KEM_LOG("~CUSB30_16Bit_Data_Thread");
}

void CUSB30_16Bit_Data_Thread::CancelReads()
{
    if (!m_driver)
        return;
    for (size_t p = 0; p < m_cards.size(); ++p) {
        CHardWare_USB30_16Bit* card = CardAt(p);
        if (!card)
            continue;
        if (card->Read.IsPending())
            Usb30Io::AbortPipe(g_UsbAsyncHandles[static_cast<size_t>(card->CardNo)].load(),
                               Usb30Io::GetSettings().CardDataIn);
        // No completion can reach this thread's event once the read is cancelled.
        card->Read.SetNotify(nullptr);
        if (card->Read.IsDone())
            card->Read.Take();
        UsbMemPool::Release(card->HeldBlock);
        card->HeldBlock = nullptr;
    }
}

CHardWare_USB30_16Bit* CUSB30_16Bit_Data_Thread::CardAt(size_t position)
{
    return m_cards[position];
}

void CUSB30_16Bit_Data_Thread::IssueRead(CHardWare_USB30_16Bit* card)
{
    UsbMemPool::Release(card->HeldBlock);
    card->Read.SetNotify(&m_completed);
    card->HeldBlock = Usb30Io::BeginBulkRead(static_cast<int16_t>(card->CardNo), card->GetReadLength(),
                                             card->ReceiveBuffer(), &card->Read);
}

int CUSB30_16Bit_Data_Thread::Start()
{
    if (!m_driver)
        return 0;
    std::vector<int> cardNos;
    std::vector<CHardWare_USB30_16Bit*> cards;
    {
        std::lock_guard lock(m_driver->CardLock());
        for (int n = 0; n < CKEMDrive::kMaxLiveCards; ++n) {
            auto* card = dynamic_cast<CHardWare_USB30_16Bit*>(m_driver->GetCard(n));
            if (!card || card->CardState.load() != CKEM_HardWare::kStateSampling)
                continue;
            IssueRead(card);
            cardNos.push_back(card->CardNo);
            cards.push_back(card);
        }
    }
    if (cards.empty())
        return 0;
    m_cardNos = std::move(cardNos);
    m_cards = std::move(cards);
    m_start = 0;
    if (!IsCreated()) {
        if (!CreateThread(true))
            return 0;
        SetThreadPriority(PriorityAboveNormal);
    }
    ResumeThread();
    m_paused.store(false);
    return 1;
}

void CUSB30_16Bit_Data_Thread::DoWork()
{
    const size_t n = m_cards.size();
    if (!m_driver || n == 0 || n > static_cast<size_t>(CKEMDrive::kMaxLiveCards)) {
        m_StopEvent.Wait(kWait);
        return;
    }
    // The first completed read from the start position on: the cards are served in turn.
    auto findDone = [&]() -> size_t {
        for (size_t k = 0; k < n; ++k) {
            const size_t p = (m_start + k) % n;
            CHardWare_USB30_16Bit* card = CardAt(p);
            if (card && card->Read.IsDone())
                return p;
        }
        return n;
    };
    size_t p = findDone();
    if (p == n) {
        if (!m_completed.Wait(kWait)) {
            // A card whose read could not be issued gets another try.
            for (size_t k = 0; k < n; ++k) {
                CHardWare_USB30_16Bit* card = CardAt(k);
                if (card && !card->Read.IsPending() && !card->Read.IsDone())
                    IssueRead(card);
            }
            return;
        }
        p = findDone();
        if (p == n)
            return;
    }
    CHardWare_USB30_16Bit* card = CardAt(p);
    if (!card)
        return;
    const int32_t bytes = card->Read.Take();
    m_start = (p + 1) % n;
    UsbMemPool::Release(card->HeldBlock);
    card->HeldBlock = nullptr;
    if (bytes >= static_cast<int32_t>(kMinTransfer)) {
        if (!m_paused.load(std::memory_order_relaxed))
            card->ParseData(nullptr, static_cast<uint32_t>(bytes));
    } else {
        std::memset(card->ReceiveBuffer(), 0, CHardWare_USB30_16Bit::kReceiveBytes);
    }
    m_served.fetch_add(1);
    if (bytes != platform::usb::kTransferCancelled)
        IssueRead(card);
}

int RegisterUSB30_16Bit_Data_Thread()
{
    ClassRegistry& registry = GetClassRegistry();
    if (registry.CanCreate(CUSB30_16Bit_Data_Thread::kClassName))
        return 1;
    return registry.Register<CUSB30_16Bit_Data_Thread, CMy_WorkThread>(CUSB30_16Bit_Data_Thread::kClassName,
                                                                       "CMy_WorkThread");
}
