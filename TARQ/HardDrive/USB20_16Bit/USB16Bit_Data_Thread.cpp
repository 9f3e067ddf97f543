#include "HardDrive/USB20_16Bit/USB16Bit_Data_Thread.h"

#include <mutex>

#include "HardDrive/KEMDrive.h"
#include "HardDrive/USB20_16Bit/HardWare_USB16Bit.h"
#include "HardDrive/USB20_16Bit/UsbZ4Rio_USB20.h"
#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/Log.h"

CUSB16Bit_Data_Thread::CUSB16Bit_Data_Thread()
{
    KEM_LOG("CUSB16Bit_Data_Thread");
}

CUSB16Bit_Data_Thread::~CUSB16Bit_Data_Thread()
{
    if (IsCreated())
        Stop(false);
    CancelReads();
    KEM_LOG("~CUSB16Bit_Data_Thread");
}

void CUSB16Bit_Data_Thread::CancelReads()
{
    if (!m_driver)
        return;
    const uint8_t endpoint = UsbZ4Rio_USB20::GetSettings().PipeEndpoints[kDataPipe] | 0x80;
    for (size_t p = 0; p < m_cardNos.size(); ++p) {
        CHardWare_USB16Bit* card = CardAt(p);
        if (!card)
            continue;
        if (card->Read.IsPending())
            Usb30Io::AbortPipe(g_UsbAsyncHandles[static_cast<size_t>(card->CardNo)].load(), endpoint);
        // No completion reaches this thread's event once the read is cancelled.
        card->Read.SetNotify(nullptr);
        if (card->Read.IsDone())
            card->Read.Take();
    }
}

CHardWare_USB16Bit* CUSB16Bit_Data_Thread::CardAt(size_t position)
{
    return dynamic_cast<CHardWare_USB16Bit*>(m_driver->GetCard(m_cardNos[position]));
}

void CUSB16Bit_Data_Thread::IssueRead(CHardWare_USB16Bit* card)
{
    card->Read.SetNotify(&m_completed);
    UsbZ4Rio_USB20::USBReadEP_ASY(static_cast<short>(card->CardNo), kDataPipe,
                                  static_cast<short>(CHardWare_USB16Bit::kReceiveBytes), card->ReceiveBuffer(),
                                  &card->Read);
}

int CUSB16Bit_Data_Thread::Start()
{
    if (!m_driver)
        return 0;
    std::vector<int> cards;
    {
        std::lock_guard lock(m_driver->CardLock());
        for (int n = 0; n < CKEMDrive::kMaxLiveCards; ++n) {
            auto* card = dynamic_cast<CHardWare_USB16Bit*>(m_driver->CardSlot(n));
            if (!card || card->CardState.load() != CKEM_HardWare::kStateSampling)
                continue;
            IssueRead(card);
            cards.push_back(card->CardNo);
        }
    }
    if (cards.empty())
        return 0;
    m_cardNos = std::move(cards);
    m_start = 0;
    if (!IsCreated()) {
        if (!CreateThread(true))
            return 0;
        SetThreadPriority(PriorityAboveNormal);
    }
    ResumeThread();
    return 1;
}

bool CUSB16Bit_Data_Thread::Idle()
{
    for (size_t p = 0; p < m_cardNos.size(); ++p) {
        CHardWare_USB16Bit* card = CardAt(p);
        if (card && !card->Read.IsPending())
            return false;
    }
    return true;
}

void CUSB16Bit_Data_Thread::DoWork()
{
    const size_t count = m_cardNos.size();
    if (!m_driver || count < 1 || count > static_cast<size_t>(CKEMDrive::kMaxLiveCards)) {
        m_StopEvent.Wait(kWait);
        return;
    }
    // The first completed read from the start position on: every card gets its turn.
    auto findDone = [&]() -> size_t {
        for (size_t k = 0; k < count; ++k) {
            const size_t p = (m_start + k) % count;
            CHardWare_USB16Bit* card = CardAt(p);
            if (card && card->Read.IsDone())
                return p;
        }
        return count;
    };
    size_t i = findDone();
    if (i == count) {
        if (!m_completed.Wait(kWait)) {
            // A read that could not be issued gets another try.
            for (size_t k = 0; k < count; ++k) {
                CHardWare_USB16Bit* card = CardAt(k);
                if (card && !card->Read.IsPending() && !card->Read.IsDone())
                    IssueRead(card);
            }
            return;
        }
        i = findDone();
        if (i == count)
            return;
    }
    CHardWare_USB16Bit* card = CardAt(i);
    if (!card)
        return;
    const int32_t bytes = card->Read.Take();
    m_start = (i + 1) % count;
    if (bytes >= static_cast<int32_t>(kMinTransfer))
        card->ParseData(nullptr, static_cast<uint32_t>(bytes));
    if (bytes != platform::usb::kTransferCancelled)
        IssueRead(card);
}

int RegisterUSB16Bit_Data_Thread()
{
    ClassRegistry& registry = GetClassRegistry();
    if (registry.CanCreate(CUSB16Bit_Data_Thread::kClassName))
        return 1;
    return registry.Register<CUSB16Bit_Data_Thread, CMy_WorkThread>(CUSB16Bit_Data_Thread::kClassName,
                                                                    "CMy_WorkThread");
}
