/*
 * Decodes the raw recording format and drives its replay. OpenRecording turns the file header into
 * cards and settings rows, while ConvertHit and ConvertWave turn single records into the program's
 * own structures for the file threads. The driver class adds the life cycle: Open builds the
 * cards, StartThread creates the replay thread or passes other kinds on to the save threads, and
 * StopSample ends the replay and reopens the recording. Card slots are walked under the drive's
 * CardLock, and stops are serialised by m_stopLock.
 */
#include "HardDrive/ReplayUSB30Unit/KEMDrive_File_USB30.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/USB20_16Bit/HardWare_USB16Bit.h"
#include "HardDrive/ReplayUSB30Unit/USB30_File_Thread.h"
#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/GlobalObjects.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/ResString.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMCommon/UserMessage.h"

namespace usb30raw {
namespace {

// Copies the bytes because fields lie at offsets that need not suit the type's alignment, such as
// a 32-bit value at offset 14 of a channel block; a cast pointer would be undefined there. The
// caller guarantees that offset + sizeof(T) bytes are present.
template <class T>
T At(const uint8_t* p, size_t offset)
{
    T v;
    std::memcpy(&v, p + offset, sizeof v);
    return v;
}

// The state of a card that the open filled and activation has not yet started.
constexpr int32_t kCardOpened = 1;

// The cards' ASL formula gives a hit without level minus infinity: a value that is no finite
// number reads as 0, and the hit keeps its other fields.
double Finite(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

} // namespace

// Expects the whole header in memory and checks nothing; OpenRecording judges the values before it
// uses them.
Header ReadHeader(const uint8_t* h)
{
    Header out;
    out.tag = At<uint32_t>(h, 24);
    out.start = At<SYSTEMTIME>(h, 400);
    out.divider = At<uint32_t>(h, 416);
    out.lockout = At<uint32_t>(h, 420);
    out.waveLength = At<uint32_t>(h, 424);
    out.waveTrigMode = At<int16_t>(h, 440);
    out.pdt = At<uint32_t>(h, 460);
    out.digFilterType = At<int16_t>(h, 580);
    out.digFilterLow = At<uint32_t>(h, 584);
    out.digFilterHigh = At<uint32_t>(h, 588);
    return out;
}

// The codes number the pairs with high <= low in ascending order: code 5 gives high 1 and low 2. A
// code above 9 is read as 9, which keeps the index inside the table.
void FilterPair(uint32_t code, uint32_t* high, uint32_t* low)
{
    static constexpr uint32_t kPairs[10][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 1},
                                               {1, 2}, {1, 3}, {2, 2}, {2, 3}, {3, 3}};
    const uint32_t i = code > 9 ? 9 : code;
    *high = kPairs[i][0];
    *low = kPairs[i][1];
}

uint64_t ToU64(double value)
{
    constexpr double kTop = 18446744073709551616.0; // 2^64
    constexpr double kHalf = 9223372036854775808.0; // 2^63
    // Written as a negated comparison so that NaN, for which every comparison is false, also gives
    // 0.
    if (!(value > 0))
        return 0;
    // Converting a double of 2^64 or more to uint64_t is undefined, so the top is cut off before
    // the cast.
    if (value >= kTop)
        return UINT64_MAX;
    // The upper half is converted as an offset from 2^63: 1e19 becomes 776627963145224192 + 2^63.
    // The subtraction loses nothing, as doubles in this range are whole multiples of 2048.
    if (value >= kHalf)
        return static_cast<uint64_t>(value - kHalf) + (uint64_t{1} << 63);
    return static_cast<uint64_t>(value);
}

bool ConvertHit(const uint8_t* raw, HitRecord* out)
{
    HitRecord& h = *out;
    // Clears what an earlier batch left in the slot. The record is filled even when the result is
    // false, so a caller must go by the result and not by the contents.
    h = HitRecord{};
    h.sequence = At<uint32_t>(raw, 0);
    h.arrivalUs = ToU64(At<double>(raw, 8));
    h.arrivalUsLow = At<uint32_t>(raw, 16);
    h.arrivalSubMsNs = At<uint32_t>(raw, 20);
    h.amplitudeDb = Finite(At<double>(raw, 24));
    h.channel = At<int32_t>(raw, 32);
    h.wallClock = At<SYSTEMTIME>(raw, 36);
    h.counts = At<int32_t>(raw, 52);
    h.riseCounts = At<int32_t>(raw, 56);
    h.endUs = ToU64(At<double>(raw, 64));
    h.peakUs = ToU64(At<double>(raw, 72));
    h.energy = Finite(At<double>(raw, 80));
    h.rmsMv = Finite(At<double>(raw, 88));
    h.aslDb = Finite(At<double>(raw, 96));
    h.arrivalNs = ToU64(At<double>(raw, 104));
    h.endNs = ToU64(At<double>(raw, 112));
    h.peakNs = ToU64(At<double>(raw, 120));
    // Twelve doubles from offset 128 end at 128 + 96 = 224, exactly the end of the raw record.
    for (int i = 0; i < 12; ++i)
        h.params[i] = Finite(At<double>(raw, 128 + 8 * static_cast<size_t>(i)));
    return h.channel >= 1 && h.channel <= kMaxHitChannel;
}

void LogRefusedHits(uint32_t count)
{
    if (count > 0)
        KEM_LOG("回放: " + std::to_string(count) + " 条撞击记录的通道无效，已丢弃");
}

// The caller provides 20 + 4 * samples raw bytes and a slot with room for as many 16-bit samples;
// neither is checked here. The channel is returned unchecked as well, so the caller has to look up
// its card.
uint32_t ConvertWave(const uint8_t* raw, uint32_t samples, uint32_t sampleRate, const SYSTEMTIME& start,
                     WaveRecord* out)
{
    // A 48-bit count of 100 ns units, split into the low 16 bits at offset 2 and the high 32 bits
    // at offset 4. The high part is widened before the shift, or its upper bits would be lost.
    const uint64_t stamp = At<uint16_t>(raw, 2) | (uint64_t{At<uint32_t>(raw, 4)} << 16);
    out->sync = kWaveSync;
    out->index = 0;
    out->channel = (At<uint16_t>(raw, 0) & 0x3FFFu) + 1;
    out->sampleCount = samples;
    out->timeNs = stamp * 100;
    AddNanosecondsToSystemTime(&out->wallClock, &start, out->timeNs);
    out->sampleRate = sampleRate;
    out->recordKind = kWaveKindTriggered;
    out->dataFormat = 1;
    int16_t* data = out->Samples();
    // A negative sample that fits 16 bits survives the mask: -5 is 0xFFFFFFFB, its low half
    // 0xFFFB, which is -5 again.
    for (uint32_t i = 0; i < samples; ++i)
        data[i] = static_cast<int16_t>(At<int32_t>(raw, kWaveHeaderBytes + 4 * size_t{i}) & 0xFFFF);
    return out->channel;
}

} // namespace usb30raw

