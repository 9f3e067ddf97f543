/*
 * Delivers events in two ways: MyErrorEvent calls the handlers directly, while PostRecord fills a
 * pool block that travels through the UI dispatcher or the alarm queue. The handler list is copied
 * and replaced on each change, so a raise walks its own snapshot without holding the list lock,
 * and handlers may hook or raise in turn. Each node counts its running calls, which is what Unhook
 * waits on. A block taken from the pool has one holder at a time, who must hand it on or give it
 * back.
 */
#include "KEMCommon/ErrorEvent.h"

#include <algorithm>
#include <new>

#include "KEMCommon/Log.h"
#include "KEMCommon/MainWindowSink.h"
#include "Platform/UiDispatcher.h"

// PostRecord writes a record straight into a block, so it must fit.
static_assert(sizeof(ErrorEventRecord) <= CMy_ErrorEvent::kBlockSize);

CMy_ErrorEvent g_ErrorEvent;

// ---- CErrorMemoryPool ----

CErrorMemoryPool::~CErrorMemoryPool()
{
    delete[] m_arena;
}

int CErrorMemoryPool::Init(int blockSize, int count)
{
    std::lock_guard lock(m_lock);
    if (m_arena != nullptr)
        return 1;
    if (blockSize <= 0 || count <= 0)
        return 0;
    // With 8-byte pointers, 1500 blocks of 80 bytes need 12000 bytes of stack and 120000 of
    // blocks. Both 12000 and 80 are multiples of 8, which keeps the 64-bit fields of every record
    // aligned.
    const std::size_t stack = static_cast<std::size_t>(count) * sizeof(void*);
    m_arena = new (std::nothrow) unsigned char[stack + static_cast<std::size_t>(count) * blockSize];
    if (m_arena == nullptr) {
        static const char text[] = "波形内存分配异常:std::bad_alloc";
        LogWrite(text, static_cast<int>(sizeof text - 1), "KEMCommon/My_ErrorEvent", __LINE__);
        return 0;
    }
    m_count = count;
    m_blockSize = blockSize;
    m_free = reinterpret_cast<void**>(m_arena);
    m_blocks = m_arena + stack;
    for (int i = 0; i < count; ++i)
        m_free[i] = m_blocks + static_cast<std::size_t>(i) * blockSize;
    // Index of the topmost free address; -1 means that no block is free.
    m_top = count - 1;
    return 1;
}

void* CErrorMemoryPool::Take()
{
    std::lock_guard lock(m_lock);
    if (m_top < 0)
        return nullptr;
    return m_free[m_top--];
}

void CErrorMemoryPool::GiveBack(void* block)
{
    if (block == nullptr)
        return;
    std::lock_guard lock(m_lock);
    const auto* p = static_cast<unsigned char*>(block);
    // The remainder test refuses an address inside a block, which would later be handed out
    // overlapping its neighbour.
    if (m_arena == nullptr || p < m_blocks || p >= m_blocks + static_cast<std::size_t>(m_count) * m_blockSize ||
        (p - m_blocks) % m_blockSize != 0)
        return;
    // The bound keeps a surplus return from writing past the stack into the first block.
    if (m_top + 1 < m_count)
        m_free[++m_top] = block;
}

int CErrorMemoryPool::FreeCount() const
{
    std::lock_guard lock(m_lock);
    return m_top + 1;
}

// ---- handler nodes ----

namespace {
// The nodes whose handlers this thread is running, innermost last: a handler that unhooks
// itself must not wait for its own call to end.
thread_local std::vector<const CMy_ErrorEvent::HandlerNode*> t_running;
} // namespace

bool CMy_ErrorEvent::HandlerNode::Enter()
{
    // The flag is tested and the call counted under one lock, so Retire either sees this call or
    // makes it refuse.
    std::lock_guard lock(m_mutex);
    if (m_removed)
        return false;
    ++m_active;
    t_running.push_back(this);
    return true;
}

void CMy_ErrorEvent::HandlerNode::Leave()
{
    // Calls on one thread nest, so the last entry is this node.
    t_running.pop_back();
    {
        std::lock_guard lock(m_mutex);
        --m_active;
    }
    m_idle.notify_all();
}

void CMy_ErrorEvent::HandlerNode::Retire()
{
    // Counts this thread's own nested calls. If a handler raises into itself and then unhooks, own
    // is 2; a call on another thread makes m_active 3, and the wait ends when that one leaves.
    const auto own = std::count(t_running.begin(), t_running.end(), this);
    std::unique_lock lock(m_mutex);
    m_removed = true;
    m_idle.wait(lock, [&] { return m_active <= own; });
}

// ---- CMy_ErrorEvent ----

