// The older recordings the raw replays read: the USB 3.0 unit's and the USB 2.0 cards' hit
// and waveform files and the portable instrument's. The first byte names the file kind,
// the rest is the file: its header (zero-filled when cut short), then its records.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "FuzzTarget.h"
#include "HardDrive/USB20_16Bit/HardWare_USB16Bit.h"
#include "HardDrive/ReplayMobrix/KEMDrive_File_Mobrix.h"
#include "HardDrive/ReplayUSB20/KEMDrive_File_USB16Bit.h"
#include "HardDrive/ReplayUSB30Unit/KEMDrive_File_USB30.h"
#include "KEMCommon/SampleConversion.h"
#include "usbsim/MobrixRecording.h"
#include "usbsim/Usb30RawRecording.h"

namespace {

// The order matters: the entry point sends every value up to kUsb20Waves to Usb30Records and the
// rest to MobrixRecords. kKinds must stay last, as it is the divisor that folds a first byte into
// a kind: 7 % 5 = 2 gives kUsb20Waves.
enum Kind : uint8_t { kUsb30Hits, kUsb30Waves, kUsb20Waves, kMobrixHits, kMobrixWaves, kKinds };

// A file that cannot be opened gives an empty result, not an error.
fuzz::Bytes ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return fuzz::Bytes(std::istreambuf_iterator<char>(in), {});
}

fuzz::Bytes Tagged(Kind kind, const fuzz::Bytes& file)
{
    // Every byte starts as the kind and the copy overwrites all but the first, which the entry
    // point reads back.
    fuzz::Bytes out(file.size() + 1, kind);
    std::copy(file.begin(), file.end(), out.begin() + 1);
    return out;
}

// The file's header, zero-filled to its full size, and the bytes behind it.
struct File {
    fuzz::Bytes header;
    // Points into the input, not into header, so it is valid only as long as the input is.
    const uint8_t* records = nullptr;
    size_t recordBytes = 0;
};

File Split(const uint8_t* data, size_t size, size_t headerBytes)
{
    File f;
    f.header.assign(headerBytes, 0);
    // An input shorter than the header leaves recordBytes at 0, so the record loops below do not
    // run.
    const size_t n = std::min(size, headerBytes);
    std::memcpy(f.header.data(), data, n);
    f.records = data + n;
    f.recordBytes = size - n;
    return f;
}

void Usb30Records(Kind kind, const uint8_t* data, size_t size)
{
    const File f = Split(data, size, usb30raw::kHeaderBytes);
    const usb30raw::Header header = usb30raw::ReadHeader(f.header.data());
    if (kind == kUsb30Hits) {
        HitRecord h;
        // A record cut short at the end is left out.
        for (size_t at = 0; at + usb30raw::kHitBytes <= f.recordBytes; at += usb30raw::kHitBytes)
            usb30raw::ConvertHit(f.records + at, &h);
        return;
    }
    // The open refuses what names no waveform length or one beyond a slot.
    const uint32_t limit = kind == kUsb30Waves ? usb30raw::kMaxWaveLength : CKEMDrive_File_USB16Bit::kMaxWaveLength;
    // Must come before the division by the divider and before the slot is sized from the length.
    if (header.divider == 0 || header.waveLength == 0 || header.waveLength > limit)
        return;
    // Four bytes a sample, multiplied as size_t so that a large length cannot wrap in 32 bits.
    const size_t bytes = usb30raw::kWaveHeaderBytes + 4 * size_t{header.waveLength};
    // One slot serves all records, each overwriting the one before.
    fuzz::Bytes slot(WaveRecordSize(header.waveLength));
    auto* wave = reinterpret_cast<WaveRecord*>(slot.data());
    for (size_t at = 0; at + bytes <= f.recordBytes; at += bytes) {
        if (kind == kUsb30Waves) {
            usb30raw::ConvertWave(f.records + at, header.waveLength, 40000 / header.divider, header.start, wave);
            continue;
        }
        // USB 2.0 samples are compressed one by one here, without ConvertWave; memcpy because a
        // record may start at an unaligned address.
        for (uint32_t i = 0; i < header.waveLength; ++i) {
            int32_t sample;
            std::memcpy(&sample, f.records + at + usb30raw::kWaveHeaderBytes + 4 * size_t{i}, 4);
            wave->Samples()[i] = static_cast<int16_t>(CompressSample(sample));
        }
    }
}

