/*
 * Turns a wireless device's byte stream into hit and waveform records. ParseData reassembles
 * frames around their sync word and passes them, while the driver samples, to ParseFrame, which
 * sends each section by its descriptor to ConvertHit or ParseWaveSection; their records go into
 * the card's FIFOs. BuildHit fills the same hit record from a different 64-byte layout. Both hit
 * conversions scale with the gain, sample frequency and HDT of channel record 0, so those must be
 * set before data arrives.
 */
#include "HardDrive/WLAN/HardWare_WLan.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "HardDrive/KEMDrive.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/SampleConversion.h"
#include "Platform/TickCount.h"

namespace {

constexpr uint32_t kSectionSamplesOffset = uint32_t(wlan::kSectionOffset + wlan::kWaveSampleOffset);

// A refusal is logged the first time and then every thousandth time: a device that keeps
// sending damaged data must not flood the log.
bool WorthLogging(uint32_t count)
{
    return count == 1 || count % 1000 == 0;
}

// The preamplifier gain as a factor, from whole steps of 20 dB.
float GainFactor(uint32_t incrementDb)
{
    // The division is between integers, so a part step is dropped: 40 dB gives 100, 30 dB gives
    // 10.
    return static_cast<float>(std::pow(10.0, static_cast<int>(incrementDb) / 20));
}

double AmplitudeDb(uint32_t peak, double range, uint32_t incrementDb)
{
    // Zero has no logarithm. Otherwise the peak becomes volts and then dB above 1 microvolt, less
    // the gain: peak 3277 at range 10 is about 1 V, 120 dB, and with 40 dB of gain about 80 dB.
    if (peak == 0)
        return 0.0;
    return 20.0 * std::log10(peak * range / 32768.0) + 120.0 - incrementDb;
}

// A hit ends at its arrival at the earliest, whatever the recorded end, duration or HDT say.
uint64_t EndNotBeforeArrival(uint64_t arrivalNs, int64_t endNs)
{
    // The comparison is signed, because taking off the HDT can put the end before time zero.
    return endNs < int64_t(arrivalNs) ? arrivalNs : uint64_t(endNs);
}

// All time fields derive from the nanosecond values, so they agree. An arrival of 1234567890 ns
// gives 1234567 us, and 567890 ns as the part within its millisecond.
void SetTimes(HitRecord* hit, uint64_t arrivalNs, uint64_t peakNs, uint64_t endNs, const CKEMDrive* drive)
{
    hit->arrivalNs = arrivalNs;
    hit->arrivalUs = arrivalNs / 1000;
    hit->arrivalUsLow = static_cast<uint32_t>(hit->arrivalUs);
    hit->arrivalSubMsNs = static_cast<uint32_t>(arrivalNs % 1000000);
    hit->peakNs = peakNs;
    hit->peakUs = peakNs / 1000;
    hit->endNs = endNs;
    hit->endUs = endNs / 1000;
    hit->wallClock = drive != nullptr ? drive->DateAfter(arrivalNs) : SYSTEMTIME{};
}

} // namespace

CHardWare_WLan::CHardWare_WLan() : CKEM_HardWare(1)
{
    CardState = kStateConnected;
    SetWaveLength(kDefaultWaveLength);
    m_Wave = std::make_unique<uint8_t[]>(WaveRecordSize(wlan::kMaxSectionSamples));
}

CHardWare_WLan::~CHardWare_WLan() = default;

