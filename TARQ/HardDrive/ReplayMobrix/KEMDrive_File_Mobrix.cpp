/*
 * Loads the settings header of a recording into one card, converts raw hit records and runs the
 * replay through a file thread. Open comes first: it creates the card and sets the channel
 * settings and the start time that the thread later converts with, so it does nothing while the
 * state is 1. StartThread then makes the file thread with the pace from the replay settings.
 * StopSample ends that thread before it finishes the replay and switches the data files.
 */
#include "HardDrive/ReplayMobrix/KEMDrive_File_Mobrix.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/USB20_16Bit/HardWare_USB16Bit.h"
#include "HardDrive/ReplayUSB30Unit/KEMDrive_File_USB30.h"
#include "HardDrive/ReplayMobrix/Mobrix_File_Thread.h"
#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/GlobalObjects.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/SystemConfig.h"

namespace mobrix {
namespace {

// Copies the bytes instead of casting the pointer, because some fields are not aligned for their
// type, such as the 32-bit energy sum at offset 26 of a hit. The value is taken in the byte order
// of the host.
template <class T>
T At(const uint8_t* p, size_t offset)
{
    T v;
    std::memcpy(&v, p + offset, sizeof v);
    return v;
}

// Joins a 48-bit time from its low 32 and high 16 bits, which need not be adjacent. A high part of
// 1 with a low part of 0 gives 4294967296. ConvertHit multiplies the result by 100 to get
// nanoseconds.
uint64_t Ticks(const uint8_t* raw, size_t low, size_t high)
{
    return uint64_t{At<uint32_t>(raw, low)} | uint64_t{At<uint16_t>(raw, high)} << 32;
}

} // namespace

uint32_t SampleRateOfCode(uint8_t code)
{
    static constexpr uint32_t kRates[5] = {10000, 5000, 4000, 2500, 1000};
    // Codes above 4 give 10000, the same as code 0.
    return code < 5 ? kRates[code] : 10000;
}

uint32_t WaveLengthOfCode(uint8_t code)
{
    static constexpr uint32_t kLengths[5] = {256, 512, 1024, 2048, 4096};
    // Codes above 4 give 512, which is the length of code 1, not of code 0.
    return code < 5 ? kLengths[code] : 512;
}

// The header holds one set of settings, which each channel receives alike. Offsets up to 46 are
// read unchecked, so the caller must pass a full buffer, as Open does even for a short file.
void FillChannels(const uint8_t* h, CKEM_HardWare& card)
{
    const uint32_t length = WaveLengthOfCode(h[2]);
    for (uint32_t k = 0; k < card.ChannelCount() && k < CHardWare_USB16Bit::kChannels; ++k) {
        CardChannelRecord& r = card.ChannelRecords()[k];
        r.ParamEnable = At<uint32_t>(h, 28);
        r.ParamThreashold = h[32];
        r.ParamInterval = At<uint32_t>(h, 4);
        r.ParamLockOut = At<uint32_t>(h, 8);
        r.ParamPDT = 1000;
        r.WaveEnable = At<uint32_t>(h, 20);
        r.SampleThreshold = h[24];
        r.IncrementDB = h[3];
        r.Gain = 0;
        usb30raw::FilterPair(h[46], &r.FilterHigh, &r.FilterLow);
        r.DigFilterType = h[40];
        r.DigFilterLow = At<uint16_t>(h, 44);
        r.DigFilterHigh = At<uint16_t>(h, 42);
        r.SampleFreq = SampleRateOfCode(h[0]);
        r.PreSampleLength = At<uint32_t>(h, 16);
        r.IsStreaming = 0;
    }
    card.SetWaveLength(length);
}

// Expects a cleared record in out: for a channel above 128 or a rate of 0 it returns without
// writing anything, and RefillHits recognises such a hit by the amplitude that stayed 0.
void ConvertHit(const uint8_t* raw, uint32_t f, const SYSTEMTIME& start, HitRecord* out)
{
    HitRecord& h = *out;
    // The raw channel counts from 0, so a raw 127 becomes 128, the highest one accepted.
    const uint32_t channel = uint32_t{At<uint16_t>(raw, 0)} + 1;
    if (channel > 128 || f == 0)
        return;
    h.channel = static_cast<int32_t>(channel);
    const double v = kVoltsPerCount;
    // The two halves of the peak lie apart, the high one at offset 30 and the low one at 8. A peak
    // of 32767 is 10 V, which gives 20 + 120 - 40 = 100 dB.
    const uint32_t peak = uint32_t{At<uint16_t>(raw, 30)} << 16 | At<uint16_t>(raw, 8);
    const double amplitude = 20.0 * std::log10(peak * v) + 120.0 - kGainDb;
    // A peak of 0 has a logarithm of minus infinity, which becomes 0 here, as do levels below 0
    // dB.
    h.amplitudeDb = amplitude > 0 ? amplitude : 0;
    const uint32_t energySum = At<uint32_t>(raw, 26);
    // A sum of 32767 at a rate of 1000 gives 10 / 1000 / 100 * 1000000 = 100.
    h.energy = energySum * v / f / 100 * 1000000;
    h.counts = At<uint16_t>(raw, 24);
    h.riseCounts = At<uint16_t>(raw, 22);
    h.arrivalNs = Ticks(raw, 2, 6) * 100;
    h.peakNs = Ticks(raw, 10, 14) * 100;
    h.endNs = Ticks(raw, 16, 20) * 100;
    h.arrivalUs = h.arrivalNs / 1000;
    h.peakUs = h.peakNs / 1000;
    h.endUs = h.endNs / 1000;
    // Only the low 32 bits are kept, so this value wraps after about 71.6 minutes.
    h.arrivalUsLow = static_cast<uint32_t>(h.arrivalUs);
    h.arrivalSubMsNs = static_cast<uint32_t>(h.arrivalNs % 1000000);
    AddNanosecondsToSystemTime(&h.wallClock, &start, h.arrivalNs);
    // The sample count of the hit in hundreds, at least 1.
    const uint64_t duration = h.endNs >= h.arrivalNs ? h.endNs - h.arrivalNs : 0;
    const double n = static_cast<double>(duration * 1000 / f);
    const double blocks = n < 100 ? 1.0 : n / 100;
    const double squares = static_cast<double>(At<int64_t>(raw, 32));
    // The sum of squares is read as signed; the check keeps a negative one away from the root.
    h.rmsMv = squares > 0 ? std::sqrt(squares / blocks) * v / 100 * 1000 : 0;
    // A hit without energy has no level rather than minus infinity.
    h.aslDb = energySum > 0 ? 20.0 * std::log10(energySum / blocks * v) + 120.0 - kGainDb : 0;
    // The twelve signed words fill bytes 40 to 63, the end of the record. 2048 counts stand for
    // 10.0, so 1024 gives 5.0 and -2048 gives -10.0. RefillHits later clears the last two, whose
    // bytes it reads as the sequence number.
    for (size_t k = 0; k < 12; ++k)
        h.params[k] = At<int16_t>(raw, 40 + 2 * k) * 10.0 / 2048;
}

} // namespace mobrix

