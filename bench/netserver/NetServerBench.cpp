// Frames per second the networked-device server cuts out of 8 devices' streams on
// loopback, beside the raw socket throughput of the same bytes read by plain blocking
// reader threads that do nothing with them.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "HardDrive/TOLM/DRAL1DataServer.h"
#include "KEMCommon/Language.h"
#include "netdevice/NetDevice.h"
#include "support/LoopbackDevices.h"
#include "support/ThreadedBenchMain.h"

namespace {

// Sends the same prepared device streams over loopback to two receivers and reports both in frames
// per second. DeviceStreams builds the bytes and their totals once, and both benchmarks fetch them
// before their timed loops. The server benchmark ends a pass when its consumer has seen the
// expected number of frames; the raw one ends when its readers have met the end of their
// connections, then compares byte counts.
constexpr int kDevices = 8;
constexpr int kFramesPerDevice = 20000;

// One buffer per device, with totals over all of them for a single pass.
struct Streams {
    std::vector<netdevice::Bytes> bytes;
    size_t totalBytes = 0;
    int64_t totalFrames = 0;
};

const Streams& DeviceStreams()
{
    static const Streams streams = [] {
        Streams s;
        for (int i = 0; i < kDevices; ++i) {
            netdevice::StreamOptions options;
            options.hitPercent = 90; // mostly hits, some short waveforms
            options.waveSamples = 256;
            const std::string id = "BN0" + std::to_string(i);
            netdevice::StreamBuilder builder(id, options, uint32_t(i + 1));
            s.bytes.push_back(builder.Frames(kFramesPerDevice, netdevice::NowNs(), 10'000));
            s.totalBytes += s.bytes.back().size();
            // Read after Frames has generated the stream, so the total matches what was built.
            s.totalFrames += int64_t(builder.Expected().size());
        }
        return s;
    }();
    return streams;
}

void BM_ServerFramesFrom8Devices(benchmark::State& state)
{
    const Streams& streams = DeviceStreams();
    // Declared before the server, which holds a pointer to it, so it outlives the server.
    bench_support::CountingConsumer consumer;
    DRAL1_SERVER::CDRAL1DataServer server;
    server.SetCallback(&consumer);
    // Port 0 lets the system pick a free port; ListenPort then tells the senders which one.
    if (!server.Start("127.0.0.1", 0)) {
        state.SkipWithError("server did not start");
        return;
    }
    for (auto _ : state) {
        // The target is set before the first byte goes out, so no frame can arrive ahead of it.
        consumer.Expect(streams.totalFrames);
        bench_support::SendAll(server.ListenPort(), streams.bytes);
        if (!consumer.Wait(std::chrono::seconds(30))) {
            // SkipWithError does not leave the loop by itself, hence the break; Stop still runs
            // afterwards.
            state.SkipWithError("frames missing");
            break;
        }
    }
    server.Stop();
    // The value is for one pass; the library multiplies it by the iterations and divides by the
    // time. 100 frames over 5 passes in 2 s would show 250.
    state.counters["frames_per_second"] =
        benchmark::Counter(double(streams.totalFrames), benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(streams.totalBytes));
}

// The same bytes into reader threads that only count them: what loopback itself gives.
void BM_RawSocketSameBytes(benchmark::State& state)
{
    const Streams& streams = DeviceStreams();
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in address is still 0, so bind picks one and getsockname writes it back. A failed
    // socket call gives -1, which bind refuses, so this test covers that too.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, kDevices) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener);
        state.SkipWithError("listener failed");
        return;
    }
    const uint16_t port = ntohs(address.sin_port);
    for (auto _ : state) {
        // Atomic because eight readers add to it, and new for each pass so the count starts at 0.
        std::atomic<size_t> received{0};
        std::thread acceptor([&] {
            std::vector<std::thread> readers;
            for (int i = 0; i < kDevices; ++i) {
                const int s = ::accept(listener, nullptr, nullptr);
                if (s < 0)
                    break;
                // The socket is captured by value because s ends with each turn of the loop, while
                // the thread runs on.
                readers.emplace_back([&, s] {
                    uint8_t block[8192];
                    ssize_t n;
                    // Ends at 0, when the sender closes its side, or below 0 on an error.
                    while ((n = ::recv(s, block, sizeof block, 0)) > 0)
                        received += size_t(n);
                    ::close(s);
                });
            }
            for (auto& t : readers)
                t.join();
        });
        bench_support::SendAll(port, streams.bytes);
        // Waits for the acceptor, which has joined its readers, so the count is final before it is
        // compared.
        acceptor.join();
        if (received != streams.totalBytes) {
            state.SkipWithError("bytes missing");
            break;
        }
    }
    ::close(listener);
    state.counters["frames_per_second"] =
        benchmark::Counter(double(streams.totalFrames), benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(streams.totalBytes));
}

// The work is spread over other threads, so wall-clock time is used instead of the main thread's
// CPU time.
BENCHMARK(BM_ServerFramesFrom8Devices)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawSocketSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    g_LanguageIndex = 1;
    return bench_support::RunWithThreadManager(argc, argv);
}
