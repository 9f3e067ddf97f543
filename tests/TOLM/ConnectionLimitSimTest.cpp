/*
 * Fills the server with kMaxConnections simulated devices and checks that it reports the limit and
 * stops accepting, then has one more device connect and send. The frames of that device must stay
 * out of the consumer until another device closes. The limit has to be confirmed before the extra
 * device connects, or that device could still get a place.
 */
#include <memory>
#include <thread>

#include "ServerHarness.h"

using namespace tolm_test;

TEST_F(ServerTest, TwoHundredConnectionsStopAcceptingUntilOneCloses)
{
    ASSERT_TRUE(StartServer());
    std::vector<std::unique_ptr<netdevice::SimDevice>> devices;
    netdevice::StreamBuilder hello("HELO", {}, 3);
    const netdevice::Bytes first = hello.Frames(1, netdevice::NowNs(), 1000);
    for (int i = 0; i < DRAL1_SERVER::kMaxConnections; ++i) {
        devices.push_back(std::make_unique<netdevice::SimDevice>());
        ASSERT_TRUE(devices.back()->Connect("127.0.0.1", port)) << "device " << i;
        // A device counts once it has sent something.
        ASSERT_TRUE(devices.back()->Send(first)) << "device " << i;
    }
    ASSERT_TRUE(Eventually([&] { return server.ConnectionCount() == DRAL1_SERVER::kMaxConnections; }));
    const std::string limit = "The number of device connections reaches the maximum allowed by the system";
    ASSERT_TRUE(Eventually([&] { return server.Logged(limit); }));
    EXPECT_EQ(server.LevelOf(limit), 1);
    EXPECT_FALSE(server.IsAccepting());

    // One more device: the kernel completes its handshake, but the server takes it only
    // when a place frees up.
    netdevice::StreamBuilder builder("X201", {}, 1);
    netdevice::SimDevice extra;
    ASSERT_TRUE(extra.Connect("127.0.0.1", port));
    ASSERT_TRUE(extra.Send(builder.Frames(3, netdevice::NowNs(), 1000)));
    // Nothing signals that a device was left waiting, so this pause gives a wrong accept time to
    // show.
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(server.ConnectionCount(), DRAL1_SERVER::kMaxConnections);
    EXPECT_EQ(consumer.FrameCount("X201"), 0u);

    devices.front()->Close();
    ASSERT_TRUE(consumer.WaitFor([&] { return consumer.FrameCountLocked("X201") == 3; }));
    EXPECT_TRUE(consumer.Frames("X201") == builder.Expected());
    // One closed and one taken bring the count back to the maximum, so accepting is off again.
    EXPECT_EQ(server.ConnectionCount(), DRAL1_SERVER::kMaxConnections);
    EXPECT_FALSE(server.IsAccepting());

    // The others still work.
    netdevice::StreamBuilder last("LAST", {}, 2);
    ASSERT_TRUE(devices.back()->Send(last.Frames(2, netdevice::NowNs(), 1000)));
    EXPECT_TRUE(consumer.WaitFor([&] { return consumer.FrameCountLocked("LAST") == 2; }));
}
