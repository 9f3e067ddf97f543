/*
 * Drives the USB 3.0 16-bit cards through a recording: it finds and opens them, programs their
 * registers, starts and stops acquisition and answers property and test-pulse requests. Open
 * builds one card object per board found, Activate marks which cards sample, and ProgramCard turns
 * a card's channel records into register values. StartSample arms the cards before the threads
 * run, and StopSample disarms and drains them before the threads end. The card slots are shared
 * with other threads, so loops over them take the card lock. A card's sampling state decides
 * whether it is programmed, disarmed and closed.
 */
#include "HardDrive/USB30_16Bit/KEMDrive_USB30_16Bit.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/SetupDialogSlot.h"
#include "HardDrive/USB30_16Bit/USB30_16Bit_Data_Thread.h"
#include "HardDrive/UsbCommon/Usb30Io.h"
#include "HardDrive/USB30_16Bit/Usb30Registers.h"
#include "HardDrive/UsbCommon/UsbMemPool.h"
#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/GlobalObjects.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/ResString.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMCommon/UserMessage.h"
#include "Vexcalc/Vexcalc.h"

using namespace usb30reg;

namespace {

// ProgramCard divides this by channel 0's sample frequency to get the clock divider: 10000 gives
// 25 and 250000 gives 1. A higher frequency would give divider 0, which is why ProgramCard refuses
// it.
constexpr uint32_t kClockBase = 250000;

// An empty slot and a card of another class both come back as null, so callers need one test after
// the cast.
CHardWare_USB30_16Bit* AsCard(CKEM_HardWare* card)
{
    return dynamic_cast<CHardWare_USB30_16Bit*>(card);
}

// A channel past the card's count reads as not streaming, so callers may ask about channels 0 and
// 1 on a card that has fewer.
bool Streams(const CKEM_HardWare& card, uint32_t channel)
{
    return channel < card.ChannelCount() && card.ChannelRecords()[channel].IsStreaming != 0;
}

// These two wrappers give the register functions the signature the family table needs. The read
// result is dropped here; code that must know whether a read worked calls ReadRegister_USB30_16Bit
// directly, as GetProperty does.
void ReadRegister(int16_t cardNo, uint8_t reg, uint32_t* value)
{
    ReadRegister_USB30_16Bit(cardNo, reg, value);
}

void WriteRegister(int16_t cardNo, uint8_t reg, uint32_t value)
{
    WriteRegister_USB30_16Bit(cardNo, reg, value);
}

// One dialog serves every instance of the driver: SetSetupDialog installs it and ShowSetupDialog
// runs it on the calling instance.
SetupDialogSlot<CKEMDrive_USB30_16Bit> g_SetupDialog;

} // namespace

// The shared USB 16-bit code reaches this hardware through this table: the base constructor
// receives it, and CopyChannelRowsToCard passes it on.
const Usb16BitFamily kUsb30_16BitFamily = {WriteRegister, ReadRegister,
                                           {kChannelBase[0], kChannelBase[1], kChannelBase[2], kChannelBase[3]},
                                           static_cast<int>(CHardWare_USB30_16Bit::kChannels), true};

CKEMDrive_USB30_16Bit::CKEMDrive_USB30_16Bit()
    : CUsb16BitLiveDrive(kUsb30_16BitFamily, static_cast<int>(CHardWare_USB30_16Bit::kChannels))
{
}

// Shutting down has to happen here: once the base destructor runs, virtual calls no longer reach
// this class's overrides and m_dataThread is already destroyed.
CKEMDrive_USB30_16Bit::~CKEMDrive_USB30_16Bit()
{
    ShutDown();
}

bool CKEMDrive_USB30_16Bit::IsPaused() const
{
    return m_dataThread && m_dataThread->IsPaused();
}

CKEM_HardWare* CKEMDrive_USB30_16Bit::GetCard(int cardNo)
{
    return cardNo >= 0 && cardNo < kMaxLiveCards ? CardSlot(cardNo) : nullptr;
}