namespace usb30raw {

int OpenRecording(CKEMDrive_File& drive, uint32_t maxWaveLength)
{
    // The old cards go before anything can fail, so a refused open leaves no cards of the previous
    // recording behind.
    drive.DeleteAllCards();
    drive.NoteOpenedRecording(false);
    const std::string path = CKEMDrive_File::RecordingPath(".pra");
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        file = std::fopen(CKEMDrive_File::RecordingPath(".aed").c_str(), "rb");
    if (!file) {
        drive.RefuseOpen(kStrOpenFailed);
        return 0;
    }
    // The vector starts zeroed at the full header size, so ReadHeader stays within it after a
    // short read. The check of got below then refuses the file.
    std::vector<uint8_t> bytes(kHeaderBytes);
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    const Header header = ReadHeader(bytes.data());
    // Nothing is sized from a header that names no waveform length or no clock.
    if (got != bytes.size() || header.tag != kFormatTag || header.divider == 0 || header.waveLength == 0 ||
        header.waveLength > maxWaveLength) {
        KEM_LOG("原始记录文件头无效: " + path);
        drive.RefuseOpen(kStrVersion);
        return 0;
    }
    // The 64 blocks of 140 bytes end at 848 + 8960 = 9808, well inside the header. A skipped block
    // leaves its card number empty, so the card numbers may have gaps.
    for (uint32_t c = 0; c < kCards; ++c) {
        const uint8_t* block = bytes.data() + kCardBlock + kCardBlockBytes * c;
        if (block[0] == 0 || block[1] == 0)
            continue;
        // When no further card can be created, the open goes on with the cards made so far.
        CKEM_HardWare* card = drive.CreateCard(nullptr, static_cast<int>(c));
        if (!card)
            break;
        for (uint32_t k = 0; k < CHardWare_USB16Bit::kChannels && k < card->ChannelCount(); ++k) {
            const uint8_t* ch = block + kChannelBlocks[k];
            CardChannelRecord& r = card->ChannelRecords()[k];
            // 0 stands for waveforms only, 1 for hits only and 2 for both; with another value the
            // channel records neither.
            const uint32_t mode = At<uint16_t>(ch, 0);
            r.ParamEnable = mode == 1 || mode == 2 ? 1 : 0;
            r.WaveEnable = mode == 0 || mode == 2 ? 1 : 0;
            r.ParamThreashold = At<uint32_t>(ch, 14);
            r.SampleThreshold = At<uint32_t>(ch, 10);
            r.IncrementDB = At<uint32_t>(ch, 2);
            r.Gain = At<uint16_t>(ch, 18);
            FilterPair(At<uint16_t>(ch, 20), &r.FilterHigh, &r.FilterLow);
            r.ParamInterval = At<uint32_t>(ch, 22);
            r.ParamLockOut = header.lockout;
            r.ParamPDT = header.pdt;
            r.DigFilterType = header.digFilterType;
            r.DigFilterLow = header.digFilterLow;
            r.DigFilterHigh = header.digFilterHigh;
            // Integer division: a divider of 4 gives 10000, one of 3 gives 13333. The divider was
            // checked against 0 above.
            r.SampleFreq = 40000 / header.divider;
            // Two fields share the word: 0x40000400 gives PreSampleLength 1024 from the low 30
            // bits and WaveMode 1 from the top two.
            const uint32_t word = At<uint32_t>(ch, 26);
            r.PreSampleLength = word & 0x3FFFFFFFu;
            r.WaveMode = word >> 30;
            r.WaveTrigMode = header.waveTrigMode;
            r.IsStreaming = 0;
        }
        // The loop above leaves SampleLength alone, the field by which the file threads size every
        // waveform record they read.
        card->SetWaveLength(header.waveLength);
        card->CardState.store(kCardOpened);
    }
    drive.SetStartTime(header.start);
    drive.SetOpened(1);
    drive.NoteOpenedRecording(true);
    int cards = 0;
    {
        // The lock ends with this block because WriteRowsBack takes CardLock itself.
        std::lock_guard lock(drive.CardLock());
        for (int n = 0; n < CKEMDrive::kMaxLiveCards; ++n)
            cards += drive.CardSlot(n) ? 1 : 0;
    }
    WriteRowsBack(drive);
    return cards;
}

void WriteRowsBack(CKEMDrive& drive)
{
    std::lock_guard lock(drive.CardLock());
    for (int c = 0; c < CKEMDrive::kMaxLiveCards; ++c) {
        const CKEM_HardWare* card = drive.CardSlot(c);
        if (!card)
            continue;
        for (uint32_t k = 0; k < card->ChannelCount() && k < CHardWare_USB16Bit::kChannels; ++k) {
            // Card 3, channel 1 is row 7. Rows follow the card number, so the rows of an empty
            // slot keep their old settings, and a card beyond the table is passed over.
            const size_t row = 2 * static_cast<size_t>(c) + k;
            if (row >= g_SystemConfig.Rows.size())
                continue;
            const CardChannelRecord& r = card->ChannelRecords()[k];
            CChannelConfigGridRow& g = g_SystemConfig.Rows[row];
            g.ParamEnable = r.ParamEnable;
            g.ParamThreashold = r.ParamThreashold;
            g.ParamInterval = r.ParamInterval;
            g.ParamLockOut = r.ParamLockOut;
            g.ParamPDT = r.ParamPDT;
            g.WaveEnable = r.WaveEnable;
            g.SampleThreshold = r.SampleThreshold;
            g.IncrementDB = r.IncrementDB;
            g.Gain = r.Gain;
            g.FilterHigh = r.FilterHigh;
            g.FilterLow = r.FilterLow;
            g.DigFilterType = r.DigFilterType;
            g.DigFilterLow = r.DigFilterLow;
            g.DigFilterHigh = r.DigFilterHigh;
            g.SampleFreq = r.SampleFreq;
            g.SampleLength = r.SampleLength;
            g.PreSampleLength = r.PreSampleLength;
            g.WaveMode = r.WaveMode;
            g.WaveTrigMode = r.WaveTrigMode;
            g.IsStreaming = r.IsStreaming;
            g.ChannelId = static_cast<int16_t>(row);
            g.Exsisted = 1;
        }
    }
}

// Returns 1 when the question was answered; out may be null to ask just that. An unknown id also
// returns 1 but leaves *out as it was, so the result alone does not prove that a value was
// written.
int CardProperty(CKEMDrive& drive, int id, int subId, DriveProperty* out)
{
    std::lock_guard lock(drive.CardLock());
    int cards = 0;
    for (int n = 0; n < CKEMDrive::kMaxLiveCards; ++n)
        cards += drive.CardSlot(n) ? 1 : 0;
    switch (id) {
    case 0:
        if (out)
            *out = int64_t{cards};
        return 1;
    case 1:
        if (out)
            *out = int64_t{cards} * CHardWare_USB16Bit::kChannels;
        return 1;
    case 2: {
        // The range check comes before CardSlot is asked. An empty slot and a card of another
        // class both end as null and give 0.
        auto* card = subId >= 0 && subId < CKEMDrive::kMaxLiveCards
                         ? dynamic_cast<CHardWare_USB16Bit*>(drive.CardSlot(subId))
                         : nullptr;
        if (!card)
            return 0;
        if (out)
            *out = int64_t{card->VersionWord};
        return 1;
    }
    default:
        return 1;
    }
}

} // namespace usb30raw