CMy_ErrorEvent::CMy_ErrorEvent() : m_handlers(std::make_shared<const HandlerList>())
{
    // PostRecord caps the queue at this size, so push_back does not reallocate.
    m_alarmQueue.reserve(kBlockCount);
    m_pool.Init(kBlockSize, kBlockCount);
}

CMy_ErrorEvent::~CMy_ErrorEvent() = default;

void CMy_ErrorEvent::Insert(std::shared_ptr<HandlerNode> node)
{
    std::lock_guard lock(m_listLock);
    auto list = std::make_shared<HandlerList>();
    list->reserve(m_handlers->size() + 1);
    list->push_back(std::move(node));
    // The old list is left unchanged, since raises in progress may still be walking it.
    list->insert(list->end(), m_handlers->begin(), m_handlers->end());
    m_handlers = std::move(list);
}

void CMy_ErrorEvent::Unhook(const void* receiver)
{
    std::shared_ptr<HandlerNode> removed;
    {
        std::lock_guard lock(m_listLock);
        const auto it = std::find_if(m_handlers->begin(), m_handlers->end(),
                                     [receiver](const auto& node) { return node->IsFor(receiver); });
        if (it == m_handlers->end())
            return;
        removed = *it;
        auto list = std::make_shared<HandlerList>();
        list->reserve(m_handlers->size() - 1);
        for (const auto& node : *m_handlers) {
            // Compares nodes, not receivers, so older hooks of the same receiver stay.
            if (node != removed)
                list->push_back(node);
        }
        m_handlers = std::move(list);
    }
    // Waits outside the list lock: the running handler may need that lock to hook or raise, and
    // both threads would then block.
    removed->Retire();
}

void CMy_ErrorEvent::MyErrorEvent(int code, const char* text, intptr_t value, const char* file, int line)
{
    std::shared_ptr<const HandlerList> list;
    {
        std::lock_guard lock(m_listLock);
        list = m_handlers;
    }
    for (const auto& node : *list) {
        // Skips a node unhooked after the snapshot was taken.
        if (!node->Enter())
            continue;
        // Leaves through a destructor so that a throwing handler is still counted out; otherwise a
        // later Unhook would wait forever.
        struct Leaving {
            HandlerNode& node;
            ~Leaving() { node.Leave(); }
        } leaving{*node};
        node->Invoke(code, text, value, file, line);
    }
}

void CMy_ErrorEvent::PostRecord(int code, const char* text, intptr_t value, const char* file, int line)
{
    auto* record = static_cast<ErrorEventRecord*>(m_pool.Take());
    if (record == nullptr)
        return;
    record->Text = text;
    record->Value = value;
    record->File = file;
    record->Line = line;
    record->AlarmHitNumber = 0;
    record->AlarmChannel = 0;
    record->Code = code;

    if (code == kEventAlarm && m_alarmViewCount.load() >= 1) {
        std::lock_guard lock(m_alarmLock);
        if (m_alarmQueue.size() < static_cast<std::size_t>(kBlockCount)) {
            // The pair is copied now because value need not stay valid after the post; without it,
            // line supplies the hit number and the channel stays 0.
            if (value != 0) {
                // The hit number is 32 bits unsigned: from 2^31 on it must not read negative.
                const auto* alarm = reinterpret_cast<const int32_t*>(value);
                record->AlarmHitNumber = static_cast<uint32_t>(alarm[0]);
                record->AlarmChannel = alarm[1];
            } else {
                record->AlarmHitNumber = static_cast<uint32_t>(line);
            }
            m_alarmQueue.push_back(record);
            return;
        }
        // Queue full: the alarm is dropped, and its block must not be lost with it.
        m_pool.GiveBack(record);
        return;
    }

    platform::IUiDispatcher* ui = platform::UiDispatcher();
    if (ui == nullptr || !HasPostedRecordHandler()) {
        FreeRecord(record);
        return;
    }
    // Two pointers: small enough for std::function to hold without allocating.
    ui->Post([this, record] {
        // When the record is not taken it is freed here; otherwise giving it back is the
        // receiver's task, as RaisePosted does.
        if (!HandPostedRecord(static_cast<int>(record->Code), record))
            FreeRecord(record);
    });
}

void CMy_ErrorEvent::RaisePosted(int code, ErrorEventRecord* record)
{
    if (record == nullptr) {
        MyErrorEvent(code, nullptr, 0, nullptr, 0);
        return;
    }
    // The block is given back after the handlers return, because until then it could not be reused
    // without changing the values being read.
    MyErrorEvent(code, record->Text, record->Value, record->File, static_cast<int>(record->Line));
    FreeRecord(record);
}

void CMy_ErrorEvent::FreeRecord(ErrorEventRecord* record)
{
    m_pool.GiveBack(record);
}
