/*
 * Gives hardware and replay drivers the state they share: the slots that own the cards, the hit
 * and waveform counters, the run's start time, and the marks that tell how far each card has
 * handed over its data. A start logs what earlier drops left open, notes the drop totals reached
 * so far and resets the numbering, after which the counters move as records are stored. Card slots
 * are reached under the card lock, while counters and clocks are atomics that readers load without
 * a lock. The hand-over marks derive from one run clock, so the start time has to be set after the
 * clock is chosen. The virtual methods with trivial bodies are defaults for a driver to override.
 */
#include "HardDrive/KEMDrive.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>

#include "HardDrive/KEMDataFileManager.h"
#include "KEMCommon/ErrorEvent.h"
#include "KEMCommon/GlobalObjects.h"
#include "KEMCommon/ResString.h"
#include "KEMCommon/SequenceNumber.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMCommon/UserMessage.h"

namespace {

// Guards the whole structure: its fields belong together, so a reader must not get the time of one
// waveform with the number of another.
CMyCriticalSection g_tagPositionLock;
TagPosition g_tagPosition;

// Field widths leave room above every valid value, so a start time read from a damaged
// recording comes back as it was stored rather than silently made valid.
constexpr int kPackWidths[8] = {16, 5, 3, 6, 6, 7, 7, 11};

// Lays the fields end to end from the lowest bit: year at bit 0, month at 16, weekday at 21, day
// at 24, hour at 30, minute at 36, second at 43, milliseconds at 50. The widths add up to 61, so
// the date fits one 64-bit atomic. An hour of 14 is stored as 14 << 30. UnpackSystemTime must walk
// the same widths in the same order.
uint64_t PackSystemTime(const SYSTEMTIME& t)
{
    const uint16_t fields[8] = {t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
    uint64_t packed = 0;
    int shift = 0;
    for (int i = 0; i < 8; ++i) {
        // The mask keeps an oversized field from spilling into its neighbour; its upper bits are
        // lost instead.
        packed |= (uint64_t(fields[i]) & ((uint64_t(1) << kPackWidths[i]) - 1)) << shift;
        shift += kPackWidths[i];
    }
    return packed;
}

SYSTEMTIME UnpackSystemTime(uint64_t packed)
{
    uint16_t fields[8];
    for (int i = 0; i < 8; ++i) {
        fields[i] = static_cast<uint16_t>(packed & ((uint64_t(1) << kPackWidths[i]) - 1));
        packed >>= kPackWidths[i];
    }
    return SYSTEMTIME{fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6], fields[7]};
}

} // namespace

void SetTagPosition(const TagPosition& position)
{
    std::lock_guard lock(g_tagPositionLock);
    g_tagPosition = position;
}

TagPosition GetTagPosition()
{
    std::lock_guard lock(g_tagPositionLock);
    return g_tagPosition;
}

void ClearTagPosition()
{
    SetTagPosition(TagPosition{});
}

CKEMDrive::CKEMDrive()
{
    // No run clock has been put in yet, so this first start counts on the steady clock.
    SetStartTimeNow();
}

CKEMDrive::~CKEMDrive()
{
    // The derived part is already gone here, so the cards' destructors must not count on anything
    // of the concrete driver.
    DeleteAllCardSlots();
}

int CKEMDrive::Open(int)
{
    return 0;
}

void CKEMDrive::Activate(const int*, int, int) {}

void CKEMDrive::Deactivate() {}

int CKEMDrive::DownloadSettings()
{
    return 0;
}