CKEMDrive_File_USB30::CKEMDrive_File_USB30()
{
    SetDriveKind(kKindRawReplay);
}

CKEMDrive_File_USB30::~CKEMDrive_File_USB30()
{
    Retire();
    DeleteAllCards();
}

CKEM_HardWare* CKEMDrive_File_USB30::GetCard(int cardNo)
{
    return cardNo >= 0 && cardNo < kMaxLiveCards ? CardSlot(cardNo) : nullptr;
}

CKEM_HardWare* CKEMDrive_File_USB30::CreateCard(CKEM_HardWare* existing, int cardNo)
{
    return CreateReplayCard<CHardWare_USB16Bit>(existing, cardNo);
}

int CKEMDrive_File_USB30::Open(int)
{
    // A running replay keeps its cards: OpenRecording would delete them while the thread hands
    // records to them.
    if (State() == 1)
        return 0;
    return usb30raw::OpenRecording(*this, usb30raw::kMaxWaveLength);
}

void CKEMDrive_File_USB30::Activate(const int*, int, int)
{
    ActivateReplayCards();
}

void CKEMDrive_File_USB30::Deactivate()
{
    DeactivateReplayCards();
}

int CKEMDrive_File_USB30::StartSample()
{
    return StartRawReplay();
}

bool CKEMDrive_File_USB30::RawReplayHasRecords()
{
    // False without a replay thread; otherwise the thread is asked with this format's layout, a
    // 20-byte header and 4 bytes a sample.
    return m_thread && m_thread->HoldsRecords(*this, usb30raw::kWaveHeaderBytes, 4);
}

