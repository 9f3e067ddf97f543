#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "KEMCommon/SystemTime.h"

// A 32-bit counter that one thread advances while others read it without a lock. Entries of
// the pair table are moved as whole values, so it copies like a plain number.
class AtomicU32 {
public:
    AtomicU32(uint32_t v = 0) : m_value(v) {}
    AtomicU32(const AtomicU32& other) : m_value(other.load()) {}
    AtomicU32& operator=(const AtomicU32& other)
    {
        store(other.load());
        return *this;
    }
    AtomicU32& operator=(uint32_t v)
    {
        store(v);
        return *this;
    }
    operator uint32_t() const { return load(); }
    uint32_t load() const { return m_value.load(std::memory_order_acquire); }
    void store(uint32_t v) { m_value.store(v, std::memory_order_release); }
    AtomicU32& operator+=(uint32_t v)
    {
        m_value.fetch_add(v, std::memory_order_acq_rel);
        return *this;
    }

private:
    std::atomic<uint32_t> m_value;
};

// The mapping of one file: the pair's descriptor of it, which the mapping does not own (each
// view is made through a descriptor of its own), and the length views may cover.
struct FileMapping {
    int Fd = -1;
    uint32_t Size = 0;
    bool IsValid() const { return Fd >= 0; }
    // Views of the file fd may cover size bytes from now on; false when fd is no descriptor.
    bool Create(int fd, uint32_t size);
    // No views from now on; the descriptor stays open.
    void Close();
};

// File offsets of the waveform records of one pair, by position in the pair. The wave-save
// thread appends (one writer); readers look up positions below the published count
// without a lock. Storage grows in fixed chunks that never move.
class WaveOffsetIndex {
public:
    static constexpr uint32_t kChunk = 65536;

    // Room for maxRecords positions.
    explicit WaveOffsetIndex(uint32_t maxRecords);
    ~WaveOffsetIndex();
    WaveOffsetIndex(const WaveOffsetIndex&) = delete;
    WaveOffsetIndex& operator=(const WaveOffsetIndex&) = delete;

    // False when the index is full or out of memory.
    bool Append(uint32_t offset);
    // A position whose record does not check out, at offset (where the damage starts, so the
    // offsets never fall); only while the index is built, before any reader sees it.
    bool AppendDamaged(uint32_t offset);
    uint32_t Size() const { return m_size.load(std::memory_order_acquire); }
    // Position k (k < Size()).
    uint32_t At(uint32_t k) const;
    // Whether position k holds a record that does not check out: readers refuse it.
    bool IsDamaged(uint32_t k) const;
    // Where the records that follow one another from position k on end: where the damage
    // at the first damaged position behind k starts; UINT64_MAX when none lies behind it.
    uint64_t RunEnd(uint32_t k) const;

private:
    std::vector<uint32_t> m_damaged; // positions, ascending
    uint32_t m_maxRecords;
    uint32_t m_chunkCount;
    std::unique_ptr<std::atomic<uint32_t*>[]> m_chunks;
    std::atomic<uint32_t> m_size{0};
};

// One pair of the store's table.
struct DataFilePair {
    uint32_t CurFileIndex = 0;
    uint32_t ParamStartIndex = 0;
    AtomicU32 ParamCount;          // advanced by the hit writer
    uint32_t WaveStartIndex = 0;
    AtomicU32 WaveCount;           // advanced by the waveform writer
    int ParamFile = -1;
    FileMapping ParamMapping;
    int WaveFile = -1;
    FileMapping WaveMapping;
    uint32_t WaveFileSize = 0;
    AtomicU32 WaveDataSize;        // advanced by the waveform writer
    uint32_t ParamFileSize = 0;
    uint32_t DataOffset = 0;
    uint32_t TickCount = 0;
    SYSTEMTIME CreateTime{};
    bool CreatedHere = false;      // made by this store (not opened from a recorded group)
    bool Recomputed = false;       // of a recorded group whose hits are written anew
    // Tells the pairs apart across the store's life; entries move when the oldest is dropped.
    uint64_t Serial = 0;
    // The counts its headers carry since they were last written while recording.
    uint32_t HeaderParamCount = UINT32_MAX;
    uint32_t HeaderWaveCount = UINT32_MAX;
    // The hash of the settings text (tags included) its headers were last written with.
    size_t HeaderTextHash = 0;
    std::shared_ptr<WaveOffsetIndex> WaveIndex;
};
