#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "KEMCommon/HitEventFilter.h"

namespace {

struct H {
    int32_t channel;
    uint64_t us;
    double amp = 50.0;
};

HitRecord MakeHit(const H& h, uint32_t sequence)
{
    HitRecord r;
    std::memset(&r, 0, sizeof r);
    r.sequence = sequence;
    r.channel = h.channel;
    r.arrivalUs = h.us;
    r.arrivalNs = h.us * 1000 + 1;
    r.amplitudeDb = h.amp;
    r.counts = 5;
    return r;
}

// The location view's filter: EDT and NHT 1000 µs, three sensors, and for every channel
// 1..9 a group it heads that holds all the others.
class GroupEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int32_t head = 1; head <= 9; ++head) {
            std::vector<int32_t> group{head};
            for (int32_t ch = 1; ch <= 9; ++ch)
                if (ch != head)
                    group.push_back(ch);
            filter_.SensorGroups.push_back(group);
        }
        buffer_.assign(HitEventFilter::kGroupBufferRecords, HitRecord{});
        HitEventFilter::SetGlobalFilter(nullptr);
    }
    void TearDown() override { HitEventFilter::SetGlobalFilter(nullptr); }

    // Runs one call; the result is the output as events of channels.
    std::vector<std::vector<int32_t>> Call(std::initializer_list<H> hits)
    {
        int count = 0;
        for (const H& h : hits) {
            buffer_[count] = MakeHit(h, next_++);
            ++count;
        }
        const int n = filter_.GroupEvents(buffer_.data(), count);
        EXPECT_EQ(n, count);
        return Events(n);
    }
    std::vector<std::vector<int32_t>> Flush() { return Call({}); }

    std::vector<std::vector<int32_t>> Events(int n)
    {
        std::vector<std::vector<int32_t>> events(1);
        for (int i = 0; i < n; ++i) {
            if (IsSeparatorRecord(buffer_[i])) {
                EXPECT_EQ(std::memcmp(&buffer_[i], &separator_, sizeof separator_), 0);
                events.emplace_back();
            } else {
                events.back().push_back(buffer_[i].channel);
            }
        }
        EXPECT_TRUE(events.back().empty()) << "every event ends with a separator";
        events.pop_back();
        return events;
    }

    std::vector<uint64_t> PendingTimes() const
    {
        std::vector<uint64_t> t;
        for (const HitRecord& h : filter_.PendingHits)
            t.push_back(uint64_t{h.arrivalUs}); // a copy: the record is packed
        return t;
    }

    using Events_ = std::vector<std::vector<int32_t>>;
    HitEventFilter filter_;
    std::vector<HitRecord> buffer_;
    uint32_t next_ = 0;
    const HitRecord separator_ = MakeSeparatorRecord();
};

} // namespace

TEST_F(GroupEvents, HitsWithinTheDefinitionTimeFormOneEvent)
{
    EXPECT_EQ(Call({{1, 0}, {2, 400}, {3, 800}, {4, 1200}}), (Events_{{1, 2, 3}}));
    EXPECT_EQ(PendingTimes(), (std::vector<uint64_t>{1200}));
    EXPECT_EQ(filter_.EventCount, 1);
    // The hits are written as they came, sequence numbers included.
    EXPECT_EQ(buffer_[0].sequence, 0u);
    EXPECT_EQ(buffer_[2].sequence, 2u);
}

TEST_F(GroupEvents, DuplicateChannelIsLeftOutAndTheRestIsTooSmall)
{
    EXPECT_TRUE(Call({{1, 0}, {1, 400}, {3, 800}, {4, 1200}}).empty());
    EXPECT_EQ(filter_.EventCount, 0);
    // The first hit went; the duplicate now heads a group that a flush closes.
    EXPECT_EQ(PendingTimes(), (std::vector<uint64_t>{400, 800, 1200}));
    EXPECT_EQ(Flush(), (Events_{{1, 3, 4}}));

    // An event accepted without its duplicate still gives up the first pending hit after it,
    // the duplicate here, which would otherwise head an event of the later hits.
    filter_.ELT = 0;
    EXPECT_EQ(Call({{1, 10000}, {2, 10100}, {1, 10200}, {3, 10300}, {4, 11100}, {6, 11150}, {9, 15000}}),
              (Events_{{1, 2, 3}}));
    EXPECT_EQ(PendingTimes(), (std::vector<uint64_t>{11150, 15000}));
}

