/*
 * Drives the replay of a recorded raw data file. Open reads the file header, builds card objects
 * with their channel settings and copies these to the configuration rows. StartSample creates the
 * output files, activates the cards and starts a data thread and two save threads; StopSample
 * waits for saving to catch up, empties the FIFOs and closes the files. State 1 means sampling and
 * decides whether opening, starting and stopping do anything. The loops over the card slots run
 * under CardLock. Separate converters turn raw file bytes into hit and wave records.
 */
#include "HardDrive/USB16Bit/KEMDrive_File_USB30.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/KEMDriveSaveParamThread.h"
#include "HardDrive/KEMDriveSaveWaveThread.h"
#include "HardDrive/USB16Bit/HardWare_USB16Bit.h"
#include "HardDrive/USB16Bit/USB30_File_Thread.h"
#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/GlobalObjects.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/ResString.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMCommon/UserMessage.h"
#include "Platform/ProgramFolder.h"

namespace usb30raw {
namespace {

// Copies the bytes instead of casting the pointer, because file offsets need not suit the
// alignment of T. Nothing is bounds-checked: the caller must supply offset + sizeof(T) bytes.
template <class T>
T At(const uint8_t* p, size_t offset)
{
    T v;
    std::memcpy(&v, p + offset, sizeof v);
    return v;
}

} // namespace

// Reads up to offset 591, so the buffer must hold at least 592 bytes. The values are taken as they
// stand; Open checks them.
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

// Splits one combined code into two filter indexes, the high one in the first column. Code 5 gives
// high 1 and low 2; a code above 9 is treated as 9 and gives 3 and 3.
void FilterPair(uint32_t code, uint32_t* high, uint32_t* low)
{
    static constexpr uint32_t kPairs[10][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 1},
                                               {1, 2}, {1, 3}, {2, 2}, {2, 3}, {3, 3}};
    const uint32_t i = code > 9 ? 9 : code;
    *high = kPairs[i][0];
    *low = kPairs[i][1];
}

// Converts with saturation, because casting a double outside the target range is undefined in C++.
// Fractions are cut off, so 2.9 becomes 2.
uint64_t ToU64(double value)
{
    constexpr double kTop = 18446744073709551616.0; // 2^64
    constexpr double kHalf = 9223372036854775808.0; // 2^63
    // Written as a negated comparison so that NaN, which compares false with everything, also ends
    // as 0.
    if (!(value > 0))
        return 0;
    if (value >= kTop)
        return UINT64_MAX;
    // The upper half is converted less 2^63 and gets that bit added back, so the cast itself stays
    // within the signed 64-bit range.
    if (value >= kHalf)
        return static_cast<uint64_t>(value - kHalf) + (uint64_t{1} << 63);
    return static_cast<uint64_t>(value);
}

// Unpacks one raw hit, which must supply 224 bytes: the last of the twelve parameters starts at
// 216. Times stored as doubles go through ToU64, so negative or NaN times become 0.
void ConvertHit(const uint8_t* raw, HitRecord* out)
{
    HitRecord& h = *out;
    // Clears the whole record first, so fields without a raw counterpart do not keep values from
    // an earlier use.
    h = HitRecord{};
    h.sequence = At<uint32_t>(raw, 0);
    h.arrivalUs = ToU64(At<double>(raw, 8));
    h.arrivalUsLow = At<uint32_t>(raw, 16);
    h.arrivalSubMsNs = At<uint32_t>(raw, 20);
    h.amplitudeDb = At<double>(raw, 24);
    h.channel = At<int32_t>(raw, 32);
    h.wallClock = At<SYSTEMTIME>(raw, 36);
    h.counts = At<int32_t>(raw, 52);
    h.riseCounts = At<int32_t>(raw, 56);
    h.endUs = ToU64(At<double>(raw, 64));
    h.peakUs = ToU64(At<double>(raw, 72));
    h.energy = At<double>(raw, 80);
    h.rmsMv = At<double>(raw, 88);
    h.aslDb = At<double>(raw, 96);
    h.arrivalNs = ToU64(At<double>(raw, 104));
    h.endNs = ToU64(At<double>(raw, 112));
    h.peakNs = ToU64(At<double>(raw, 120));
    for (int i = 0; i < 12; ++i)
        h.params[i] = At<double>(raw, 128 + 8 * static_cast<size_t>(i));
}

