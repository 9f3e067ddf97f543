#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "HardDrive/KEMDrive.h"
#include "HardDrive/UsbCommon/Usb30Io.h"
#include "Platform/Event.h"
#include "Thread/My_WorkThread.h"

// The serving loop of the USB 16-bit cards' data threads: one read pending per sampling
// card, completions served in turn from a rotating start position, each handed to the kind
// and followed by the card's next read. Card is the kind's card object, with its AsyncRead
// Read.
//
// A card counts as having handed over only what its device is known to have sent: the
// hits of the reads parsed, and, once a read comes back short (its device had nothing
// more), everything up to when that read went out. A read still pending says nothing: a
// device kept waiting holds a backlog that reads see only some time after they go out.
// Reads come back after kReadLimit at the latest, so a quiet card's mark moves on too.
// A card whose read fails or cannot be submitted (its device unplugged or in error) has
// nothing more to send either: it counts as quiet, so it holds no other card back, and
// the user is told it stopped delivering. Its reads are tried again, a refused one once
// kReadLimit has passed.
template <class Card>
class CUsbServingThread : public CMy_WorkThread {
public:
    static constexpr std::chrono::milliseconds kReadLimit{50};

    void SetDriver(CKEMDrive* driver) { m_driver = driver; }
    // Issues the first read of every sampling card and runs the thread. 1, or 0 when no
    // card samples or the thread cannot be created.
    int Start();
    // One pass: waits for a completion (up to the kind's wait) and serves one card.
    void DoWork() override;

    uint32_t CardCount() const { return static_cast<uint32_t>(m_cards.size()); }
    // Every card's device has answered short a read that went out at or after since, and
    // the read is parsed: whatever they sent before since is in the FIFOs. A card whose
    // read failed or could not go out at or after since counts as having answered.
    bool AnsweredShortSince(std::chrono::steady_clock::time_point since) const;

protected:
    explicit CUsbServingThread(std::chrono::milliseconds wait) : m_wait(wait) {}

    // Stops the thread, cancels the reads still pending and serves those that came back:
    // the kind's destructor calls it while its own part still stands.
    void StopServing();
    // Bytes the next read of a card asks for.
    virtual uint32_t ReadLength(const Card& card) const = 0;
    virtual void IssueRead(Card* card, uint32_t length, std::chrono::milliseconds limit) = 0;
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
    using Clock = std::chrono::steady_clock;
    // A card's read that went out: what the card has handed over once it comes back short.
    struct Issued {
        uint32_t length = 0;
        uint64_t handedOverNs = 0;
        Clock::time_point at{};
        // The read could not be submitted: it is tried again from retryAt on.
        bool refused = false;
        Clock::time_point retryAt{};
    };
    // Submits the card's next read; false when it could not go out (tried again later).
    bool Issue(size_t index);
    // The card has sent all it had up to when its read went out: a read answered short,
    // one that failed or one that could not go out.
    void AllSentBefore(size_t index);
    // Submits again the reads refused kReadLimit ago or more. Whether any is still refused.
    bool RetryRefused();

    const std::chrono::milliseconds m_wait;
    size_t m_start = 0;
    std::vector<Issued> m_issued;
    size_t m_refused = 0;
    // By card: when the last read answered short went out, in the clock's ticks.
    std::unique_ptr<std::atomic<Clock::rep>[]> m_shortIssuedAt;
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
            if (card && card->CardState.load() == CKEM_HardWare::kStateSampling)
                cards.push_back(card);
        }
    }
    if (cards.empty())
        return 0;
    m_cards = std::move(cards);
    m_issued = std::vector<Issued>(m_cards.size());
    m_refused = 0;
    m_shortIssuedAt = std::make_unique<std::atomic<Clock::rep>[]>(m_cards.size());
    for (size_t i = 0; i < m_cards.size(); ++i) {
        m_shortIssuedAt[i].store(Clock::time_point::min().time_since_epoch().count());
        Issue(i);
    }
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
        if (card->Read.IsDone()) {
            // What a read brought in before it could be cancelled goes to the FIFOs like
            // any other: the stop saves it or counts it as lost.
            const int32_t bytes = card->Read.Take();
            if (bytes > 0)
                Serve(card, bytes);
        }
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
    // However busy the other cards keep this thread, a refused card gets its next try.
    const bool refused = m_refused != 0 && RetryRefused();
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
        if (!m_completed.Wait(refused ? std::min<std::chrono::milliseconds>(m_wait, kReadLimit) : m_wait))
            return;
        p = findDone();
        if (p == n)
            return;
    }
    Card* card = m_cards[p];
    const int32_t bytes = card->Read.Take();
    m_start = (p + 1) % n;
    Serve(card, bytes);
    if (bytes == platform::usb::kTransferCancelled)
        return;
    if (bytes < 0) {
        card->Failures.Failed(std::to_string(card->CardNo));
        AllSentBefore(p);
    } else {
        if (card->Failures.Failing())
            card->Failures.Answered(std::to_string(card->CardNo));
        if (static_cast<uint32_t>(bytes) < m_issued[p].length)
            AllSentBefore(p);
    }
    if (!Issue(p))
        card->Failures.Failed(std::to_string(card->CardNo));
}

template <class Card>
bool CUsbServingThread<Card>::Issue(size_t index)
{
    Card* card = m_cards[index];
    Issued& issued = m_issued[index];
    // Taken before the read goes out: the device answers it no earlier.
    issued.at = Clock::now();
    issued.handedOverNs = m_driver->ReadHandOverNs();
    issued.length = ReadLength(*card);
    IssueRead(card, issued.length, kReadLimit);
    const bool refused = !card->Read.IsPending() && !card->Read.IsDone();
    if (refused != issued.refused)
        m_refused = refused ? m_refused + 1 : m_refused - 1;
    issued.refused = refused;
    if (!refused)
        return true;
    issued.retryAt = issued.at + kReadLimit;
    AllSentBefore(index);
    return false;
}

template <class Card>
void CUsbServingThread<Card>::AllSentBefore(size_t index)
{
    const Issued& issued = m_issued[index];
    m_cards[index]->HandedOverUpTo(issued.handedOverNs);
    m_shortIssuedAt[index].store(issued.at.time_since_epoch().count(), std::memory_order_release);
}

template <class Card>
bool CUsbServingThread<Card>::RetryRefused()
{
    const Clock::time_point now = Clock::now();
    for (size_t i = 0; i < m_cards.size(); ++i) {
        if (m_issued[i].refused && now >= m_issued[i].retryAt && !Issue(i))
            m_cards[i]->Failures.Failed(std::to_string(m_cards[i]->CardNo));
    }
    return m_refused != 0;
}

template <class Card>
bool CUsbServingThread<Card>::AnsweredShortSince(std::chrono::steady_clock::time_point since) const
{
    for (size_t i = 0; i < m_cards.size(); ++i) {
        if (m_shortIssuedAt[i].load(std::memory_order_acquire) < since.time_since_epoch().count())
            return false;
    }
    return true;
}
