#include "HardDrive/USB30_16Bit/KEMDrive_USB30_16Bit.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/KEMDriveSaveParamThread.h"
#include "HardDrive/KEMDriveSaveWaveThread.h"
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

constexpr unsigned kStrCreateCacheFailed = 103;
constexpr uint32_t kClockBase = 250000;
// How long StopSample waits for the save threads to take what the cards delivered.
constexpr std::chrono::milliseconds kDrainLimit{3000};

void SleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

CHardWare_USB30_16Bit* AsCard(CKEM_HardWare* card)
{
    return dynamic_cast<CHardWare_USB30_16Bit*>(card);
}

bool Streams(const CKEM_HardWare& card, uint32_t channel)
{
    return channel < card.ChannelCount() && card.ChannelRecords()[channel].IsStreaming != 0;
}

} // namespace

CKEMDrive_USB30_16Bit::CKEMDrive_USB30_16Bit() = default;

CKEMDrive_USB30_16Bit::~CKEMDrive_USB30_16Bit()
{
    if (State() == 1)
        StopSample();
    StopThread(kThreadData);
    StopThread(kThreadSaveParam);
    StopThread(kThreadSaveWave);
    Deactivate();
    DeleteAllCards();
}

bool CKEMDrive_USB30_16Bit::IsPaused() const
{
    return m_dataThread && m_dataThread->IsPaused();
}

CKEM_HardWare* CKEMDrive_USB30_16Bit::GetCard(int cardNo)
{
    return cardNo >= 0 && cardNo < kMaxLiveCards ? CardSlot(cardNo) : nullptr;
}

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
    CHardWare_USB30_16Bit* raw = card.get();
    SetCardSlot(cardNo, std::move(card));
    return raw;
}

int CKEMDrive_USB30_16Bit::Open(int force)
{
    // The cards are not rebuilt under a running data thread.
    if ((Opened() && force == 0) || State() == 1)
        return 0;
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
        const int16_t n = board.CardNo;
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
            KEM_LOG("卡 " + std::to_string(n) + " 未报告通道数，不使用");
            Usb30Io::CloseCard(n);
            continue;
        }
        auto* card = AsCard(CreateCard(nullptr, n));
        card->SetChannelCount(channels);
        card->SetWaveLength(card->WaveLength());
        m_channelsPerCard = static_cast<int>(channels);
        card->LinkSpeed = Usb30Io::GetBusSpeed(n);
        ReadRegister_USB30_16Bit(n, kVersion, &card->VersionWord);
        card->CardState.store(CKEM_HardWare::kStateSampling);
        WaitRegisterBits_USB30_16Bit(n, kReady, 3u, kPollLimitMs, 5);
    }

    int cards = 0;
    {
        std::lock_guard lock(CardLock());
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
            if (!WaitRegisterBits_USB30_16Bit(static_cast<int16_t>(n), kStartupDone, 0x80000000u, kPollLimitMs, 10))
                KEM_LOG("卡 " + std::to_string(n) + " 启动序列超时");
            WriteRegister_USB30_16Bit(static_cast<int16_t>(n), kStartupMode, 0x8452u);
            WriteRegister_USB30_16Bit(static_cast<int16_t>(n), kControl, 0);
        }
    }
    SetOpened(1);
    return cards;
}

void CKEMDrive_USB30_16Bit::Activate(const int* cardEnables, int, int restart)
{
    if (restart && State() == 1)
        restart = 0; // the cards stay while acquiring
    if (restart && m_activated) {
        Deactivate();
        DeleteAllCards();
        m_activated = false;
        SetOpened(0);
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
            card->ExParam = g_SystemConfig.ExParam;
        }
    }
    Usb30Io::EnsureCardOpen(kUsbChassisNo);
}

void CKEMDrive_USB30_16Bit::Deactivate()
{
    if (Opened()) {
        std::lock_guard lock(CardLock());
        for (int n = 0; n < kMaxLiveCards; ++n) {
            CKEM_HardWare* card = CardSlot(n);
            if (!card || card->CardState.load() != CKEM_HardWare::kStateSampling)
                continue;
            Usb30Io::CloseCard(static_cast<int16_t>(n));
            card->CardState.store(CKEM_HardWare::kStateIdle);
        }
        if (ChassisOpen())
            Usb30Io::CloseCard(kUsbChassisNo);
    }
    m_activated = false;
}

