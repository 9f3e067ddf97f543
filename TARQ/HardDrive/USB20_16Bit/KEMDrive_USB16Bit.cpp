/*
 * Takes the USB 2.0 16-bit cards from discovery to the end of a recording. Open probes the device
 * indexes and fills the card table, Activate opens the enabled cards and marks them as sampling,
 * and StartSample programs those cards before it starts the threads and lets the cards send.
 * StopSample goes the other way, disarming the cards before the threads end so that data under way
 * is kept. The card table is shared under the card lock, and each card's CardState decides whether
 * programming touches it.
 */
#include "HardDrive/USB20_16Bit/KEMDrive_USB16Bit.h"

#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>

#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/SetupDialogSlot.h"
#include "HardDrive/USB20_16Bit/USB16Bit_Data_Thread.h"
#include "HardDrive/USB20_16Bit/USB20Registers.h"
#include "HardDrive/USB20_16Bit/UsbZ4Rio_USB20.h"
#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/GlobalObjects.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/ResString.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMCommon/UserMessage.h"
#include "Vexcalc/Vexcalc.h"

using namespace usb20reg;

namespace {

constexpr uint32_t kStreamBlockSamples = CHardWare_USB16Bit::kStreamSamplesPerBlock;
// The wait between arming the cards and starting them.
constexpr int kStartDelayMs = 300;

// Gives null for an empty slot as well as for a card of another class, so callers need only one
// test.
CHardWare_USB16Bit* AsCard(CKEM_HardWare* card)
{
    return dynamic_cast<CHardWare_USB16Bit*>(card);
}

// One streaming channel makes the whole card count as streaming, because the wave length register
// is set per card.
bool Streams(const CKEM_HardWare& card)
{
    const CardChannelRecord* recs = card.ChannelRecords();
    return recs[0].IsStreaming != 0 || recs[1].IsStreaming != 0;
}

void SleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void ReadRegister(int16_t cardNo, uint8_t reg, uint32_t* value)
{
    ReadRegister_USB16Bit(cardNo, reg, value);
}

SetupDialogSlot<CKEMDrive_USB16Bit> g_SetupDialog;

} // namespace

// Entries 2 and 3 of the base list repeat entries 0 and 1, as these cards have two channels.
const Usb16BitFamily kUsb20Family = {WriteRegister_USB16Bit, ReadRegister, {kChannelBase[0], kChannelBase[1], kChannelBase[0], kChannelBase[1]},
                                     CKEMDrive_USB16Bit::kChannelsPerCard, false};

CKEMDrive_USB16Bit::CKEMDrive_USB16Bit() : CUsb16BitLiveDrive(kUsb20Family, kChannelsPerCard)
{
    SetDriveKind(kKindCard);
}

// Must run here: once a base destructor is reached, m_dataThread is gone and virtual calls no
// longer arrive at this class's StopDataThread.
CKEMDrive_USB16Bit::~CKEMDrive_USB16Bit()
{
    ShutDown();
}

// Takes no lock and hands over no ownership; the pointer is good only while the slot keeps its
// card.
CKEM_HardWare* CKEMDrive_USB16Bit::GetCard(int cardNo)
{
    return cardNo >= 0 && cardNo < kMaxLiveCards ? CardSlot(cardNo) : nullptr;
}

// Reuses existing only when it is the very card in that slot; otherwise a new card replaces what
// the slot held. The table owns the result. The channel indexes set here are local to the card, 0
// and 1, not global.
CKEM_HardWare* CKEMDrive_USB16Bit::CreateCard(CKEM_HardWare* existing, int cardNo)
{
    if (cardNo < 0 || cardNo >= kMaxLiveCards)
        return nullptr;
    std::lock_guard lock(CardLock());
    CKEM_HardWare* card = existing != nullptr && existing == CardSlot(cardNo) ? existing : nullptr;
    if (card == nullptr) {
        auto made = std::make_unique<CHardWare_USB16Bit>();
        // Taken before the move, which leaves made empty.
        card = made.get();
        SetCardSlot(cardNo, std::move(made));
    }
    card->Drive = this;
    card->CardNo = cardNo;
    card->ChannelRecords()[0].ChannelIndex = 0;
    card->ChannelRecords()[1].ChannelIndex = 1;
    return card;
}

