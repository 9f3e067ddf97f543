// tarq-netdevice: a simulated networked device for trying the program by hand.
//   tarq-netdevice [--host 127.0.0.1] --port N [--id DEV1] [--rate 100] [--seconds 5]
//                  [--samples 64] [--junk P] [--bad-header P] [--other-kind P] [--split MAX]
// Percentages P say how many frames get that fault in front of them.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "netdevice/NetDevice.h"

// Turns the options into StreamOptions, connects one SimDevice and lets it stream frames from a
// StreamBuilder for the time asked. Bad options exit with 2 and a failed connection with 1. Once
// streaming has begun the result is 0, and the printed count shows how many frames went out.
int main(int argc, char** argv)
{
    std::string host = "127.0.0.1", id = "DEV1";
    long port = 0, split = 0;
    double rate = 100.0, seconds = 5.0;
    netdevice::StreamOptions options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const char* value = argv[i + 1];
        if (key == "--host") host = value;
        else if (key == "--port") port = std::strtol(value, nullptr, 10);
        else if (key == "--id") id = value;
        else if (key == "--rate") rate = std::strtod(value, nullptr);
        else if (key == "--seconds") seconds = std::strtod(value, nullptr);
        else if (key == "--samples") options.waveSamples = int(std::strtol(value, nullptr, 10));
        else if (key == "--junk") options.junkPercent = int(std::strtol(value, nullptr, 10));
        else if (key == "--bad-header") options.badHeaderPercent = int(std::strtol(value, nullptr, 10));
        else if (key == "--other-kind") options.otherKindPercent = int(std::strtol(value, nullptr, 10));
        else if (key == "--stray") options.strayPercent = int(std::strtol(value, nullptr, 10));
        else if (key == "--split") split = std::strtol(value, nullptr, 10);
        else {
            std::fprintf(stderr, "unknown option %s\n", key.c_str());
            return 2;
        }
    }
    // The port starts at 0, so leaving it out ends here, as does text that strtol reads as 0. The
    // limit on samples also keeps the payload length well inside the header's 32-bit field.
    if (port <= 0 || port > 65535 || seconds <= 0 || seconds > 3600 || rate <= 0 ||
        options.waveSamples < 1 || options.waveSamples > netdevice::kMaxWaveSamples) {
        std::fprintf(stderr, "usage: %s --port N [--host A] [--id XXXX] [--rate R] [--seconds S] ...\n", argv[0]);
        return 2;
    }

    netdevice::SimDevice device;
    if (!device.Connect(host, uint16_t(port))) {
        std::fprintf(stderr, "cannot connect to %s:%ld: %s\n", host.c_str(), port, std::strerror(errno));
        return 1;
    }
    // A fresh seed for each run, so the frames normally differ from one run to the next.
    netdevice::StreamBuilder builder(id, options, uint32_t(std::random_device{}()));
    // Fractions of a second survive the conversion: 2.5 becomes 2500 ms. A split of 0, the
    // default, writes each frame and its faults in one go.
    const int sent = device.Stream(builder, rate,
                                   std::chrono::milliseconds(long(seconds * 1000.0)), size_t(split));
    // Prints the builder's id, not the option, because the builder pads or cuts it to four
    // characters.
    std::printf("%s sent %d frames\n", builder.DeviceId().c_str(), sent);
    return 0;
}
