// tarq-tolmdevice ADDRESS DEVICE_ID [ANNOUNCE_PORT [HTTP_PORT]]: announces from ADDRESS (a
// 127.x address) to 127.0.0.1 and serves the identity until interrupted.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tolmdevice/TOLMDevice.h"

namespace {
// Runs one simulated device until SIGINT or SIGTERM. The handler does no more than set this flag,
// a type a signal handler may write; main polls it every 100 ms and then does the joining and
// closing through Stop.
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int)
{
    g_stop = 1;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s ADDRESS DEVICE_ID [ANNOUNCE_PORT [HTTP_PORT]]\n", argv[0]);
        return 2;
    }
    tolmdevice::DeviceOptions options;
    options.address = argv[1];
    // Searching back from position 0 tests the prefix alone, before any socket is made.
    if (options.address.rfind("127.", 0) != 0) {
        std::fprintf(stderr, "the simulated device stays on a 127.x address\n");
        return 2;
    }
    options.reply = std::string("device_id=") + argv[2] + "#k9t_target_ip=auto#k9t_target_port=9000#k9t_slow_enable=0";
    if (argc > 3)
        options.announcePort = static_cast<uint16_t>(std::atoi(argv[3]));
    // An HTTP port of 0 makes the device announce without serving an identity.
    if (argc > 4)
        options.httpPort = static_cast<uint16_t>(std::atoi(argv[4]));
    tolmdevice::SimDevice device(options);
    if (!device.Start()) {
        std::fprintf(stderr, "cannot start on %s\n", options.address.c_str());
        return 1;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    while (g_stop == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    device.Stop();
    return 0;
}