// Keeps the existing card only when it is the very object in that slot; otherwise a new card is
// built and put there. The slot owns the card and the caller gets a plain pointer. The card lock
// is taken inside.
CKEM_HardWare* CKEMDrive_USB30_16Bit::CreateCard(CKEM_HardWare* existing, int cardNo)
{
    if (cardNo < 0 || cardNo >= kMaxLiveCards)
        return nullptr;
    std::lock_guard lock(CardLock());
    if (existing != nullptr && existing == CardSlot(cardNo))
        return existing;
    auto card = std::make_unique<CHardWare_USB30_16Bit>();
    card->Drive = this;
    card->CardNo = cardNo;
    card->SetExternalInputTable(m_externalInputs);
    // Taken before the move, because the unique_ptr is empty afterwards.
    CHardWare_USB30_16Bit* raw = card.get();
    SetCardSlot(cardNo, std::move(card));
    return raw;
}

// Returns the number of cards in use. It also returns 0 when the driver is already open and force
// is 0, so 0 does not by itself mean that no card is present.
int CKEMDrive_USB30_16Bit::Open(int force)
{
    // The cards are not rebuilt under a running data thread.
    if ((Opened() && force == 0) || State() == 1)
        return 0;
    // Must come before the cards are deleted: Deactivate walks the sampling cards to know which
    // handles to close.
    if (Opened())
        Deactivate();
    DeleteAllCards();
    if (UsbMemPool::Init() == 0)
        return 0;
    Usb30Io::LoadSettings();
    const Usb30Io::Settings io = Usb30Io::GetSettings();
    m_chassisFound = false;

    const int devices = std::min(Usb30Io::CountDevices(), static_cast<int>(kMaxLiveCards));
    for (int index = 0; index < devices; ++index) {
        QVX_PCIBOARD board{};
        board.DeviceIndex = index;
        if (Usb30Io::OpenCard(&board) != 0)
            continue;
        // The slot follows the number the board reports, not its place in the enumeration: the
        // first device found may be card 3 and then lands in slot 3.
        const int16_t n = board.CardNo;
        // The chassis gets no card object. Its handle stays open and is later addressed through
        // kUsbChassisNo.
        if (n == kUsbChassisNo) {
            m_chassisFound = true;
            continue;
        }
        for (uint8_t endpoint : {io.CardCommandOut, io.CardAnswerIn, io.CardDataIn})
            Usb30Io::ResetPipe(n, endpoint);
        uint32_t id = 0;
        uint32_t family = 0;
        ReadRegister_USB30_16Bit(n, kIdentification, &id);
        ReadRegister_USB30_16Bit(n, kFamily, &family);
        // Both words must match before the board is accepted. Just the upper 16 bits of the family
        // word are compared, so the lower half may differ between boards.
        if (id != kIdentificationWord || (family >> 16) != kFamilyUsb30_16Bit) {
            Usb30Io::CloseCard(n);
            continue;
        }
        if (force) {
            uint8_t data[4] = {};
            uint32_t length = sizeof data;
            Usb30Io::VendorCommand(n, data, &length);
        }
        const uint32_t channels = Usb30Io::QueryChannelCount(n);
        if (channels == 0) {
            // A card without channels would divide every per-channel address by zero.
            KEM_LOG_AS(kUsb30DriveLogSource, "卡 " + std::to_string(n) + " 未报告通道数，不使用");
            Usb30Io::CloseCard(n);
            continue;
        }
        auto* card = AsCard(CreateCard(nullptr, n));
        card->SetChannelCount(channels);
        // Setting the card's own length again looks redundant, but it writes SampleLength into
        // every channel record, and the channel count has just changed.
        card->SetWaveLength(card->WaveLength());
        m_channelsPerCard = static_cast<int>(channels);
        card->LinkSpeed = Usb30Io::GetBusSpeed(n);
        ReadRegister_USB30_16Bit(n, kVersion, &card->VersionWord);
        // Deactivate closes sampling cards, so this mark lets a card opened here be closed even if
        // Activate has not run yet.
        card->CardState.store(CKEM_HardWare::kStateSampling);
        WaitRegisterBits_USB30_16Bit(n, kReady, 3u, kPollLimitMs, 5);
    }

    int cards = 0;
    {
        std::lock_guard lock(CardLock());
        // The start-up sequence is begun on every card before any is waited for, so the sequences
        // overlap and the waits do not simply add up. The two mode words differ in bit 31 alone,
        // which is set here and cleared once the wait ends.
        for (int n = 0; n < kMaxLiveCards; ++n) {
            if (!CardSlot(n))
                continue;
            WriteRegister_USB30_16Bit(static_cast<int16_t>(n), kStartupMode, 0x80008452u);
            WriteRegister_USB30_16Bit(static_cast<int16_t>(n), kControl, 8);
        }
        for (int n = 0; n < kMaxLiveCards; ++n) {
            if (!CardSlot(n))
                continue;
            ++cards;
            // A timeout is logged and nothing more: the card still gets the closing writes and is
            // counted.
            if (!WaitRegisterBits_USB30_16Bit(static_cast<int16_t>(n), kStartupDone, 0x80000000u, kPollLimitMs, 10))
                KEM_LOG_AS(kUsb30DriveLogSource, "卡 " + std::to_string(n) + " 启动序列超时");
            WriteRegister_USB30_16Bit(static_cast<int16_t>(n), kStartupMode, 0x8452u);
            WriteRegister_USB30_16Bit(static_cast<int16_t>(n), kControl, 0);
        }
    }
    // Set even when no card was found, so a later Open(0) returns at once; searching again takes a
    // nonzero force.
    SetOpened(1);
    return cards;
}