int CKEMDrive::StartSample()
{
    for (auto& counter : m_transportCounters)
        counter.store(0, std::memory_order_relaxed);
    EndDropStretches();
    // The FIFO drop counts are totals that run on across runs, so the start value is kept and
    // subtracted later: 500 at the start and 512 now means 12 hits dropped in this run.
    m_droppedAtStart.store(KEMParamFIFO::DroppedCount(), std::memory_order_release);
    m_droppedWavesAtStart.store(KEMWaveFIFO::DroppedCount(), std::memory_order_release);
    // The recording store's new first pair starts from the same numbers.
    const FirstSequenceNumbers first = FirstNumbersOfRecording();
    {
        // A new run counts from its first number, however far the last one counted.
        std::lock_guard lock(m_counterLock);
        // Stored directly, because SetSavedHitCount would continue from the previous run's total.
        m_savedHits.store(first.Hit, std::memory_order_release);
    }
    SetSavedWaveCount(first.Wave);
    {
        // The save threads may be between two calls: they see the counters cleared whole.
        std::lock_guard hitLock(m_hitLock);
        m_hitSequence.store(first.Hit, std::memory_order_release);
    }
    {
        std::lock_guard waveLock(m_waveLock);
        m_waveSequence.store(first.Wave, std::memory_order_release);
    }
    ClearTagPosition();
    StartProgressWndThread(&g_ProgressWndThread);
    ProgressWndCheckpoint();
    g_ErrorEvent.MyErrorEvent(kEventSampleStart, kTextSampleStart, 0, kKEMDriveSource, __LINE__);
    if (g_ProgressWndThread)
        EndProgressWndThread(&g_ProgressWndThread);
    return 1;
}

int CKEMDrive::TogglePause()
{
    return 1;
}

void CKEMDrive::StopSample()
{
    EndDropStretches();
    g_ErrorEvent.MyErrorEvent(kEventSampleStop, kTextSampleStop, 0, kKEMDriveSource, __LINE__);
}

int CKEMDrive::DeviceControl(int, int)
{
    return 0;
}

int CKEMDrive::GetProperty(int, int, DriveProperty*)
{
    return 0;
}

void CKEMDrive::ShowSetupDialog() {}

int CKEMDrive::TestPulse(int, int)
{
    return 0;
}

void CKEMDrive::OnCommandReceived(const void*, size_t) {}

void CKEMDrive::OnDataFrameReceived() {}

CKEM_HardWare* CKEMDrive::CreateCard(CKEM_HardWare*, int)
{
    return nullptr;
}

CKEM_HardWare* CKEMDrive::GetCard(int)
{
    return nullptr;
}

CKEM_HardWare* CKEMDrive::GetCardByChannel(int)
{
    return nullptr;
}

int CKEMDrive::StartThread(int)
{
    return 0;
}

int CKEMDrive::StopThread(int)
{
    return 0;
}

int CKEMDrive::CountActiveCards()
{
    // A driver that is not opened answers 0 without waiting for the card lock.
    if (Opened() == 0)
        return 0;
    std::lock_guard lock(m_cardLock);
    int active = 0;
    for (int i = 0; i < kMaxLiveCards; ++i) {
        if (m_cards[static_cast<size_t>(i)] && m_cards[static_cast<size_t>(i)]->HasEnabledChannel())
            ++active;
    }
    return active;
}

void CKEMDrive::Seek(uint32_t, uint32_t) {}

int CKEMDrive::SetSavedHitCount(uint32_t count)
{
    std::lock_guard lock(m_counterLock);
    // The 32-bit count extends the 64-bit total across a wrap: after 4294967295, a count of 2 is
    // held as 4294967298. The load and store are two steps, so the counter lock keeps two writers
    // from continuing the same old total.
    m_savedHits.store(SeqContinue(m_savedHits.load(std::memory_order_relaxed), count), std::memory_order_release);
    return 1;
}

int CKEMDrive::SetSavedWaveCount(uint32_t count)
{
    std::lock_guard lock(m_counterLock);
    m_savedWaveCount.store(count, std::memory_order_release);
    return 1;
}

// The count must not exceed kMaxCards, as it is not checked here. The cards are destroyed while
// the card lock is held, so a pointer taken from CardSlot earlier is dangling afterwards.
void CKEMDrive::DeleteCards(int count)
{
    std::lock_guard lock(m_cardLock);
    for (int i = 0; i < count; ++i)
        m_cards[static_cast<size_t>(i)].reset();
}

void CKEMDrive::DeleteAllCards()
{
    DeleteCards(kMaxLiveCards);
}

void CKEMDrive::DeleteAllCardSlots()
{
    DeleteCards(kMaxCards);
}

int CKEMDrive::CountCards()
{
    // CardSlot takes the same lock again on this thread, so the card lock has to be re-entrant.
    std::lock_guard lock(CardLock());
    int cards = 0;
    for (int n = 0; n < kMaxLiveCards; ++n)
        cards += CardSlot(n) ? 1 : 0;
    return cards;
}