void CHardWare_WLan::ParseData(const uint8_t* data, uint32_t length)
{
    if (!m_Buffer)
        m_Buffer = std::make_unique<uint8_t[]>(kReassemblySize);
    while (length > 0) {
        // Input larger than the free room is taken in several rounds. Each round leaves less than
        // one frame in the buffer, so there is always room for more and the loop ends.
        const uint32_t n = std::min(length, kReassemblySize - m_Fill);
        std::memcpy(m_Buffer.get() + m_Fill, data, n);
        m_Fill += n;
        data += n;
        length -= n;

        uint32_t pos = 0;
        while (m_Fill - pos >= wlan::kFrameSize) {
            uint32_t at = pos;
            while (at + 1 < m_Fill && wlan::ReadU16(m_Buffer.get() + at) != wlan::kFrameSync)
                ++at;
            if (at + 1 >= m_Fill) {
                // No sync: keep only a last byte that may begin one.
                pos = m_Buffer[m_Fill - 1] == uint8_t(wlan::kFrameSync & 0xFF) ? m_Fill - 1 : m_Fill;
                break;
            }
            // Bytes before the sync are given up here. A frame still incomplete stays from its
            // sync on and is moved to the buffer's front for the next round.
            pos = at;
            if (m_Fill - at < wlan::kFrameSize)
                break;
            const uint8_t* frame = m_Buffer.get() + at;
            // Moved past the whole frame before any check, so that a refused frame is skipped
            // entirely and its payload is not searched for a sync.
            pos = at + uint32_t(wlan::kFrameSize);

            const uint32_t device = wlan::ReadU32(frame + wlan::kFrameDeviceOffset);
            // Device numbers count from 1 and card numbers from 0: device 5 belongs to card 4. The
            // range check comes first, which keeps the subtraction from wrapping at 0.
            if (device < 1 || device > wlan::kMaxDeviceNumber || int32_t(device - 1) != CardNo) {
                if (WorthLogging(++RejectedFrames))
                    KEM_LOG("无线设备" + AddressText + "的数据帧设备号" + std::to_string(device) + "与其地址不符，已丢弃。");
                continue;
            }
            // Only the first accepted frame changes the state; a card already configured or failed
            // keeps its own.
            if (CardState.load() == kStateConnected) {
                DataPort = wlan::kDataPort;
                CardState = kStateIdentified;
            }
            // Stamped for every accepted frame, also while the driver is not sampling and the
            // frame goes unparsed.
            LastFrameMs = GetTickCountMs();
            if (Drive != nullptr && Drive->State() == 1)
                ParseFrame(frame);
        }
        // Source and destination may overlap, hence memmove.
        std::memmove(m_Buffer.get(), m_Buffer.get() + pos, m_Fill - pos);
        m_Fill -= pos;
    }
    // Every hit of the whole frames is in the FIFO: the merge may take other devices' hits
    // up to the newest of them.
    TransferHandedOver();
}

void CHardWare_WLan::ParseFrame(const uint8_t* frame)
{
    if (Drive != nullptr)
        Drive->OnDataFrameReceived();
    // A descriptor is either a number of hit entries or the waveform mark. Zero means an empty
    // section, and later sections are still read; an unknown value ends the frame.
    for (int s = 0; s < wlan::kSectionCount; ++s) {
        const uint8_t descriptor = frame[wlan::kFrameDescriptorOffset + size_t(s)];
        if (descriptor == 0)
            continue;
        const uint8_t* section = frame + wlan::kSectionOffset + size_t(s) * wlan::kSectionSize;
        if (descriptor <= wlan::kMaxHitEntries) {
            for (uint8_t i = 0; i < descriptor; ++i) {
                const uint8_t* entry = section + size_t(i) * wlan::kHitEntrySize;
                if (entry[1] != wlan::kHitKind)
                    continue;
                if (ConvertHit(&m_Hit, entry)) {
                    // Pushed before it is noted, so the card never claims to have handed over a
                    // hit that is not yet in the FIFO.
                    ParamFIFO[0].Push(m_Hit, 1);
                    NoteHandedOver(m_Hit.arrivalNs);
                }
            }
        } else if (descriptor == wlan::kWaveDescriptor) {
            ParseWaveSection(frame, s);
        } else {
            break;
        }
    }
}

uint32_t CHardWare_WLan::RecordedWaveLength() const
{
    // An item smaller than the record header has no room for samples, which take two bytes each.
    const uint32_t item = WaveFIFO.ItemSize();
    if (item < sizeof(WaveRecord))
        return 0;
    return std::min({WaveLength.load(), wlan::kMaxSectionSamples, uint32_t((item - sizeof(WaveRecord)) / 2)});
}