// cardEnables is indexed by card number. A null table, a zero entry or a card that cannot be
// opened leaves that card idle, and StartSample then skips programming and arming it. The second
// parameter is not used.
void CKEMDrive_USB30_16Bit::Activate(const int* cardEnables, int, int restart)
{
    if (restart && State() == 1)
        restart = 0; // the cards stay while acquiring
    if (restart && m_activated) {
        DropCards();
        m_activated = false;
    }
    m_activated = true;
    if (!Opened())
        Open(0);
    {
        std::lock_guard lock(CardLock());
        for (int n = 0; n < kMaxLiveCards; ++n) {
            auto* card = AsCard(CardSlot(n));
            if (!card)
                continue;
            const int16_t cardNo = static_cast<int16_t>(n);
            if (cardEnables && cardEnables[n] && Usb30Io::EnsureCardOpen(cardNo) == 0) {
                // With the default set {0, 0, 1, 13}, register 16 gets 0, register 17 gets 1 << 8
                // = 0x100 and register 19 gets 13 << 24 = 0x0D000000.
                const uint32_t a = card->RegisterSet[0], b = card->RegisterSet[1], m = card->RegisterSet[2],
                               e = card->RegisterSet[3], d = 0;
                WriteRegister_USB30_16Bit(cardNo, 16, a << 24);
                WriteRegister_USB30_16Bit(cardNo, 17, (((b << 16) | m) << 8) | (d << 4) | d);
                WriteRegister_USB30_16Bit(cardNo, 19, e << 24);
                card->CardState.store(CKEM_HardWare::kStateSampling);
                if (restart) {
                    for (uint32_t ch = 0; ch < card->ChannelCount(); ++ch)
                        card->ChannelRecords()[ch].IsStreaming = 0;
                }
            } else {
                card->CardState.store(CKEM_HardWare::kStateIdle);
            }
            // Idle cards get the copy too. ProgramCard takes the spectrum settings from it, so a
            // change to those in the configuration reaches the hardware after the next Activate.
            card->ExParam = g_SystemConfig.ExParam;
        }
    }
    // The result is not kept: code that talks to the chassis asks ChassisOpen first.
    Usb30Io::EnsureCardOpen(kUsbChassisNo);
}

