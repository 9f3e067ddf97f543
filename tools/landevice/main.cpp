// tarq-landevice: a simulated wired-LAN device for trying the program by hand.
//   tarq-landevice [--host 127.0.0.1] [--local 127.0.0.2] [--command-port 5003]
//                  [--data-port 5004] [--device 0] [--blocks-per-second 100] [--seconds 5]
//                  [--fail N]
// It answers the program's commands (the first N with a failure), waits for the start
// packet, then sends hit blocks of eight hits round its four channels.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "landevice/LanDevice.h"

// Reads the options, connects the command channel and scans the packets received there until a
// start packet turns up. Only then does it open the data channel and send blocks of made-up hits,
// paced by a steady clock, until the time is up or a send fails. Bad options exit with 2. A failed
// connection, or a command channel that closes before the start, exits with 1.
int main(int argc, char** argv)
{
    std::string host = "127.0.0.1", local;
    long commandPort = 5003, dataPort = 5004, device = 0, fail = 0;
    double rate = 100.0, seconds = 5.0;
    // Options come as key and value pairs, and the i + 1 bound keeps argv[i + 1] inside the
    // arguments.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const char* value = argv[i + 1];
        if (key == "--host") host = value;
        else if (key == "--local") local = value;
        else if (key == "--command-port") commandPort = std::strtol(value, nullptr, 10);
        else if (key == "--data-port") dataPort = std::strtol(value, nullptr, 10);
        else if (key == "--device") device = std::strtol(value, nullptr, 10);
        else if (key == "--blocks-per-second") rate = std::strtod(value, nullptr);
        else if (key == "--seconds") seconds = std::strtod(value, nullptr);
        else if (key == "--fail") fail = std::strtol(value, nullptr, 10);
        else {
            std::fprintf(stderr, "unknown option %s\n", key.c_str());
            return 2;
        }
    }
    // These ranges must hold before the ports are narrowed to uint16_t below. strtol gives 0 for
    // text that is not a number, so such a port is refused here, and refusing a zero rate keeps
    // 1.0 / rate finite.
    if (commandPort <= 0 || commandPort > 65535 || dataPort <= 0 || dataPort > 65535 || device < 0 || device > 63 ||
        rate <= 0 || rate > 100000 || seconds <= 0 || seconds > 3600 || fail < 0) {
        std::fprintf(stderr, "usage: %s [--host A] [--local A] [--command-port P] [--data-port P] [--device 0..63] ...\n",
                     argv[0]);
        return 2;
    }
    landevice::LanDevice sim;
    // Set before connecting, so the count is in place when the first command arrives.
    sim.FailNext(int(fail));
    if (!sim.ConnectCommand(host, uint16_t(commandPort), local)) {
        std::fprintf(stderr, "cannot connect to %s:%ld\n", host.c_str(), commandPort);
        return 1;
    }
    std::printf("connected; waiting for the start packet\n");
    for (;;) {
        bool started = false;
        // Each pass scans the whole list again. The size test must come before packet[15] is read.
        for (const auto& packet : sim.Commands())
            started = started || (landevice::CodeLow(packet) == 0 && packet.size() >= 16 && packet[15] == 0xFF);
        if (started)
            break;
        // Tested after the scan, so a start packet already received counts even if the channel has
        // closed since.
        if (!sim.CommandOpen())
            return 1;
        sim.WaitForCommands(sim.Commands().size() + 1, std::chrono::milliseconds(500));
    }
    if (!sim.ConnectData(host, uint16_t(dataPort), local)) {
        std::fprintf(stderr, "cannot connect to %s:%ld\n", host.c_str(), dataPort);
        return 1;
    }
    const auto begin = std::chrono::steady_clock::now();
    const auto period = std::chrono::duration<double>(1.0 / rate);
    uint64_t sent = 0;
    while (std::chrono::steady_clock::now() - begin < std::chrono::duration<double>(seconds)) {
        std::vector<landevice::HitEntry> entries(8);
        for (size_t i = 0; i < entries.size(); ++i) {
            // Numbers the hits across blocks: entry 3 of block 2 is hit 19, which goes to channel
            // 3 with amplitude 1019 and 20 counts.
            const uint64_t n = sent * 8 + i;
            entries[i].code = landevice::EntryCode(landevice::kHitKind, uint32_t(device), uint32_t(n % 4));
            // Ticks of 100 ns since the start, so 0.25 s gives 2500001. The added 1 keeps the
            // first arrival above zero.
            entries[i].arrival = uint64_t(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() * 1e7) + 1;
            entries[i].end = entries[i].arrival + 500;
            entries[i].peak = entries[i].arrival + 50;
            entries[i].amplitude = uint16_t(1000 + n % 20000);
            entries[i].counts = uint16_t(1 + n % 50);
            entries[i].riseCounts = 3;
            entries[i].energySum = 100000 + n;
            entries[i].aslSum = 5000;
        }
        if (!sim.SendData(landevice::HitBlock(entries)))
            break;
        ++sent;
        // The due time is counted from the start, so a late block does not delay the ones after
        // it: at 100 blocks per second, block 50 is due at 0.5 s.
        std::this_thread::sleep_until(begin + std::chrono::duration_cast<std::chrono::steady_clock::duration>(period * double(sent)));
    }
    std::printf("device %ld sent %llu hit blocks\n", device, static_cast<unsigned long long>(sent));
    return 0;
}