// Only cards in the sampling state are visited, so this has to run before IdleSamplingCards;
// afterwards it would find nothing to empty.
void CKEMDrive::EmptySamplingFifos(bool waves)
{
    const bool lost = !IsReplayKind();
    ForEachSamplingCard([waves, lost](int, CKEM_HardWare& card) {
        HitRecord left;
        for (KEMParamFIFO& fifo : card.ParamFIFO) {
            if (lost)
                fifo.Discard();
            else
                while (fifo.Pop(&left)) {
                }
        }
        if (waves && lost)
            card.WaveFIFO.Discard();
        else if (waves)
            card.WaveFIFO.Clear();
    });
}

void CKEMDrive::DiscardCardFifos()
{
    std::lock_guard lock(m_cardLock);
    for (int n = 0; n < kMaxLiveCards; ++n) {
        CKEM_HardWare* card = m_cards[static_cast<size_t>(n)].get();
        if (card == nullptr)
            continue;
        for (KEMParamFIFO& fifo : card->ParamFIFO)
            fifo.Discard();
        card->WaveFIFO.Discard();
    }
}

void CKEMDrive::EndDropStretches()
{
    std::lock_guard lock(m_cardLock);
    // Goes through all 128 slots, while DiscardCardFifos stops at the first 64.
    for (const auto& card : m_cards) {
        if (card == nullptr)
            continue;
        for (KEMParamFIFO& fifo : card->ParamFIFO)
            fifo.EndDropStretch();
        card->WaveFIFO.EndDropStretch();
    }
}

void CKEMDrive::IdleSamplingCards()
{
    if (!Opened())
        return;
    ForEachSamplingCard([](int, CKEM_HardWare& card) { card.CardState.store(CKEM_HardWare::kStateIdle); });
}

void CKEMDrive::SampleAllCards()
{
    std::lock_guard lock(CardLock());
    for (int n = 0; n < kMaxLiveCards; ++n) {
        if (CKEM_HardWare* card = CardSlot(n))
            card->CardState.store(CKEM_HardWare::kStateSampling);
    }
}

void CKEMDrive::DropCards()
{
    // Runs while the cards still exist, so a driver's override can still reach them. Slots 64 and
    // up keep their cards.
    Deactivate();
    DeleteAllCards();
    SetOpened(0);
}

void CKEMDrive::CountHitWrittenToStore()
{
    CountStoredHit();
    // Reads the sequence after the increment: if it stood at 41, it is now 42 and 42 becomes the
    // saved count. The counter lock is released in between, as each of the two calls takes it for
    // itself.
    SetSavedHitCount(NextHitSequence());
    g_DataFileManager.AddParamCount(1);
}

int CKEMDrive::OpenWithoutCards(int force)
{
    // A repeated open changes nothing unless forced; a forced one returns 1 even when the driver
    // was already opened.
    if (Opened() && force == 0)
        return 0;
    SetOpened(1);
    return 1;
}

bool CKEMDrive::CreateRecordingFiles()
{
    constexpr unsigned kStrCreateCacheFailed = 103;
    if (g_DataFileManager.CreateDataFiles(g_SystemConfig.DataFilePath, g_SystemConfig.DataFileName, 0))
        return true;
    ShowUserMessage(WithSystemReason(LoadResString(kStrCreateCacheFailed), g_DataFileManager.LastCreateError()));
    return false;
}

void CKEMDrive::ReopenRecording(const std::string& folder)
{
    // The FIFOs are drained: whatever they dropped is logged before the recording closes.
    EndDropStretches();
    // Taken before the files are switched and closed, because the recording is reopened under this
    // same name.
    const std::string name = g_DataFileManager.GetCurrentFileName();
    g_DataFileManager.SwitchToNextFilePair();
    SetState(0);
    g_DataFileManager.CloseAll(1);
    // Without a recording (a stop while idle) there is nothing to open again.
    if (!name.empty())
        g_DataFileManager.CreateDataFiles(folder, name, 1);
}

