/*
 * Passes blocks from one background thread, which fills free slots through the read function, to
 * Take, which hands them out in the order read. The slot states, the ready queue and the read
 * position are shared under one mutex, while the reading itself runs without it. A generation
 * number, raised whenever the position is reset, tells the thread that a read it has just finished
 * is no longer wanted.
 */
#include "HardDrive/KEMDriveReplayReader.h"

#include <system_error>

#include "KEMCommon/Log.h"

CWaveBlockReader::CWaveBlockReader(size_t blockBytes, ReadFunction read) : m_blockBytes(blockBytes), m_read(std::move(read))
{
    for (Slot& s : m_slots)
        s.data = std::make_unique<unsigned char[]>(blockBytes);
}

CWaveBlockReader::~CWaveBlockReader()
{
    Stop();
}

int CWaveBlockReader::FreeSlot() const
{
    for (int i = 0; i < kBlocks; ++i)
        if (m_slots[size_t(i)].state == SlotState::Free)
            return i;
    return -1;
}

// The caller holds the mutex. A slot being read is skipped because the thread is still writing
// into it; Run frees it when it sees the changed generation.
void CWaveBlockReader::DropLocked()
{
    ++m_generation;
    m_ahead = false;
    for (Slot& s : m_slots)
        if (s.state != SlotState::Reading)
            s.state = SlotState::Free;
    m_ready.clear();
    m_taken = -1;
}

void CWaveBlockReader::Drop()
{
    std::lock_guard lock(m_mutex);
    DropLocked();
}

void CWaveBlockReader::Stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    // Joined without the mutex, which Run needs to come back from a read and see the stop flag.
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard lock(m_mutex);
    m_stop = false;
    DropLocked();
}

bool CWaveBlockReader::EnsureThread()
{
    if (m_thread.joinable())
        return true;
    try {
        m_thread = std::thread([this] { Run(); });
        return true;
    } catch (const std::system_error&) {
        KEM_LOG("Replay: no thread to read waveforms ahead; they are read as they are walked");
        return false;
    }
}

void CWaveBlockReader::Run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || (m_ahead && FreeSlot() >= 0); });
        if (m_stop)
            return;
        const int i = FreeSlot();
        Slot& slot = m_slots[size_t(i)];
        // Position and generation are copied while locked, since Take or Drop may change both
        // during the read.
        const uint32_t first = m_nextRead;
        const uint64_t generation = m_generation;
        slot.state = SlotState::Reading;
        lock.unlock();
        const Read got = m_read(first, slot.data.get(), m_blockBytes);
        lock.lock();
        slot.state = SlotState::Free;
        // After a reset the result is discarded, and the new position and read-ahead flag are not
        // overwritten.
        if (generation == m_generation) {
            slot.state = SlotState::Ready;
            slot.first = first;
            slot.bytes = got.bytes;
            m_ready.push_back(i);
            // Nothing more is read after the end of the data or a failed read; the walk
            // asks again where it wants to go on.
            m_ahead = got.bytes > 0;
            m_nextRead = got.next;
        }
        m_wake.notify_all();
    }
}

const unsigned char* CWaveBlockReader::Take(uint32_t index, size_t& bytes)
{
    std::unique_lock lock(m_mutex);
    if (m_taken >= 0)
        m_slots[size_t(m_taken)].state = SlotState::Free;
    m_taken = -1;
    bytes = 0;
    if (!EnsureThread()) {
        DropLocked();
        lock.unlock();
        // Without a thread no slot can be in the Reading state, so the first one serves as the
        // buffer for a read on the caller's own thread.
        bytes = m_read(index, m_slots[0].data.get(), m_blockBytes).bytes;
        return bytes > 0 ? m_slots[0].data.get() : nullptr;
    }
    for (;;) {
        if (!m_ready.empty()) {
            const int i = m_ready.front();
            m_ready.pop_front();
            Slot& slot = m_slots[size_t(i)];
            // With a block from record 100 ready, Take(250) frees it and any others queued that do
            // not start at 250, then restarts reading there.
            if (slot.first == index) {
                slot.state = SlotState::Taken;
                m_taken = i;
                m_wake.notify_all(); // a slot may have come free
                bytes = slot.bytes;
                return bytes > 0 ? slot.data.get() : nullptr;
            }
            slot.state = SlotState::Free;
            continue;
        }
        // If the thread is already reading from this index, the position still equals it and the
        // call just waits.
        if (!m_ahead || m_nextRead != index) {
            ++m_generation;
            m_nextRead = index;
            m_ahead = true;
            m_wake.notify_all();
        }
        // Needs no predicate: the loop checks the queue and position again after any wake, also
        // when a Drop has cleared them.
        m_wake.wait(lock);
    }
}