int CKEMDrive_USB16Bit::Open(int force)
{
    // The cards are not rebuilt under a running data thread.
    if ((Opened() && force == 0) || State() == 1)
        return 0;
    DeleteAllCards();
    UsbZ4Rio_USB20::LoadSettings();
    for (int index = 0; index < kMaxLiveCards; ++index) {
        QVX_PCIBOARD board{};
        board.DeviceIndex = index;
        if (UsbZ4Rio_USB20::OpenUSBZ4R(&board) != 0)
            continue;
        // The slot and all register access go by the number the board reports, which may differ
        // from the device index of the loop.
        const int16_t n = board.CardNo;
        uint32_t id = 0;
        uint32_t family = 0;
        ReadRegister_USB16Bit(n, kIdentification, &id);
        ReadRegister_USB16Bit(n, kFamily, &family);
        // The first word must match whole, the family only in its upper 16 bits. A device that
        // fails either test is closed again and gets no slot.
        if (id == kIdentificationWord && (family >> 16) == kFamilyUsb16Bit) {
            auto* card = AsCard(CreateCard(nullptr, n));
            if (force) {
                SendCommand(n, 11, 9);
                SendCommand(n, 12, 9);
                SendCommand(n, 3, 9);
            }
            ReadRegister_USB16Bit(n, kVersion, &card->VersionWord);
            card->CardState.store(1);
        }
        // Probing leaves no card open; Activate opens the enabled ones again by card number.
        UsbZ4Rio_USB20::CloseUSBZ4R(n);
    }
    // Set even when no card was found, so a later Open(0) returns 0 at once and only a forced open
    // probes again.
    SetOpened(1);
    int cards = 0;
    std::lock_guard lock(CardLock());
    // Counts filled slots rather than matches, so two devices reporting the same number count
    // once.
    for (int n = 0; n < kMaxLiveCards; ++n)
        cards += CardSlot(n) ? 1 : 0;
    return cards;
}

// Sorts the cards in the table into sampling and idle. A null cardEnables leaves every card idle.
void CKEMDrive_USB16Bit::Activate(const int* cardEnables, int, int restart)
{
    if (restart && m_activated) {
        DropCards();
        m_activated = false;
    }
    m_activated = true;
    // Done before the lock is taken below, since Open and CreateCard take that lock themselves.
    if (!Opened())
        Open(0);
    std::lock_guard lock(CardLock());
    for (int n = 0; n < kMaxLiveCards; ++n) {
        auto* card = AsCard(CardSlot(n));
        if (!card)
            continue;
        const int16_t c = static_cast<int16_t>(n);
        if (cardEnables && cardEnables[n] && UsbZ4Rio_USB20::OpenUSBZ4R_ByCardNo(c) == 0) {
            if (restart) {
                SendCommand(n, 11, 9);
                SendCommand(n, 12, 9);
                SendCommand(n, 3, 9);
            }
            // Each setting is cut to 4 bits so that it cannot spill into its neighbours in the
            // shared word. With the defaults 0, 0, 1, 13 and a nibble of 0, the three words are 0,
            // 0x100 and 0x0D000000.
            const uint32_t a = card->RegisterSet[0] & 0xF, b = card->RegisterSet[1] & 0xF,
                           m = card->RegisterSet[2] & 0xF, e = card->RegisterSet[3] & 0xF, d = m_registerNibble & 0xF;
            WriteRegister_USB16Bit(c, kRegisterSetA, a << 24);
            WriteRegister_USB16Bit(c, kRegisterSetB, (b << 24) | (m << 8) | (d << 4) | d);
            WriteRegister_USB16Bit(c, kRegisterSetE, e << 24);
            card->CardState.store(CKEM_HardWare::kStateSampling);
        } else {
            // Reached by a disabled card and also by one that would not open, so StartSample does
            // not program it.
            card->CardState.store(CKEM_HardWare::kStateIdle);
        }
        // A snapshot: later changes to the configuration reach the card only at the next Activate.
        // ProgramCard and the window calculation read this copy.
        card->ExParam = g_SystemConfig.ExParam;
    }
}

// Closes the devices but leaves the card objects in the table, so the next Activate can open them
// without a new probe.
void CKEMDrive_USB16Bit::Deactivate()
{
    if (Opened()) {
        ForEachSamplingCard([](int n, CKEM_HardWare& card) {
            UsbZ4Rio_USB20::CloseUSBZ4R(static_cast<short>(n));
            card.CardState.store(CKEM_HardWare::kStateIdle);
        });
    }
    m_activated = false;
}

