/*
 * Checks how CalibrationData keeps its sensors and pair records in step while sensors are deleted,
 * added back or restored from the initial sets. The fixture loads four sensors and their six
 * records before each test, sensors first, since their number decides how many records are
 * accepted. The tests then compare the order of the ids and of the deltaT values, which shows
 * whether each pair still has its own record.
 */
#include <gtest/gtest.h>

#include "BreskoFixtures.h"
#include "CalibrationData.h"
#include "PairGeometry.h"

using namespace bresko;
using namespace bresko_test;

namespace {

class CalibrationDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The ids 11 to 14 differ from the positions 0 to 3, so a mix-up of id and index shows.
        // The record 13/11 is given in reverse on purpose.
        const std::vector<COORDINATE> sensors{Point(11, 0, 0), Point(12, 1000, 0), Point(13, 0, 1000),
                                              Point(14, 1000, 1000)};
        // Each record's deltaT names its pair: 1213 for 12/13.
        const std::vector<HYPERBOLA> records{Record(11, 12, 1112), Record(13, 11, 1113), Record(11, 14, 1114),
                                             Record(12, 13, 1213), Record(12, 14, 1214), Record(13, 14, 1314)};
        ASSERT_EQ(data.SetSensorCoordinate(sensors.data(), 4), 6);
        ASSERT_EQ(data.SetHyperbola(records.data(), 6), 0);
    }

    std::vector<int> ids() const
    {
        std::vector<int> out;
        for (const COORDINATE& s : data.sensors())
            out.push_back(s.id);
        return out;
    }
    std::vector<int> deltaTs() const
    {
        std::vector<int> out;
        for (const HYPERBOLA& r : data.records())
            out.push_back(r.deltaT);
        return out;
    }

    CalibrationData data;
};

} // namespace

TEST_F(CalibrationDataTest, BadCountsChangeNothing)
{
    // Four sensors need exactly six records, so one too few and one too many are both refused.
    const std::vector<HYPERBOLA> five(5, Record(1, 2, 9));
    EXPECT_EQ(data.SetHyperbola(five.data(), 5), -1);
    const std::vector<HYPERBOLA> seven(7, Record(1, 2, 9));
    EXPECT_EQ(data.SetHyperbola(seven.data(), 7), -1);
    EXPECT_EQ(data.SetSensorCoordinate(nullptr, 0), -1);
    EXPECT_EQ(data.SetLocationCoordinate(nullptr, 0), -1);
    EXPECT_EQ(ids(), (std::vector<int>{11, 12, 13, 14}));
    EXPECT_EQ(deltaTs(), (std::vector<int>{1112, 1113, 1114, 1213, 1214, 1314}));
}

TEST_F(CalibrationDataTest, OneSensorHasNoPairs)
{
    CalibrationData one;
    const COORDINATE s = Point(1, 0, 0);
    EXPECT_EQ(one.SetSensorCoordinate(&s, 1), 0);
    // One sensor makes 1 x 0 / 2 = 0 pairs, so zero records is the matching count and the null
    // pointer is accepted.
    EXPECT_EQ(one.SetHyperbola(nullptr, 0), 0);
    // A target before any sensors is only stored.
    CalibrationData empty;
    EXPECT_EQ(empty.SetLocationCoordinate(10, 20, 30), 0);
    EXPECT_EQ(empty.target().x, 10);
}

TEST_F(CalibrationDataTest, RecordsTakeThePaletteInitialSetKeepsCallersColours)
{
    // Colours go by position in the list, checked at the first and the last record.
    EXPECT_EQ(data.records()[0].color, kPalette[0]);
    EXPECT_EQ(data.records()[5].color, kPalette[5]);
    EXPECT_EQ(data.initialRecords()[5].color, 0x123456u);
}