// Builds a wave record from a raw header and 32-bit samples. The caller provides room in out for
// all samples, and raw must hold the header plus four bytes per sample. Returns the one-based
// channel.
uint32_t ConvertWave(const uint8_t* raw, uint32_t samples, uint32_t sampleRate, const SYSTEMTIME& start,
                     WaveRecord* out)
{
    // The 48-bit time stamp has its low 16 bits at offset 2 and its high 32 bits at offset 4. Low
    // 1 and high 1 give 65537, which becomes 6553700 ns below; even the largest stamp times 100
    // fits in 64 bits.
    const uint64_t stamp = At<uint16_t>(raw, 2) | (uint64_t{At<uint32_t>(raw, 4)} << 16);
    out->sync = kWaveSync;
    out->index = 0;
    // Only the low 14 bits carry the zero-based channel: 0xC003 gives 3, stored as 4.
    out->channel = (At<uint16_t>(raw, 0) & 0x3FFFu) + 1;
    out->sampleCount = samples;
    out->timeNs = stamp * 100;
    AddNanosecondsToSystemTime(&out->wallClock, &start, out->timeNs);
    out->sampleRate = sampleRate;
    out->recordKind = kWaveKindTriggered;
    out->dataFormat = 1;
    int16_t* data = out->Samples();
    // Each sample keeps its low 16 bits read as signed, so 0x0000FFFF becomes -1.
    for (uint32_t i = 0; i < samples; ++i)
        data[i] = static_cast<int16_t>(At<int32_t>(raw, kWaveHeaderBytes + 4 * size_t{i}) & 0xFFFF);
    return out->channel;
}

} // namespace usb30raw

namespace {

constexpr std::chrono::milliseconds kDrainLimit{3000};
// The state of a card that the open filled and activation has not yet started.
constexpr int32_t kCardOpened = 1;

// Gives null for an empty slot as well as for a card of another class, so GetProperty needs a
// single test.
CHardWare_USB16Bit* AsCard(CKEM_HardWare* card)
{
    return dynamic_cast<CHardWare_USB16Bit*>(card);
}

} // namespace

CKEMDrive_File_USB30::CKEMDrive_File_USB30()
{
    SetDriveKind(kKindRawReplay);
}

CKEMDrive_File_USB30::~CKEMDrive_File_USB30()
{
    // A running replay is ended in order first. The threads hold a pointer to this driver, so they
    // are stopped before the cards go; StopThread does nothing for a save thread already gone.
    if (State() == 1)
        StopSample();
    StopThread(kThreadData);
    StopThread(kThreadSaveParam);
    StopThread(kThreadSaveWave);
    DeleteAllCards();
}

std::string CKEMDrive_File_USB30::RecordingPath(const char* extension)
{
    return g_SystemConfig.ReplayFilePath + g_SystemConfig.ReplayFileName + extension;
}

CKEM_HardWare* CKEMDrive_File_USB30::GetCard(int cardNo)
{
    return cardNo >= 0 && cardNo < kMaxLiveCards ? CardSlot(cardNo) : nullptr;
}

// Fills an empty request with a new card and returns it; an existing card comes back unchanged,
// and a number out of range gives null. The slot owns the card, so the returned pointer lasts only
// until the slot is cleared or replaced.
CKEM_HardWare* CKEMDrive_File_USB30::CreateCard(CKEM_HardWare* existing, int cardNo)
{
    if (existing != nullptr || cardNo < 0 || cardNo >= kMaxLiveCards)
        return existing;
    std::lock_guard lock(CardLock());
    auto card = std::make_unique<CHardWare_USB16Bit>();
    card->Drive = this;
    card->CardNo = cardNo;
    CKEM_HardWare* raw = card.get();
    SetCardSlot(cardNo, std::move(card));
    return raw;
}