// Closes the handles but keeps the card objects and the opened flag, so the next Activate reopens
// the same cards through EnsureCardOpen without a new search.
void CKEMDrive_USB30_16Bit::Deactivate()
{
    if (Opened()) {
        std::lock_guard lock(CardLock());
        ForEachSamplingCard([](int n, CKEM_HardWare& card) {
            Usb30Io::CloseCard(static_cast<int16_t>(n));
            card.CardState.store(CKEM_HardWare::kStateIdle);
        });
        if (ChassisOpen())
            Usb30Io::CloseCard(kUsbChassisNo);
    }
    m_activated = false;
}

// Asks the handle itself rather than m_chassisFound, which records the search in Open and does not
// change when the handle is closed.
bool CKEMDrive_USB30_16Bit::ChassisOpen() const
{
    return IsUsbHandleOpen(g_UsbAsyncHandles[kUsbChassisNo].load());
}

void CKEMDrive_USB30_16Bit::WriteChassis(uint8_t reg, uint32_t value)
{
    Usb30Io::WriteEndpoint(kUsbChassisNo, MakeWriteCommand(reg, value), Usb30Io::GetSettings().ChassisCommandOut);
}

// Writes the channel registers first, then the card-wide ones. False means a setting was unusable
// and no register was written, since the checks come first. StartSample calls it with the card
// lock held.
bool CKEMDrive_USB30_16Bit::ProgramCard(CHardWare_USB30_16Bit& card)
{
    const int cardNo = card.CardNo;
    const uint32_t channels = card.ChannelCount();
    const CardChannelRecord* recs = card.ChannelRecords();
    // Everything that divides below is checked before the first register is written.
    if (channels == 0 || m_channelsPerCard <= 0 || card.ExParam.Spectrum.DecimateRate == 0 || recs[0].SampleFreq == 0 ||
        recs[0].SampleFreq > kClockBase) {
        KEM_LOG_AS(kUsb30DriveLogSource, "卡 " + std::to_string(cardNo) + " 采样频率、抽取率或通道数无效，无法开始采集");
        return false;
    }
    for (uint32_t ch = 0; ch < channels; ++ch) {
        if (recs[ch].SampleFreq == 0) {
            KEM_LOG_AS(kUsb30DriveLogSource, "卡 " + std::to_string(cardNo) + " 通道 " + std::to_string(ch) + " 采样频率为 0");
            return false;
        }
    }

    const ExParamConfig& ex = card.ExParam;
    double window[kFftPoints];
    double gain = 0;
    // The window and its gain are worked out once and shared by all channels of the card.
    WindowFunction(window, static_cast<int>(ex.Spectrum.WinType), kFftPoints, &gain);
    const bool fft = SpectrumOn(ex);
    bool softwareTriggered = false;
    uint32_t waveMask = 0;
    uint32_t hitMask = 0;
    for (uint32_t ch = 0; ch < channels && ch < CHardWare_USB30_16Bit::kChannels; ++ch) {
        const CardChannelRecord& rec = recs[ch];
        // Global channel index across cards: channel 1 of card 2 with four channels per card is 4
        // x 2 + 1 = 9.
        const int g = static_cast<int>(channels) * cardNo + static_cast<int>(ch);
        // The last argument of the threshold conversion is false for the hit threshold and true
        // for the waveform threshold further down.
        WriteChannel(g, kChHitThreshold, Usb30ThresholdCode(rec.ParamThreashold, rec.Gain, rec.IncrementDB, false) << 2);
        // The power setting selects a single bit, so 3 writes 8. The mask keeps the shift below
        // 32, where shifting a 32-bit value would be undefined.
        WriteRegister_USB30_16Bit(static_cast<int16_t>(cardNo), ChannelRegister(static_cast<int>(ch), kChPreampPower),
                                  1u << (rec.FrontPower & 31));
        SetWaveTrigger(g, rec.WaveMode, rec.PreSampleLength, rec.IsStreaming, rec.WaveTrigMode);
        // One channel in this trigger mode is enough to change the control value of the whole card
        // below.
        if (rec.WaveTrigMode == 4)
            softwareTriggered = true;
        SetStreaming(g, rec.IsStreaming);
        WriteChannel(g, kChWaveThreshold, Usb30ThresholdCode(rec.SampleThreshold, rec.Gain, rec.IncrementDB, true) << 2);
        // The window gain is cut to a whole number and its low three bits go to bits 15 to 17: a
        // gain of 2.7 gives 2 << 15 = 0x10000. Without a spectrum no window is passed.
        WriteSpectrum(cardNo, g, ex, rec.SampleFreq, fft ? window : nullptr, (static_cast<uint32_t>(gain) & 7u) << 15,
                      ex.Spectrum.DecimateRate);
        SetRangeAndFilters(g, (rec.FilterHigh << 8) | rec.FilterLow, rec.Gain);
        if (rec.WaveEnable)
            waveMask |= 1u << ch;
        if (rec.ParamEnable)
            hitMask |= 1u << ch;
        // The three timing settings become sample counts: 200 at a SampleFreq of 10000 gives 200 x
        // 10000 / 1000 = 2000. Multiplying first keeps frequencies below 1000 from being rounded
        // to nothing.
        WriteChannel(g, kChHdt, rec.ParamInterval * rec.SampleFreq / 1000);
        WriteChannel(g, kChHlt, rec.ParamLockOut * rec.SampleFreq / 1000);
        WriteChannel(g, kChPdt, rec.ParamPDT * rec.SampleFreq / 1000);
        SetSyncMode(g, rec.SyncMode);
        LoadDigitalFilter(g, rec);
    }
    // From here on the registers belong to the whole card, and channel 0 supplies the gain step,
    // waveform length and clock divider for all its channels. In the masks bit n stands for
    // channel n, so channels 0 and 2 give 5.
    WriteCardModes(cardNo, ex, recs[0].IncrementDB, waveMask, hitMask);
    const bool lowStreams = Streams(card, 0) || Streams(card, 1);
    SetWaveLengthRegister(cardNo, recs[0].SampleLength, lowStreams);
    // Sizes the card's own assembly to the same setting and drops any record left half built,
    // before the data thread starts to parse.
    card.SetWaveLength(recs[0].SampleLength);
    SetClockDivider(cardNo, kClockBase / recs[0].SampleFreq);
    SetCardControl(cardNo, softwareTriggered ? g_SystemConfig.HighTriger : 3);
    // The configured value counts from 50: 75 gives 0.25 x 32768 - 65536 = -57344.
    if (ex.ExParamEnable)
        SetExParamThreshold(cardNo, static_cast<int32_t>((g_SystemConfig.ExParamThred - 50) / 100.0 * 32768) - 65536);
    else
        WriteRegister_USB30_16Bit(static_cast<int16_t>(cardNo), kExParam, 0x1200000u);
    bool anyStreams = false;
    for (uint32_t ch = 0; ch < channels; ++ch)
        anyStreams = anyStreams || Streams(card, ch);
    // The two values differ in bit 31 alone, which is clear as soon as one channel streams.
    WriteRegister_USB30_16Bit(static_cast<int16_t>(cardNo), kStreamSwitch, anyStreams ? 0x000186A0u : 0x800186A0u);
    WriteRegister_USB30_16Bit(static_cast<int16_t>(cardNo), kWaveMaxTime,
                              static_cast<uint32_t>(g_SystemConfig.WaveMaxTime) * 100u);
    return true;
}

