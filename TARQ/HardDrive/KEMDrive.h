#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

#include "HardDrive/KEM_HardWare.h"
#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/HitRecord.h"
#include "KEMCommon/SystemTime.h"
#include "KEMCommon/WaveRecord.h"
#include "Platform/CriticalSection.h"

// The answer of CKEMDrive::GetProperty.
using DriveProperty = std::variant<std::monostate, int64_t, double, std::string>;

// The position a new tag takes: the newest shown waveform and the hit that goes with it.
// The waveform view sets it, the tag commands read it, every acquisition start clears it.
struct TagPosition {
    uint64_t TimeNs = 0;
    SYSTEMTIME WallClock{};
    uint32_t WaveNo = 0;
    uint32_t ParamNo = 0;
};
void SetTagPosition(const TagPosition& position);
TagPosition GetTagPosition();
void ClearTagPosition();

// Every source of hits and waveforms: live drivers of cards and networked devices, and
// replay drivers of recordings. The driver owns its cards; its save threads take the cards'
// records through GetParamData and GetWaveData in time order.
//
// Lock order: the hit lock or the wave lock, then the card lock, then a FIFO's lock or the
// event bus's locks. The counter lock is taken alone.
class CKEMDrive {
public:
    static constexpr int kMaxCards = 128;
    static constexpr int kMaxLiveCards = 64;
    static constexpr int kTransportCounterCount = 8;
    // Kinds above this one replay recordings.
    static constexpr int32_t kLastLiveKind = 99;
    static constexpr int32_t kKindCard = 0;
    static constexpr int32_t kKindWLan = 1;
    static constexpr int32_t kKindUsb30 = 2;
    static constexpr int32_t kKindReplay = 100;    // recordings with the settings header
    static constexpr int32_t kKindRawReplay = 101; // raw USB recordings
    static constexpr int32_t kKindMobrixReplay = 102;

    // Thread kinds of StartThread and StopThread.
    enum ThreadKind { kThreadData = 0, kThreadCommand = 1, kThreadSaveParam = 2, kThreadSaveWave = 3, kThreadMonitor = 4 };
    static constexpr int kThreadKindCount = 5;

    // Merge thresholds.
    static constexpr double kHoldBackMs = 200.0;
    static constexpr double kMarginMs = 100.0;
    static constexpr uint32_t kFifoOverflow = 20000;
    static constexpr uint64_t kTotalOverflow = 150000;
    static constexpr uint32_t kOutputReserve = 2;
    // How long a stop lets the save threads take what the cards delivered.
    static constexpr std::chrono::milliseconds kDrainLimit{3000};

    // Milliseconds on a clock that never steps, from an origin of its own: the merge ages
    // hits and the cards' hand-over marks count on it, as the PC's clock may be set back or
    // forward during a run. Tests put in their own.
    using RunClock = std::function<int64_t()>;

    CKEMDrive();
    // A driver's own destructor ends its threads before the base frees the cards.
    virtual ~CKEMDrive();
    CKEMDrive(const CKEMDrive&) = delete;
    CKEMDrive& operator=(const CKEMDrive&) = delete;

    // The class name the driver was registered under; stored in settings and recordings.
    virtual const char* GetRuntimeClassName() const { return driver_class::kBase; }

