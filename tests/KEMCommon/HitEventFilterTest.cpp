/*
 * Tests a filter that decides whether a hit passes a set of bounded conditions, and the handling
 * of its settings: guard sensor text, copying, and writing to and reading from XML. Most tests
 * change one setting of a default filter and judge the same base hit. The acquisition start comes
 * from a source shared by all filters, so the test that sets it also resets it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "KEMCommon/HitEventFilter.h"

namespace {

// The hit that the match tests judge. Conditions see derived values: rise time 2100 - 2000 = 100,
// duration 2500 - 2000 = 500, and energy 0.25 as 250. A change here has to be carried into the
// table of bounds.
HitRecord BaseHit()
{
    HitRecord h;
    // Zeroes every field that is not set below, so no result depends on leftover memory.
    std::memset(&h, 0, sizeof h);
    h.channel = 5;
    h.amplitudeDb = 50.0;
    h.counts = 10;
    h.riseCounts = 3;
    h.arrivalNs = 2'000'000;
    h.arrivalUs = 2000;
    h.peakUs = 2100;
    h.endUs = 2500;
    h.energy = 0.25;
    h.rmsMv = 1.5;
    h.aslDb = 30.0;
    h.wallClock = {2026, 1, 1, 1, 10, 20, 30, 0};
    return h;
}

// Sets both the active flag and the count, since without either one Match lets the hit pass
// whatever the bounds are.
HitEventFilter OneCondition(int32_t id, double min, double max)
{
    HitEventFilter f;
    f.IsActiveFilter = 1;
    f.FilterCount = 1;
    f.Conditions[0] = {id, min, max};
    return f;
}

// False makes TestStart report that there is no start time. Tests share it, so set it before use.
bool g_haveStart = true;
bool TestStart(SYSTEMTIME* start)
{
    *start = {2026, 1, 1, 1, 10, 0, 0, 0};
    // The time is filled in either way; the return value alone tells the filter whether to use it.
    return g_haveStart;
}

} // namespace

TEST(HitEventFilterMatch, EmptyRecordsNeverPassOtherHitsPassAnInactiveFilter)
{
    HitEventFilter inactive;
    HitRecord h = BaseHit();
    h.counts = 0;
    h.arrivalNs = 0;
    // No counts and no arrival time make a record empty, and that is rejected even though the
    // filter is inactive.
    EXPECT_EQ(inactive.Match(h), 0);
    h.arrivalNs = 5;
    // An arrival time alone is enough to make it a real hit.
    EXPECT_EQ(inactive.Match(h), 1);

    HitEventFilter noConditions = OneCondition(HitEventFilter::kParamAmplitude, 0, 1);
    // Amplitude 50 lies outside 0 to 1, so the hit passes only because no condition is counted.
    noConditions.FilterCount = 0;
    EXPECT_EQ(noConditions.Match(BaseHit()), 1);
}

// Each parameter: the bounds themselves are kept, a step beyond either is rejected.
TEST(HitEventFilterMatch, BoundsOfEveryParameter)
{
    struct Case {
        int32_t id;
        double value; // the value BaseHit() has for this parameter
        double step;
    } cases[] = {
        {HitEventFilter::kParamChannel, 5, 1},
        {HitEventFilter::kParamAmplitude, 50.0, 0.01},
        {HitEventFilter::kParamCounts, 10, 1},
        {HitEventFilter::kParamDuration, 500, 1},
        {HitEventFilter::kParamEnergy, 250.0, 0.01},
        {HitEventFilter::kParamRiseCounts, 3, 1},
        {HitEventFilter::kParamRiseTime, 100, 1},
        {HitEventFilter::kParamRms, 1.5, 0.01},
        {HitEventFilter::kParamAsl, 30.0, 0.01},
    };
    const HitRecord h = BaseHit();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Equal bounds leave just the value itself, which shows that both ends are inclusive.
        EXPECT_EQ(OneCondition(c.id, c.value, c.value).Match(h), 1);
        // For channel 5 this is the range 6 to 105, just above the value.
        EXPECT_EQ(OneCondition(c.id, c.value + c.step, c.value + 100).Match(h), 0);
        // For channel 5 this is the range -95 to 4, just below it.
        EXPECT_EQ(OneCondition(c.id, c.value - 100, c.value - c.step).Match(h), 0);
    }

    HitRecord amp = BaseHit();
    amp.amplitudeDb = 60.0;
    EXPECT_EQ(OneCondition(HitEventFilter::kParamAmplitude, 40, 60).Match(amp), 1);
    amp.amplitudeDb = 60.01;
    EXPECT_EQ(OneCondition(HitEventFilter::kParamAmplitude, 40, 60).Match(amp), 0);

    // Unknown ids never reject.
    EXPECT_EQ(OneCondition(11, 1e9, 1e9).Match(h), 1);
    // Bounds of 1e9 would reject these values if the id were judged.
    EXPECT_EQ(OneCondition(0, 1e9, 1e9).Match(h), 1);

    // A peak before the arrival wraps the rise time and fails any bounded condition.
    HitRecord wrapped = BaseHit();
    // 1999 - 2000 in unsigned arithmetic gives a number far above the 1e9 limit.
    wrapped.peakUs = wrapped.arrivalUs - 1;
    EXPECT_EQ(OneCondition(HitEventFilter::kParamRiseTime, 0, 1e9).Match(wrapped), 0);
}

TEST(HitEventFilterMatch, EveryConditionMustHold)
{
    HitEventFilter f;
    f.IsActiveFilter = 1;
    f.FilterCount = 2;
    f.Conditions[0] = {HitEventFilter::kParamChannel, 1, 8};
    f.Conditions[1] = {HitEventFilter::kParamCounts, 20, 100};
    // Channel 5 is within 1 to 8, but 10 counts are below 20, and one failed condition is enough.
    EXPECT_EQ(f.Match(BaseHit()), 0);
    f.Conditions[1].Min = 10;
    EXPECT_EQ(f.Match(BaseHit()), 1);
    // Conditions past the count do not apply.
    f.Conditions[2] = {HitEventFilter::kParamChannel, 100, 200};
    // Channels 100 to 200 would reject channel 5, but the count is still 2.
    EXPECT_EQ(f.Match(BaseHit()), 1);
}

TEST(HitEventFilterMatch, TimeOfDayNeedsTheAcquisitionStart)
{
    // Start 10:00:00, hit at 10:20:30: 1230 s.
    const HitEventFilter inWindow = OneCondition(HitEventFilter::kParamTimeOfDay, 1230, 1230);
    const HitEventFilter later = OneCondition(HitEventFilter::kParamTimeOfDay, 1231, 2000);

    HitEventFilter::SetStartTimeSource(nullptr);
    EXPECT_EQ(later.Match(BaseHit()), 1); // no driver: the condition cannot be judged

    HitEventFilter::SetStartTimeSource(&TestStart);
    g_haveStart = true;
    EXPECT_EQ(inWindow.Match(BaseHit()), 1);
    EXPECT_EQ(later.Match(BaseHit()), 0);
    // A source that has no start time counts the same as no source: the condition is skipped, not
    // failed.
    g_haveStart = false;
    EXPECT_EQ(later.Match(BaseHit()), 1);
    // The source is static and would otherwise still be set for later tests.
    HitEventFilter::SetStartTimeSource(nullptr);
}

// Empty parts are skipped, while text without a number gives 0, so "x,5" becomes 0 and 5. Leading
// blanks and trailing letters do not spoil a number.
TEST(HitEventFilterGuards, ParsedFromCommaText)
{
    struct Case {
        const char* text;
        std::vector<int32_t> expected;
    } cases[] = {
        {"3,,7,", {3, 7}},
        {"", {}},
        {"12", {12}},
        {"x,5", {0, 5}},
        {" 4,8abc", {4, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        HitEventFilter f;
        // An old entry shows that parsing replaces the list and does not add to it.
        f.GuardSensors = {99};
        f.GuardSensorId = c.text;
        f.ParseGuardSensors();
        EXPECT_EQ(f.GuardSensors, c.expected);
    }
}

TEST(HitEventFilterCopy, CopiesSettingsAndRebuildsGuards)
{
    HitEventFilter src = OneCondition(HitEventFilter::kParamCounts, 1, 9);
    src.FilterString = "counts";
    src.SensorGroups = {{1, 2, 3}};
    src.EDT = 250;
    src.GuardSensorId = "4,6";
    src.GuardSensors.clear(); // stale list: copies rebuild it from the text
    // Pending hits and the event count are running state, not settings, and the two ways of
    // copying treat them differently.
    src.PendingHits.push_back(BaseHit());
    src.EventCount = 7;

    const HitEventFilter copied(src);
    EXPECT_EQ(copied.Conditions[0].ParamId, HitEventFilter::kParamCounts);
    EXPECT_EQ(copied.FilterString, "counts");
    EXPECT_EQ(copied.SensorGroups, src.SensorGroups);
    EXPECT_EQ(copied.EDT, 250);
    EXPECT_EQ(copied.GuardSensors, (std::vector<int32_t>{4, 6}));
    // Copy construction starts with no pending hits and a count of 0.
    EXPECT_TRUE(copied.PendingHits.empty());
    EXPECT_EQ(copied.EventCount, 0);

    HitEventFilter assigned;
    assigned.EventCount = 3;
    assigned = src;
    // Assignment does take the pending hits over, but the event count becomes 0, neither the old 3
    // nor the source's 7.
    EXPECT_EQ(assigned.PendingHits.size(), 1u);
    EXPECT_EQ(assigned.GuardSensors, (std::vector<int32_t>{4, 6}));
    EXPECT_EQ(assigned.EventCount, 0);
    EXPECT_EQ(assigned.FilterCount, 1);
}

TEST(HitEventFilterXml, WritesTheSettingsFormAndReadsItBack)
{
    HitEventFilter f;
    f.FilterCount = 2;
    f.IsActiveFilter = 1;
    // Holds characters that XML must escape, to show that they survive the round trip.
    f.FilterString = "a<b & \"c\"";
    f.Conditions[0] = {HitEventFilter::kParamAmplitude, 40.0, 60.5};
    f.Conditions[1] = {HitEventFilter::kParamEnergy, -1.0, 12.5};
    f.GuardSensorId = "3,7";
    f.ELT = -5;
    f.SoundVelocity = 3.2f;

    TiXmlElement root("DataFile");
    ASSERT_EQ(f.WriteXml(&root, "AlarmFilter"), 1);
    const TiXmlElement* e = root.FirstChildElement("AlarmFilter");
    ASSERT_NE(e, nullptr);

    std::vector<std::string> names;
    for (const TiXmlAttribute* a = e->FirstAttribute(); a != nullptr; a = a->Next())
        names.emplace_back(a->Name());
    // Names and order are both part of the check, so a new or moved attribute has to be entered
    // here too.
    EXPECT_EQ(names, (std::vector<std::string>{"FilterCount", "IsActiveFilter", "FilterString", "AmpAllowance",
                                               "ELT", "EDT", "MinSensorCount", "MaxSensorCount", "GuardSensorId",
                                               "NHT", "MultiHit", "SoundVelocity", "LocationRadius",
                                               "ArriveTimeType"}));
    EXPECT_STREQ(e->Attribute("AmpAllowance"), "3.000000000000000000");
    EXPECT_STREQ(e->Attribute("SoundVelocity"), "3.200000047683715820"); // widened float
    EXPECT_STREQ(e->Attribute("ELT"), "-5");

    const TiXmlElement* c1 = e->FirstChildElement("Filter")->NextSiblingElement("Filter");
    ASSERT_NE(c1, nullptr);
    EXPECT_STREQ(c1->Attribute("FilterIndex"), "1");
    EXPECT_STREQ(c1->Attribute("FilterParam"), "6");
    EXPECT_STREQ(c1->Attribute("FilterMin"), "-1.000000000000000000");
    EXPECT_STREQ(c1->Attribute("FilterMax"), "12.500000000000000000");
    // Two elements for a FilterCount of 2: unused slots are not written.
    EXPECT_EQ(c1->NextSiblingElement("Filter"), nullptr);

    HitEventFilter back;
    ASSERT_EQ(back.ReadXml(&root, "AlarmFilter"), 1);
    EXPECT_EQ(back.FilterCount, 2);
    EXPECT_EQ(back.IsActiveFilter, 1);
    EXPECT_EQ(back.FilterString, f.FilterString);
    EXPECT_EQ(back.Conditions[1].ParamId, HitEventFilter::kParamEnergy);
    EXPECT_EQ(back.Conditions[1].Max, 12.5);
    // The list was never filled in the written filter; reading builds it from the text "3,7".
    EXPECT_EQ(back.GuardSensors, (std::vector<int32_t>{3, 7}));
    EXPECT_EQ(back.ELT, -5);
    // Enough decimals are written for the float to come back exactly.
    EXPECT_EQ(back.SoundVelocity, 3.2f);
}

TEST(HitEventFilterXml, PartialAndHostileElements)
{
    TiXmlDocument doc;
    doc.Parse("<DataFile><ParamFilter FilterCount=\"99\" EDT=\"abc\" NHT=\"250\">"
              "<Filter FilterIndex=\"20\" FilterParam=\"3\" FilterMin=\"1\" FilterMax=\"2\"/>"
              "<Filter FilterIndex=\"-1\" FilterParam=\"3\"/>"
              "<Filter FilterParam=\"3\"/>"
              "<Filter FilterIndex=\"19\" FilterParam=\"4\" FilterMax=\"x\"/>"
              "</ParamFilter></DataFile>");
    ASSERT_FALSE(doc.Error());

    HitEventFilter f;
    f.FilterString = "old";
    f.GuardSensorId = "1";
    f.GuardSensors = {1};
    // Fills the last slot beforehand to show which parts an incomplete element leaves alone.
    f.Conditions[19] = {9, 5.0, 6.0};
    EXPECT_EQ(f.ReadXml(doc.RootElement(), "AlarmFilter"), 0); // absent child: unchanged
    EXPECT_EQ(f.FilterString, "old");

    ASSERT_EQ(f.ReadXml(doc.RootElement(), "ParamFilter"), 1);
    // The 99 in the element is cut down to the table size.
    EXPECT_EQ(f.FilterCount, HitEventFilter::kMaxConditions); // never past the table
    EXPECT_EQ(f.EDT, 1000);                                  // not a number: unchanged
    EXPECT_EQ(f.NHT, 250);
    EXPECT_EQ(f.MinSensorCount, 3);                          // absent: unchanged
    EXPECT_EQ(f.FilterString, "");                           // absent text: emptied
    EXPECT_TRUE(f.GuardSensors.empty());
    // Index 19 is the last valid slot. Its parameter is taken over, while the absent minimum and
    // the unreadable maximum keep 5.0 and 6.0.
    EXPECT_EQ(f.Conditions[19].ParamId, 4);
    EXPECT_EQ(f.Conditions[19].Min, 5.0);
    EXPECT_EQ(f.Conditions[19].Max, 6.0);
    // Indexes 20 and -1 and the missing index were skipped; in particular, a missing index does
    // not fall back to slot 0.
    for (int i = 0; i < 19; ++i)
        EXPECT_EQ(f.Conditions[i].ParamId, 0) << i;

    EXPECT_EQ(f.ReadXml(nullptr, "ParamFilter"), 0);
    EXPECT_EQ(f.WriteXml(nullptr, "ParamFilter"), 0);
}