// Returns 1 when acquisition runs, including when it already did, and 0 when it could not start. A
// failure to create the files returns before any card is touched; later failures go through
// RollBackStart.
int CKEMDrive_USB30_16Bit::StartSample()
{
    if (State() == 1)
        return 1;
    if (!CreateRecordingFiles())
        return 0;
    int enables[kMaxLiveCards] = {};
    EnablesOfCardsInUse(enables);
    Activate(enables, 2048, 0);

    // The cards count time from when each is armed below: the start time is taken just
    // before, so hit times never run ahead of the clock the merge holds them against.
    SetStartTime(LocalSystemTimeNow());
    bool programmed = true;
    {
        std::lock_guard lock(CardLock());
        // The loop ends at the first card that cannot be programmed, and the arming loop is then
        // skipped altogether.
        for (int n = 0; n < kMaxLiveCards && programmed; ++n) {
            auto* card = AsCard(CardSlot(n));
            if (!card)
                continue;
            if (card->CardState.load() == CKEM_HardWare::kStateSampling) {
                card->BeginHandOver();
                programmed = ProgramCard(*card);
            }
            else
                WriteRegister_USB30_16Bit(static_cast<int16_t>(n), kStreamSwitch, 0x000186A0u);
        }
        // Arming is a separate pass so that the cards start counting close together, not spread
        // out by the long programming of the cards between them.
        for (int n = 0; n < kMaxLiveCards && programmed; ++n) {
            auto* card = AsCard(CardSlot(n));
            if (!card || card->CardState.load() != CKEM_HardWare::kStateSampling)
                continue;
            for (uint32_t ch = 0; ch < card->ChannelCount() && ch < CHardWare_USB30_16Bit::kChannels; ++ch)
                WriteRegister_USB30_16Bit(static_cast<int16_t>(n), ChannelRegister(static_cast<int>(ch), kChEventArmed), 3);
        }
    }
    // The threads are not started when programming failed. The card lock has been released by now,
    // which matters because Deactivate, called from the rollback, takes it.
    if (!programmed || !StartThreads()) {
        RollBackStart();
        return 0;
    }
    // The chassis and the streams are switched on after the threads run, so a reader is already
    // there when their data arrives.
    if (ChassisOpen())
        WriteChassis(kControl, 0xFFFFFFFFu);
    ForEachSamplingCard([](int n, CKEM_HardWare& card) {
        if (Streams(card, 0) || Streams(card, 1))
            WriteRegister_USB30_16Bit(static_cast<int16_t>(n), kStreamStart, 1);
    });
    // A quiet card has sent everything up to when it was asked, counted from when the last
    // card was armed: the programming before may have taken a while.
    StartCardClocks();
    // Announced only now that everything runs; nothing is saved before the state is 1.
    CKEMDrive::StartSample();
    SetState(1);
    return 1;
}