    // Detects the cards or devices (force: detect again); the number found.
    virtual int Open(int force);
    // cardEnables: 64 flags by card number, or null for replay drivers.
    virtual void Activate(const int* cardEnables, int reserved, int restart);
    virtual void Deactivate();
    virtual int DownloadSettings();
    // The base resets the counters and announces the start (event 4200); drivers call it
    // from their own start and set the state themselves.
    virtual int StartSample();
    // The new paused state, 1 paused.
    virtual int TogglePause();
    // The base announces the end (event 4201).
    virtual void StopSample();
    virtual int DeviceControl(int kind, int on);
    // 1 when the property was answered into out.
    virtual int GetProperty(int id, int subId, DriveProperty* out);
    virtual void ShowSetupDialog();
    virtual int TestPulse(int channel, int value);
    virtual void OnCommandReceived(const void* packet, size_t length);
    // A card's parser took one data frame; drivers that keep frame statistics count it.
    virtual void OnDataFrameReceived();
    virtual CKEM_HardWare* CreateCard(CKEM_HardWare* existing, int cardNo);
    virtual CKEM_HardWare* GetCard(int cardNo);
    virtual CKEM_HardWare* GetCardByChannel(int channel);
    // 1 when the thread of that kind runs afterwards.
    virtual int StartThread(int kind);
    virtual int StopThread(int kind);
    // Cards 0 to 63 with at least one channel on; 0 while the driver is not opened.
    virtual int CountActiveCards();
    virtual void Seek(uint32_t waveNo, uint32_t paramNo);

    // The hits of all cards in arrival-time order, numbered; at most capacity - 2 per call.
    // Called by the hit-save thread only.
    int GetParamData(HitRecord* out, uint32_t capacity);
    // The cards' waveforms, card by card, indexed. byteCount: in the room of out, out the
    // bytes written. Called by the wave-save thread only.
    int GetWaveData(void* out, uint32_t* byteCount);

    int SetSavedHitCount(uint32_t count);
    int SetSavedWaveCount(uint32_t count);
    uint32_t SavedHitCount() const { return static_cast<uint32_t>(m_savedHits.load(std::memory_order_acquire)); }
    // The saved count in 64 bits: it goes on counting where the 32-bit hit numbers wrap, from
    // the number the run started at.
    uint64_t SavedHitTotal() const { return m_savedHits.load(std::memory_order_acquire); }
    uint32_t SavedWaveCount() const { return m_savedWaveCount.load(std::memory_order_acquire); }
    // Hits the cards' FIFOs dropped since the run started, those a stop discarded
    // included; the log names each stretch.
    uint64_t DroppedHitCount() const
    {
        return KEMParamFIFO::DroppedCount() - m_droppedAtStart.load(std::memory_order_acquire);
    }
    // The same for waveforms.
    uint64_t DroppedWaveCount() const
    {
        return KEMWaveFIFO::DroppedCount() - m_droppedWavesAtStart.load(std::memory_order_acquire);
    }

    // Cards 0 to 63, respectively all 128 slots, deleted under the card lock.
    void DeleteAllCards();
    void DeleteAllCardSlots();

    // Stops sampling when it runs and ends every thread of the driver. The manager calls it
    // before it lets go of a driver it replaced; readers that still hold the driver find
    // it idle.
    void Retire();

    int32_t State() const { return m_state.load(std::memory_order_acquire); }
    void SetState(int32_t state) { m_state.store(state, std::memory_order_release); }
    int32_t DriveKind() const { return m_driveKind.load(std::memory_order_acquire); }
    bool IsReplayKind() const { return DriveKind() > kLastLiveKind; }
    int32_t Opened() const { return m_opened.load(std::memory_order_acquire); }
    void SetOpened(int32_t opened) { m_opened.store(opened, std::memory_order_release); }

    SYSTEMTIME GetStartTime() const;
    // The run's date; its elapsed time counts on the run clock from now.
    void SetStartTime(const SYSTEMTIME& start);
    // The run starts now by the PC's clock: its date, and the moment itself, which a local
    // date in the hour repeated when daylight saving ends cannot tell.
    void SetStartTimeNow();
    // The local date of what happened ns after the start.
    SYSTEMTIME DateAfter(uint64_t ns) const;

    // The start announcement: replaced in one step by whoever announces.
    int32_t ExchangeStartAnnouncement(int32_t value) { return m_startAnnouncement.exchange(value); }
    int32_t StartAnnouncement() const { return m_startAnnouncement.load(); }
    // A replay step counts down a positive value (steps still wanted) and leaves 0 (waiting)
    // and negative values (running freely) alone, so a step never races a command into a
    // wrong state. The value found.
    int32_t CountDownReplayStep()
    {
        int32_t found = m_startAnnouncement.load();
        while (found > 0 && !m_startAnnouncement.compare_exchange_weak(found, found - 1)) {
        }
        return found;
    }

