// tarq-wlandevice: a simulated wireless-LAN device on a loopback address. It answers the
// program's register commands and streams frames of hits and waveforms to its listener.
//   tarq-wlandevice [address] [command port] [listener port] [frames]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "wlandevice/WLanDevice.h"

// Exit code 2 means a refused address, 1 a failed bind, connection or send. The listener must
// already be up, as the connection is tried once.
int main(int argc, char** argv)
{
    const std::string address = argc > 1 ? argv[1] : "127.0.0.51";
    const auto commandPort = uint16_t(argc > 2 ? std::atoi(argv[2]) : 5001);
    const auto dataPort = uint16_t(argc > 3 ? std::atoi(argv[3]) : 5002);
    const int frames = argc > 4 ? std::atoi(argv[4]) : 100;
    if (address.rfind("127.", 0) != 0) {
        std::fprintf(stderr, "only loopback addresses (127.x.x.x)\n");
        return 2;
    }
    const std::string last = address.substr(address.size() - 2);
    const uint32_t device = uint32_t(std::atoi(last.c_str()) - 50);

    wlandevice::SimWLanDevice sim;
    if (!sim.Start(address, commandPort)) {
        std::fprintf(stderr, "cannot bind %s:%u\n", address.c_str(), commandPort);
        return 1;
    }
    if (!sim.ConnectData("127.0.0.1", dataPort)) {
        std::fprintf(stderr, "cannot connect to 127.0.0.1:%u\n", dataPort);
        return 1;
    }
    std::vector<int16_t> samples(498);
    // Climbs by 97 from -10000 to 9982 at i = 206, then drops to -9921. The unsigned subtraction
    // wraps, and the cast to 16 bits brings back the negative value.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t((i * 97) % 20000 - 10000);
    for (int f = 0; f < frames; ++f) {
        wlandevice::HitEntry hit;
        // 100000 units of 10 ns make 1 ms per frame, while the loop sleeps 10 ms, so device time
        // runs slower than the clock.
        hit.arrival = uint64_t(f) * 100000;
        hit.duration = 5000;
        hit.peakOffset = 500;
        hit.riseBase = 20;
        hit.counts = uint16_t(10 + f % 50);
        hit.energySum = 1000000;
        hit.peak = uint16_t(1000 + f);
        // The 498 samples take 1004 bytes and stay inside section 1; the two empty sections keep
        // descriptor 0.
        const auto frame = wlandevice::MakeFrame(
            device, {wlandevice::HitSection({hit}), wlandevice::WaveSection(1, hit.arrival, samples), {}, {}});
        if (!sim.SendData(frame))
            return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::printf("%d frames sent, %zu commands answered\n", frames, sim.ReceivedCount());
    return 0;
}
