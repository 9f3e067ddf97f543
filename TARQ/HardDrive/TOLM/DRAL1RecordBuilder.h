#pragma once
#include <array>
#include <cstdint>

#include "HardDrive/TOLM/BufferPool.h"
#include "HardDrive/TOLM/DRAL1Payload.h"
#include "HardDrive/TOLM/TOLMChannel.h"

namespace DRAL1 {

// Where completed records go, oldest first. The records live in pool buffers that are
// reused once the call returns.
class IRecordSink {
public:
    virtual ~IRecordSink() = default;
    virtual void StoreHit(HitRecord& hit) = 0;
    virtual void StoreWave(WaveRecord& wave, size_t bytes) = 0;
};

// Records held back for time order: ascending time, equal times in the order they came.
// A fixed ring, so holding back costs no allocation.
class CPendingList {
public:
    struct Entry {
        uint64_t timeNs = 0;
        uint32_t tick = 0; // GetTickCountMs when built
        uint8_t* buffer = nullptr;
    };
    static constexpr int kCapacity = 128;

    int Count() const { return m_Count; }
    // False when the ring is full.
    bool Insert(const Entry& entry);
    const Entry& Oldest() const { return m_Ring[m_Head]; }
    Entry PopOldest();

private:
    Entry& At(int i) { return m_Ring[(m_Head + i) % kCapacity]; }

    std::array<Entry, kCapacity> m_Ring{};
    int m_Head = 0;
    int m_Count = 0;
};

// Turns the frames of the networked devices into hit and waveform records: maps each
// device to its channel, builds the records in pooled buffers, holds them back briefly so
// the records of several devices leave in time order, and hands them to the sink.
// Everything runs on the one thread that processes frames.
class CRecordBuilder {
public:
    static constexpr int kHitPoolCount = 100;
    static constexpr int kHitBufferSize = 260; // the record and the tick it was built at
    static constexpr int kWavePoolCount = 100;
    static constexpr int kWaveBufferSize = 0x40010; // a record of the most samples
    static constexpr int kHitHoldBack = 90;   // completion starts when this many are pending
    static constexpr int kWaveHoldBack = 90;  // completion starts when more are pending
    static constexpr uint32_t kCompleteAgeMs = 3000;

    CRecordBuilder(IRecordSink& sink, CTOLMChannel& deviceMap);
    ~CRecordBuilder();
    CRecordBuilder(const CRecordBuilder&) = delete;
    CRecordBuilder& operator=(const CRecordBuilder&) = delete;

    // Makes the pools when they do not exist yet; 1 when both exist.
    int CreatePools();
    // A new acquisition: the base time is learnt again from its first frame. Records still
    // pending are given back unstored.
    void Begin(int32_t rateKHz, int32_t length);

    // One frame of kind 0 or 1 (header and payload).
    void OnFrame(const uint8_t* frame);
    // Completes pending records, oldest first, while the oldest was built at least
    // kCompleteAgeMs before now.
    void CompleteByAge(uint32_t nowTick);
    // Completes every pending hit, then every pending waveform.
    void CompleteAll();

    int PendingHits() const { return m_Hits.Count(); }
    int PendingWaves() const { return m_Waves.Count(); }
    int64_t BaseTimeNs() const { return m_BaseNs; }
    int32_t RateKHz() const { return m_Rate; }
    int32_t Length() const { return m_Length; }

private:
    void OnHit(const uint8_t* frame, const uint8_t* payload, int32_t length);
    void OnWave(const uint8_t* frame, const uint8_t* payload, int32_t length);
    void BuildWaveSegment(const WavePayload& wave, int32_t segment, int64_t deviceNs, int32_t channel);
    void LogBadFrame(const uint8_t* frame, int32_t length, int line);
    // The channel of the frame's device; 0 when it lies outside 1 to 128 (logged).
    int32_t ChannelOf(const uint8_t* frame);
    void NoteClamped();
    void LearnBase(int64_t deviceNs);
    void CompleteOldestHit();
    void CompleteOldestWave();
    void DiscardPending();

    IRecordSink& m_Sink;
    CTOLMChannel& m_DeviceMap;
    BufferPool m_HitPool;
    BufferPool m_WavePool;
    CPendingList m_Hits;
    CPendingList m_Waves;
    int64_t m_BaseNs = 0;
    bool m_HaveBase = false; // learnt from the first frame
    int32_t m_Rate = 10000;
    int32_t m_Length = 10000;
    uint32_t m_Clamped = 0;
    uint32_t m_BadChannel = 0;
    uint32_t m_BadTime = 0;
};

} // namespace DRAL1
