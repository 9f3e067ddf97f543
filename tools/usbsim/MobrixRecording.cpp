/*
 * Writes a plan as two files, base.pra with a 64-byte record for each hit and base.aed with a
 * record for each waveform. Both start with the same header and end with the same number of filler
 * bytes. Records start zeroed and are filled by offset, so bytes that no field covers stay zero.
 * Values are copied in the host's byte order.
 */
#include "usbsim/MobrixRecording.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace usbsim {
namespace {

// The type of value decides how many bytes are overwritten, hence the casts at the calls. Nothing
// checks the range, so at plus that size must fit in out.
template <class T>
void Put(std::vector<uint8_t>& out, size_t at, T value)
{
    std::memcpy(out.data() + at, &value, sizeof value);
}

// Stores 48 bits in two places: 0x123456789ABC gives 0x56789ABC at low and 0x1234 at high.
void PutTime(std::vector<uint8_t>& out, size_t low, size_t high, uint64_t ticks)
{
    Put(out, low, static_cast<uint32_t>(ticks & 0xFFFFFFFFu));
    Put(out, high, static_cast<uint16_t>(ticks >> 32));
}

std::vector<uint8_t> Header(const MobrixPlan& p)
{
    std::vector<uint8_t> h(216, 0);
    h[0] = p.rateCode;
    h[2] = p.lengthCode;
    h[3] = p.gain;
    Put(h, 4, p.hdt);
    Put(h, 8, p.hlt);
    Put(h, 16, p.preSamples);
    Put(h, 20, p.waveOn);
    h[24] = p.waveThreshold;
    Put(h, 28, p.hitOn);
    h[32] = p.hitThreshold;
    h[40] = p.digFilterType;
    Put(h, 42, p.digFilterHigh);
    Put(h, 44, p.digFilterLow);
    h[46] = p.filterCode;
    Put(h, 200, p.start);
    // Cut only after the fields are in place, so their offsets stay in range. A headerBytes above
    // 216 adds nothing.
    h.resize(std::min<size_t>(h.size(), p.headerBytes));
    return h;
}

bool Write(const std::string& path, const std::vector<uint8_t>& header, const std::vector<std::vector<uint8_t>>& records,
           uint32_t tailBytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    for (const std::vector<uint8_t>& r : records)
        out.write(reinterpret_cast<const char*>(r.data()), static_cast<std::streamsize>(r.size()));
    const std::vector<uint8_t> tail(tailBytes, 0x11);
    out.write(reinterpret_cast<const char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
    // A failed open or write leaves the stream in a failed state, so one test here covers them.
    return static_cast<bool>(out);
}

} // namespace

uint32_t MobrixWaveLength(uint8_t code)
{
    static constexpr uint32_t kLengths[5] = {256, 512, 1024, 2048, 4096};
    // Codes from 5 up fall back to 512 samples.
    return code < 5 ? kLengths[code] : 512;
}

int16_t MobrixSample(uint32_t i)
{
    static constexpr int16_t kValues[6] = {20000, -20000, 5000, -3, 9000, -32767};
    // The pattern repeats every six samples, so sample 8 is 5000.
    return kValues[i % 6];
}

bool WriteMobrixRecording(const std::string& base, const MobrixPlan& plan)
{
    const std::vector<uint8_t> header = Header(plan);
    std::vector<std::vector<uint8_t>> hits;
    for (const MobrixHit& hit : plan.hits) {
        std::vector<uint8_t> r(64, 0);
        Put(r, 0, hit.channel0);
        PutTime(r, 2, 6, hit.arrivalTicks);
        // The peak is split: its low half goes here and its high half at offset 30.
        Put(r, 8, static_cast<uint16_t>(hit.peak & 0xFFFF));
        PutTime(r, 10, 14, hit.peakTicks);
        PutTime(r, 16, 20, hit.endTicks);
        Put(r, 22, hit.riseCounts);
        Put(r, 24, hit.counts);
        Put(r, 26, hit.energySum);
        Put(r, 30, static_cast<uint16_t>(hit.peak >> 16));
        Put(r, 32, hit.squareSum);
        for (size_t k = 0; k < 10; ++k)
            Put(r, 40 + 2 * k, hit.params[k]);
        Put(r, 60, hit.numberLow);
        Put(r, 62, hit.numberHigh);
        hits.push_back(std::move(r));
    }
    const uint32_t length = MobrixWaveLength(plan.lengthCode);
    std::vector<std::vector<uint8_t>> waves;
    for (uint64_t ticks : plan.waveTicks) {
        std::vector<uint8_t> r(8 + 2 * size_t{length}, 0);
        // Split the other way from PutTime, with the low 16 bits first: 0x123456789ABC gives
        // 0x9ABC and then 0x12345678.
        Put(r, 2, static_cast<uint16_t>(ticks & 0xFFFF));
        Put(r, 4, static_cast<uint32_t>(ticks >> 16));
        for (uint32_t i = 0; i < length; ++i)
            Put(r, 8 + 2 * size_t{i}, MobrixSample(i));
        waves.push_back(std::move(r));
    }
    // The second file is not written when the first one fails.
    return Write(base + ".pra", header, hits, plan.tailBytes) && Write(base + ".aed", header, waves, plan.tailBytes);
}

} // namespace usbsim