// Rates and edges are scaled from kHz to Hz. A low pass uses DigFilterHigh as its edge, a high
// pass DigFilterLow, and the band types use both. Any other type designs nothing and ends in the
// branch that writes 0 to both command registers.
void CKEMDrive_USB16Bit::LoadDigitalFilter(int cardNo, const CardChannelRecord& rec)
{
    const int t = rec.DigFilterType;
    const double fc = rec.DigFilterHigh * 1000.0;
    const double fh = rec.DigFilterLow * 1000.0;
    const double fs = rec.SampleFreq * 1000.0;
    firls_Initialize(kFirTaps, t);
    const double* coefficients = nullptr;
    int taps = 0;
    if (t == VEXCALC_FIR_LOWPASS)
        coefficients = firls_Calculate(kFirTaps, t, fc, fc, 0, 0, fs, nullptr, &taps);
    else if (t == VEXCALC_FIR_HIGHPASS)
        coefficients = firls_Calculate(kFirTaps, t, fh, fh, 0, 0, fs, nullptr, &taps);
    else if (t == VEXCALC_FIR_BANDPASS || t == VEXCALC_FIR_BANDSTOP)
        coefficients = firls_Calculate(kFirTaps, t, fh, fh, fc, fc, fs, nullptr, &taps);
    // LoadFirCoefficients reads exactly 32 values, so a shorter design must not reach it.
    if (coefficients && taps >= 32) {
        LoadFirCoefficients(cardNo, coefficients);
    } else {
        WriteRegister_USB16Bit(static_cast<int16_t>(cardNo), ChannelRegister(0, kChFirCommand), 0);
        WriteRegister_USB16Bit(static_cast<int16_t>(cardNo), ChannelRegister(1, kChFirCommand), 0);
    }
    // Comes after the load because the coefficients point to storage this method does not own.
    firls_Terminated();
}

// Writes all settings of one card; StartSample calls it with the card lock held. Thresholds,
// triggers, filter codes and gains come from each channel's record. Sample length, clock, hit
// timing and the digital filter come from channel 0 alone, so channel 1's values for these have no
// effect.
void CKEMDrive_USB16Bit::ProgramCard(CHardWare_USB16Bit& card, const double* window, double gain)
{
    const int n = card.CardNo;
    const int16_t c = static_cast<int16_t>(n);
    const CardChannelRecord* recs = card.ChannelRecords();
    const ExParamConfig& ex = card.ExParam;
    const bool fft = SpectrumOn(ex);
    uint32_t waveMask = 0;
    uint32_t hitMask = 0;
    uint32_t codes[kChannelsPerCard] = {};
    for (int ch = 0; ch < kChannelsPerCard; ++ch) {
        const CardChannelRecord& rec = recs[ch];
        const int g = kChannelsPerCard * n + ch;
        // The threshold codes of these cards have no input-range term.
        WriteChannel(g, kChHitThreshold, Usb30ThresholdCode(rec.ParamThreashold, 0, rec.IncrementDB, false) << 2);
        SetWaveTrigger(g, rec.WaveMode, rec.PreSampleLength);
        SetStreaming(g, rec.IsStreaming);
        WriteChannel(g, kChWaveThreshold, Usb30ThresholdCode(rec.SampleThreshold, 0, rec.IncrementDB, true) << 2);
        // Puts the whole part of the gain into bits 15 to 17, where 0 to 7 fit: 2.7 becomes 2 and
        // the word 0x10000.
        const uint32_t gainWord = (static_cast<uint32_t>(static_cast<int32_t>(std::trunc(gain))) << 15) & 0x3FFFFu;
        WriteSpectrum(n, g, ex, rec.SampleFreq, fft ? window : nullptr, gainWord, ex.Spectrum.DecimateRate & 0xFFFFu);
        codes[ch] = Usb20FilterCode(rec.FilterHigh, rec.FilterLow);
        if (rec.WaveEnable)
            waveMask |= 1u << ch;
        if (rec.ParamEnable)
            hitMask |= 1u << ch;
    }
    WriteCardModes(n, ex, recs[0].IncrementDB, waveMask, hitMask);
    // A streaming card is told the 240 samples of one block, while the parser below still gets the
    // configured length for its records.
    SetWaveLengthRegister(n, Streams(card) ? kStreamBlockSamples : recs[0].SampleLength);
    card.SetWaveLength(recs[0].SampleLength);
    SetClockDivider(n, Usb20ClockDivider(recs[0].SampleFreq));
    SetAnalogFrontEnd(n, codes[0], recs[0].Gain, codes[1], recs[1].Gain);
    const uint32_t rate = recs[0].SampleFreq;
    // Microseconds times kHz over 1000 gives samples: 300 at 2500 kHz is 750. Dividing the rate
    // first would cut 2500 to 2.
    SetHitDefTime(n, recs[0].ParamInterval * rate / 1000);
    SetHitLockTime(n, recs[0].ParamLockOut * rate / 1000);
    SetPeakDefTime(n, recs[0].ParamPDT * rate / 1000);
    SetExParamConfig(n, ex.ExParamEnable ? 0xFFFF0101u : 0u);
    LoadDigitalFilter(n, recs[0]);
    // The setting is a percentage of 2048, so 50 gives 1024.
    const uint32_t exThreshold =
        g_SystemConfig.ExParamTriger ? static_cast<uint32_t>(std::trunc(g_SystemConfig.ExParamThred / 100.0 * 2048.0))
                                     : 2047u;
    WriteRegister_USB16Bit(c, kExThreshold, exThreshold);
    WriteRegister_USB16Bit(c, kWaveMaxTime, static_cast<uint32_t>(g_SystemConfig.WaveMaxTime) * 80u);
}