CKEMDrive_File_Mobrix::CKEMDrive_File_Mobrix()
{
    SetDriveKind(kKindMobrixReplay);
}

CKEMDrive_File_Mobrix::~CKEMDrive_File_Mobrix()
{
    Retire();
    DeleteAllCards();
}

CKEM_HardWare* CKEMDrive_File_Mobrix::GetCard(int cardNo)
{
    return cardNo >= 0 && cardNo < kMaxLiveCards ? CardSlot(cardNo) : nullptr;
}

CKEM_HardWare* CKEMDrive_File_Mobrix::CreateCard(CKEM_HardWare* existing, int cardNo)
{
    return CreateReplayCard<CHardWare_USB16Bit>(existing, cardNo);
}

int CKEMDrive_File_Mobrix::GetProperty(int id, int subId, DriveProperty* out)
{
    return usb30raw::CardProperty(*this, id, subId, out);
}

// Returns the number of cards, or 0 when nothing was opened, which includes a call during a
// replay.
int CKEMDrive_File_Mobrix::Open(int)
{
    // The replay thread converts with the card: it stays while a replay runs.
    if (State() == 1)
        return 0;
    // The old cards go before the first check that can fail, so a failed Open leaves none from an
    // earlier recording.
    DeleteAllCards();
    NoteOpenedRecording(false);
    if (!g_SystemConfig.ReplayParam && !g_SystemConfig.ReplayWave)
        return 0;
    // With both kinds switched on, the header of the hit file decides; the waveform file serves
    // only when hits are off.
    const std::string path = RecordingPath(g_SystemConfig.ReplayParam ? ".pra" : ".aed");
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return 0;
    // The instrument's header carries no tag or version: a short one reads as what it
    // holds, the missing bytes 0.
    uint8_t header[mobrix::kHeaderBytes] = {};
    const size_t got = std::fread(header, 1, sizeof header, file);
    std::fclose(file);
    // A short header is logged but not refused. Even an empty file opens, its zero codes giving a
    // rate of 10000 and a wave length of 256.
    if (got != sizeof header)
        KEM_LOG("回放: 文件头不完整，缺少的字节按 0 读取: " + path);
    CKEM_HardWare* card = CreateCard(nullptr, 0);
    if (!card)
        return 0;
    mobrix::FillChannels(header, *card);
    SYSTEMTIME start;
    // The 16 bytes of the start time are the last of the 216-byte header.
    std::memcpy(&start, header + 200, sizeof start);
    SetStartTime(start);
    card->CardState.store(1);
    SetOpened(1);
    NoteOpenedRecording(true);
    return CountCards();
}