bool CKEMDrive_USB30_16Bit::ChassisOpen() const
{
    return IsUsbHandleOpen(g_UsbAsyncHandles[kUsbChassisNo].load());
}

void CKEMDrive_USB30_16Bit::WriteChassis(uint8_t reg, uint32_t value)
{
    Usb30Io::WriteEndpoint(kUsbChassisNo, MakeWriteCommand(reg, value), Usb30Io::GetSettings().ChassisCommandOut);
}

bool CKEMDrive_USB30_16Bit::ProgramCard(CHardWare_USB30_16Bit& card)
{
    const int cardNo = card.CardNo;
    const uint32_t channels = card.ChannelCount();
    const CardChannelRecord* recs = card.ChannelRecords();
    // Everything that divides below is checked before the first register is written.
    if (channels == 0 || m_channelsPerCard <= 0 || card.ExParam.Spectrum.DecimateRate == 0 || recs[0].SampleFreq == 0 ||
        recs[0].SampleFreq > kClockBase) {
        KEM_LOG("卡 " + std::to_string(cardNo) + " 采样频率、抽取率或通道数无效，无法开始采集");
        return false;
    }
    for (uint32_t ch = 0; ch < channels; ++ch) {
        if (recs[ch].SampleFreq == 0) {
            KEM_LOG("卡 " + std::to_string(cardNo) + " 通道 " + std::to_string(ch) + " 采样频率为 0");
            return false;
        }
    }

    const ExParamConfig& ex = card.ExParam;
    double window[kFftPoints];
    double gain = 0;
    WindowFunction(window, static_cast<int>(ex.Spectrum.WinType), kFftPoints, &gain);
    const bool fft = ex.Spectrum.WinType > 0 && ex.Spectrum.WinType < 5;
    bool softwareTriggered = false;
    uint32_t waveMask = 0;
    uint32_t hitMask = 0;
    for (uint32_t ch = 0; ch < channels && ch < CHardWare_USB30_16Bit::kChannels; ++ch) {
        const CardChannelRecord& rec = recs[ch];
        const int g = static_cast<int>(channels) * cardNo + static_cast<int>(ch);
        WriteChannel(g, kChHitThreshold, Usb30ThresholdCode(rec.ParamThreashold, rec.Gain, rec.IncrementDB, false) << 2);
        WriteRegister_USB30_16Bit(static_cast<int16_t>(cardNo), ChannelRegister(static_cast<int>(ch), kChPreampPower),
                                  1u << (rec.FrontPower & 31));
        SetWaveTrigger(g, rec.WaveMode, rec.PreSampleLength, rec.IsStreaming, rec.WaveTrigMode);
        if (rec.WaveTrigMode == 4)
            softwareTriggered = true;
        SetStreaming(g, rec.IsStreaming);
        WriteChannel(g, kChWaveThreshold, Usb30ThresholdCode(rec.SampleThreshold, rec.Gain, rec.IncrementDB, true) << 2);
        WriteRegister_USB30_16Bit(static_cast<int16_t>(cardNo), kFixTime, ex.FixTime * 80000u);
        if (fft)
            LoadFftWindow(g, window);
        const uint32_t gainWord = (static_cast<uint32_t>(gain) & 7u) << 15;
        WriteRegister_USB30_16Bit(static_cast<int16_t>(cardNo), ChannelRegister(0, kChFftGain), gainWord);
        WriteRegister_USB30_16Bit(static_cast<int16_t>(cardNo), ChannelRegister(1, kChFftGain), gainWord);
        WriteChannel(g, kChDecimate, ex.Spectrum.DecimateRate);
        for (int k = 0; k < 5; ++k)
            WriteChannel(g, static_cast<uint8_t>(kChBandFirst + k),
                         Usb30BandWord(ex.Spectrum.PartPowerEnables[k] != 0, ex.Spectrum.PartPowerFroms[k], ex.Spectrum.PartPowerTos[k],
                                       rec.SampleFreq, ex.Spectrum.DecimateRate));
        SetRangeAndFilters(g, (rec.FilterHigh << 8) | rec.FilterLow, rec.Gain);
        if (rec.WaveEnable)
            waveMask |= 1u << ch;
        if (rec.ParamEnable)
            hitMask |= 1u << ch;
        WriteChannel(g, kChHdt, rec.ParamInterval * rec.SampleFreq / 1000);
        WriteChannel(g, kChHlt, rec.ParamLockOut * rec.SampleFreq / 1000);
        WriteChannel(g, kChPdt, rec.ParamPDT * rec.SampleFreq / 1000);
        SetSyncMode(g, rec.SyncMode);
        LoadDigitalFilter(g, rec);
    }
    SetWorkMode(cardNo, fft ? (ex.Spectrum.WorkMode & ~0xC00u) : (ex.Spectrum.WorkMode | 0xC00u));
    const uint32_t trigger = Usb30ExTriggerCode(ex.Spectrum.WaveTrigPara, recs[0].IncrementDB) << 2;
    WriteRegister_USB30_16Bit(static_cast<int16_t>(cardNo), ChannelRegister(0, kChExTrigger), trigger);
    WriteRegister_USB30_16Bit(static_cast<int16_t>(cardNo), ChannelRegister(1, kChExTrigger), trigger);
    SetChannelEnables(cardNo, waveMask, hitMask);
    const bool lowStreams = Streams(card, 0) || Streams(card, 1);
    SetWaveLengthRegister(cardNo, recs[0].SampleLength, lowStreams);
    card.SetWaveLength(recs[0].SampleLength);
    SetClockDivider(cardNo, kClockBase / recs[0].SampleFreq);
    SetCardControl(cardNo, softwareTriggered ? g_SystemConfig.HighTriger : 3);
    if (ex.ExParamEnable)
        SetExParamThreshold(cardNo, static_cast<int32_t>((g_SystemConfig.ExParamThred - 50) / 100.0 * 32768) - 65536);
    else
        WriteRegister_USB30_16Bit(static_cast<int16_t>(cardNo), kExParam, 0x1200000u);
    bool anyStreams = false;
    for (uint32_t ch = 0; ch < channels; ++ch)
        anyStreams = anyStreams || Streams(card, ch);
    WriteRegister_USB30_16Bit(static_cast<int16_t>(cardNo), kStreamSwitch, anyStreams ? 0x000186A0u : 0x800186A0u);
    WriteRegister_USB30_16Bit(static_cast<int16_t>(cardNo), kWaveMaxTime,
                              static_cast<uint32_t>(g_SystemConfig.WaveMaxTime) * 100u);
    return true;
}

