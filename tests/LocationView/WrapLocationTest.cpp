// A box view follows hits whose numbers pass the 32-bit wrap, and locates every event.
#include <gtest/gtest.h>

#include "LocationViewSupport.h"

using namespace locview_test;
using tarq_test::RecordingSession;

TEST(CubeViewAcrossTheWrap, EveryEventIsLocatedWhenTheHitNumbersWrap)
{
    // 500 events of eight hits: the numbers wrap after 250 of them.
    constexpr Source kSource{310.0, 420.0, 555.0};
    // The first number is 4294965296, so 2000 hits, or 250 events of eight, fit up to 4294967295.
    // Event 251 starts at number 0.
    constexpr uint32_t kFirstHit = 0xFFFFFFFFu - 1999;
    tarq_test::RecordingBuilder::Shape shape = KnownSourceShape(500, kSource);
    shape.FirstHit = kFirstHit;
    RecordingSession session(shape);
    ASSERT_TRUE(session.Ready());
    CKEMLocationView_Cube view(session);
    view.resize(400, 300);
    view.SetUpLocation();
    auto settings = CubeSettings();
    ASSERT_EQ(view.LoadSettings(settings.get()), 1);
    view.Reset(1);

    // The sum wraps in unsigned arithmetic: 4294965296 + 4000 is 2000, an end number smaller than
    // the first one. The view must therefore compare hit numbers by distance or equality, not by
    // size.
    session.SetDriver(true, 1, kFirstHit + 4000);
    ASSERT_TRUE(PollUntil([&] { return view.NextHit() == kFirstHit + 4000; }, [&] { view.PollStep(); }))
        << "stopped at " << view.NextHit();
    session.SetDriver(true, 0, kFirstHit + 4000);
    ASSERT_TRUE(PollUntil([&] { return view.Clusters().size() == 500; }, [&] { view.PollStep(); }))
        << view.Clusters().size() << " located";
    // The same bounds hold on both sides of the wrap, since the one source produced the events
    // before and after it.
    for (const LocationCluster& c : view.Clusters()) {
        EXPECT_NEAR(c.x, kSource.x, 3.0);
        EXPECT_NEAR(c.y, kSource.y, 3.0);
        EXPECT_NEAR(c.z, kSource.z, 3.0);
    }
}