    uint32_t NextHitSequence() const { return m_hitSequence.load(std::memory_order_acquire); }
    uint32_t NextWaveSequence() const { return m_waveSequence.load(std::memory_order_acquire); }

    std::atomic<uint32_t>& TransportCounter(int i) { return m_transportCounters[static_cast<size_t>(i)]; }

    // Set before the start time; an empty clock restores the monotonic clock.
    void SetRunClock(RunClock clock);
    // Milliseconds on the run clock since the start time was set.
    int64_t ElapsedMs() const;
    // The cards' clocks start now, later than the start time: hand-over marks count from here.
    void StartCardClocks();
    // What a card whose device has sent all it had by now has handed over: every hit older
    // than the hold-back on the cards' clock, as a card holds none longer; 0 early in a run.
    uint64_t QuietHandOverNs() const;
    // QuietHandOverNs while the run samples, 0 before: what a card has handed over once its
    // device answers short a read submitted now (it then had nothing more to send).
    uint64_t ReadHandOverNs() const { return State() == 1 ? QuietHandOverNs() : 0; }
    // A card whose device was told to start and has not confirmed it: until StartCardClock,
    // it never counts as quiet, as its device's clock may not run yet.
    void AwaitCardClock(CKEM_HardWare& card) { card.ClockStartMs.store(CKEM_HardWare::kClockNotStarted); }
    // The card's device confirmed its start (or will not): its own clock started by now.
    void StartCardClock(CKEM_HardWare& card) { card.ClockStartMs.store(RunClockMs()); }
    // Marks every card for which holdsData is false (nothing of it waits to be parsed) as
    // having handed over ns; all cards without holdsData. Takes the card lock.
    void HandOverCardsUpTo(uint64_t ns, const std::function<bool(const CKEM_HardWare&)>& holdsData = {});
    // Marks every card for which holdsData is false as having handed over what it held by
    // now on its own clock: QuietHandOverNs, or counted from its confirmed start. Takes
    // the card lock.
    void HandOverCardsWithoutData(const std::function<bool(const CKEM_HardWare&)>& holdsData);
    // Cards that share one device's stream: none lags the newest mark among them by more
    // than the hold-back. Takes the card lock.
    void HandOverCardsBehindNewest();
    // On a networked driver's data thread: the sampling cards for which of holds lost
    // their device's last data connection. While the run samples, the user is told they
    // stopped delivering (they hold no other card back: nothing of theirs waits to be
    // parsed). Takes the card lock.
    void DataConnectionLost(const std::function<bool(const CKEM_HardWare&)>& of);