// Returns the number of cards built, or 0 when sampling runs or the file cannot be used. Earlier
// cards are deleted before the file is tried, so a failed open leaves none.
int CKEMDrive_File_USB30::Open(int)
{
    if (State() == 1)
        return 0;
    DeleteAllCards();
    std::FILE* file = std::fopen(RecordingPath(".pra").c_str(), "rb");
    if (!file)
        file = std::fopen(RecordingPath(".aed").c_str(), "rb");
    if (!file) {
        ShowUserMessage(LoadResString(kStrOpenFailed));
        return 0;
    }
    // The vector starts zeroed, so after a short read the missing header fields are 0 and the
    // length check below still refuses the file.
    std::vector<uint8_t> bytes(usb30raw::kHeaderBytes);
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    const usb30raw::Header header = usb30raw::ReadHeader(bytes.data());
    // Nothing is sized from a header that names no waveform length or no clock.
    if (got != bytes.size() || header.tag != usb30raw::kFormatTag || header.divider == 0 || header.waveLength == 0 ||
        header.waveLength > usb30raw::kMaxWaveLength) {
        KEM_LOG("原始记录文件头无效: " + RecordingPath(".pra"));
        ShowUserMessage(LoadResString(kStrVersion));
        return 0;
    }
    for (uint32_t c = 0; c < usb30raw::kCards; ++c) {
        const uint8_t* block = bytes.data() + usb30raw::kCardBlock + usb30raw::kCardBlockBytes * c;
        // A card counts as present only when both leading bytes are nonzero. Others leave their
        // slot empty, so the remaining cards keep the numbers they have in the file.
        if (block[0] == 0 || block[1] == 0)
            continue;
        CKEM_HardWare* card = CreateCard(nullptr, static_cast<int>(c));
        if (!card)
            break;
        for (uint32_t k = 0; k < CHardWare_USB16Bit::kChannels; ++k) {
            const uint8_t* ch = block + usb30raw::kChannelBlocks[k];
            auto u16 = [ch](size_t o) {
                uint16_t v;
                std::memcpy(&v, ch + o, 2);
                return uint32_t{v};
            };
            auto u32 = [ch](size_t o) {
                uint32_t v;
                std::memcpy(&v, ch + o, 4);
                return v;
            };
            CardChannelRecord& r = card->ChannelRecords()[k];
            const uint32_t mode = u16(0);
            // Mode 0 records waves only, 1 parameters only, 2 both; any other value switches both
            // off.
            r.ParamEnable = mode == 1 || mode == 2 ? 1 : 0;
            r.WaveEnable = mode == 0 || mode == 2 ? 1 : 0;
            r.ParamThreashold = u32(14);
            r.SampleThreshold = u32(10);
            r.IncrementDB = u32(2);
            r.Gain = u16(18);
            usb30raw::FilterPair(u16(20), &r.FilterHigh, &r.FilterLow);
            r.ParamInterval = u32(22);
            // Lockout, PDT, digital filter, divider and trigger mode exist once in the header, so
            // every channel of every card gets the same values.
            r.ParamLockOut = header.lockout;
            r.ParamPDT = header.pdt;
            r.DigFilterType = header.digFilterType;
            r.DigFilterLow = header.digFilterLow;
            r.DigFilterHigh = header.digFilterHigh;
            // Integer division: divider 4 gives 10000. A divider of 0 was refused above.
            r.SampleFreq = 40000 / header.divider;
            // The top two bits are masked off: 0xC0000400 gives 1024.
            r.PreSampleLength = u32(26) & 0x3FFFFFFFu;
            r.WaveTrigMode = header.waveTrigMode;
            r.IsStreaming = 0;
        }
        card->SetWaveLength(header.waveLength);
        card->CardState.store(kCardOpened);
    }
    SetStartTime(header.start);
    SetOpened(1);
    int cards = 0;
    {
        // The lock is released at the end of this block, before WriteRowsBack takes it again.
        std::lock_guard lock(CardLock());
        for (int n = 0; n < kMaxLiveCards; ++n)
            cards += CardSlot(n) ? 1 : 0;
    }
    WriteRowsBack();
    return cards;
}

// Copies the settings of the cards into the configuration table so that it shows what the
// recording used. Rows of absent cards are left as they are.
void CKEMDrive_File_USB30::WriteRowsBack()
{
    std::lock_guard lock(CardLock());
    for (int c = 0; c < kMaxLiveCards; ++c) {
        const CKEM_HardWare* card = CardSlot(c);
        if (!card)
            continue;
        for (uint32_t k = 0; k < card->ChannelCount() && k < CHardWare_USB16Bit::kChannels; ++k) {
            // Two rows belong to each slot, present or not: card 3, channel 1 is row 7. Rows
            // beyond the table are skipped.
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
            g.WaveTrigMode = r.WaveTrigMode;
            g.IsStreaming = r.IsStreaming;
            g.ChannelId = static_cast<int16_t>(row);
            g.Exsisted = 1;
        }
    }
}

