#pragma once
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "HardDrive/KEMDrive.h"
#include "HardDrive/UsbCommon/Usb30Io.h"
#include "Platform/Event.h"
#include "Thread/My_WorkThread.h"

// The serving loop of the USB 16-bit cards' data threads: one read pending per sampling
// card, completions served in turn from a rotating start position, each handed to the kind
// and followed by the card's next read. Card is the kind's card object, with its AsyncRead
// Read.
template <class Card>
class CUsbServingThread : public CMy_WorkThread {
public:
    void SetDriver(CKEMDrive* driver) { m_driver = driver; }
    // Issues the first read of every sampling card and runs the thread. 1, or 0 when no
    // card samples or the thread cannot be created.
    int Start();
    // One pass: waits for a completion (up to the kind's wait) and serves one card.
    void DoWork() override;

    uint32_t CardCount() const { return static_cast<uint32_t>(m_cards.size()); }

protected:
    explicit CUsbServingThread(std::chrono::milliseconds wait) : m_wait(wait) {}

    // Stops the thread and cancels the reads still pending: the kind's destructor calls it
    // while its own part still stands.
    void StopServing();
    virtual void IssueRead(Card* card) = 0;
    // A completed read taken from the card: bytes, or a negative transfer failure.
    virtual void Serve(Card* card, int32_t bytes) = 0;
    // The endpoint whose pending read a cancel aborts.
    virtual uint8_t DataEndpoint() const = 0;
    // After a card's read was cancelled.
    virtual void ReadCancelled(Card*) {}

    CKEMDrive* m_driver = nullptr;
    // The cards served, taken once at Start: the driver keeps its cards while this thread
    // runs, and the card lock is held by the merge for long stretches.
    std::vector<Card*> m_cards;
    // Set by every completion of this thread's reads.
    platform::Event m_completed{false};

private:
    // Marks what the cards without a completed read have handed over.
    void MarkCardsWithoutData();

    const std::chrono::milliseconds m_wait;
    size_t m_start = 0;
};

template <class Card>
int CUsbServingThread<Card>::Start()
{
    if (!m_driver)
        return 0;
    std::vector<Card*> cards;
    {
        std::lock_guard lock(m_driver->CardLock());
        for (int n = 0; n < CKEMDrive::kMaxLiveCards; ++n) {
            auto* card = dynamic_cast<Card*>(m_driver->CardSlot(n));
            if (!card || card->CardState.load() != CKEM_HardWare::kStateSampling)
                continue;
            IssueRead(card);
            cards.push_back(card);
        }
    }
    if (cards.empty())
        return 0;
    m_cards = std::move(cards);
    m_start = 0;
    if (!IsCreated()) {
        if (!CreateThread(true))
            return 0;
        SetThreadPriority(PriorityAboveNormal);
    }
    ResumeThread();
    return 1;
}

template <class Card>
void CUsbServingThread<Card>::StopServing()
{
    if (IsCreated())
        Stop(false);
    if (!m_driver)
        return;
    for (Card* card : m_cards) {
        if (card->Read.IsPending())
            Usb30Io::AbortPipe(g_UsbAsyncHandles[static_cast<size_t>(card->CardNo)].load(), DataEndpoint());
        // No completion can reach this thread's event once the read is cancelled.
        card->Read.SetNotify(nullptr);
        if (card->Read.IsDone())
            card->Read.Take();
        ReadCancelled(card);
    }
}

template <class Card>
void CUsbServingThread<Card>::DoWork()
{
    const size_t n = m_cards.size();
    if (!m_driver || n == 0 || n > static_cast<size_t>(CKEMDrive::kMaxLiveCards)) {
        m_StopEvent.Wait(m_wait);
        return;
    }
    MarkCardsWithoutData();
    // The first completed read from the start position on: the cards are served in turn.
    auto findDone = [&]() -> size_t {
        for (size_t k = 0; k < n; ++k) {
            const size_t p = (m_start + k) % n;
            if (m_cards[p]->Read.IsDone())
                return p;
        }
        return n;
    };
    size_t p = findDone();
    if (p == n) {
        if (!m_completed.Wait(m_wait)) {
            // A card whose read could not be issued gets another try.
            for (Card* card : m_cards) {
                if (!card->Read.IsPending() && !card->Read.IsDone())
                    IssueRead(card);
            }
            return;
        }
        p = findDone();
        if (p == n)
            return;
    }
    Card* card = m_cards[p];
    const int32_t bytes = card->Read.Take();
    m_start = (p + 1) % n;
    Serve(card, bytes);
    if (bytes != platform::usb::kTransferCancelled)
        IssueRead(card);
}

template <class Card>
void CUsbServingThread<Card>::MarkCardsWithoutData()
{
    // Every read of such a card that completed has been parsed: it has handed over all it
    // sent before now, so only hits it may still hold are missing, and a card holds none
    // longer than the merge's hold-back. A card busy with hits raises its mark as it
    // parses them; this keeps a quiet card from holding the others back.
    const uint64_t quietNs = m_driver->QuietHandOverNs();
    if (quietNs == 0)
        return;
    for (Card* card : m_cards) {
        if (!card->Read.IsDone())
            card->HandedOverUpTo(quietNs);
    }
}