void CKEMDrive_File_Mobrix::Activate(const int*, int, int)
{
    ActivateReplayCards();
}

void CKEMDrive_File_Mobrix::Deactivate()
{
    DeactivateReplayCards();
}

int CKEMDrive_File_Mobrix::StartSample()
{
    return StartRawReplay();
}

// False until StartThread has made the file thread.
bool CKEMDrive_File_Mobrix::RawReplayHasRecords()
{
    return m_thread && m_thread->HoldsRecords(*this, mobrix::kWaveHeaderBytes, 2);
}

void CKEMDrive_File_Mobrix::StopSample()
{
    // Also when idle, as the main frame's Stop calls it.
    std::lock_guard stop(m_stopLock);
    // Destroying the file thread runs its StopAndClose, so this comes before the steps that close
    // the replay and deactivate the card it feeds.
    StopThread(kThreadData);
    FinishRawReplay();
    g_DataFileManager.SwitchToNextFilePair();
    SetState(0);
    Deactivate();
}

// Returns 0 when the file thread cannot open its files or run; the idle object then stays in
// m_thread until the next start or stop replaces or frees it.
int CKEMDrive_File_Mobrix::StartThread(int kind)
{
    if (kind != kThreadData)
        return StartSaveThread(kind);
    StopThread(kThreadData);
    m_thread = std::make_unique<CMobrix_File_Thread>();
    m_thread->SetDriver(this);
    uint32_t budget = 1;
    int interval = 1;
    ReplayPacing(g_SystemConfig.ReplaySpeed, &budget, &interval);
    m_thread->SetPacing(budget, interval);
    return m_thread->Open();
}

int CKEMDrive_File_Mobrix::StopThread(int kind)
{
    if (kind == kThreadData)
        m_thread.reset();
    else
        StopSaveThread(kind);
    return 1;
}

int RegisterKEMDrive_File_Mobrix()
{
    return CKEMDrive_File::RegisterReplayDriver<CKEMDrive_File_Mobrix>(RegisterMobrix_File_Thread);
}

void AddKEMDrive_File_MobrixGlobalHooks()
{
    AddGlobalObjectHook(GlobalObjectSlot::DriverClassesFirst, [] { return RegisterKEMDrive_File_Mobrix(); }, nullptr);
}
