/*
 * Supplies the per-card steps for a serving loop that lives in the base class: submitting a bulk
 * read into the card's receive buffer, and parsing or dropping what arrived. Each pending read
 * keeps a pool block in the card's HeldBlock, given back on completion, on cancellation or before
 * the next read. The pause flag and the served counter are atomic, so other threads may use them
 * while the loop runs.
 */
#include "HardDrive/USB30_16Bit/USB30_16Bit_Data_Thread.h"

#include <algorithm>
#include <cstring>

#include "HardDrive/UsbCommon/UsbMemPool.h"
#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/Log.h"

namespace {

constexpr const char* kLogSource = "HardDrive/USB16Bit/USB30_16Bit_Data_Thread";

} // namespace

CUSB30_16Bit_Data_Thread::CUSB30_16Bit_Data_Thread() : CUsbServingThread(kWait)
{
    LogWriteText("CUSB30_16Bit_Data_Thread", kLogSource, __LINE__, true);
}

CUSB30_16Bit_Data_Thread::~CUSB30_16Bit_Data_Thread()
{
    // Must happen here: once the base destructor runs, virtual calls no longer reach this class's
    // DataEndpoint and ReadCancelled.
    StopServing();
    LogWriteText("~CUSB30_16Bit_Data_Thread", kLogSource, __LINE__, true);
}

int CUSB30_16Bit_Data_Thread::Start()
{
    m_paused.store(false);
    return CUsbServingThread::Start();
}

uint8_t CUSB30_16Bit_Data_Thread::DataEndpoint() const
{
    return Usb30Io::GetSettings().CardDataIn;
}

void CUSB30_16Bit_Data_Thread::ReadCancelled(CHardWare_USB30_16Bit* card)
{
    UsbMemPool::Release(card->HeldBlock);
    card->HeldBlock = nullptr;
}

void CUSB30_16Bit_Data_Thread::IssueRead(CHardWare_USB30_16Bit* card, uint32_t length, std::chrono::milliseconds limit)
{
    UsbMemPool::Release(card->HeldBlock);
    // Set before the read is submitted, so that even an immediate completion finds its
    // notification target.
    card->Read.SetNotify(&m_completed);
    card->HeldBlock =
        Usb30Io::BeginBulkRead(static_cast<int16_t>(card->CardNo), length, card->ReceiveBuffer(), &card->Read, limit);
}

void CUSB30_16Bit_Data_Thread::Serve(CHardWare_USB30_16Bit* card, int32_t bytes)
{
    UsbMemPool::Release(card->HeldBlock);
    // Cleared so that the next IssueRead does not release the same block twice.
    card->HeldBlock = nullptr;
    // Transfers of 512 bytes or more are parsed unless paused; a result of zero or below touches
    // neither the parser nor the buffer.
    if (bytes >= static_cast<int32_t>(kMinTransfer)) {
        if (!m_paused.load(std::memory_order_relaxed))
            card->ParseData(nullptr, static_cast<uint32_t>(bytes));
    } else if (bytes > 0) {
        // A quiet card answers short many times a second: only what the read wrote is cleared.
        std::memset(card->ReceiveBuffer(), 0, std::min<size_t>(static_cast<size_t>(bytes), CHardWare_USB30_16Bit::kReceiveBytes));
    }
    m_served.fetch_add(1);
}

int RegisterUSB30_16Bit_Data_Thread()
{
    ClassRegistry& registry = GetClassRegistry();
    if (registry.CanCreate(CUSB30_16Bit_Data_Thread::kClassName))
        return 1;
    return registry.Register<CUSB30_16Bit_Data_Thread, CMy_WorkThread>(CUSB30_16Bit_Data_Thread::kClassName,
                                                                       "CMy_WorkThread");
}
