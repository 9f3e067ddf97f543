#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include <thread>

#include "KEMCommon/IniCache.h"
#include "ServerHarness.h"

using namespace tolm_test;
using DRAL1_SERVER::CDRAL1DataServer;

namespace {

netdevice::StreamOptions Faulty(int waveSamples)
{
    netdevice::StreamOptions options;
    options.junkPercent = 30;
    options.badHeaderPercent = 10;
    options.otherKindPercent = 15;
    options.strayPercent = 15;
    options.waveSamples = waveSamples;
    return options;
}

// Brings up the loopback of the calling thread's network namespace.
bool LoopbackUp()
{
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(s, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = short(request.ifr_flags | IFF_UP);
    up = up && ::ioctl(s, SIOCSIFFLAGS, &request) == 0;
    ::close(s);
    return up;
}

} // namespace

TEST_F(ServerTest, ThreeDevicesWithFaultyStreamsGetExactlyTheirFramesInOrder)
{
    ASSERT_TRUE(StartServer());
    struct Plan {
        const char* id;
        const char* from;
        int waveSamples; // the last one's waveforms span several reads
        size_t maxPiece;
    };
    const Plan plans[] = {{"DVA1", "127.0.0.2", 50, 40}, {"DVB2", "127.0.0.3", 300, 900}, {"DVC3", "127.0.0.4", 6000, 5000}};
    std::vector<netdevice::StreamBuilder> builders;
    std::vector<Bytes> streams;
    for (uint32_t i = 0; i < 3; ++i) {
        builders.emplace_back(plans[i].id, Faulty(plans[i].waveSamples), 100 + i);
        streams.push_back(builders[i].Frames(300, netdevice::NowNs(), 250'000));
    }

    std::vector<std::thread> devices;
    for (size_t i = 0; i < 3; ++i)
        devices.emplace_back([&, i] {
            netdevice::SimDevice device;
            ASSERT_TRUE(device.Connect("127.0.0.1", port, plans[i].from));
            std::mt19937 random(static_cast<uint32_t>(i));
            ASSERT_TRUE(device.SendPieces(netdevice::SplitRandomly(streams[i], plans[i].maxPiece, random)));
            // Stay connected until everything is through, so the close cannot race it.
            consumer.WaitFor([&] { return consumer.FrameCountLocked(plans[i].id) >= builders[i].Expected().size(); });
        });
    for (auto& t : devices)
        t.join();

    for (size_t i = 0; i < 3; ++i) {
        const std::vector<Bytes> got = consumer.Frames(plans[i].id);
        ASSERT_EQ(got.size(), builders[i].Expected().size()) << plans[i].id;
        EXPECT_TRUE(got == builders[i].Expected()) << plans[i].id << ": frames differ";
    }
}

TEST_F(ServerTest, IdleComesWhileQuietAndNotUnderSteadyTraffic)
{
    ASSERT_TRUE(StartServer());
    ASSERT_TRUE(consumer.WaitFor([&] { return consumer.IdleCountLocked() >= 2; }, 2s));

    // A frame every 10 ms for 600 ms, with the time each one left.
    netdevice::SimDevice device;
    ASSERT_TRUE(device.Connect("127.0.0.1", port));
    netdevice::StreamBuilder builder("STDY", {}, 1);
    std::vector<std::chrono::steady_clock::time_point> sentAt;
    for (int i = 0; i < 60; ++i) {
        ASSERT_TRUE(device.Send(builder.NextFrame(netdevice::NowNs())));
        sentAt.push_back(std::chrono::steady_clock::now());
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(consumer.WaitFor([&] { return consumer.FrameCountLocked("STDY") == sentAt.size(); }));
    size_t idles = 0;
    for (const auto& e : consumer.Events())
        idles += e.idle;
    // Quiet again after the stream: the notices come back.
    ASSERT_TRUE(consumer.WaitFor([&] { return consumer.IdleCountLocked() > idles; }, 2s));

    // No notice between two frames, unless this machine held the sender back for nearly
    // the whole 200 ms between them.
    size_t frame = 0;
    for (const auto& e : consumer.Events()) {
        if (!e.idle) {
            ++frame;
            continue;
        }
        if (frame == 0 || frame == sentAt.size())
            continue;
        EXPECT_GE(sentAt[frame] - sentAt[frame - 1], 190ms) << "idle notice between frames " << frame - 1 << " and " << frame;
    }
}

TEST_F(ServerTest, DeviceCountsAsConnectedOnlyOnceItsFirstBytesArrive)
{
    ASSERT_TRUE(StartServer());
    netdevice::SimDevice device;
    ASSERT_TRUE(device.Connect("127.0.0.1", port));
    ASSERT_TRUE(Eventually([&] { return server.SocketCount() == 1; })) << "accepted";
    EXPECT_EQ(server.ConnectionCount(), 0);
    EXPECT_FALSE(server.Logged("Device connected."));

    netdevice::StreamBuilder builder("FRST", {}, 4);
    ASSERT_TRUE(device.Send(builder.Frames(2, netdevice::NowNs(), 1000)));
    ASSERT_TRUE(consumer.WaitFor([&] { return consumer.FrameCountLocked("FRST") == 2; }));
    EXPECT_TRUE(consumer.Frames("FRST") == builder.Expected()) << "the first bytes are data like any other";
    EXPECT_EQ(server.ConnectionCount(), 1);
    EXPECT_TRUE(server.Logged("Device connected. Device IP: 127.0.0.1"));
}

TEST_F(ServerTest, DeviceThatClosesOrResetsLeavesTheServerAcceptingAndItsBytesBehind)
{
    ASSERT_TRUE(StartServer());
    {
        netdevice::SimDevice silent;
        ASSERT_TRUE(silent.Connect("127.0.0.1", port));
        ASSERT_TRUE(Eventually([&] { return server.SocketCount() == 1; }));
    }
    // Gone before it said anything: a disconnection that never was a connection. The count
    // drops before the line is logged, and accepting is armed again after it: wait for each
    // thing checked.
    ASSERT_TRUE(Eventually([&] { return server.SocketCount() == 0; }));
    EXPECT_TRUE(Eventually([&] { return server.Logged("Device end disconnection: 127.0.0.1"); }));
    EXPECT_TRUE(Eventually([&] { return server.IsAccepting(); }));
    EXPECT_FALSE(server.Logged("Device connected."));

    // A device dies half-way through a frame whose header announces a long payload.
    const char id[4] = {'H', 'A', 'L', 'F'};
    const Bytes big = netdevice::MakeFrame(id, 1, netdevice::MarkedWavePayload(1, std::vector<int16_t>(2000, 7)));
    {
        netdevice::SimDevice dying;
        ASSERT_TRUE(dying.Connect("127.0.0.1", port));
        ASSERT_TRUE(dying.Send(Bytes(big.begin(), big.begin() + 100)));
        DrainFrameQueue();
        ASSERT_TRUE(Eventually([&] { return server.ConnectionCount() == 1; }));
        dying.Close(true);
    }
    ASSERT_TRUE(Eventually([&] { return server.ConnectionCount() == 0; }));

    // The next device (often given the same descriptor) starts from nothing: its frames
    // are not read as the rest of the dead device's payload.
    netdevice::StreamBuilder builder("NEXT", {}, 3);
    netdevice::SimDevice next;
    ASSERT_TRUE(next.Connect("127.0.0.1", port));
    ASSERT_TRUE(next.Send(builder.Frames(20, netdevice::NowNs(), 1000)));
    ASSERT_TRUE(consumer.WaitFor([&] { return consumer.FrameCountLocked("NEXT") == 20; }));
    EXPECT_TRUE(consumer.Frames("NEXT") == builder.Expected());
    EXPECT_EQ(consumer.FrameCount("HALF"), 0u);
}

TEST_F(ServerTest, FullReceivePoolHoldsTheConnectionBackInsteadOfDroppingBlocks)
{
    server.SetReceivePoolCount(2);
    ASSERT_TRUE(StartServer());
    netdevice::StreamBuilder builder("PRES", Faulty(400), 5);
    const Bytes stream = builder.Frames(400, netdevice::NowNs(), 1000); // many receive blocks' worth
    const uint32_t waitsBefore = CDRAL1DataServer::ReceiveWaits();

    netdevice::SimDevice device;
    ASSERT_TRUE(device.Connect("127.0.0.1", port));
    {
        QueueGate gate; // queue 3 stands still: the two buffers fill up
        std::thread sender([&] { device.Send(stream); });
        ASSERT_TRUE(Eventually([&] { return CDRAL1DataServer::ReceiveWaits() > waitsBefore; }));
        gate.Open();
        sender.join();
    }
    ASSERT_TRUE(consumer.WaitFor([&] { return consumer.FrameCountLocked("PRES") == builder.Expected().size(); }));
    EXPECT_TRUE(consumer.Frames("PRES") == builder.Expected());
}

TEST_F(ServerTest, StopWithBlocksStillQueuedCallsTheConsumerNoMore)
{
    auto late = std::make_unique<TestServer>();
    Consumer lateConsumer;
    late->SetCallback(&lateConsumer);
    ASSERT_TRUE(late->Start("127.0.0.1", 0));

    netdevice::StreamBuilder builder("LATE", {}, 9);
    netdevice::SimDevice device;
    ASSERT_TRUE(device.Connect("127.0.0.1", late->ListenPort()));
    {
        QueueGate gate;
        const uint32_t taken = CDRAL1DataServer::BuffersTaken();
        ASSERT_TRUE(device.Send(builder.Frames(50, netdevice::NowNs(), 1000)));
        ASSERT_TRUE(Eventually([&] { return CDRAL1DataServer::BuffersTaken() > taken; }));
        late->Stop();
        late.reset(); // the server is gone while its blocks wait on queue 3
    }
    DrainFrameQueue();
    EXPECT_EQ(lateConsumer.EventCount(), 0u);

    // The device sees its connection end.
    uint8_t byte;
    EXPECT_LE(::recv(device.Handle(), &byte, 1, 0), 0);

    // The stale blocks do not disturb the next server.
    ASSERT_TRUE(StartServer());
    netdevice::StreamBuilder other("ALIV", {}, 10);
    netdevice::SimDevice alive;
    ASSERT_TRUE(alive.Connect("127.0.0.1", port));
    ASSERT_TRUE(alive.Send(other.Frames(5, netdevice::NowNs(), 1000)));
    EXPECT_TRUE(consumer.WaitFor([&] { return consumer.FrameCountLocked("ALIV") == 5; }));
}

TEST_F(ServerTest, StartFailuresReportAndLeaveTheServerStartable)
{
    HeldPort holder;
    ASSERT_NO_FATAL_FAILURE(holder.Hold());
    g_LanguageIndex = 0;
    EXPECT_EQ(server.Start("127.0.0.1", holder.Port()), 0);
    holder.Release();
    EXPECT_TRUE(server.Logged("无法绑定端口: "));
    EXPECT_EQ(server.LevelOf("无法绑定端口: "), 1);
    g_LanguageIndex = 1;
    EXPECT_EQ(server.Start("not an address", 0), 0);
    EXPECT_TRUE(server.Logged("Failed to bind the Port: "));
    EXPECT_FALSE(server.IsRunning());

    ASSERT_TRUE(StartServer());
    EXPECT_EQ(server.Start("127.0.0.1", 0), 0);
    EXPECT_TRUE(server.Logged("The server has not been shut down?"));

    // Stop and start again on the same port.
    server.Stop();
    EXPECT_TRUE(server.Logged("Listening service shutdown."));
    ASSERT_EQ(server.Start("127.0.0.1", port), 1);
    netdevice::StreamBuilder builder("AGIN", {}, 11);
    netdevice::SimDevice device;
    ASSERT_TRUE(device.Connect("127.0.0.1", port));
    ASSERT_TRUE(device.Send(builder.Frames(3, netdevice::NowNs(), 1000)));
    EXPECT_TRUE(consumer.WaitFor([&] { return consumer.FrameCountLocked("AGIN") == 3; }));
}

TEST_F(ServerTest, BindingAnAddressTheMachineDoesNotOwnFails)
{
    // A private network namespace for one thread, with only its loopback up: it owns no
    // other address, and no packet can leave it. Binding sends nothing anyway.
    int started = -1;
    bool isolated = false;
    std::thread([&] {
        if (::unshare(CLONE_NEWNET) != 0 || !LoopbackUp())
            return;
        isolated = true;
        started = server.Start("198.51.100.7", 0);
    }).join();
    if (!isolated)
        GTEST_SKIP() << "no private network namespace here";
    EXPECT_EQ(started, 0);
    EXPECT_TRUE(server.Logged("Failed to bind the Port: "));
    EXPECT_FALSE(server.IsRunning());
    EXPECT_TRUE(StartServer());
}

TEST_F(ServerTest, AddressAndPortComeFromTheConfiguration)
{
    IniCache::Load("");
    IniCache::SetString("TOLMAddress", "127.0.0.1");
    for (const char* port : {"0", "70000", ""}) {
        IniCache::SetString("TOLMPort", port);
        EXPECT_EQ(server.StartFromConfig(), 0) << "TOLMPort=" << port; // never some other port
    }
    EXPECT_TRUE(server.Logged("Failed to bind the Port: "));

    CDRAL1DataServer::SetTestPortOverride(0);
    const int started = server.StartFromConfig();
    CDRAL1DataServer::SetTestPortOverride(-1);
    ASSERT_EQ(started, 1);
    netdevice::StreamBuilder builder("CONF", {}, 12);
    netdevice::SimDevice device;
    ASSERT_TRUE(device.Connect("127.0.0.1", server.ListenPort()));
    ASSERT_TRUE(device.Send(builder.Frames(2, netdevice::NowNs(), 1000)));
    EXPECT_TRUE(consumer.WaitFor([&] { return consumer.FrameCountLocked("CONF") == 2; }));
}
