#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

// Records a FIFO drops, counted program-wide and told one log line a stretch. A FIFO keeps
// its open stretch under its own lock and hands the stretches that ended to the log only
// once it has let go of the lock: a line written under it would hold up the other side of
// the ring while the disk takes it.
class DropStretches {
public:
    enum class Cause : uint8_t { Full, ClockBack, Stop };
    // A dropped record further than this after the one dropped before starts another
    // stretch; and once records this much later than the one that caused the last drop
    // came in without a drop, the stretch is over.
    static constexpr uint64_t kGapNs = 1000000000ull;

    struct Stretch {
        uint64_t count = 0;
        uint64_t firstNs = 0;
        uint64_t lastNs = 0;
        // The record that came in when the last one was dropped.
        uint64_t causeNs = 0;
        int32_t lowChannel = 0;
        int32_t highChannel = 0;
        Cause cause = Cause::Full;
    };

    // Stretches that ended while a FIFO's lock was held, logged once it is let go.
    class Ended {
    public:
        void Add(const Stretch& stretch);
        // One line each: the channels, how many of what (kind: "撞击" or "波形"), the times
        // they span and why (full: the text for a full ring).
        void Log(const char* kind, const char* full, const char* sourceFile, int line) const;

    private:
        // More than this many in one hold of the lock only when causes alternate record by
        // record: the later ones are folded into the last line.
        std::array<Stretch, 4> m_stretches;
        size_t m_count = 0;
    };

    explicit DropStretches(std::atomic<uint64_t>& programCount) : m_programCount(programCount) {}

    // Under the FIFO's lock: a record of channel dated droppedNs was dropped for cause when
    // the record dated causeNs came in.
    void Drop(int32_t channel, uint64_t droppedNs, Cause cause, uint64_t causeNs, Ended& ended);
    // Under the lock: records up to newestNs came in; a stretch whose last drop they are
    // well past has ended.
    void Arrived(uint64_t newestNs, Ended& ended);
    // Under the lock: the open stretch, if any, has ended.
    void End(Ended& ended);

private:
    std::atomic<uint64_t>& m_programCount;
    Stretch m_open;
};
