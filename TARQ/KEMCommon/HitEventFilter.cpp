/*
 * Tests single hits against parameter ranges, and copies, loads and saves a filter together with
 * its event-grouping settings. Match takes the value for each active condition from the hit and
 * rejects at the first one out of range. GuardSensors is derived from the text in GuardSensorId,
 * so copying and reading both parse it again. The global filter and the start-time source are
 * atomic pointers shared between filters; the atomic covers only the pointer, and the global
 * filter's contents need GlobalFilterLock.
 */
#include "KEMCommon/HitEventFilter.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include <tinyxml.h>

#include "KEMCommon/SettingsXml.h"
#include "Platform/CriticalSection.h"

namespace {

// Not owned: a registered filter must stay alive until another one or nullptr has replaced it and
// no thread still uses it.
std::atomic<const HitEventFilter*> g_globalFilter{nullptr};
std::atomic<HitEventFilter::StartTimeSource> g_startTimeSource{nullptr};

// A missing text attribute empties the member.
void ReadText(const TiXmlElement* e, const char* name, std::string& member)
{
    if (!settings_xml::GetText(e, name, member))
        member.clear();
}

} // namespace

HitEventFilter::HitEventFilter(const HitEventFilter& other)
{
    CopySettings(other);
}

// Self-assignment keeps the settings and the pending hits, but still sets EventCount to 0.
HitEventFilter& HitEventFilter::operator=(const HitEventFilter& other)
{
    if (this != &other) {
        CopySettings(other);
        PendingHits = other.PendingHits;
    }
    EventCount = 0;
    return *this;
}

// Both kinds of copy go through here, so a new setting must be added to this list. PendingHits is
// left out because only assignment takes it over.
void HitEventFilter::CopySettings(const HitEventFilter& other)
{
    FilterCount = other.FilterCount;
    std::copy(std::begin(other.Conditions), std::end(other.Conditions), std::begin(Conditions));
    FilterString = other.FilterString;
    IsActiveFilter = other.IsActiveFilter;
    SensorGroups = other.SensorGroups;
    AmpAllowance = other.AmpAllowance;
    ELT = other.ELT;
    EDT = other.EDT;
    MinSensorCount = other.MinSensorCount;
    MaxSensorCount = other.MaxSensorCount;
    GuardSensorId = other.GuardSensorId;
    NHT = other.NHT;
    MultiHit = other.MultiHit;
    SoundVelocity = other.SoundVelocity;
    LocationRadius = other.LocationRadius;
    ArriveTimeType = other.ArriveTimeType;
    ParseGuardSensors();
    EventCount = 0;
}

// FilterCount is a public field and can hold any number; the clamp keeps loops inside the table.
// 25 gives 20, and -1 gives 0.
int HitEventFilter::ActiveConditionCount() const
{
    return std::clamp<int32_t>(FilterCount, 0, kMaxConditions);
}

int HitEventFilter::Match(const HitRecord& hit) const
{
    // Comes before the test for an inactive filter, so a record with no arrival time and no counts
    // is rejected even when the filter is off.
    if (hit.arrivalNs == 0 && hit.counts < 1)
        return 0;
    const int n = ActiveConditionCount();
    if (IsActiveFilter == 0 || n == 0)
        return 1;

    for (int i = 0; i < n; ++i) {
        const FilterCondition& c = Conditions[i];
        double value = 0.0;
        switch (c.ParamId) {
        case kParamTimeOfDay: {
            // Loaded once, so the null test and the call use the same function even if another
            // thread replaces the source in between.
            const StartTimeSource source = g_startTimeSource.load(std::memory_order_acquire);
            SYSTEMTIME start{};
            // This continues the for loop, not the switch: without a start time the condition has
            // no say and the next one is tested.
            if (source == nullptr || !source(&start))
                continue;
            value = HitTimeOfDaySeconds(hit, start);
            break;
        }
        case kParamChannel: value = hit.channel; break;
        case kParamAmplitude: value = hit.amplitudeDb; break;
        case kParamCounts: value = hit.counts; break;
        case kParamDuration: value = static_cast<double>(HitDurationUs(hit)); break;
        // The limits are compared with a thousand times the record's value: an energy of 0.25 is
        // tested as 250.
        case kParamEnergy: value = hit.energy * 1000.0; break;
        case kParamRiseCounts: value = hit.riseCounts; break;
        case kParamRiseTime: value = static_cast<double>(HitRiseTimeUs(hit)); break;
        case kParamRms: value = hit.rmsMv; break;
        case kParamAsl: value = hit.aslDb; break;
        default: continue;
        }
        // Both limits belong to the range: with Min 40 and Max 60, the values 40 and 60 pass and
        // 60.5 is rejected.
        if (value > c.Max || value < c.Min)
            return 0;
    }
    return 1;
}

// Empty pieces are skipped, so "3,,7" gives 3 and 7. strtol passes over leading blanks and stops
// at the first character that is no digit, so " 5x" gives 5.
void HitEventFilter::ParseGuardSensors()
{
    GuardSensors.clear();
    std::string_view rest(GuardSensorId);
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        const std::string_view piece = rest.substr(0, comma);
        if (!piece.empty())
            GuardSensors.push_back(static_cast<int32_t>(std::strtol(std::string(piece).c_str(), nullptr, 10)));
        // The last piece has no comma after it. Without this exit, npos + 1 would wrap to 0,
        // nothing would be removed and the loop would not end.
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
}

