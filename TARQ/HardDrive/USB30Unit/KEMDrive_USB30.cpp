#include "HardDrive/USB30Unit/KEMDrive_USB30.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/SetupDialogSlot.h"
#include "HardDrive/USB30Unit/USB30_Data_Thread.h"
#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/GlobalObjects.h"
#include "KEMCommon/IniCache.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/ResString.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMCommon/UserMessage.h"

namespace {

constexpr uint16_t kDefaultVendorId = 0xAE18;
constexpr uint32_t kCardNumberRegister = 1;
constexpr uint32_t kCardWordRegister = 8;
constexpr uint32_t kCardSetupRegister = 9;

void SleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

CHardWare_USB30* AsCard(CKEM_HardWare* card)
{
    return dynamic_cast<CHardWare_USB30*>(card);
}

void PutWords(uint32_t first, uint32_t second, uint8_t out[8])
{
    std::memcpy(out, &first, 4);
    std::memcpy(out + 4, &second, 4);
}

SetupDialogSlot<CKEMDrive_USB30> g_SetupDialog;

} // namespace

void Usb30UnitReadCommand(uint32_t address, uint32_t subSelector, uint32_t reg, uint8_t out[8])
{
    PutWords(((address & 0x1F) << 24) | ((subSelector & 0xF) << 20) | (reg & 0xFFFF), 0, out);
}

void Usb30UnitWriteCommand(uint32_t address, uint32_t reg, uint32_t value, uint8_t out[8])
{
    PutWords(((address & 0x1F) << 24) | (1u << 16) | (reg & 0xFFFF), value, out);
}

CKEMDrive_USB30::CKEMDrive_USB30()
{
    SetDriveKind(kKindUsb30);
}

CKEMDrive_USB30::~CKEMDrive_USB30()
{
    ShutDown();
}

uint16_t CKEMDrive_USB30::VendorId()
{
    const std::string text = IniCache::GetString("Usb30UnitVendorId");
    if (text.empty())
        return kDefaultVendorId;
    try {
        const unsigned long v = std::stoul(text, nullptr, 0);
        return v <= 0xFFFF ? static_cast<uint16_t>(v) : kDefaultVendorId;
    } catch (const std::exception&) {
        return kDefaultVendorId;
    }
}

bool CKEMDrive_USB30::ReadRegister(uint32_t address, uint32_t subSelector, uint32_t reg, uint32_t* out)
{
    *out = 0xFFFFFFFFu;
    if (!m_device)
        return false;
    uint8_t command[8];
    Usb30UnitReadCommand(address, subSelector, reg, command);
    const auto limit = std::chrono::milliseconds(kTransferMs);
    if (m_device->BulkTransfer(kCommandOut, command, 8, limit) != 8)
        return false;
    uint8_t answer[8] = {};
    if (m_device->BulkTransfer(kAnswerIn, answer, 8, limit) != 8)
        return false;
    std::memcpy(out, answer + 4, 4);
    return true;
}

void CKEMDrive_USB30::WriteRegister(uint32_t address, uint32_t reg, uint32_t value)
{
    if (!m_device)
        return;
    uint8_t command[8];
    Usb30UnitWriteCommand(address, reg, value, command);
    m_device->BulkTransfer(kCommandOut, command, 8, std::chrono::milliseconds(kTransferMs));
}

bool CKEMDrive_USB30::SelectDevice()
{
    m_device.reset();
    std::shared_ptr<platform::usb::Backend> backend = platform::usb::CurrentBackend();
    platform::usb::DeviceMatch match;
    match.VendorId = VendorId();
    match.AnyProduct = true;
    const int count = backend->CountDevices(match);
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<platform::usb::Device> device = backend->OpenDevice(match, i);
        if (!device || device->ProductId() == kSkippedProduct)
            continue;
        m_device = std::move(device);
        return true;
    }
    return false;
}

void CKEMDrive_USB30::SendVendorSelect()
{
    if (!m_device)
        return;
    uint8_t answer[8] = {};
    m_device->ControlTransfer(0xC0, kVendorSelect, 0, 0, answer, sizeof answer, std::chrono::milliseconds(kTransferMs));
}

uint32_t CKEMDrive_USB30::ReadPresence()
{
    // A read that fails leaves every bit set: each slot of its group then holds a card.
    uint32_t slots = 0;
    uint32_t low = 0;
    if (!ReadRegister(0, 2, kRunControl, &low))
        KEM_LOG("背板槽位 1-3 读取失败");
    for (int s = 1; s <= 3; ++s)
        slots |= (low >> s) & 1u ? 1u << s : 0u;
    uint32_t high = 0;
    if (!ReadRegister(0, 3, kRunControl, &high))
        KEM_LOG("背板槽位 4-7 读取失败");
    for (int s = 4; s <= kSlots; ++s)
        slots |= (high >> (s - 4)) & 1u ? 1u << s : 0u;
    return slots;
}