TEST_F(GroupEvents, PendingHitsCompleteAnEventInALaterCall)
{
    EXPECT_TRUE(Call({{1, 0}, {2, 300}}).empty());
    EXPECT_TRUE(Call({{3, 600}}).empty()); // still inside the definition time
    EXPECT_EQ(Call({{4, 5000}}), (Events_{{1, 2, 3}}));
    EXPECT_EQ(PendingTimes(), (std::vector<uint64_t>{5000}));
}

TEST_F(GroupEvents, FlushClosesAGroupStillInsideTheDefinitionTime)
{
    EXPECT_TRUE(Call({{1, 0}, {2, 100}, {3, 200}}).empty());
    EXPECT_EQ(Flush(), (Events_{{1, 2, 3}}));
    EXPECT_TRUE(filter_.PendingHits.empty());
    // A flush of too few hits writes nothing and keeps them.
    EXPECT_TRUE(Call({{1, 10000}, {2, 10100}}).empty());
    EXPECT_TRUE(Flush().empty());
    EXPECT_EQ(filter_.PendingHits.size(), 2u);
}

TEST_F(GroupEvents, MinimumSensorCountAndNeighbourTime)
{
    // Two hits close together, the third beyond the neighbour time: no event, and the
    // group's first hit is given up.
    filter_.NHT = 300;
    EXPECT_TRUE(Call({{1, 0}, {2, 200}, {3, 600}, {4, 5000}}).empty());
    EXPECT_EQ(PendingTimes(), (std::vector<uint64_t>{600, 5000}));

    filter_.MinSensorCount = 2;
    EXPECT_EQ(Call({{5, 9000}, {6, 9100}, {7, 20000}}), (Events_{{5, 6}}));
}

TEST_F(GroupEvents, LockoutDropsHitsAfterAnEventWithinOneCall)
{
    struct Case {
        int32_t elt;
        size_t events;
    } cases[] = {{0, 3}, {1000, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elt);
        filter_ = HitEventFilter();
        filter_.SensorGroups = {{1, 2, 3}};
        filter_.EDT = 300;
        filter_.ELT = c.elt;
        const auto events = Call({{1, 0}, {2, 100}, {3, 200},
                                  {1, 500}, {2, 600}, {3, 700},
                                  {1, 1300}, {2, 1400}, {3, 1500}, {1, 5000}});
        EXPECT_EQ(events.size(), c.events);
    }

    // The lockout does not reach into the next call.
    filter_ = HitEventFilter();
    filter_.SensorGroups = {{1, 2, 3}};
    filter_.EDT = 300;
    EXPECT_EQ(Call({{1, 0}, {2, 100}, {3, 200}, {1, 500}}).size(), 1u);
    EXPECT_EQ(Call({{2, 600}, {3, 700}, {1, 5000}}).size(), 1u);

    // A hit delivered late, behind later ones, is inside the lockout all the same.
    filter_ = HitEventFilter();
    filter_.SensorGroups = {{1, 2, 3}};
    filter_.EDT = 300;
    ASSERT_EQ(Call({{1, 0}, {2, 100}, {3, 200}, {1, 1500}, {2, 1600}, {3, 700}, {3, 1700}, {1, 5000}}).size(), 2u);
    EXPECT_EQ(uint64_t{buffer_[6].arrivalUs}, 1700u); // the second event's channel 3
}

TEST_F(GroupEvents, GuardSensors)
{
    filter_.GuardSensorId = "1,9";
    filter_.ParseGuardSensors();
    // An event whose first hit is a guard sensor's is never written.
    EXPECT_TRUE(Call({{1, 0}, {2, 100}, {3, 200}, {4, 300}, {5, 5000}}).empty());
    EXPECT_EQ(PendingTimes(), (std::vector<uint64_t>{5000}));
    EXPECT_TRUE(Flush().empty());

    // A guard hit inside an event is taken out of it and out of the pending hits.
    filter_.PendingHits.clear();
    EXPECT_EQ(Call({{2, 10000}, {9, 10050}, {3, 10100}, {4, 10200}, {5, 20000}}), (Events_{{2, 3, 4}}));
    EXPECT_EQ(PendingTimes(), (std::vector<uint64_t>{20000}));
}

