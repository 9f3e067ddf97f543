#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "Platform/CriticalSection.h"

#include "KEMCommon/EventCodes.h"

// One block of the bus's record pool: what a worker posts to the main window.
struct ErrorEventRecord {
    const char* Text;       // a constant text or null: the record outlives the post
    intptr_t Value;         // passed on as given; the posted codes' receivers do not read it
    const char* File;       // the poster's source name
    int64_t Line;           // the line value (kEventStorageStopped: string id; kEventAlarm: hit number)
    int64_t AlarmHitNumber; // kEventAlarm queued for the alarm views: 1-based hit number
    int64_t AlarmChannel;   // ... and the hit's channel
    int64_t Code;           // the posted code, kept with the record while it is in flight
};

// A fixed pool of equal blocks: a stack of free block addresses in front of the blocks,
// one allocation. A block given back is the next one handed out.
class CErrorMemoryPool {
public:
    CErrorMemoryPool() = default;
    virtual ~CErrorMemoryPool();
    CErrorMemoryPool(const CErrorMemoryPool&) = delete;
    CErrorMemoryPool& operator=(const CErrorMemoryPool&) = delete;

    // 1 on success or when already built, 0 when the arena cannot be allocated.
    int Init(int blockSize, int count);
    // A free block, or nullptr when all are in flight.
    void* Take();
    // Ignores null and anything that is not one of the pool's blocks.
    void GiveBack(void* block);
    int FreeCount() const;
    int Count() const { return m_count; }
    CMyCriticalSection& Lock() { return m_lock; }

private:
    mutable CMyCriticalSection m_lock;
    unsigned char* m_arena = nullptr;
    void** m_free = nullptr;
    unsigned char* m_blocks = nullptr;
    int m_blockSize = 0;
    int m_count = 0;
    int m_top = -1;
};

// The program-wide event bus. Raising calls every hooked handler on the raising thread,
// the most recently hooked first. Hooking, unhooking and raising may happen on different
// threads at once: a raise works on the handler list as it was when it began, and a
// handler never runs after its Unhook returned (Unhook waits for a call in progress on
// another thread; a handler may unhook itself).
class CMy_ErrorEvent {
public:
    static constexpr int kBlockSize = 80;
    static constexpr int kBlockCount = 1500;

    CMy_ErrorEvent();
    ~CMy_ErrorEvent();
    CMy_ErrorEvent(const CMy_ErrorEvent&) = delete;
    CMy_ErrorEvent& operator=(const CMy_ErrorEvent&) = delete;

    // Raise.
    void MyErrorEvent(int code, const char* text, intptr_t value, const char* file, int line);

    // Hooks a member handler of receiver at the front of the list; a virtual handler is
    // called through the virtual, so derived classes get the event in their override.
    // Returns 0.
    // The receiver is taken as the handler's class.
    template <class R, class Ret>
    int Hook(std::type_identity_t<R>* receiver, Ret (R::*handler)(int, const char*, intptr_t, const char*, int));
    // Removes the newest handler of receiver (the object as it was hooked); nothing when it
    // has none.
    void Unhook(const void* receiver);

    // From worker threads: takes a record from the pool and posts it to the main window,
    // which raises the event on the UI thread; kEventAlarm goes to the alarm queue instead
    // while an alarm view exists. Never allocates; with the pool empty the event is lost.
    void PostRecord(int code, const char* text, intptr_t value, const char* file, int line);
    // The main window's side of a post: raise with the record's values, then give the
    // record back. record may be null.
    void RaisePosted(int code, ErrorEventRecord* record);
    void FreeRecord(ErrorEventRecord* record);

    // Alarm views count themselves in and out.
    void AddAlarmView() { m_alarmViewCount.fetch_add(1); }
    void RemoveAlarmView() { m_alarmViewCount.fetch_sub(1); }
    int AlarmViewCount() const { return m_alarmViewCount.load(); }
    // Under the alarm-queue lock: hands each queued record to perRecord, gives it back to
    // the pool and empties the queue.
    template <class F>
    void DrainAlarmQueue(F&& perRecord);

    CErrorMemoryPool& Pool() { return m_pool; }

    class HandlerNode;

private:
    using HandlerList = std::vector<std::shared_ptr<HandlerNode>>;
    void Insert(std::shared_ptr<HandlerNode> node);

    CMyCriticalSection m_listLock;
    std::shared_ptr<const HandlerList> m_handlers; // replaced whole on every hook and unhook
    CMyCriticalSection m_alarmLock;
    std::vector<ErrorEventRecord*> m_alarmQueue;
    CErrorMemoryPool m_pool;
    std::atomic<int> m_alarmViewCount{0};
};

// One hooked receiver and handler.
class CMy_ErrorEvent::HandlerNode {
public:
    virtual ~HandlerNode() = default;
    virtual void Invoke(int code, const char* text, intptr_t value, const char* file, int line) = 0;
    virtual bool IsFor(const void* receiver) const = 0;

private:
    friend class CMy_ErrorEvent;
    bool Enter();
    void Leave();
    void Retire();

    std::mutex m_mutex;
    std::condition_variable m_idle;
    int m_active = 0;
    bool m_removed = false;
};

template <class R, class Ret>
int CMy_ErrorEvent::Hook(std::type_identity_t<R>* receiver, Ret (R::*handler)(int, const char*, intptr_t, const char*, int))
{
    class Node final : public HandlerNode {
    public:
        Node(R* r, Ret (R::*h)(int, const char*, intptr_t, const char*, int)) : m_receiver(r), m_handler(h) {}
        void Invoke(int code, const char* text, intptr_t value, const char* file, int line) override
        {
            (m_receiver->*m_handler)(code, text, value, file, line);
        }
        bool IsFor(const void* receiver) const override { return receiver == static_cast<const void*>(m_receiver); }

    private:
        R* m_receiver;
        Ret (R::*m_handler)(int, const char*, intptr_t, const char*, int);
    };
    Insert(std::make_shared<Node>(receiver, handler));
    return 0;
}

template <class F>
void CMy_ErrorEvent::DrainAlarmQueue(F&& perRecord)
{
    std::lock_guard lock(m_alarmLock);
    for (ErrorEventRecord* record : m_alarmQueue) {
        perRecord(static_cast<const ErrorEventRecord&>(*record));
        m_pool.GiveBack(record);
    }
    m_alarmQueue.clear();
}

extern CMy_ErrorEvent g_ErrorEvent;