int CKEMDrive_USB30_16Bit::StartSample()
{
    if (State() == 1)
        return 1;
    if (!g_DataFileManager.CreateDataFiles(g_SystemConfig.DataFilePath, g_SystemConfig.DataFileName, 0)) {
        ShowUserMessage(LoadResString(kStrCreateCacheFailed));
        return 0;
    }
    int enables[kMaxLiveCards] = {};
    {
        std::lock_guard lock(CardLock());
        for (int n = 0; n < kMaxLiveCards; ++n) {
            const CKEM_HardWare* card = CardSlot(n);
            enables[n] = card && card->HasEnabledChannel() ? 1 : 0;
        }
    }
    Activate(enables, 2048, 0);

    // The cards count time from when each is armed below: the start time is taken just
    // before, so hit times never run ahead of the clock the merge holds them against.
    SetStartTime(LocalSystemTimeNow());
    bool programmed = true;
    {
        std::lock_guard lock(CardLock());
        for (int n = 0; n < kMaxLiveCards && programmed; ++n) {
            auto* card = AsCard(CardSlot(n));
            if (!card)
                continue;
            if (card->CardState.load() == CKEM_HardWare::kStateSampling) {
                card->BeginAcquisition();
                programmed = ProgramCard(*card);
            }
            else
                WriteRegister_USB30_16Bit(static_cast<int16_t>(n), kStreamSwitch, 0x000186A0u);
        }
        for (int n = 0; n < kMaxLiveCards && programmed; ++n) {
            auto* card = AsCard(CardSlot(n));
            if (!card || card->CardState.load() != CKEM_HardWare::kStateSampling)
                continue;
            for (uint32_t ch = 0; ch < card->ChannelCount() && ch < CHardWare_USB30_16Bit::kChannels; ++ch)
                WriteRegister_USB30_16Bit(static_cast<int16_t>(n), ChannelRegister(static_cast<int>(ch), kChEventArmed), 3);
        }
    }
    if (!programmed || !StartThread(kThreadData) || !StartThread(kThreadSaveParam) || !StartThread(kThreadSaveWave)) {
        RollBackStart();
        return 0;
    }
    if (ChassisOpen())
        WriteChassis(kControl, 0xFFFFFFFFu);
    {
        std::lock_guard lock(CardLock());
        for (int n = 0; n < kMaxLiveCards; ++n) {
            const CKEM_HardWare* card = CardSlot(n);
            if (card && card->CardState.load() == CKEM_HardWare::kStateSampling && (Streams(*card, 0) || Streams(*card, 1)))
                WriteRegister_USB30_16Bit(static_cast<int16_t>(n), kStreamStart, 1);
        }
    }
    // Announced only now that everything runs; nothing is saved before the state is 1.
    CKEMDrive::StartSample();
    SetState(1);
    return 1;
}