// The lock covers only the lookup. The pointer stays valid only while nobody empties or refills
// the slot, so a caller that other threads may race should hold CardLock while using it. A number
// outside 0 to 127 gives null.
CKEM_HardWare* CKEMDrive::CardSlot(int cardNo)
{
    if (cardNo < 0 || cardNo >= kMaxCards)
        return nullptr;
    std::lock_guard lock(m_cardLock);
    return m_cards[static_cast<size_t>(cardNo)].get();
}

void CKEMDrive::SetCardSlot(int cardNo, std::unique_ptr<CKEM_HardWare> card)
{
    if (cardNo < 0 || cardNo >= kMaxCards)
        return;
    if (card) {
        // Set before the card enters the slot, so whoever finds it there also finds its driver and
        // number. A null card simply empties the slot.
        card->Drive = this;
        card->CardNo = cardNo;
    }
    // Declared outside the locked block so that the replaced card is destroyed after the lock is
    // released.
    std::unique_ptr<CKEM_HardWare> old;
    {
        std::lock_guard lock(m_cardLock);
        old = std::exchange(m_cards[static_cast<size_t>(cardNo)], std::move(card));
    }
}

void CKEMDrive::Retire()
{
    // Sampling ends first, while the driver's threads can still run; then each thread kind is
    // stopped in turn. Both calls are virtual, so this must happen before destruction begins.
    if (State() == 1)
        StopSample();
    for (int kind = 0; kind < kThreadKindCount; ++kind)
        StopThread(kind);
}

SYSTEMTIME CKEMDrive::GetStartTime() const
{
    return UnpackSystemTime(m_startTime.load(std::memory_order_acquire));
}

void CKEMDrive::SetStartTime(const SYSTEMTIME& start)
{
    // A year below 1900 counts as no date: GetStartTime still returns the fields as given, but
    // DateAfter then answers with an all-zero date.
    StoreStart(start, start.wYear >= 1900 ? int64_t(ToLocalTimeValue(start)) * 1000 + start.wMilliseconds : kNoDate);
}

void CKEMDrive::SetStartTimeNow()
{
    // The date and the millisecond value come from one reading, so they cannot fall on different
    // sides of a second.
    const auto moment = system_time::WallClockNow();
    StoreStart(LocalSystemTimeAt(moment),
               std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count());
}

// Restarts the run's clock and the cards' clocks together; StartCardClocks may move the latter on
// later. The packed date goes last, so a thread that reads the new date also sees the values
// stored before it.
void CKEMDrive::StoreStart(const SYSTEMTIME& start, int64_t valueMs)
{
    const int64_t now = RunClockMs();
    m_startClockMs.store(now, std::memory_order_release);
    m_cardClockMs.store(now, std::memory_order_release);
    m_startValueMs.store(valueMs, std::memory_order_release);
    m_startTime.store(PackSystemTime(start), std::memory_order_release);
}

SYSTEMTIME CKEMDrive::DateAfter(uint64_t ns) const
{
    const int64_t start = m_startValueMs.load(std::memory_order_acquire);
    if (start == kNoDate)
        return SYSTEMTIME{};
    const int64_t ms = start + static_cast<int64_t>(ns / 1000000);
    // Rounds down for moments before the epoch too: -1 ms gives second -1 and 999 ms, where plain
    // division would give second 0 and -1 ms, which does not fit the unsigned field.
    const int64_t seconds = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    SYSTEMTIME out{};
    if (SystemTimeFromTimeValue(static_cast<time_t>(seconds), &out))
        out.wMilliseconds = static_cast<uint16_t>(ms - seconds * 1000);
    return out;
}

void CKEMDrive::SetRunClock(RunClock clock)
{
    // Not locked, so it must happen before other threads read the clock. Start marks already
    // stored keep the old clock's origin, which is why the start time is set afterwards.
    m_runClock = std::move(clock);
}

