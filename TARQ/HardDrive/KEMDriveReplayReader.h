#pragma once
#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Reads the waveform blocks of a replay ahead of the walk over them: while the replay thread
// walks and converts one block, the next ones are read on a thread of their own. A block holds
// the records from a given index on; where the next one starts is the read's own guess, and a
// block the walk does not ask for is dropped and read again where the walk is.
class CWaveBlockReader {
public:
    // One taken by the walk, up to two read ahead.
    static constexpr int kBlocks = 3;

    struct Read {
        size_t bytes = 0;  // 0 when nothing could be read
        uint32_t next = 0; // the first record not whole in the block
    };
    // Reads up to capacity bytes from the record first on; called on the reader's thread.
    using ReadFunction = std::function<Read(uint32_t first, unsigned char* into, size_t capacity)>;

    // Throws std::bad_alloc without memory for the blocks.
    CWaveBlockReader(size_t blockBytes, ReadFunction read);
    ~CWaveBlockReader();
    CWaveBlockReader(const CWaveBlockReader&) = delete;
    CWaveBlockReader& operator=(const CWaveBlockReader&) = delete;

    // The block from the record index on and its length, nullptr when none could be read;
    // valid until the next Take, Drop or Stop. The block taken before is given back.
    const unsigned char* Take(uint32_t index, size_t& bytes);
    // Forgets what was read ahead (the data it came from may be gone) and the block taken.
    void Drop();
    // Ends and joins the thread; a later Take starts it again.
    void Stop();

private:
    enum class SlotState { Free, Reading, Ready, Taken };
    struct Slot {
        std::unique_ptr<unsigned char[]> data;
        SlotState state = SlotState::Free;
        uint32_t first = 0;
        size_t bytes = 0;
    };

    void Run();
    int FreeSlot() const;
    void DropLocked();
    bool EnsureThread();

    const size_t m_blockBytes;
    const ReadFunction m_read;
    std::array<Slot, kBlocks> m_slots;
    std::deque<int> m_ready; // in the order read
    int m_taken = -1;
    bool m_ahead = false;    // the thread reads from m_nextRead on
    uint32_t m_nextRead = 0;
    uint64_t m_generation = 0; // a read started under an older one is dropped
    bool m_stop = false;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_thread;
};