void CHardWare_WLan::ParseWaveSection(const uint8_t* frame, int s)
{
    const uint32_t length = WaveLength.load();
    // Which sections may start a waveform depends on the set length: with 498 samples all of 0 to
    // 3, with 1000 only 0 and 2, with any other length only 0.
    const bool admitted = s == 0 || ((s == 1 || s == 3) && length == 498) || (s == 2 && (length == 498 || length == 1000));
    if (!admitted)
        return;
    const uint8_t* section = frame + wlan::kSectionOffset + size_t(s) * wlan::kSectionSize;
    // The section's first byte counts channels from 1, so card 4 with a byte of 1 is channel 5.
    const int32_t channel = CardNo + section[0];
    if (channel < 1 || channel > kMaxHitChannel) {
        if (WorthLogging(++RejectedRecords))
            KEM_LOG("无线设备" + AddressText + "的波形通道" + std::to_string(channel) + "超出范围，已丢弃。");
        return;
    }
    const uint32_t item = WaveFIFO.ItemSize();
    if (item < sizeof(WaveRecord))
        return;
    // Never more samples than the frame holds from the section on, nor than a FIFO item
    // takes; the FIFO zeroes the rest of the item.
    const uint32_t available = uint32_t(wlan::kFrameSize - kSectionSamplesOffset - size_t(s) * wlan::kSectionSize) / 2;
    const uint32_t count = std::min({length, available, uint32_t((item - sizeof(WaveRecord)) / 2)});

    // The scratch buffer is reused, so the header is reset first. Samples past sampleCount may
    // still be those of an earlier waveform.
    auto* record = reinterpret_cast<WaveRecord*>(m_Wave.get());
    *record = WaveRecord{};
    record->sync = kWaveSync;
    record->index = 0;
    record->channel = uint32_t(channel);
    record->sampleCount = count;
    // The device counts in units of 10 ns: 100000 becomes 1 ms.
    record->timeNs = 10 * wlan::ReadU48(section + 2);
    record->wallClock = Drive != nullptr ? Drive->DateAfter(record->timeNs) : SYSTEMTIME{};
    record->sampleRate = SampleRate.load();
    record->recordKind = 1;
    record->dataFormat = 0;
    int16_t* out = record->Samples();
    const uint8_t* in = section + wlan::kWaveSampleOffset;
    for (uint32_t i = 0; i < count; ++i)
        out[i] = static_cast<int16_t>(CompressSample(static_cast<int16_t>(wlan::ReadU16(in + 2 * i))));
    WaveFIFO.Push(*record);
}

// Seeded anew from the millisecond tick on each call, so hits converted within the same
// millisecond get the same factor.
double CHardWare_WLan::RiseFactor()
{
    std::minstd_rand random(GetTickCountMs());
    return double(random() % 20 + 10) / 100.0;
}

// Fills the record from raw counts scaled by the card's settings. The channel is checked before
// the output is touched, so a refused entry leaves it as it was. The word at offset 40 only
// decides whether a level is computed; the level itself comes from the RMS.
bool CHardWare_WLan::ConvertHit(HitRecord* out, const uint8_t* entry)
{
    const int32_t channel = int32_t(ChannelCount()) * CardNo + entry[0];
    if (channel < 1 || channel > kMaxHitChannel) {
        if (WorthLogging(++RejectedRecords))
            KEM_LOG("无线设备" + AddressText + "的撞击通道" + std::to_string(channel) + "超出范围，已丢弃。");
        return false;
    }
    const CardChannelRecord& settings = ChannelRecords()[0];
    *out = HitRecord{};
    out->channel = channel;
    const float g = GainFactor(settings.IncrementDB);
    out->amplitudeDb = AmplitudeDb(wlan::ReadU32(entry + 28) >> 16, 10.0, settings.IncrementDB);

    out->counts = wlan::ReadU16(entry + 18);
    // One factor serves both the rise counts and the peak time, so the two stay in proportion.
    // With 0.20, a raw count of 50 becomes 11; the added 1 keeps the result from being 0.
    const float q = static_cast<float>(RiseFactor());
    out->riseCounts = static_cast<int32_t>(static_cast<float>(wlan::ReadU16(entry + 16)) * q + 1.0f);

    const uint64_t t = 10 * wlan::ReadU48(entry + 2);
    const uint32_t duration = wlan::ReadU32(entry + 8);
    // The recorded duration includes the HDT, which is taken off: 50000 units are 500000 ns, less
    // an HDT of 200 us leaves 300000 ns. A duration shorter than the HDT ends the hit at its
    // arrival.
    const uint64_t end =
        EndNotBeforeArrival(t, int64_t(t) + 10 * int64_t(duration) - 1000 * int64_t(settings.ParamInterval));
    // The peak lies between arrival and end.
    const uint64_t peakOffset = static_cast<uint64_t>(static_cast<float>(10.0 * wlan::ReadU32(entry + 12)) * q);
    const uint64_t peak = std::min(t + peakOffset, end);
    SetTimes(out, t, peak, end, Drive);

    // The frequency is in kHz: 1000 over 300000 ns gives 300 samples. A zero duration uses the HDT
    // instead.
    double samples = duration != 0 ? double(settings.SampleFreq) * double(end - t) / 1000000.0
                                   : double(settings.ParamInterval) * settings.SampleFreq / 1000.0;
    // A hit that ends at its arrival would otherwise divide by zero below.
    samples = std::max(samples, 1.0);
    // The sum of squares is sent signed; a negative one comes only from a damaged frame and
    // has no root: the hit keeps no energy rather than a NaN.
    const double energySum = std::max(0.0, double(static_cast<int64_t>(wlan::ReadU64(entry + 20))));
    out->rmsMv = std::sqrt(energySum / samples) * 10.0 / g / 32767.0 * 1000.0 * 7.0 / 6.0;
    out->energy = double(end - t) * out->rmsMv * out->rmsMv / 10000.0;
    // A hit without energy has no level: it stores 0, as the wired devices do, not log10(0).
    if (wlan::ReadU32(entry + 40) == 0)
        out->aslDb = 0.001;
    else
        out->aslDb = out->rmsMv > 0.0 ? 20.0 * std::log10(out->rmsMv * 0.6366 / 0.707 * 1000.0) : 0.0;
    return true;
}