    CMyCriticalSection& CardLock() { return m_cardLock; }
    // The card of a slot, read under the card lock.
    CKEM_HardWare* CardSlot(int cardNo);

protected:
    // Puts a card into a slot (its owner from now on) and deletes what was there.
    void SetCardSlot(int cardNo, std::unique_ptr<CKEM_HardWare> card);
    // Cards 0 to 63, counted under the card lock.
    int CountCards();
    // Calls fn(cardNo, card) for each of cards 0 to 63 that samples, under the card lock.
    template <class Fn>
    void ForEachSamplingCard(Fn&& fn);
    // Empties the hit FIFOs of the sampling cards, and their waveform FIFOs when asked.
    // What a live run's FIFOs still hold is lost to its recording: counted as dropped; a
    // replay's is what the replay did not get to.
    void EmptySamplingFifos(bool waves);
    // At a live stop, once its save threads ended: what every card's FIFOs still hold is lost
    // to the recording, counted as dropped.
    void DiscardCardFifos();
    // Logs the stretches of dropped hits and waveforms the cards' FIFOs still hold open.
    void EndDropStretches();
    // While the driver is opened, the sampling cards go idle.
    void IdleSamplingCards();
    // Every card of 0 to 63 samples.
    void SampleAllCards();
    // Deactivated, the cards deleted and the driver no longer opened: the next open
    // finds them anew.
    void DropCards();
    // The open of a driver whose devices come to it: it only marks the driver opened; 0 when
    // it was already and force is 0, else 1.
    int OpenWithoutCards(int force);
    // The recording a live start writes into, named by the settings; false (after telling
    // the user) when it cannot be created.
    bool CreateRecordingFiles();
    // After a stop: the next pair, state 0, the recording closed and reopened by its name
    // in folder.
    void ReopenRecording(const std::string& folder);
    void SetDriveKind(int32_t kind) { m_driveKind.store(kind, std::memory_order_release); }
    // Drivers that write their records into the store themselves count each one here.
    void CountStoredHit()
    {
        std::lock_guard lock(m_counterLock);
        m_hitSequence.fetch_add(1, std::memory_order_acq_rel);
    }
    // A hit the driver wrote into the store itself: counted, saved and added to the pair.
    void CountHitWrittenToStore();
    void CountStoredWave()
    {
        std::lock_guard lock(m_counterLock);
        m_waveSequence.fetch_add(1, std::memory_order_acq_rel);
    }

private:
    // The run clock's now in milliseconds.
    int64_t RunClockMs() const;
    void StoreStart(const SYSTEMTIME& start, int64_t valueMs);
    void DeleteCards(int count);

    std::array<std::unique_ptr<CKEM_HardWare>, kMaxCards> m_cards;
    CMyCriticalSection m_cardLock;
    std::array<std::atomic<uint32_t>, kTransportCounterCount> m_transportCounters{};
    std::atomic<uint64_t> m_savedHits{0};
    std::atomic<uint64_t> m_droppedAtStart{0};
    std::atomic<uint64_t> m_droppedWavesAtStart{0};
    std::atomic<uint32_t> m_savedWaveCount{0};
    std::atomic<uint32_t> m_hitSequence{0};
    std::atomic<uint32_t> m_waveSequence{0};
    CMyCriticalSection m_counterLock;
    CMyCriticalSection m_hitLock;
    CMyCriticalSection m_waveLock;
    // The start time packed into one word, so every thread reads it whole without a lock.
    std::atomic<uint64_t> m_startTime{0};
    // The start as milliseconds of the calendar.
    static constexpr int64_t kNoDate = std::numeric_limits<int64_t>::min();
    std::atomic<int64_t> m_startValueMs{kNoDate};
    // Where the run and the cards' clocks start, in the run clock's milliseconds.
    std::atomic<int64_t> m_startClockMs{0};
    std::atomic<int64_t> m_cardClockMs{0};
    std::atomic<int32_t> m_opened{0};
    std::atomic<int32_t> m_state{0};
    std::atomic<int32_t> m_driveKind{kKindCard};
    std::atomic<int32_t> m_startAnnouncement{-1};
    RunClock m_runClock;

    // Scratch of the merge, filled by its survey: no allocation per call.
    std::array<KEMParamFIFO*, kMaxLiveCards * CKEM_HardWare::kMaxChannels> m_mergeFifos{};
};

// Raises event 4207 when value is 0; callers pass the start announcement they replaced.
void RaiseAcquisitionStarted(int32_t value);

// The source name the driver's events carry.
inline constexpr const char* kKEMDriveSource = "HardDrive/KEMDrive";

template <class Fn>
void CKEMDrive::ForEachSamplingCard(Fn&& fn)
{
    std::lock_guard lock(CardLock());
    for (int n = 0; n < kMaxLiveCards; ++n) {
        CKEM_HardWare* card = CardSlot(n);
        if (card && card->CardState.load() == CKEM_HardWare::kStateSampling)
            fn(n, *card);
    }
}