// Undoes a partial start. The threads stop before the hardware is disarmed, and Deactivate follows
// the register writes because it closes the handles and marks the cards idle, after which the loop
// would find none.
void CKEMDrive_USB30_16Bit::RollBackStart()
{
    KEM_LOG_AS(kUsb30DriveLogSource, "采集启动失败，已撤销");
    StopThreads();
    if (ChassisOpen())
        WriteChassis(kControl, 0);
    ForEachSamplingCard([this](int n, CKEM_HardWare&) {
        WriteRegister_USB30_16Bit(static_cast<int16_t>(n), kControl, 0);
        DisarmChannels(n);
    });
    Deactivate();
    g_DataFileManager.CloseAll(1);
    SetState(0);
}

// Returns 1 when the call has paused acquisition. 0 means it has resumed or that nothing was
// running to pause; IsPaused tells the present state.
int CKEMDrive_USB30_16Bit::TogglePause()
{
    if (State() != 1 || !SaveThreadsRunning() || !m_dataThread)
        return 0;
    const bool paused = !m_dataThread->IsPaused();
    m_dataThread->SetPaused(paused);
    return paused ? 1 : 0;
}

// Stops in the order the data flows: the sources are disarmed, the rest is drained, and then the
// threads end. The card handles are not closed here, so the next start can use them again.
void CKEMDrive_USB30_16Bit::StopSample()
{
    if (State() != 1)
        return;
    CKEMDrive::StopSample();
    if (ChassisOpen()) {
        WriteChassis(2, 0);
        WriteChassis(kControl, 0);
    }
    ForEachSamplingCard([](int n, CKEM_HardWare&) { WriteRegister_USB30_16Bit(static_cast<int16_t>(n), kControl, 0); });
    // What the cards still hold is read and saved before the threads stop.
    DrainDisarmedCards(m_dataThread.get());
    // The data thread fills the FIFOs that the two save threads empty, so it ends first.
    StopThread(kThreadData);
    StopThread(kThreadSaveParam);
    StopThread(kThreadSaveWave);

    const Usb30Io::Settings io = Usb30Io::GetSettings();
    // The pipes are reset here and not earlier because the data thread, which reads from them, has
    // ended.
    ForEachSamplingCard([this, &io](int n, CKEM_HardWare& card) {
        DisarmChannels(n);
        const int16_t cardNo = static_cast<int16_t>(n);
        for (uint32_t ch = 0; ch < card.ChannelCount() && ch < CHardWare_USB30_16Bit::kChannels; ++ch) {
            const int chi = static_cast<int>(ch);
            uint32_t control = 0;
            WriteRegister_USB30_16Bit(cardNo, ChannelRegister(chi, kChFirCommand), 0);
            ReadRegister_USB30_16Bit(cardNo, ChannelRegister(chi, kChControl), &control);
            // Bit 1 is cleared on its own first, with the other bits as read back, and the next
            // write clears the rest.
            WriteRegister_USB30_16Bit(cardNo, ChannelRegister(chi, kChControl), control & ~(1u << 1));
            WriteRegister_USB30_16Bit(cardNo, ChannelRegister(chi, kChControl), 0);
        }
        uint8_t data[4] = {};
        uint32_t length = sizeof data;
        Usb30Io::VendorCommand(n, data, &length);
        for (uint8_t endpoint : {io.CardCommandOut, io.CardAnswerIn, io.CardDataIn})
            Usb30Io::ResetPipe(n, endpoint);
    });
    // What the drain could not save is counted as lost; a waveform left would go into the
    // next recording.
    EmptySamplingFifos(true);
    CloseRecordingAtStop();
    {
        std::lock_guard lock(CardLock());
        for (int n = 0; n < kMaxLiveCards; ++n) {
            if (auto* card = AsCard(CardSlot(n))) {
                // The block held for a data read goes back to the pool now that no thread uses it.
                // Clearing the pointer keeps a later stop from releasing the same block again.
                UsbMemPool::Release(card->HeldBlock);
                card->HeldBlock = nullptr;
            }
        }
    }
    KEM_LOG_AS(kUsb30DriveLogSource, "!! 余下USB模块可用内存块数量：" + std::to_string(UsbMemPool::TopIndex()));
}

