#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "HardDrive/CardChannelRecord.h"
#include "HardDrive/KEMParamFIFO.h"
#include "HardDrive/KEMWaveFIFO.h"
#include "HardDrive/ReadFailures.h"
#include "KEMCommon/HitRecord.h"

class CKEMDrive;

// One acquisition card or networked device of a driver: its channel settings and the FIFOs
// its parser fills. Card families derive from it and parse their own transport data.
class CKEM_HardWare {
public:
    static constexpr uint32_t kMaxChannels = 4;
    static constexpr int32_t kStateSampling = 2;
    static constexpr int32_t kStateIdle = 3;

    explicit CKEM_HardWare(uint32_t channelCount);
    virtual ~CKEM_HardWare();
    CKEM_HardWare(const CKEM_HardWare&) = delete;
    CKEM_HardWare& operator=(const CKEM_HardWare&) = delete;

    // Samples per waveform: sets the waveform item size (a change empties the waveform
    // FIFO) and every channel's SampleLength.
    virtual void SetWaveLength(uint32_t samples);
    // Replaces the channel records by n default records numbered 0 to n - 1.
    virtual void SetChannelCount(uint32_t channelCount);
    // Turns a block of the card's transport data into records; the base has no format.
    virtual void ParseData(const uint8_t* data, uint32_t length);
    // Converts one of the card's parameter records into a hit; 1 on success.
    virtual int BuildHit(HitRecord* out, const void* paramRecord);
    // Writes every channel's preamplifier power choice to the card; cards without a power
    // supply have nothing to write. 1 when every write was taken.
    virtual int ApplyFrontPower() { return 1; }

    uint32_t ChannelCount() const { return m_channelCount.load(std::memory_order_acquire); }
    // Channels that have a hit FIFO.
    uint32_t FifoChannelCount() const { return ChannelCount() < kMaxChannels ? ChannelCount() : kMaxChannels; }
    CardChannelRecord* ChannelRecords() { return m_channelRecords.get(); }
    const CardChannelRecord* ChannelRecords() const { return m_channelRecords.get(); }
    // Any channel with hit extraction or waveform acquisition on.
    bool HasEnabledChannel() const;

    CKEMDrive* Drive = nullptr;
    int32_t CardNo = 0;
    std::atomic<int32_t> CardState{kStateIdle};
    KEMParamFIFO ParamFIFO[kMaxChannels];
    // Every hit of this card up to this time is in its FIFOs. While the card samples, the
    // merge takes no hit of any card beyond it, or a card whose transfers are held up
    // would see its older hits merged behind the others' newer ones. A live card starts it
    // at 0 and raises it as it hands over its transfers, and its data thread raises it
    // with the clock once the card's device is known to have sent all it had (a read it
    // answered short); replays leave it open.
    std::atomic<uint64_t> HitsCompleteUpTo{KEMParamFIFO::kEmptyTime};
    // Raises HitsCompleteUpTo to ns; an open one, or one already beyond, stays.
    void HandedOverUpTo(uint64_t ns);
    // At the start of an acquisition: nothing is handed over yet, and every transfer the
    // card parses raises the mark to its newest hit; no read has failed.
    void BeginHandOver();
    // At its end: the card hands over nothing more, so it holds no hit back.
    void EndHandOver();
    // When, on its driver's run clock, the card's device began counting its hits' times:
    // what it has sent by a read that finds none of its bytes waiting counts from there.
    // kClockOfDriver: from the driver's card clocks; kClockNotStarted: the device has not
    // yet confirmed its start, so no read makes it quiet.
    static constexpr int64_t kClockOfDriver = INT64_MIN;
    static constexpr int64_t kClockNotStarted = INT64_MAX;
    std::atomic<int64_t> ClockStartMs{kClockOfDriver};
    // On the parsing thread: a hit of the transfer went into the FIFOs.
    void NoteHandedOver(uint64_t arrivalNs)
    {
        if (arrivalNs > m_newestHandedOver)
            m_newestHandedOver = arrivalNs;
    }
    // On the parsing thread: the transfer is all in the FIFOs.
    void TransferHandedOver();
    // Whether the card takes part in the acquisition running: only such a card's mark
    // holds the merge back.
    virtual bool IsSampling() const { return CardState.load(std::memory_order_relaxed) == kStateSampling; }
    // The card's reads that failed in a row, on its transport thread: the first of a run
    // tells the user the card stopped delivering.
    ReadFailures Failures;
    KEMWaveFIFO WaveFIFO;
    // Kept beside the first and emptied with it; nothing fills it.
    KEMWaveFIFO WaveFIFO2;

private:
    std::atomic<bool> m_holdsMerge{false};
    uint64_t m_newestHandedOver = 0;
    std::unique_ptr<CardChannelRecord[]> m_channelRecords;
    std::atomic<uint32_t> m_channelCount{0};
};