void CKEMDrive_USB30_16Bit::RollBackStart()
{
    KEM_LOG("采集启动失败，已撤销");
    StopThread(kThreadData);
    StopThread(kThreadSaveParam);
    StopThread(kThreadSaveWave);
    if (ChassisOpen())
        WriteChassis(kControl, 0);
    {
        std::lock_guard lock(CardLock());
        for (int n = 0; n < kMaxLiveCards; ++n) {
            const CKEM_HardWare* card = CardSlot(n);
            if (!card || card->CardState.load() != CKEM_HardWare::kStateSampling)
                continue;
            WriteRegister_USB30_16Bit(static_cast<int16_t>(n), kControl, 0);
            DisarmChannels(n);
        }
    }
    Deactivate();
    g_DataFileManager.CloseAll(1);
    SetState(0);
}

int CKEMDrive_USB30_16Bit::TogglePause()
{
    if (State() != 1 || !m_saveParam || !m_saveWave || !m_dataThread)
        return 0;
    const bool paused = !m_dataThread->IsPaused();
    m_dataThread->SetPaused(paused);
    return paused ? 1 : 0;
}

void CKEMDrive_USB30_16Bit::DrainFifos()
{
    const auto deadline = std::chrono::steady_clock::now() + kDrainLimit;
    WaitForSaveThreads(*this, deadline, m_saveParam && m_saveWave);
}

void CKEMDrive_USB30_16Bit::StopSample()
{
    if (State() != 1)
        return;
    CKEMDrive::StopSample();
    if (ChassisOpen()) {
        WriteChassis(2, 0);
        WriteChassis(kControl, 0);
    }
    {
        std::lock_guard lock(CardLock());
        for (int n = 0; n < kMaxLiveCards; ++n) {
            const CKEM_HardWare* card = CardSlot(n);
            if (card && card->CardState.load() == CKEM_HardWare::kStateSampling)
                WriteRegister_USB30_16Bit(static_cast<int16_t>(n), kControl, 0);
        }
    }
    SleepMs(250);
    StopThread(kThreadData);
    // The save threads take what the cards delivered before they stop.
    DrainFifos();
    StopThread(kThreadSaveParam);
    StopThread(kThreadSaveWave);

    const Usb30Io::Settings io = Usb30Io::GetSettings();
    {
        std::lock_guard lock(CardLock());
        for (int n = 0; n < kMaxLiveCards; ++n) {
            CKEM_HardWare* card = CardSlot(n);
            if (!card || card->CardState.load() != CKEM_HardWare::kStateSampling)
                continue;
            DisarmChannels(n);
            const int16_t cardNo = static_cast<int16_t>(n);
            for (uint32_t ch = 0; ch < card->ChannelCount() && ch < CHardWare_USB30_16Bit::kChannels; ++ch) {
                const int chi = static_cast<int>(ch);
                uint32_t control = 0;
                WriteRegister_USB30_16Bit(cardNo, ChannelRegister(chi, kChFirCommand), 0);
                ReadRegister_USB30_16Bit(cardNo, ChannelRegister(chi, kChControl), &control);
                WriteRegister_USB30_16Bit(cardNo, ChannelRegister(chi, kChControl), control & ~(1u << 1));
                WriteRegister_USB30_16Bit(cardNo, ChannelRegister(chi, kChControl), 0);
            }
            uint8_t data[4] = {};
            uint32_t length = sizeof data;
            Usb30Io::VendorCommand(n, data, &length);
            for (uint8_t endpoint : {io.CardCommandOut, io.CardAnswerIn, io.CardDataIn})
                Usb30Io::ResetPipe(n, endpoint);
            HitRecord dropped;
            for (KEMParamFIFO& fifo : card->ParamFIFO) {
                while (fifo.Pop(&dropped)) {
                }
            }
        }
    }

    const std::string name = g_DataFileManager.GetCurrentFileName();
    g_DataFileManager.SwitchToNextFilePair();
    SetState(0);
    g_DataFileManager.CloseAll(1);
    g_DataFileManager.CreateDataFiles(g_SystemConfig.DataFilePath, name, 1);
    Deactivate();
    {
        std::lock_guard lock(CardLock());
        for (int n = 0; n < kMaxLiveCards; ++n) {
            if (auto* card = AsCard(CardSlot(n))) {
                UsbMemPool::Release(card->HeldBlock);
                card->HeldBlock = nullptr;
            }
        }
    }
    KEM_LOG("!! 余下USB模块可用内存块数量：" + std::to_string(UsbMemPool::TopIndex()));
}