TEST_F(GroupEvents, AmplitudeAllowanceOfTheSecondHit)
{
    struct Case {
        double second;
        bool accepted;
    } cases[] = {{53.0, true}, {53.5, false}, {20.0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        filter_.PendingHits.clear();
        const auto events = Call({{1, 0, 50.0}, {2, 100, c.second}, {3, 200}, {4, 5000}});
        EXPECT_EQ(events.size(), c.accepted ? 1u : 0u);
    }
}

TEST_F(GroupEvents, SensorGroupsHeadedByTheFirstHit)
{
    filter_.SensorGroups = {{1, 2, 3}, {1, 4, 5}, {4, 1, 2}};
    // 1 fits both groups headed by 1; 4 keeps only {1,4,5}; 2 is left out; 5 joins.
    EXPECT_EQ(Call({{1, 0}, {4, 100}, {2, 200}, {5, 300}, {6, 5000}}), (Events_{{1, 4, 5}}));
    // The hit left out stays pending until the lockout passes over it.
    filter_.ELT = 0;
    filter_.PendingHits.clear();
    EXPECT_EQ(Call({{1, 10000}, {4, 10100}, {2, 10200}, {5, 10300}, {6, 20000}}), (Events_{{1, 4, 5}}));
    EXPECT_EQ(PendingTimes(), (std::vector<uint64_t>{10200, 20000}));

    // No group headed by the first channel: that hit is given up.
    filter_.PendingHits.clear();
    EXPECT_TRUE(Call({{2, 30000}, {1, 30100}, {3, 30200}, {9, 40000}}).empty());
    EXPECT_EQ(PendingTimes(), (std::vector<uint64_t>{30200, 40000}));

    // Too few hits of the group: every candidate hit is dropped.
    filter_.SensorGroups = {{1, 2}};
    filter_.PendingHits.clear();
    EXPECT_TRUE(Call({{1, 50000}, {2, 50100}, {3, 50200}, {4, 60000}}).empty());
    EXPECT_EQ(PendingTimes(), (std::vector<uint64_t>{60000}));
}

TEST_F(GroupEvents, GlobalAndOwnFiltersDecideWhatIsPending)
{
    HitEventFilter global;
    global.IsActiveFilter = 1;
    global.FilterCount = 1;
    global.Conditions[0] = {HitEventFilter::kParamChannel, 1, 3};
    HitEventFilter::SetGlobalFilter(&global);
    filter_.IsActiveFilter = 1;
    filter_.FilterCount = 1;
    filter_.Conditions[0] = {HitEventFilter::kParamAmplitude, 40, 100};

    EXPECT_EQ(Call({{1, 0}, {5, 50}, {2, 100, 30.0}, {2, 150}, {3, 200}, {3, 5000}}), (Events_{{1, 2, 3}}));

    global.IsActiveFilter = 0; // an inactive global filter lets everything through
    filter_.PendingHits.clear();
    EXPECT_EQ(Call({{1, 10000}, {5, 10050}, {6, 10100}, {9, 20000}}), (Events_{{1, 5, 6}}));
}

TEST_F(GroupEvents, PendingHitsAreBoundedAcrossCalls)
{
    filter_.EDT = 1'000'000;
    filter_.NHT = 1'000'000;
    for (uint32_t i = 0; i < 250; ++i)
        buffer_[i] = MakeHit({1, i}, i);
    int count = 250;
    EXPECT_EQ(filter_.GroupEvents(buffer_.data(), count), 0);
    EXPECT_EQ(filter_.PendingHits.size(), 250u);

    EXPECT_TRUE(Call({{2, 300}}).empty());
    ASSERT_EQ(filter_.PendingHits.size(), 201u);
    EXPECT_EQ(filter_.PendingHits.front().sequence, 50u); // the oldest went first
}

TEST_F(GroupEvents, AFullBufferKeepsTheNextEventPending)
{
    // Room for one event of three hits and its separator, not for two.
    constexpr int kCapacity = 8;
    const std::vector<H> hits = {{1, 0}, {2, 100}, {3, 200}, {1, 5000}, {2, 5100}, {3, 5200}, {4, 9000}};
    for (size_t i = 0; i < hits.size(); ++i)
        buffer_[i] = MakeHit(hits[i], static_cast<uint32_t>(i));
    buffer_[kCapacity] = MakeHit({77, 1}, 77); // past the buffer: must stay untouched
    int count = static_cast<int>(hits.size());
    EXPECT_EQ(filter_.GroupEvents(buffer_.data(), count, kCapacity), 4);
    EXPECT_EQ(Events(count), (Events_{{1, 2, 3}}));
    EXPECT_EQ(buffer_[kCapacity].channel, 77);
    EXPECT_EQ(filter_.EventCount, 1);

    count = 0;
    EXPECT_EQ(filter_.GroupEvents(buffer_.data(), count, kCapacity), 4);
    EXPECT_EQ(Events(count), (Events_{{1, 2, 3}}));
    EXPECT_EQ(filter_.EventCount, 2);

    count = 3;
    EXPECT_EQ(filter_.GroupEvents(nullptr, count), 0);
    EXPECT_EQ(count, 0);
}