// The order matters: files, activation, rate check, programming, arming, threads, and only then
// the start commands. A failure after Activate goes through RollBackStart; missing files return
// earlier, before a card is touched.
int CKEMDrive_USB16Bit::StartSample()
{
    if (State() == 1)
        return 1;
    CKEMDrive::StartSample();
    if (!CreateRecordingFiles())
        return 0;
    int enables[kMaxLiveCards] = {};
    EnablesOfCardsInUse(enables);
    Activate(enables, 2048, 1);

    // A rate whose divider does not fit the card's 8 bits would sample at a wrong rate.
    std::string refused;
    // Looks at channel 0 only, since ProgramCard takes the clock from there. If several cards
    // fail, the message names the last one visited.
    ForEachSamplingCard([&refused](int n, CKEM_HardWare& card) {
        if (Usb20ClockDivider(card.ChannelRecords()[0].SampleFreq) == 0)
            refused = "卡 " + std::to_string(n) + " 不支持采样频率 " + std::to_string(card.ChannelRecords()[0].SampleFreq) +
                      " kHz，无法开始采集";
    });
    if (!refused.empty()) {
        KEM_LOG(refused);
        ShowUserMessage(refused);
        RollBackStart();
        return 0;
    }

    {
        // The lock ends with this block, so it is not held through the start delay further down.
        std::lock_guard lock(CardLock());
        double window[kFftPoints];
        double gain = 0;
        bool windowMade = false;
        for (int n = 0; n < kMaxLiveCards; ++n) {
            auto* card = AsCard(CardSlot(n));
            if (!card || card->CardState.load() != CKEM_HardWare::kStateSampling)
                continue;
            // One window serves all cards, because Activate gave each the same copy of the
            // spectrum settings.
            if (!windowMade) {
                WindowFunction(window, static_cast<int>(card->ExParam.Spectrum.WinType), kFftPoints, &gain);
                windowMade = true;
            }
            card->BeginHandOver();
            ProgramCard(*card, window, gain);
        }
    }
    // These two go to card 0 only, as do the start commands 5 and 4; arming goes to each sampling
    // card.
    WriteRegister_USB16Bit(0, kClockSource, 0x800F4240u);
    WriteRegister_USB16Bit(0, kStartDelay, 200);
    ForEachSamplingCard([this](int n, CKEM_HardWare&) {
        SendCommand(n, 3, 2);
        for (int ch = 0; ch < kChannelsPerCard; ++ch)
            WriteCard(n, ChannelRegister(ch, kChEventArmed), 3);
    });
    // The threads run before any start command, so a reader is waiting when the first blocks
    // arrive.
    if (!StartThreads()) {
        RollBackStart();
        return 0;
    }
    SleepMs(kStartDelayMs);
    // Taken right before the start commands, so that times counted from it lie close to the real
    // start.
    SetStartTime(LocalSystemTimeNow());
    SendCommand(0, 5, 2);
    SendCommand(0, 4, 2);
    ForEachSamplingCard([this](int n, CKEM_HardWare& card) {
        if (Streams(card))
            WriteCard(n, kStreamStart, 1);
    });
    // A quiet card has sent everything up to when it was asked, counted from its start.
    StartCardClocks();
    // Set last, so a start that fails never shows as running.
    SetState(1);
    return 1;
}