int CKEMDrive_USB30_16Bit::DeviceControl(int kind, int on)
{
    if (kind == 4 && ChassisOpen())
        WriteChassis(2, on ? 0xFFFu : 0u);
    return 0;
}

int CKEMDrive_USB30_16Bit::GetProperty(int id, int subId, DriveProperty* out)
{
    int cards = 0;
    {
        std::lock_guard lock(CardLock());
        for (int n = 0; n < kMaxLiveCards; ++n)
            cards += CardSlot(n) ? 1 : 0;
    }
    switch (id) {
    case 0:
        if (out)
            *out = int64_t{cards};
        return 1;
    case 1:
        if (out)
            *out = int64_t{m_channelsPerCard} * cards;
        return 1;
    case 2: {
        std::lock_guard lock(CardLock());
        auto* card = subId >= 0 && subId < kMaxLiveCards ? AsCard(CardSlot(subId)) : nullptr;
        if (!card)
            return 0;
        if (out)
            *out = int64_t{card->VersionWord};
        return 1;
    }
    case 3: {
        for (int n = 0; n < kMaxLiveCards; ++n) {
            {
                std::lock_guard lock(CardLock());
                if (!CardSlot(n))
                    continue;
            }
            char line[64];
            std::snprintf(line, sizeof line, "CardNo:%2d \n", n);
            std::string text = line;
            for (int reg = 0; reg < 128; ++reg) {
                uint32_t value = 0;
                if (!ReadRegister_USB30_16Bit(static_cast<int16_t>(n), static_cast<uint8_t>(reg), &value))
                    value = 0;
                std::snprintf(line, sizeof line, " addr:%02X, value:%08X.  ", reg, value);
                text += line;
                if (reg % 3 == 0)
                    text += "\n";
            }
            ShowUserMessage(text);
        }
        return 1;
    }
    default:
        return 0;
    }
}

int CKEMDrive_USB30_16Bit::TestPulse(int index, int value)
{
    const int n = m_channelsPerCard;
    if (n <= 0)
        return 0;
    const int cardNo = index / n;
    const int channel = index % n;
    if (cardNo >= kMaxLiveCards || channel < 0 || cardNo < 0)
        return 0;
    {
        std::lock_guard lock(CardLock());
        const CKEM_HardWare* card = CardSlot(cardNo);
        if (!card || card->CardState.load() != CKEM_HardWare::kStateSampling)
            return -1;
    }
    const int16_t c = static_cast<int16_t>(cardNo);
    WriteRegister_USB30_16Bit(c, kTestPulse, ((static_cast<uint32_t>(value) & 0xFFFFFFu) << 4) | ((1u << channel) & 0xFu));
    uint32_t control = 0;
    ReadRegister_USB30_16Bit(c, kControl, &control);
    WriteRegister_USB30_16Bit(c, kControl, control & ~(1u << 2));
    WriteRegister_USB30_16Bit(c, kControl, control | (1u << 2));
    if (WaitRegisterBits_USB30_16Bit(c, kTestPulseDone, 1u, kPollLimitMs, 1))
        return 1;
    KEM_LOG("卡 " + std::to_string(cardNo) + " 测试脉冲无应答");
    return 0;
}

