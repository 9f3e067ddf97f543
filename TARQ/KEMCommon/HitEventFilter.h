#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "KEMCommon/HitRecord.h"

class CMyCriticalSection;
class TiXmlElement;

// One parameter condition: the hit's value of the parameter must lie in [Min, Max].
struct FilterCondition {
    int32_t ParamId = 0;
    double Min = 0.0;
    double Max = 0.0;
};

// Parameter conditions that decide whether a single hit is wanted, and the event rules that
// group a location view's hits into events before they are located. A filter is used by one
// thread at a time; editors work on a copy and assign it back.
class HitEventFilter {
public:
    static constexpr int kMaxConditions = 20;
    // Hits kept waiting between calls of GroupEvents; older ones are dropped.
    static constexpr size_t kMaxPendingHits = 200;
    // The output buffer the location views hand to GroupEvents.
    static constexpr int kGroupBufferRecords = 5000;

    // Parameter ids of the conditions.
    enum ParamId : int32_t {
        kParamTimeOfDay = 1, // seconds since the acquisition start, from the wall clock
        kParamChannel = 2,
        kParamAmplitude = 3,
        kParamCounts = 4,
        kParamDuration = 5, // µs
        kParamEnergy = 6,   // energy x 1000
        kParamRiseCounts = 7,
        kParamRiseTime = 8, // µs
        kParamRms = 9,
        kParamAsl = 10,
    };

    HitEventFilter() = default;
    // Copies start with no pending hits and an event count of 0.
    HitEventFilter(const HitEventFilter& other);
    // Takes the pending hits too; the event count starts again at 0.
    HitEventFilter& operator=(const HitEventFilter& other);

    // 1 keep, 0 reject.
    int Match(const HitRecord& hit) const;

    // Rebuilds GuardSensors from GuardSensorId.
    void ParseGuardSensors();
    bool IsGuardSensor(int32_t channel) const;

    // Reads the filter from the first child element of that name: 1 when it exists, else 0
    // (and the filter is unchanged). A missing attribute leaves its member unchanged.
    int ReadXml(const TiXmlElement* parent, const char* childName);
    // Appends the filter as a child element of that name: 0 for no parent, else 1.
    int WriteXml(TiXmlElement* parent, const char* childName) const;

    // Adds the hits that pass the global filter and this one to the pending hits, then
    // writes every complete event back into the buffer, each followed by a separator
    // record. count holds the number of input hits (0 flushes: pending groups are closed
    // without waiting for later hits) and receives the number of records written, which is
    // also returned. capacity is the size of the buffer in records.
    int GroupEvents(HitRecord* hits, int& count, int capacity = kGroupBufferRecords);

    // Predicates for searching hit lists.
    static bool IsChannel(const HitRecord& hit, int32_t channel) { return hit.channel == channel; }
    static bool IsId(const HitRecord& hit, uint32_t sequence) { return hit.sequence == sequence; }

    // The global filter that GroupEvents applies before this one; the configuration object
    // registers its own. nullptr: none.
    static void SetGlobalFilter(const HitEventFilter* filter);
    static const HitEventFilter* GlobalFilter();
    // The global filter sheet writes the filter on the UI thread while polling threads match
    // with it: both hold this lock.
    static CMyCriticalSection& GlobalFilterLock();

    // Where the time-of-day condition takes the acquisition start time from: the current
    // driver. False (or no source) when there is none; the condition is then skipped.
    using StartTimeSource = bool (*)(SYSTEMTIME* start);
    static void SetStartTimeSource(StartTimeSource source);

    int32_t FilterCount = 0;
    FilterCondition Conditions[kMaxConditions];
    std::string FilterString;
    int32_t IsActiveFilter = 0;
    // Each group lists channel numbers; its first entry is the group's head.
    std::vector<std::vector<int32_t>> SensorGroups;
    float AmpAllowance = 3.0f; // dB the second hit of an event may exceed the first
    int32_t ELT = 1000;        // event lockout time, µs
    int32_t EDT = 1000;        // event definition time, µs
    int32_t MinSensorCount = 3;
    int32_t MaxSensorCount = 8; // stored and edited; grouping does not use it
    std::string GuardSensorId;  // comma-separated guard channels
    std::vector<int32_t> GuardSensors;
    int32_t NHT = 1000; // neighbour hit time, µs: largest gap inside an event
    int32_t MultiHit = 0;
    float SoundVelocity = 3.2f;
    int32_t LocationRadius = 50;
    int32_t ArriveTimeType = 0;
    std::deque<HitRecord> PendingHits;
    int32_t EventCount = 0;

private:
    void CopySettings(const HitEventFilter& other);
    int ActiveConditionCount() const;
};