CKEM_HardWare* CKEMDrive_USB30::GetCard(int cardNo)
{
    return cardNo >= 0 && cardNo < kMaxLiveCards ? CardSlot(cardNo) : nullptr;
}

CKEM_HardWare* CKEMDrive_USB30::CreateCard(CKEM_HardWare* existing, int cardNo)
{
    if (cardNo < 0 || cardNo > CHardWare_USB30::kMaxCardNo)
        return nullptr;
    std::lock_guard lock(CardLock());
    if (existing != nullptr && existing == CardSlot(cardNo))
        return existing;
    if (existing != nullptr)
        return nullptr; // a card owned elsewhere is not taken over
    std::unique_ptr<CKEM_HardWare> card = std::make_unique<CHardWare_USB30>();
    card->Drive = this;
    card->CardNo = cardNo;
    for (uint32_t c = 0; c < card->ChannelCount(); ++c)
        card->ChannelRecords()[c].ChannelIndex = static_cast<uint16_t>(c);
    CKEM_HardWare* raw = card.get();
    SetCardSlot(cardNo, std::move(card));
    return raw;
}

int CKEMDrive_USB30::Open(int force)
{
    // The cards are not rebuilt under a running data thread.
    if (State() == 1)
        return 0;
    DeleteAllCards();
    if (SelectDevice()) {
        if (force)
            SendVendorSelect();
        SleepMs(kSettleMs);
        const uint32_t slots = ReadPresence();
        for (int s = 1; s <= kSlots; ++s) {
            if (!(slots & (1u << s)))
                continue;
            const int cardNo = s - 1;
            WriteRegister(static_cast<uint32_t>(s), kCardNumberRegister, static_cast<uint32_t>(cardNo));
            auto* card = AsCard(CreateCard(nullptr, cardNo));
            if (!card)
                continue;
            ReadRegister(static_cast<uint32_t>(s), 0, kCardWordRegister, &card->CardWord);
            card->CardState.store(CHardWare_USB30::kStateOpened);
        }
    } else {
        KEM_LOG("未找到 USB 3.0 采集单元");
    }
    SetOpened(1);
    return CountCards();
}

void CKEMDrive_USB30::Activate(const int*, int, int restart)
{
    if (restart && m_active && State() != 1) {
        DropCards();
        m_active = false;
    }
    m_active = true;
    if (!Opened())
        Open(1);
    SampleAllCards();
}

void CKEMDrive_USB30::Deactivate()
{
    IdleSamplingCards();
    m_active = false;
}

bool CKEMDrive_USB30::ProgramCard(CHardWare_USB30& card)
{
    const uint32_t address = static_cast<uint32_t>(card.CardNo) + 1;
    CardChannelRecord* recs = card.ChannelRecords();
    for (uint32_t c = 0; c < CHardWare_USB30::kChannels; ++c) {
        if (recs[c].SampleFreq == 0) {
            KEM_LOG("卡 " + std::to_string(card.CardNo) + " 通道 " + std::to_string(c) + " 采样频率为 0，无法开始采集");
            return false;
        }
    }
    WriteRegister(address, kCardNumberRegister, static_cast<uint32_t>(card.CardNo));
    card.BeginHandOver();
    card.SetWaveLength(recs[0].SampleLength);
    auto filterBits = [](const CardChannelRecord& r, int shift) {
        return (((r.FilterLow + 1) & 3u) << shift) | (((r.FilterHigh + 1) & 3u) << (shift + 2));
    };
    const uint32_t filters = filterBits(recs[0], 3) | filterBits(recs[1], 11);
    WriteRegister(address, kCardWordRegister, filters);
    WriteRegister(address, kCardWordRegister, filters + 0x120000u);
    for (uint32_t v : {0x10FA0u, 0x20FA0u, 0x40B54u, 0x80B54u})
        WriteRegister(address, kCardSetupRegister, v);
    for (uint32_t c = 0; c < CHardWare_USB30::kChannels; ++c) {
        CardChannelRecord& r = recs[c];
        r.WaveMode = 1;
        const uint32_t base = 256 * c;
        auto write = [&](uint32_t reg, uint32_t value) { WriteRegister(address, base + reg, value); };
        write(0x100, Usb30UnitDecimation(r.SampleFreq));
        write(0x103, r.SampleLength);
        write(0x108, Usb30UnitThresholdWord(r.ParamThreashold, r.IncrementDB));
        write(0x109, Usb30UnitThresholdWord(r.SampleThreshold, r.IncrementDB));
        write(0x105, r.ParamPDT * 160);
        write(0x106, r.ParamInterval * 160);
        write(0x107, r.ParamLockOut * 160);
        write(0x101, Usb30UnitControlWord(r));
        write(0x102, r.ParamEnable);
        write(0x10A, 3200000);
        write(0x10B, (c + 2) << 24);
        write(0x10C, (c + 3) << 24);
        write(0x10D, 0x10000);
        write(0x10E, r.SampleLength / 120);
        write(0x10F, c << 24);
        write(0x110, (c + 1) << 24);
        write(0x111, 0x40000);
        write(0x112, r.PreSampleLength / 120);
    }
    return true;
}