int CKEMDrive_USB30_16Bit::StartThread(int kind)
{
    switch (kind) {
    case kThreadData:
        m_dataThread.reset();
        m_dataThread = std::make_unique<CUSB30_16Bit_Data_Thread>();
        m_dataThread->SetDriver(this);
        return m_dataThread->Start();
    case kThreadSaveParam:
        return StartSaveThread(m_saveParam, this);
    case kThreadSaveWave:
        return StartSaveThread(m_saveWave, this);
    default:
        return 1;
    }
}

int CKEMDrive_USB30_16Bit::StopThread(int kind)
{
    switch (kind) {
    case kThreadData:
        m_dataThread.reset();
        break;
    case kThreadSaveParam:
        return StopSaveThread(m_saveParam);
    case kThreadSaveWave:
        return StopSaveThread(m_saveWave);
    default:
        break;
    }
    return 1;
}

void CopyChannelRowsToCard(CKEM_HardWare& card, const std::vector<CChannelConfigGridRow>& rows)
{
    CardChannelRecord* recs = card.ChannelRecords();
    uint32_t sampleLength = 0;
    for (uint32_t k = 0; k < card.ChannelCount(); ++k) {
        const int id = card.CardNo * 4 + static_cast<int>(k);
        for (const CChannelConfigGridRow& row : rows) {
            if (row.ChannelId != id)
                continue;
            CardChannelRecord& r = recs[k];
            r.ParamEnable = row.ParamEnable;
            r.ParamThreashold = row.ParamThreashold;
            r.ParamInterval = row.ParamInterval;
            r.ParamLockOut = row.ParamLockOut;
            r.ParamPDT = row.ParamPDT;
            r.IncrementDB = row.IncrementDB;
            r.Gain = row.Gain;
            r.FilterHigh = row.FilterHigh;
            r.FilterLow = row.FilterLow;
            r.DigFilterType = row.DigFilterType;
            r.DigFilterLow = row.DigFilterLow;
            r.DigFilterHigh = row.DigFilterHigh;
            r.FrontPower = row.FrontPower;
            r.WaveEnable = row.WaveEnable;
            r.SampleThreshold = row.SampleThreshold;
            r.SampleFreq = row.SampleFreq;
            r.PreSampleLength = row.PreSampleLength;
            r.WaveMode = row.WaveMode;
            r.IsStreaming = row.IsStreaming;
            r.WaveTrigMode = row.WaveTrigMode;
            r.SyncMode = row.SyncMode;
            if (k == 0)
                sampleLength = row.SampleLength;
            break;
        }
    }
    if (sampleLength != 0)
        card.SetWaveLength(sampleLength);
}

int RegisterKEMDrive_USB30_16Bit()
{
    ClassRegistry& registry = GetClassRegistry();
    if (RegisterUSB30_16Bit_Data_Thread() == 0)
        return 0;
    if (registry.CanCreate(CKEMDrive_USB30_16Bit::kClassName))
        return 1;
    return registry.Register<CKEMDrive_USB30_16Bit, CKEMDrive>(CKEMDrive_USB30_16Bit::kClassName, driver_class::kBase);
}

void AddKEMDrive_USB30_16BitGlobalHooks()
{
    AddGlobalObjectHook(GlobalObjectSlot::DriverClassesFirst, [] { return RegisterKEMDrive_USB30_16Bit(); }, nullptr);
    AddGlobalObjectHook(GlobalObjectSlot::UsbMemPool, nullptr, [] { UsbMemPool::Free(); });
}

namespace {
std::mutex g_USB30_16BitSetupLock;
CKEMDrive_USB30_16Bit::SetupDialog g_USB30_16BitSetup;
} // namespace

void CKEMDrive_USB30_16Bit::SetSetupDialog(SetupDialog dialog)
{
    std::lock_guard lock(g_USB30_16BitSetupLock);
    g_USB30_16BitSetup = std::move(dialog);
}

void CKEMDrive_USB30_16Bit::ShowSetupDialog()
{
    SetupDialog dialog;
    {
        std::lock_guard lock(g_USB30_16BitSetupLock);
        dialog = g_USB30_16BitSetup;
    }
    if (dialog)
        dialog(*this);
}