// Kind 4 sets or clears the low twelve bits of chassis register 2, which StopSample also clears.
// The result is 0 whether or not anything was written.
int CKEMDrive_USB30_16Bit::DeviceControl(int kind, int on)
{
    if (kind == 4 && ChassisOpen())
        WriteChassis(2, on ? 0xFFFu : 0u);
    return 0;
}

// An id that CardProperty does not know, reported as a negative value, becomes 0. Id 3 ignores
// subId and out and shows its result in messages, one per card.
int CKEMDrive_USB30_16Bit::GetProperty(int id, int subId, DriveProperty* out)
{
    if (id != 3) {
        const int known = CardProperty(id, subId, m_channelsPerCard, &CHardWare_USB30_16Bit::VersionWord, out);
        return known < 0 ? 0 : known;
    }
    // The register dump of every card.
    {
        for (int n = 0; n < kMaxLiveCards; ++n) {
            {
                // The lock covers just the slot test, so neither the 128 register reads nor the
                // message holds up other users of the cards.
                std::lock_guard lock(CardLock());
                if (!CardSlot(n))
                    continue;
            }
            char line[64];
            std::snprintf(line, sizeof line, "CardNo:%2d \n", n);
            std::string text = line;
            for (int reg = 0; reg < 128; ++reg) {
                uint32_t value = 0;
                // A register that cannot be read is printed as 0 and looks the same as one that
                // holds 0.
                if (!ReadRegister_USB30_16Bit(static_cast<int16_t>(n), static_cast<uint8_t>(reg), &value))
                    value = 0;
                std::snprintf(line, sizeof line, " addr:%02X, value:%08X.  ", reg, value);
                text += line;
                // Register 0 stands alone on its line; after it the breaks fall behind 3, 6, 9 and
                // so on, three registers to a line.
                if (reg % 3 == 0)
                    text += "\n";
            }
            ShowUserMessage(text);
        }
        return 1;
    }
}