int CKEMDrive_USB30::StartSample()
{
    if (State() == 1)
        return 1;
    if (!CreateRecordingFiles())
        return 0;
    Activate(nullptr, 0, 0);
    WriteRegister(0, kRunControl, 0);
    bool programmed = true;
    ForEachSamplingCard([this, &programmed](int, CKEM_HardWare& card) {
        if (auto* unitCard = AsCard(&card); unitCard && programmed)
            programmed = ProgramCard(*unitCard);
    });
    SetStartTime(LocalSystemTimeNow());
    if (!programmed || !StartThreads()) {
        RollBackStart();
        return 0;
    }
    WriteRegister(0, kRunPrepare, 2000000);
    SleepMs(kSettleMs);
    WriteRegister(0, kRunControl, 3);
    // The cards count their hits' times from the run, not from the start time before it.
    StartCardClocks();
    // Announced only now that everything runs.
    CKEMDrive::StartSample();
    SetState(1);
    return 1;
}

void CKEMDrive_USB30::RollBackStart()
{
    KEM_LOG("采集启动失败，已撤销");
    StopThreads();
    Deactivate();
    g_DataFileManager.CloseAll(1);
    SetState(0);
}

void CKEMDrive_USB30::StopSample()
{
    // Also when idle, as the main frame calls it: the unit is stopped and selected again.
    CKEMDrive::StopSample();
    WriteRegister(0, kRunControl, 0);
    // What the unit still holds is read, and what the cards delivered is saved, before the
    // FIFOs are emptied; what is left then is counted as lost.
    DrainDisarmedCards(m_dataThread.get());
    StopThread(kThreadData);
    EmptySamplingFifos(true);
    StopThread(kThreadSaveWave);
    StopThread(kThreadSaveParam);
    if (m_device && SelectDevice())
        SendVendorSelect();
    CloseRecordingAtStop();
}

int CKEMDrive_USB30::GetProperty(int id, int subId, DriveProperty* out)
{
    const int known = CardProperty(id, subId, static_cast<int>(CHardWare_USB30::kChannels), &CHardWare_USB30::CardWord, out);
    return known < 0 ? 1 : known;
}

int CKEMDrive_USB30::StartDataThread()
{
    m_dataThread = std::make_unique<CUSB30_Data_Thread>();
    m_dataThread->SetDriver(this);
    return m_dataThread->Start();
}

void CKEMDrive_USB30::StopDataThread()
{
    m_dataThread.reset();
}

int RegisterKEMDrive_USB30()
{
    ClassRegistry& registry = GetClassRegistry();
    if (RegisterUSB30_Data_Thread() == 0)
        return 0;
    int ok = 1;
    if (!registry.CanCreate(CKEMDrive_USB30::kClassName))
        ok &= registry.Register<CKEMDrive_USB30, CKEMDrive>(CKEMDrive_USB30::kClassName, driver_class::kBase);
    if (!registry.CanCreate(CKEMDrive_USB18Bit::kClassName))
        ok &= registry.Register<CKEMDrive_USB18Bit, CKEMDrive>(CKEMDrive_USB18Bit::kClassName, driver_class::kBase);
    if (!registry.CanCreate(CKEMDrive_File_USB18Bit::kClassName))
        ok &= registry.Register<CKEMDrive_File_USB18Bit, CKEMDrive>(CKEMDrive_File_USB18Bit::kClassName, driver_class::kBase);
    return ok;
}

void AddKEMDrive_USB30GlobalHooks()
{
    AddGlobalObjectHook(GlobalObjectSlot::DriverClassesFirst, [] { return RegisterKEMDrive_USB30(); }, nullptr);
}

void CKEMDrive_USB30::SetSetupDialog(SetupDialog dialog)
{
    g_SetupDialog.Install(std::move(dialog));
}

void CKEMDrive_USB30::ShowSetupDialog()
{
    g_SetupDialog.Run(*this);
}
