/*
 * Builds the files of a raw recording at fixed byte offsets. Header lays the plan's settings into
 * one zeroed block, which WriteUsb30RawRecording puts at the front of both files before appending
 * records: 224 bytes for a hit, 20 plus 4 per sample for a waveform. Each file's loop refills one
 * record buffer, which is also the source of the cut-off tail. A failure with the hit file returns
 * before the wave file is opened.
 */
#include "usbsim/Usb30RawRecording.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace usbsim {
namespace {

constexpr size_t kHeaderBytes = 72732;

// The type of the value sets how many bytes are written, so changing the type of a plan field
// changes the file layout. There is no bounds check: at plus the size must stay inside the buffer.
template <class T>
void Put(std::vector<uint8_t>& out, size_t at, T value)
{
    std::memcpy(out.data() + at, &value, sizeof value);
}

std::vector<uint8_t> Header(const RawRecordingPlan& plan)
{
    std::vector<uint8_t> h(kHeaderBytes, 0);
    std::memcpy(h.data(), "viz", 3);
    Put(h, 24, plan.tag);
    Put(h, 400, plan.start);
    Put(h, 416, plan.divider);
    Put(h, 420, plan.lockout);
    Put(h, 424, plan.waveLength);
    Put(h, 440, plan.waveTrigMode);
    Put(h, 460, plan.pdt);
    Put(h, 580, plan.digFilterType);
    Put(h, 584, plan.digFilterLow);
    Put(h, 588, plan.digFilterHigh);
    for (const RawCard& card : plan.cards) {
        // Card 1 has its block at 988 and its channels at 994 and 1026. cardNo must not be
        // negative, as the cast would make it a huge offset.
        const size_t block = 848 + 140 * static_cast<size_t>(card.cardNo);
        h[block] = h[block + 1] = 1;
        for (int k = 0; k < 2; ++k) {
            const RawChannel& c = card.channels[k];
            const size_t at = block + (k == 0 ? 6 : 38);
            Put(h, at, c.mode);
            Put(h, at + 2, c.gain);
            Put(h, at + 10, c.waveThreshold);
            Put(h, at + 14, c.hitThreshold);
            Put(h, at + 18, c.range);
            Put(h, at + 20, c.filterCode);
            Put(h, at + 22, c.hdt);
            Put(h, at + 26, c.preSamples | (1u << 30));
        }
    }
    return h;
}

} // namespace

// Channel 1 runs from 750 to 1249 and starts again at i = 500. Up to channel 32 the values fit 16
// bits.
int16_t RawSample(int32_t channel, uint32_t i)
{
    return static_cast<int16_t>(channel * 1000 + static_cast<int32_t>(i % 500) - 250);
}

bool WriteUsb30RawRecording(const std::string& base, const RawRecordingPlan& plan)
{
    const std::vector<uint8_t> header = Header(plan);
    if (plan.writeHitFile) {
        std::ofstream out(base + ".pra", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
        std::vector<uint8_t> r(224);
        for (size_t i = 0; i < plan.hits.size(); ++i) {
            const RawRecordingPlan::Record& hit = plan.hits[i];
            std::fill(r.begin(), r.end(), 0);
            const double ns = static_cast<double>(hit.timeNs);
            Put(r, 0, static_cast<uint32_t>(i + 7));
            // Offsets 8, 64 and 72 are in microseconds, and 104, 112 and 120 repeat them in
            // nanoseconds: an arrival of 2000000 ns gives 2000, 2300 and 2020 here.
            Put(r, 8, ns / 1000);
            Put(r, 16, static_cast<uint32_t>(hit.timeNs / 1000));
            Put(r, 20, static_cast<uint32_t>(hit.timeNs % 1000000));
            Put(r, 24, hit.amplitudeDb < 0 ? 50.0 + static_cast<double>(i % 10) : hit.amplitudeDb);
            Put(r, 32, hit.channel);
            Put(r, 36, plan.start);
            Put(r, 52, int32_t{5});
            Put(r, 56, int32_t{2});
            Put(r, 64, ns / 1000 + 300);
            Put(r, 72, ns / 1000 + 20);
            Put(r, 80, 1.25);
            Put(r, 88, 0.5);
            Put(r, 96, hit.aslDb);
            Put(r, 104, ns);
            Put(r, 112, ns + 300000);
            Put(r, 120, ns + 20000);
            for (int p = 0; p < 12; ++p)
                Put(r, 128 + 8 * static_cast<size_t>(p), p + 0.5);
            out.write(reinterpret_cast<const char*>(r.data()), static_cast<std::streamsize>(r.size()));
        }
        // The buffer still holds the last hit, so the tail is the start of a copy of it, or zeros
        // when there are no hits.
        out.write(reinterpret_cast<const char*>(r.data()), std::min<std::streamsize>(plan.tailBytes, 224));
        if (!out)
            return false;
    }
    if (plan.writeWaveFile) {
        std::ofstream out(base + ".aed", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
        std::vector<uint8_t> r(20 + 4 * size_t{plan.waveLength});
        for (const RawRecordingPlan::Record& wave : plan.waves) {
            std::fill(r.begin(), r.end(), 0);
            const uint64_t ticks = wave.timeNs / 100;
            const int32_t g = wave.channel - 1;
            // Channel 6 gives g = 5, stored as 9 in the USB 2.0 form (channel bit 1, card 2
            // shifted by two) and as 5 otherwise.
            Put(r, 0, static_cast<uint16_t>(plan.usb20 ? (g % 2) | (g / 2) << 2 : g));
            // Ticks of 100 ns are split into 16 low and 32 high bits: 10000000 ns is 100000 ticks,
            // stored as 34464 and 1.
            Put(r, 2, static_cast<uint16_t>(ticks & 0xFFFF));
            Put(r, 4, static_cast<uint32_t>(ticks >> 16));
            for (uint32_t i = 0; i < plan.waveLength; ++i) {
                if (plan.usb20)
                    Put(r, 20 + 4 * size_t{i}, plan.usb20Sample ? plan.usb20Sample(wave.channel, i)
                                                                : int32_t{RawSample(wave.channel, i)});
                else
                    Put(r, 20 + 4 * size_t{i}, static_cast<int32_t>(0x7A000000) | static_cast<uint16_t>(RawSample(wave.channel, i)));
            }
            out.write(reinterpret_cast<const char*>(r.data()), static_cast<std::streamsize>(r.size()));
        }
        out.write(reinterpret_cast<const char*>(r.data()), std::min<std::streamsize>(plan.tailBytes, static_cast<std::streamsize>(r.size())));
        if (!out)
            return false;
    }
    return true;
}

} // namespace usbsim