// Puts all cards into the sampling state, whatever the arguments. A driver already active is taken
// down first, with its cards, so that the file is opened afresh; cards from an earlier Open that
// was not yet activated are used as they are.
void CKEMDrive_File_USB30::Activate(const int*, int, int)
{
    if (m_active) {
        Deactivate();
        DeleteAllCards();
        m_active = false;
        SetOpened(0);
    }
    m_active = true;
    // Called before CardLock is taken, since Open takes that lock itself.
    if (!Opened())
        Open(0);
    std::lock_guard lock(CardLock());
    for (int n = 0; n < kMaxLiveCards; ++n) {
        if (CKEM_HardWare* card = CardSlot(n))
            card->CardState.store(CKEM_HardWare::kStateSampling);
    }
}

// Sets sampling cards to idle but does not delete them. Clearing the opened mark makes the next
// Activate read the file again, and Open then replaces the cards.
void CKEMDrive_File_USB30::Deactivate()
{
    if (Opened()) {
        std::lock_guard lock(CardLock());
        for (int n = 0; n < kMaxLiveCards; ++n) {
            CKEM_HardWare* card = CardSlot(n);
            if (card && card->CardState.load() == CKEM_HardWare::kStateSampling)
                card->CardState.store(CKEM_HardWare::kStateIdle);
        }
    }
    m_active = false;
    SetOpened(0);
}

// Returns 1 when sampling runs, including when it already did. The output files come first, then
// the cards, then the threads, so each thread starts with its files and card states in place.
int CKEMDrive_File_USB30::StartSample()
{
    if (State() == 1)
        return 1;
    const std::string folder = platform::ProgramFolder().string() + "/";
    if (!g_DataFileManager.CreateDataFiles(folder, "tmp", 0)) {
        ShowUserMessage(LoadResString(kStrCreateFailed));
        return 0;
    }
    Activate(nullptr, 0, 0);
    if (!StartThread(kThreadData) || !StartThread(kThreadSaveParam) || !StartThread(kThreadSaveWave)) {
        // The start stopped at the first thread that failed. Stopping all three is still right, as
        // a save thread never made is skipped; cards and files are then undone too.
        StopThread(kThreadData);
        StopThread(kThreadSaveParam);
        StopThread(kThreadSaveWave);
        Deactivate();
        g_DataFileManager.CloseAll(1);
        return 0;
    }
    CKEMDrive::StartSample();
    // Set last, so a failed start never leaves state 1 behind.
    SetState(1);
    return 1;
}