TEST_F(CalibrationDataTest, DeleteDownToThreeThenRefuse)
{
    // The argument is a position: 0 removes sensor 11 and its three records. That leaves the
    // minimum of three, so the next call is refused and changes nothing.
    EXPECT_EQ(data.DeleteSensor(0), CalibrationData::Edit::Done);
    EXPECT_EQ(ids(), (std::vector<int>{12, 13, 14}));
    // Each remaining pair keeps its own record, in order.
    EXPECT_EQ(deltaTs(), (std::vector<int>{1213, 1214, 1314}));
    EXPECT_EQ(data.DeleteSensor(0), CalibrationData::Edit::Refused);
    EXPECT_EQ(ids(), (std::vector<int>{12, 13, 14}));
}

TEST_F(CalibrationDataTest, AddingBackPutsTheSensorLastWithItsOwnRecords)
{
    ASSERT_EQ(data.DeleteSensor(1), CalibrationData::Edit::Done);
    EXPECT_EQ(data.AddSensor(2), CalibrationData::Edit::Ignored); // 13 is still there
    // AddSensor counts positions in the initial set, where 1 is sensor 12; in the current list 1
    // would be 13, which is still there. The three records of 12 go to the end as well.
    ASSERT_EQ(data.AddSensor(1), CalibrationData::Edit::Done);
    EXPECT_EQ(ids(), (std::vector<int>{11, 13, 14, 12}));
    EXPECT_EQ(deltaTs(), (std::vector<int>{1113, 1114, 1314, 1112, 1213, 1214}));
    // With 12 now last, the order of the pairs no longer matches that of the records, so each
    // record is looked up by its ids. The pair 14/12 must find 1214, hence the smaller id first.
    for (const SensorPair& p : PairsOf(4)) {
        const int a = data.sensors()[static_cast<size_t>(p.i)].id;
        const int b = data.sensors()[static_cast<size_t>(p.j)].id;
        const int k = FindRecord(data.records(), a, b);
        ASSERT_GE(k, 0);
        const int name = data.records()[static_cast<size_t>(k)].deltaT;
        EXPECT_EQ(name, std::min(a, b) * 100 + std::max(a, b));
    }
}

TEST_F(CalibrationDataTest, SelectingACandidateRestoresTheInitialSets)
{
    COORDINATE candidate = Point(0, 1500, 800);
    candidate.hitSequence[0] = 120;
    ASSERT_EQ(data.SetLocationCoordinate(&candidate, 1), 0);
    ASSERT_EQ(data.DeleteSensor(3), CalibrationData::Edit::Done);
    // Only one candidate was given, so index 1 is ignored and sensor 14 stays deleted until index
    // 0 is selected.
    EXPECT_EQ(data.SelectLocationPoint(1), CalibrationData::Edit::Ignored);
    ASSERT_EQ(data.SelectLocationPoint(0), CalibrationData::Edit::Done);
    EXPECT_EQ(data.location().x, 1500);
    EXPECT_EQ(data.target().y, 800);
    EXPECT_EQ(data.target().hitSequence[0], 120);
    EXPECT_EQ(ids(), (std::vector<int>{11, 12, 13, 14}));
    EXPECT_EQ(data.records().size(), 6u);
}

TEST_F(CalibrationDataTest, InitialSetsAreKeptOnceUntilRearmed)
{
    const std::vector<COORDINATE> two{Point(1, 0, 0), Point(2, 10, 0)};
    // SetUp's four sensors already are the initial set, so this second set becomes current without
    // replacing them.
    ASSERT_EQ(data.SetSensorCoordinate(two.data(), 2), 1);
    EXPECT_EQ(data.initialSensors().size(), 4u);
    // Clear(false) leaves the next set out of the initial one, which stays empty; after
    // Clear(true) the next set is kept as initial again.
    data.Clear(false);
    EXPECT_TRUE(data.sensors().empty());
    ASSERT_EQ(data.SetSensorCoordinate(two.data(), 2), 1);
    EXPECT_TRUE(data.initialSensors().empty());
    data.Clear(true);
    ASSERT_EQ(data.SetSensorCoordinate(two.data(), 2), 1);
    EXPECT_EQ(data.initialSensors().size(), 2u);
}