void CKEMDrive_File_USB30::StopSample()
{
    // Also when idle, as the main frame's Stop calls it.
    std::lock_guard stop(m_stopLock);
    FinishRawReplay();
    ReopenReplayRecording();
    Deactivate();
}

int CKEMDrive_File_USB30::GetProperty(int id, int subId, DriveProperty* out)
{
    return usb30raw::CardProperty(*this, id, subId, out);
}

int CKEMDrive_File_USB30::StartThread(int kind)
{
    if (kind != kThreadData)
        return StartSaveThread(kind);
    // The previous thread is destroyed first, and its destructor closes its files before the new
    // one opens them.
    StopThread(kThreadData);
    m_thread = std::make_unique<CUSB30_File_Thread>();
    m_thread->SetDriver(this);
    // A speed of 250 gives a budget of 2, anything below 200 a budget of 1. Driver and budget are
    // set before Open, which fails without a driver and starts the thread.
    const int speed = g_SystemConfig.ReplaySpeed;
    m_thread->SetHitBudget(speed >= 100 ? static_cast<uint32_t>(speed / 100) : 1u);
    return m_thread->Open();
}

int CKEMDrive_File_USB30::StopThread(int kind)
{
    if (kind == kThreadData)
        m_thread.reset();
    else
        StopSaveThread(kind);
    return 1;
}

int RegisterKEMDrive_File_USB30()
{
    ClassRegistry& registry = GetClassRegistry();
    // The thread class comes first: if it cannot be registered, the driver is not made creatable
    // either.
    if (RegisterUSB30_File_Thread() == 0)
        return 0;
    if (registry.CanCreate(CKEMDrive_File_USB30::kClassName))
        return 1;
    return registry.Register<CKEMDrive_File_USB30, CKEMDrive>(CKEMDrive_File_USB30::kClassName, driver_class::kBase);
}

void AddKEMDrive_File_USB30GlobalHooks()
{
    AddGlobalObjectHook(GlobalObjectSlot::DriverClassesFirst, [] { return RegisterKEMDrive_File_USB30(); }, nullptr);
}