void MobrixRecords(Kind kind, const uint8_t* data, size_t size)
{
    // Kept from input to input, so the channels must be filled from this input's header before
    // they are read.
    static CHardWare_USB16Bit card;
    const File f = Split(data, size, mobrix::kHeaderBytes);
    mobrix::FillChannels(f.header.data(), card);
    SYSTEMTIME start;
    // The header must reach at least 200 bytes plus a SYSTEMTIME; a file cut before that gives a
    // start of zeros.
    std::memcpy(&start, f.header.data() + 200, sizeof start);
    if (kind == kMobrixHits) {
        HitRecord h;
        for (size_t at = 0; at + mobrix::kHitBytes <= f.recordBytes; at += mobrix::kHitBytes)
            mobrix::ConvertHit(f.records + at, card.ChannelRecords()[0].SampleFreq, start, &h);
        return;
    }
    // Channel 0's length sets the record size for the whole file: 16 samples make the wave header
    // plus 32 bytes.
    const uint32_t length = card.ChannelRecords()[0].SampleLength;
    const size_t bytes = mobrix::kWaveHeaderBytes + 2 * size_t{length};
    for (size_t at = 0; length > 0 && at + bytes <= f.recordBytes; at += bytes) {
        for (uint32_t i = 0; i < length; ++i) {
            int16_t x;
            std::memcpy(&x, f.records + at + mobrix::kWaveHeaderBytes + 2 * size_t{i}, 2);
            // The result is dropped; the call is made only to run the conversion on the sample.
            CompressSample(x);
        }
    }
}

} // namespace

namespace fuzz {

std::vector<Bytes> Seeds()
{
    std::string folder = (std::filesystem::temp_directory_path() / "tarq_fuzz_raw_XXXXXX").string();
    // Replaces the X's in place, so folder holds the real name afterwards. Without a folder there
    // are no seeds, and the driver then ends without mutating.
    if (mkdtemp(folder.data()) == nullptr)
        return {};
    const std::string base = folder + "/Rec";
    std::vector<Bytes> seeds;
    usbsim::RawRecordingPlan plan;
    plan.cards.resize(1);
    plan.hits = {{1, 1000000}, {2, 2000000}};
    plan.waves = {{1, 1500000}, {2, 2500000}};
    plan.waveLength = 16;
    if (usbsim::WriteUsb30RawRecording(base, plan)) {
        seeds.push_back(Tagged(kUsb30Hits, ReadFile(base + ".pra")));
        seeds.push_back(Tagged(kUsb30Waves, ReadFile(base + ".aed")));
    }
    plan.usb20 = true;
    // Writes over the same base name, so the USB 3.0 files must have been read before this. Only
    // the .aed is taken, as Kind has no entry for USB 2.0 hits.
    if (usbsim::WriteUsb30RawRecording(base, plan))
        seeds.push_back(Tagged(kUsb20Waves, ReadFile(base + ".aed")));
    usbsim::MobrixPlan mobrix;
    mobrix.hits.resize(2);
    mobrix.waveTicks = {1000, 50000};
    if (usbsim::WriteMobrixRecording(base, mobrix)) {
        seeds.push_back(Tagged(kMobrixHits, ReadFile(base + ".pra")));
        seeds.push_back(Tagged(kMobrixWaves, ReadFile(base + ".aed")));
    }
    std::error_code ignored;
    // The seeds are in memory by now, so the folder can go.
    std::filesystem::remove_all(folder, ignored);
    return seeds;
}

} // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Without a first byte there is no kind to choose.
    if (size == 0)
        return 0;
    const auto kind = static_cast<Kind>(data[0] % kKinds);
    if (kind <= kUsb20Waves)
        Usb30Records(kind, data + 1, size - 1);
    else
        MobrixRecords(kind, data + 1, size - 1);
    return 0;
}
