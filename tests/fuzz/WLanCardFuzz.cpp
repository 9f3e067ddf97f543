// The wireless device's data frames: sync search, device number, hit and waveform
// sections, frames cut across receives and junk between them.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "CardStreams.h"
#include "HardDrive/WLAN/HardWare_WLan.h"
#include "HardDrive/WLAN/KEMDrive_WLan.h"
#include "wlandevice/WLanDevice.h"

namespace fuzz {

std::vector<Bytes> Seeds()
{
    // Seed hits differ in arrival and counts; the other fields set here are the same for each.
    auto hit = [](uint64_t arrival, uint16_t counts) {
        wlandevice::HitEntry h;
        h.arrival = arrival;
        h.duration = 50000;
        h.peakOffset = 1000;
        h.riseBase = 100;
        h.counts = counts;
        h.energySum = 4000000;
        h.peak = 3277;
        return h;
    };
    const std::vector<int16_t> samples = Ramp(400, -600, 3);
    const Bytes hits = wlandevice::MakeFrame(1, {wlandevice::HitSection({hit(100, 1), hit(200, 2)}), {}, {}, {}});
    const Bytes wave = wlandevice::MakeFrame(
        1, {wlandevice::WaveSection(1, 5000, samples), wlandevice::HitSection({hit(300, 3)}), {}, {}});
    // Bytes put ahead of a frame, so that the first seed makes the parser look for where the frame
    // starts.
    const Bytes junk = {0x00, 0x52, 0x13, 0x57};
    wlandevice::HitEntry damaged = hit(400, 4);
    // The usual energy sum with its sign turned. A square root or logarithm of a negative number
    // is not finite, which is what the check in the target looks for.
    damaged.energySum = -4000000;
    const Bytes negative = wlandevice::MakeFrame(1, {wlandevice::HitSection({damaged}), {}, {}, {}});
    return {Join(Prefix(2, 0, 0, 0), Join(junk, hits)), Join(Prefix(2, 0, 0, 1), Join(hits, wave)),
            Join(Prefix(3, 0, 0, 0), wave), Join(Prefix(2, 0, 0, 0), negative)};
}

} // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CKEMDrive_WLan drive;
    // Runs once, at the first input, so the drive and its card carry over from one input to the
    // next. The lambda can use drive without capturing it because drive is static. Settings that
    // depend on the input are therefore written again on every call below.
    static CHardWare_WLan* card = [] {
        auto* c = new CHardWare_WLan;
        c->AddressText = "127.0.0.51";
        drive.CreateCard(c, 0);
        drive.SetState(1);
        return c;
    }();
    fuzz::Reader in(data, size);
    const fuzz::StreamSettings s = fuzz::ReadSettings(in);
    card->WaveLength = s.waveLength;
    card->SetWaveLength(s.waveLength);
    card->ChannelRecords()[0].IncrementDB = s.flags;
    // A transfer limit of 1048576 bytes.
    fuzz::FeedTransfers(in, s, size_t{1} << 20,
                        [&](const uint8_t* p, size_t n) { card->ParseData(p, static_cast<uint32_t>(n)); });
    // Whatever a frame holds, no hit carries a value that is not a number.
    HitRecord h;
    // Empties the first channel's queue ahead of Drain, so that the hits are looked at here.
    while (card->ParamFIFO[0].Pop(&h)) {
        // std::isfinite turns down infinities as well as NaN, so a logarithm of zero would fail
        // here too.
        const bool finite = std::isfinite(h.amplitudeDb) && std::isfinite(h.energy) && std::isfinite(h.rmsMv) &&
                            std::isfinite(h.aslDb) && std::all_of(std::begin(h.params), std::end(h.params),
                                                                  [](double v) { return std::isfinite(v); });
        // The abort is what makes the fuzzer report the input as a crash.
        if (!finite)
            std::abort();
    }
    fuzz::Drain(*card);
    return 0;
}