int CHardWare_WLan::BuildHit(HitRecord* out, const void* paramRecord)
{
    constexpr double kRange = 10.0;
    const auto* p = static_cast<const uint8_t*>(paramRecord);
    // This layout counts channels from 0. The sum is at least 1, so only the upper limit needs a
    // check.
    const int32_t channel = int32_t(wlan::ReadU16(p)) + 1;
    if (channel > kMaxHitChannel)
        return 0;
    const CardChannelRecord& settings = ChannelRecords()[0];
    *out = HitRecord{};
    out->channel = channel;
    const double g = GainFactor(settings.IncrementDB);
    out->amplitudeDb = AmplitudeDb(wlan::ReadU16(p + 8), kRange, settings.IncrementDB);
    out->riseCounts = wlan::ReadU16(p + 22);
    out->counts = wlan::ReadU16(p + 24);

    // Times here are in units of 100 ns, not the 10 ns of ConvertHit's entries.
    const uint64_t arrival = 100 * wlan::ReadU48(p + 2);
    const uint64_t peak = 100 * wlan::ReadU48(p + 10);
    const uint64_t recordedEnd = 100 * wlan::ReadU48(p + 16);
    // A recorded end of 0 becomes the arrival, and the sample count below then falls back to the
    // HDT.
    const uint64_t end = EndNotBeforeArrival(arrival, int64_t(recordedEnd));
    SetTimes(out, arrival, peak, end, Drive);

    const double span = double(end - arrival);
    // No recorded end: the hit's samples come from the HDT.
    double samples = recordedEnd != 0 ? settings.SampleFreq * span / 1000000.0
                                      : double(settings.SampleFreq) * settings.ParamInterval / 1000.0;
    samples = std::max(samples, 1.0);
    const double energySum = double(wlan::ReadU64(p + 32));
    const double aslSum = double(wlan::ReadU32(p + 26));
    out->rmsMv = std::sqrt(energySum / samples) * kRange / g / 32767.0 * 1000.0;
    out->energy = energySum * kRange * kRange / (32768.0 * 32768.0 * g * g * 10.0 * samples) * span;
    // An ASL sum of 0 is stored as 0, as the wired devices store it, not as log10(0).
    out->aslDb = aslSum == 0.0 ? 0.0 : 20.0 * std::log10(kRange * (aslSum / samples) / 32768.0) + 120.0 - settings.IncrementDB;
    // Twelve signed words fill the record from offset 40 to its end at 64; 2048 stands for 10.0,
    // so 1024 gives 5.0.
    for (int k = 0; k < 12; ++k)
        out->params[k] = static_cast<int16_t>(wlan::ReadU16(p + 40 + 2 * k)) * 10.0 / 2048.0;
    return 1;
}