// TestPulseTarget turns the index into a card and channel; any result of its own other than 1 is
// handed straight back. Otherwise 1 means the card confirmed the pulse and 0 that it did not in
// time.
int CKEMDrive_USB30_16Bit::TestPulse(int index, int value)
{
    int cardNo = 0;
    int channel = 0;
    if (const int target = TestPulseTarget(index, &cardNo, &channel); target != 1)
        return target;
    const int16_t c = static_cast<int16_t>(cardNo);
    // The low 24 bits of the value sit above a four-bit channel mask: value 100 on channel 2 gives
    // 0x640 | 4 = 0x644.
    WriteRegister_USB30_16Bit(c, kTestPulse, ((static_cast<uint32_t>(value) & 0xFFFFFFu) << 4) | ((1u << channel) & 0xFu));
    uint32_t control = 0;
    ReadRegister_USB30_16Bit(c, kControl, &control);
    // Bit 2 is cleared and then set, so the card sees it rise even if the previous pulse left it
    // set.
    WriteRegister_USB30_16Bit(c, kControl, control & ~(1u << 2));
    WriteRegister_USB30_16Bit(c, kControl, control | (1u << 2));
    if (WaitRegisterBits_USB30_16Bit(c, kTestPulseDone, 1u, kPollLimitMs, 1))
        return 1;
    KEM_LOG_AS(kUsb30DriveLogSource, "卡 " + std::to_string(cardNo) + " 测试脉冲无应答");
    return 0;
}

int CKEMDrive_USB30_16Bit::StartDataThread()
{
    return StartDataThreadIn(m_dataThread);
}

// Destroys the thread object, after which IsPaused reports false and TogglePause does nothing.
void CKEMDrive_USB30_16Bit::StopDataThread()
{
    m_dataThread.reset();
}

void CopyChannelRowsToCard(CKEM_HardWare& card, const std::vector<CChannelConfigGridRow>& rows)
{
    CopyChannelRowsToCard(card, rows, kUsb30_16BitFamily);
}

int RegisterKEMDrive_USB30_16Bit()
{
    return RegisterUsbLiveDrive<CKEMDrive_USB30_16Bit>(RegisterUSB30_16Bit_Data_Thread);
}

// The pool hook has no start-up part because Open initialises the pool when it is needed; the hook
// just frees it at the end.
void AddKEMDrive_USB30_16BitGlobalHooks()
{
    AddGlobalObjectHook(GlobalObjectSlot::DriverClassesFirst, [] { return RegisterKEMDrive_USB30_16Bit(); }, nullptr);
    AddGlobalObjectHook(GlobalObjectSlot::UsbMemPool, nullptr, [] { UsbMemPool::Free(); });
}

void CKEMDrive_USB30_16Bit::SetSetupDialog(SetupDialog dialog)
{
    g_SetupDialog.Install(std::move(dialog));
}

void CKEMDrive_USB30_16Bit::ShowSetupDialog()
{
    g_SetupDialog.Run(*this);
}