int64_t CKEMDrive::RunClockMs() const
{
    if (m_runClock)
        return m_runClock();
    // The steady clock itself, not the tick count: a test that holds the tick count for a
    // device's scripts must not stop the merge with it.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t CKEMDrive::ElapsedMs() const
{
    return RunClockMs() - m_startClockMs.load(std::memory_order_acquire);
}

void CKEMDrive::StartCardClocks()
{
    m_cardClockMs.store(RunClockMs(), std::memory_order_release);
}

namespace {

// What a card whose clock started at startMs has handed over at nowMs once it has nothing
// waiting: every hit older than the hold-back.
uint64_t HeldBackNs(int64_t nowMs, int64_t startMs)
{
    if (startMs == CKEM_HardWare::kClockNotStarted)
        return 0;
    // With the 200 ms hold-back, a clock started at 1000 and read at 1500 gives 300 ms, or
    // 300000000 ns. Read at 1150 it gives -50 ms, which becomes 0 rather than a huge unsigned
    // number.
    const int64_t heldMs = nowMs - startMs - static_cast<int64_t>(CKEMDrive::kHoldBackMs);
    return heldMs > 0 ? static_cast<uint64_t>(heldMs) * 1000000 : 0;
}

} // namespace

uint64_t CKEMDrive::QuietHandOverNs() const
{
    return HeldBackNs(RunClockMs(), m_cardClockMs.load(std::memory_order_acquire));
}

void CKEMDrive::HandOverCardsWithoutData(const std::function<bool(const CKEM_HardWare&)>& holdsData)
{
    // Read before any card is looked at: bytes that arrive after its look count from later.
    const int64_t now = RunClockMs();
    const int64_t cardClocks = m_cardClockMs.load(std::memory_order_acquire);
    std::lock_guard lock(m_cardLock);
    for (const auto& card : m_cards) {
        if (card == nullptr || holdsData(*card))
            continue;
        const int64_t start = card->ClockStartMs.load();
        // A card either follows the clock shared by the driver's cards or has its own confirmed
        // start. One still waiting for confirmation gets 0 and is not marked.
        const uint64_t ns = HeldBackNs(now, start == CKEM_HardWare::kClockOfDriver ? cardClocks : start);
        if (ns != 0)
            card->HandedOverUpTo(ns);
    }
}

void CKEMDrive::HandOverCardsBehindNewest()
{
    uint64_t newest = 0;
    {
        std::lock_guard lock(m_cardLock);
        for (const auto& card : m_cards) {
            const uint64_t mark = card ? card->HitsCompleteUpTo.load(std::memory_order_acquire) : 0;
            // An empty slot counts as 0, and kEmptyTime is left out because it would stand in for
            // a real hand-over time.
            if (mark != KEMParamFIFO::kEmptyTime)
                newest = std::max(newest, mark);
        }
    }
    const uint64_t holdBackNs = static_cast<uint64_t>(kHoldBackMs) * 1000000;
    // With the newest mark at 5000 ms, every card is marked up to 4800 ms. Up to 200 ms nothing is
    // marked, which also keeps the unsigned subtraction from wrapping.
    if (newest > holdBackNs)
        HandOverCardsUpTo(newest - holdBackNs);
}

void CKEMDrive::DataConnectionLost(const std::function<bool(const CKEM_HardWare&)>& of)
{
    if (State() != 1)
        return;
    std::lock_guard lock(m_cardLock);
    for (int n = 0; n < kMaxLiveCards; ++n) {
        CKEM_HardWare* card = m_cards[static_cast<size_t>(n)].get();
        // The slot number names the card in the report. The callback runs under the card lock, so
        // it must not take the hit or wave lock, which come earlier in the lock order.
        if (card && card->IsSampling() && of(*card))
            card->Failures.Failed(std::to_string(n));
    }
}

void CKEMDrive::HandOverCardsUpTo(uint64_t ns, const std::function<bool(const CKEM_HardWare&)>& holdsData)
{
    if (ns == 0)
        return;
    std::lock_guard lock(m_cardLock);
    for (const auto& card : m_cards) {
        // An empty holdsData means no card is exempt, and it must be tested first, since calling
        // an empty std::function throws.
        if (card && !(holdsData && holdsData(*card)))
            card->HandedOverUpTo(ns);
    }
}

void RaiseAcquisitionStarted(int32_t value)
{
    // Only a replaced value of 0 raises the event, so the initial announcement of -1 and positive
    // step counts stay silent.
    if (value == 0)
        g_ErrorEvent.MyErrorEvent(kEventSampleRunning, kTextSampleStart, 0, kKEMDriveSource, __LINE__);
}