bool HitEventFilter::IsGuardSensor(int32_t channel) const
{
    return std::find(GuardSensors.begin(), GuardSensors.end(), channel) != GuardSensors.end();
}

// Unlike the numbers, FilterString and GuardSensorId become empty when their attribute is missing.
// SensorGroups is neither read nor written as XML, so it keeps its present content.
int HitEventFilter::ReadXml(const TiXmlElement* parent, const char* childName)
{
    if (parent == nullptr || childName == nullptr)
        return 0;
    const TiXmlElement* e = parent->FirstChildElement(childName);
    if (e == nullptr)
        return 0;

    using settings_xml::GetFloat;
    using settings_xml::GetInt;
    GetInt(e, "FilterCount", FilterCount);
    // The count indexes the condition table: a file never takes it past the table.
    FilterCount = std::clamp<int32_t>(FilterCount, 0, kMaxConditions);
    GetInt(e, "IsActiveFilter", IsActiveFilter);
    ReadText(e, "FilterString", FilterString);
    GetFloat(e, "AmpAllowance", AmpAllowance);
    GetInt(e, "ELT", ELT);
    GetInt(e, "EDT", EDT);
    GetInt(e, "MinSensorCount", MinSensorCount);
    GetInt(e, "MaxSensorCount", MaxSensorCount);
    ReadText(e, "GuardSensorId", GuardSensorId);
    ParseGuardSensors();
    GetInt(e, "NHT", NHT);
    GetInt(e, "MultiHit", MultiHit);
    GetFloat(e, "SoundVelocity", SoundVelocity);
    GetInt(e, "LocationRadius", LocationRadius);
    GetInt(e, "ArriveTimeType", ArriveTimeType);

    // FilterIndex, not the order of the elements, picks the table entry. Entries that no element
    // names keep their old conditions, and of two elements with the same index the later one
    // overwrites the attributes it has.
    for (const TiXmlElement* f = e->FirstChildElement("Filter"); f != nullptr; f = f->NextSiblingElement("Filter")) {
        int32_t index = -1;
        if (!GetInt(f, "FilterIndex", index) || index < 0 || index >= kMaxConditions)
            continue;
        FilterCondition& c = Conditions[index];
        GetInt(f, "FilterParam", c.ParamId);
        settings_xml::GetDouble(f, "FilterMin", c.Min);
        settings_xml::GetDouble(f, "FilterMax", c.Max);
    }
    return 1;
}

// The element is appended, so a child of the same name must be removed beforehand, or ReadXml will
// find the older one first.
int HitEventFilter::WriteXml(TiXmlElement* parent, const char* childName) const
{
    if (parent == nullptr || childName == nullptr)
        return 0;
    using settings_xml::SetDouble;
    using settings_xml::SetInt;
    using settings_xml::SetText;
    TiXmlElement* e = settings_xml::AddChild(parent, childName);
    SetInt(e, "FilterCount", FilterCount);
    SetInt(e, "IsActiveFilter", IsActiveFilter);
    SetText(e, "FilterString", FilterString);
    SetDouble(e, "AmpAllowance", AmpAllowance);
    SetInt(e, "ELT", ELT);
    SetInt(e, "EDT", EDT);
    SetInt(e, "MinSensorCount", MinSensorCount);
    SetInt(e, "MaxSensorCount", MaxSensorCount);
    SetText(e, "GuardSensorId", GuardSensorId);
    SetInt(e, "NHT", NHT);
    SetInt(e, "MultiHit", MultiHit);
    SetDouble(e, "SoundVelocity", SoundVelocity);
    SetInt(e, "LocationRadius", LocationRadius);
    SetInt(e, "ArriveTimeType", ArriveTimeType);

    // Limits the elements, not the stored count: a FilterCount of 25 is written as 25 with 20
    // Filter elements, and ReadXml clamps it to 20.
    const int n = ActiveConditionCount();
    for (int i = 0; i < n; ++i) {
        TiXmlElement* f = settings_xml::AddChild(e, "Filter");
        SetInt(f, "FilterIndex", i);
        SetInt(f, "FilterParam", Conditions[i].ParamId);
        SetDouble(f, "FilterMin", Conditions[i].Min);
        SetDouble(f, "FilterMax", Conditions[i].Max);
    }
    return 1;
}

void HitEventFilter::SetGlobalFilter(const HitEventFilter* filter)
{
    // Pairs with the acquire in GlobalFilter: a thread that sees the new pointer also sees the
    // settings written before it was registered.
    g_globalFilter.store(filter, std::memory_order_release);
}

const HitEventFilter* HitEventFilter::GlobalFilter()
{
    return g_globalFilter.load(std::memory_order_acquire);
}

CMyCriticalSection& HitEventFilter::GlobalFilterLock()
{
    // Built on the first call, which the language makes thread-safe, so the lock is ready even for
    // a caller that runs during static construction.
    static CMyCriticalSection lock;
    return lock;
}

void HitEventFilter::SetStartTimeSource(StartTimeSource source)
{
    g_startTimeSource.store(source, std::memory_order_release);
}