// Waits until everything handed on has been saved, checking every 5 ms for at most 3 seconds. The
// lock is held only while counting, so other threads can use the cards between checks.
void CKEMDrive_File_USB30::DrainFifos()
{
    const auto deadline = std::chrono::steady_clock::now() + kDrainLimit;
    for (;;) {
        bool empty = true;
        {
            std::lock_guard lock(CardLock());
            for (int n = 0; n < kMaxLiveCards && empty; ++n) {
                CKEM_HardWare* card = CardSlot(n);
                if (!card)
                    continue;
                for (const KEMParamFIFO& fifo : card->ParamFIFO)
                    empty = empty && fifo.Count() == 0;
                empty = empty && card->WaveFIFO.Count() == 0;
            }
        }
        // Empty FIFOs are not enough, because a record already taken out may not be saved yet.
        // With 120 hits numbered, the saved count must have reached 120 as well.
        if (empty && SavedHitCount() == NextHitSequence() && SavedWaveCount() == NextWaveSequence())
            return;
        // Without both save threads the counts could not catch up, so waiting out the limit would
        // be pointless.
        if (std::chrono::steady_clock::now() >= deadline || !m_saveParam || !m_saveWave) {
            KEM_LOG("停止回放时仍有未保存的数据");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void CKEMDrive_File_USB30::StopSample()
{
    // A second caller waits here, then finds the state no longer 1 and returns without closing the
    // files twice.
    std::lock_guard stop(m_stopLock);
    if (State() != 1)
        return;
    // What was handed on is saved before the FIFOs are emptied.
    DrainFifos();
    {
        std::lock_guard lock(CardLock());
        for (int n = 0; n < kMaxLiveCards; ++n) {
            CKEM_HardWare* card = CardSlot(n);
            if (!card || card->CardState.load() != CKEM_HardWare::kStateSampling)
                continue;
            // Drops what was still queued when the drain gave up, so that it does not stay in the
            // cards' FIFOs. Pop returns false once a FIFO is empty, which ends the loop.
            HitRecord dropped;
            for (KEMParamFIFO& fifo : card->ParamFIFO) {
                while (fifo.Pop(&dropped)) {
                }
            }
            card->WaveFIFO.Clear();
        }
    }
    // The save threads end before the files are switched and closed under them.
    StopThread(kThreadSaveParam);
    StopThread(kThreadSaveWave);
    // The name is read before CloseAll, for the CreateDataFiles call that follows it.
    const std::string name = g_DataFileManager.GetCurrentFileName();
    g_DataFileManager.SwitchToNextFilePair();
    SetState(0);
    g_DataFileManager.CloseAll(1);
    g_DataFileManager.CreateDataFiles(platform::ProgramFolder().string() + "/", name, 1);
    Deactivate();
}

// Answers 0 with the card count, 1 with the channel count and 2 with the version word of card
// subId, or returns 0 if there is no such card. A null out only asks whether the property exists.
// Other ids return 1 and leave out untouched, so a result of 1 does not prove that a value was
// written.
int CKEMDrive_File_USB30::GetProperty(int id, int subId, DriveProperty* out)
{
    std::lock_guard lock(CardLock());
    int cards = 0;
    for (int n = 0; n < kMaxLiveCards; ++n)
        cards += CardSlot(n) ? 1 : 0;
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
        auto* card = subId >= 0 && subId < kMaxLiveCards ? AsCard(CardSlot(subId)) : nullptr;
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

// Replaces any thread of that kind with a new one. The driver pointer is set before the thread is
// started, as it must be there when the thread begins to run. An unknown kind counts as success.
int CKEMDrive_File_USB30::StartThread(int kind)
{
    switch (kind) {
    case kThreadData: {
        StopThread(kThreadData);
        m_thread = std::make_unique<CUSB30_File_Thread>();
        m_thread->SetDriver(this);
        const int speed = g_SystemConfig.ReplaySpeed;
        // Speed 250 gives a budget of 2 by integer division; anything below 200, including zero or
        // negative speeds, gives 1, so the budget is never 0.
        m_thread->SetHitBudget(speed >= 100 ? static_cast<uint32_t>(speed / 100) : 1u);
        return m_thread->Open();
    }
    case kThreadSaveParam:
        StopThread(kThreadSaveParam);
        m_saveParam = std::make_unique<CKEMDriveSaveParamThread>();
        m_saveParam->SetDriver(this);
        return m_saveParam->Start();
    case kThreadSaveWave:
        StopThread(kThreadSaveWave);
        m_saveWave = std::make_unique<CKEMDriveSaveWaveThread>();
        m_saveWave->SetDriver(this);
        return m_saveWave->Start();
    default:
        return 1;
    }
}

// Ends one thread and returns 1 for any kind. The save threads are stopped and detached before
// their objects are destroyed; the data thread is simply destroyed.
int CKEMDrive_File_USB30::StopThread(int kind)
{
    switch (kind) {
    case kThreadData:
        m_thread.reset();
        break;
    case kThreadSaveParam:
        if (m_saveParam) {
            m_saveParam->Stop(false);
            m_saveParam->Detach();
            m_saveParam.reset();
        }
        break;
    case kThreadSaveWave:
        if (m_saveWave) {
            m_saveWave->Stop(false);
            m_saveWave->Detach();
            m_saveWave.reset();
        }
        break;
    default:
        break;
    }
    return 1;
}

// Registers the data thread class before the driver and gives up with 0 if that fails. A class
// name already known counts as success, so repeated calls do not register the driver twice.
int RegisterKEMDrive_File_USB30()
{
    ClassRegistry& registry = GetClassRegistry();
    if (RegisterUSB30_File_Thread() == 0)
        return 0;
    if (registry.CanCreate(CKEMDrive_File_USB30::kClassName))
        return 1;
    return registry.Register<CKEMDrive_File_USB30, CKEMDrive>(CKEMDrive_File_USB30::kClassName, driver_class::kBase);
}

// Only adds the hook; the classes are registered when the hook is run.
void AddKEMDrive_File_USB30GlobalHooks()
{
    AddGlobalObjectHook(GlobalObjectSlot::DriverClassesFirst, [] { return RegisterKEMDrive_File_USB30(); }, nullptr);
}