// Unlike StopSample, it stops the threads first and drains nothing. The devices and files close
// only after the threads that use them have ended.
void CKEMDrive_USB16Bit::RollBackStart()
{
    KEM_LOG("采集启动失败，已撤销");
    StopThreads();
    ForEachSamplingCard([this](int n, CKEM_HardWare&) { DisarmChannels(n); });
    Deactivate();
    g_DataFileManager.CloseAll(1);
    SetState(0);
}

void CKEMDrive_USB16Bit::StopSample()
{
    // Also when idle, as the main frame calls it: activated cards are disarmed and closed.
    CKEMDrive::StopSample();
    // The cards stop sending first, so what they already sent is still taken and saved.
    ForEachSamplingCard([this](int n, CKEM_HardWare&) { DisarmChannels(n); });
    // Needs the data thread still running, so it must come before StopThreads.
    DrainDisarmedCards(m_dataThread.get());
    StopThreads();
    // Sits between stopping the threads and closing the files, so what the FIFOs still hold can be
    // saved.
    EmptySamplingFifos(true);
    CloseRecordingAtStop();
}

int CKEMDrive_USB16Bit::GetProperty(int id, int subId, DriveProperty* out)
{
    const int known = CardProperty(id, subId, kChannelsPerCard, &CHardWare_USB16Bit::VersionWord, out);
    // A negative answer from the shared lookup becomes 1; other answers pass unchanged.
    return known < 0 ? 1 : known;
}

// A target result other than 1 is returned before any register is written. Otherwise the call
// blocks until the card answers or the poll limit passes.
int CKEMDrive_USB16Bit::TestPulse(int index, int value)
{
    int cardNo = 0;
    int channel = 0;
    if (const int target = TestPulseTarget(index, &cardNo, &channel); target != 1)
        return target;
    const int16_t c = static_cast<int16_t>(cardNo);
    // The value fills bits 4 to 27 and the channel is a single low bit: value 5 on channel 1 gives
    // 0x52.
    WriteRegister_USB16Bit(c, kTestPulse, ((static_cast<uint32_t>(value) & 0xFFFFFFu) << 4) | (1u << channel));
    WriteRegister_USB16Bit(c, kControl, 4);
    if (WaitRegisterBits_USB16Bit(c, kTestPulseDone, 1u, kPollLimitMs))
        return 1;
    KEM_LOG("卡 " + std::to_string(cardNo) + " 测试脉冲无应答");
    return 0;
}

int CKEMDrive_USB16Bit::StartDataThread()
{
    return StartDataThreadIn(m_dataThread);
}

void CKEMDrive_USB16Bit::StopDataThread()
{
    // Does nothing when no thread was made, so a rollback from before the thread start may call
    // it.
    m_dataThread.reset();
}

void CopyChannelRowsToCard_USB16Bit(CKEM_HardWare& card, const std::vector<CChannelConfigGridRow>& rows)
{
    CopyChannelRowsToCard(card, rows, kUsb20Family);
}

int RegisterKEMDrive_USB16Bit()
{
    return RegisterUsbLiveDrive<CKEMDrive_USB16Bit>(RegisterUSB16Bit_Data_Thread);
}

void AddKEMDrive_USB16BitGlobalHooks()
{
    AddGlobalObjectHook(GlobalObjectSlot::DriverClassesFirst, [] { return RegisterKEMDrive_USB16Bit(); }, nullptr);
}

void CKEMDrive_USB16Bit::SetSetupDialog(SetupDialog dialog)
{
    // The slot is file-wide, so one installed dialog serves whichever drive object asks for it.
    g_SetupDialog.Install(std::move(dialog));
}

void CKEMDrive_USB16Bit::ShowSetupDialog()
{
    g_SetupDialog.Run(*this);
}
