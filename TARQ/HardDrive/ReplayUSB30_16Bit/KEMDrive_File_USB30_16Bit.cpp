#include "HardDrive/ReplayUSB30_16Bit/KEMDrive_File_USB30_16Bit.h"

#include "HardDrive/USB30_16Bit/HardWare_USB30_16Bit.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <utility>

#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/GlobalObjects.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/ResString.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMCommon/UserMessage.h"
#include "KEMCommon/UserQuestion.h"

namespace {

std::mutex g_HookLock;
CKEMDrive_File_USB30_16Bit::SetupDialog g_SetupDialog;

bool ReadAt(int fd, void* out, size_t length, off_t offset)
{
    return ::pread(fd, out, length, offset) == static_cast<ssize_t>(length);
}

std::string WithSeparator(const std::string& folder)
{
    return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

// A file name that stays in its folder.
bool IsPlainFileName(const std::string& name)
{
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

} // namespace

CKEMDrive_File_USB30_16Bit::CKEMDrive_File_USB30_16Bit()
    : m_thread(std::make_unique<CKEMDriveReplayThread>()), m_store(&g_DataFileManager)
{
    SetDriveKind(kKindReplay);
}

CKEMDrive_File_USB30_16Bit::~CKEMDrive_File_USB30_16Bit()
{
    // The thread ends first (a replay it is completing stops this driver on its way), then
    // goes before the cards it converts hits with.
    m_thread->Stop(false);
    m_thread->ReleasePulsor();
    m_thread.reset();
    DeleteAllCardSlots();
}

void CKEMDrive_File_USB30_16Bit::SetStore(CKEMDataFileManager* store)
{
    m_store = store;
    m_thread->SetStore(store);
}

void CKEMDrive_File_USB30_16Bit::SetSetupDialog(SetupDialog dialog)
{
    std::lock_guard lock(g_HookLock);
    g_SetupDialog = std::move(dialog);
}

bool CKEMDrive_File_USB30_16Bit::ReadStartTime(int fd, bool waveFile)
{
    SYSTEMTIME start{};
    if (waveFile) {
        WaveRecord first{};
        if (!ReadAt(fd, &first, sizeof first, kFirstRecordOffset))
            return false;
        SubtractNsFromSystemTime(&start, &first.wallClock, first.timeNs);
    } else {
        HitRecord first{};
        if (!ReadAt(fd, &first, sizeof first, kFirstRecordOffset))
            return false;
        SubtractNsFromSystemTime(&start, &first.wallClock, first.arrivalNs);
    }
    m_thread->SetStartTime(start);
    return true;
}

int CKEMDrive_File_USB30_16Bit::Open(int)
{
    DeleteAllCardSlots();
    const std::string name = g_SystemConfig.ReplayFileName;
    if (!IsPlainFileName(name) || name.size() < 3) {
        KEM_LOG("Replay: refused recording name \"" + name + "\"");
        ShowUserMessage(LoadResString(kStrOpenFailed));
        return 0;
    }
    const std::string path = WithSeparator(g_SystemConfig.ReplayFilePath) + name;
    const std::string stem = path.substr(0, path.size() - 3);
    bool waveFile = true;
    int fd = ::open((stem + "aed").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        waveFile = false;
        fd = ::open((stem + "pra").c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) {
        ShowUserMessage(LoadResString(kStrOpenFailed));
        return 0;
    }
    ReadStartTime(fd, waveFile);
    DataFilePair pair;
    if (!m_store->ReadFileHeader(fd, pair, 1))
        KEM_LOG("Replay: the header of " + path + " could not be read; the present settings stay");
    ::close(fd);

    BuildCardsFromRows();
    int cards = 0;
    for (int n = 0; n < kMaxCards; ++n)
        cards += CardSlot(n) != nullptr ? 1 : 0;
    return cards;
}

void CKEMDrive_File_USB30_16Bit::BuildCardsFromRows()
{
    const ExParamConfig& ex = g_SystemConfig.ExParam;
    std::vector<CChannelConfigGridRow>& rows = g_SystemConfig.Rows;
    for (size_t r = 0; r < rows.size(); ++r) {
        CChannelConfigGridRow& row = rows[r];
        if (row.Exsisted == 0)
            continue;
        const int cardNo = static_cast<int>(r / kChannelsPerCard);
        if (cardNo >= kMaxCards)
            break;
        auto* card = static_cast<CHardWare_USB30_16Bit*>(CreateCard(nullptr, cardNo));
        if (card == nullptr || card->ChannelCount() == 0)
            continue;
        CardChannelRecord& rec = card->ChannelRecords()[r % card->ChannelCount()];
        rec.ParamEnable = row.ParamEnable;
        rec.ParamThreashold = row.ParamThreashold;
        rec.ParamInterval = row.ParamInterval;
        rec.ParamLockOut = row.ParamLockOut;
        rec.ParamPDT = row.ParamPDT;
        rec.WaveEnable = row.WaveEnable;
        rec.SampleThreshold = row.SampleThreshold;
        rec.IncrementDB = row.IncrementDB;
        rec.Gain = row.Gain;
        rec.FilterHigh = row.FilterHigh;
        rec.FilterLow = row.FilterLow;
        rec.SampleFreq = row.SampleFreq;
        rec.SampleLength = row.SampleLength;
        rec.PreSampleLength = row.PreSampleLength;
        rec.WaveMode = row.WaveMode;
        rec.IsStreaming = row.IsStreaming;
        rec.Spectrum.WinType = row.Spectrum.WinType;
        for (int k = 0; k < 5; ++k) {
            rec.Spectrum.PartPowerFroms[k] = row.Spectrum.PartPowerFroms[k];
            rec.Spectrum.PartPowerTos[k] = row.Spectrum.PartPowerTos[k];
        }
        // The recorded waveforms were filtered already.
        row.DigFilterType = rec.DigFilterType = 0;
        row.DigFilterLow = rec.DigFilterLow = 0;
        row.DigFilterHigh = rec.DigFilterHigh = 0;
        rec.Spectrum.FFTEnable = ex.Spectrum.FFTEnable;
        card->ExParam.Spectrum.FFTEnable = ex.Spectrum.FFTEnable;
    }
}

void CKEMDrive_File_USB30_16Bit::Activate(const int*, int, int)
{
    if (Opened() == 0)
        Open(0);
}

void CKEMDrive_File_USB30_16Bit::Deactivate()
{
    SetOpened(0);
}

int CKEMDrive_File_USB30_16Bit::StartSample()
{
    if (State() == 1)
        return 1;
    m_store->CloseAll(1);
    const std::string& folder = g_SystemConfig.ReplayFilePath;
    const std::string& name = g_SystemConfig.ReplayFileName;
    const bool recompute = g_SystemConfig.ReplayWaveToParam != 0;
    if (recompute) {
        if (AskUserQuestion(LoadResString(kStrRecomputeQuestion), QuestionButtons::OkCancel) != kAnswerOk)
            return 0;
        if (!CKEMDataFileManager::PrepareRecordingGroup(folder, name)) {
            ShowUserMessage(LoadResString(kStrCreateFailed));
            return 0;
        }
    }
    if (!m_store->CreateDataFiles(folder, name, 1)) {
        ShowUserMessage(LoadResString(kStrOpenFailed));
        return 0;
    }
    if (recompute) {
        // The recomputed hits take the place of the recorded ones, from the first pair on.
        std::lock_guard table(m_store->GetTableLock());
        for (int i = 0; i < m_store->GetPairCount(); ++i) {
            DataFilePair& pair = m_store->Pair(i);
            pair.ParamStartIndex = i == 0 ? 0 : UINT32_MAX;
            pair.ParamCount = 0;
        }
    }

    const SYSTEMTIME start = GetRecordingStartTime();
    m_thread->SetStartTime(start);
    CKEMDrive::StartSample();
    SetStartTime(start);
    SetReplayRanges();

    ExchangeStartAnnouncement(0);
    m_replaying.store(true);
    SetState(1);
    if (!StartThread(kThreadData)) {
        m_replaying.store(false);
        SetState(0);
        return 0;
    }
    return 1;
}

void CKEMDrive_File_USB30_16Bit::SetReplayRanges()
{
    uint32_t hitFirst = 0;
    uint32_t hitCount = 0;
    uint32_t waveFirst = 0;
    uint32_t waveCount = 0;
    {
        std::lock_guard table(m_store->GetTableLock());
        const int pairs = m_store->GetPairCount();
        if (pairs > 0) {
            hitFirst = m_store->Pair(0).ParamStartIndex;
            waveFirst = m_store->Pair(0).WaveStartIndex;
        }
        for (int i = 0; i < pairs; ++i) {
            const DataFilePair& pair = m_store->Pair(i);
            if (pair.ParamFile >= 0)
                hitCount += pair.ParamCount;
            if (pair.WaveFile >= 0)
                waveCount += pair.WaveCount;
        }
    }
    // A recording whose oldest pairs were cycled away starts above 0: the hits are counted
    // from the first one there, as the waveforms are.
    m_thread->SetRanges(hitFirst, hitFirst + hitCount, waveFirst, waveFirst + waveCount);
}

SYSTEMTIME CKEMDrive_File_USB30_16Bit::GetRecordingStartTime()
{
    SYSTEMTIME start = m_thread->GetStartTime();
    if (!m_store->IsSwitchingPairs()) {
        uint32_t bytes = sizeof(WaveRecord);
        if (const auto* wave = static_cast<const WaveRecord*>(m_store->MapWaveView(0, bytes, CKEMDataFileManager::kViewRead))) {
            SubtractNsFromSystemTime(&start, &wave->wallClock, wave->timeNs);
            m_store->UnmapView(wave);
            return start;
        }
    }
    uint32_t count = kStartHitView;
    if (const HitRecord* hit = m_store->MapParamView(0, count, CKEMDataFileManager::kViewRead)) {
        SubtractNsFromSystemTime(&start, &hit->wallClock, hit->arrivalNs);
        m_store->UnmapView(hit);
    }
    return start;
}

int CKEMDrive_File_USB30_16Bit::TogglePause()
{
    if (State() != 1 || !m_thread->IsCreated())
        return 0;
    const int paused = m_thread->IsPaused() ? 0 : 1;
    m_thread->SetPaused(paused != 0);
    return paused;
}

void CKEMDrive_File_USB30_16Bit::StopSample()
{
    StopReplay(*m_store, m_replaying);
}

void CKEMDrive_File_USB30_16Bit::ShowSetupDialog()
{
    SetupDialog dialog;
    {
        std::lock_guard lock(g_HookLock);
        dialog = g_SetupDialog;
    }
    if (!dialog || !dialog(*this))
        return;
    ApplyReplaySpeeds(*m_thread);
}

CKEM_HardWare* CKEMDrive_File_USB30_16Bit::CreateCard(CKEM_HardWare* existing, int cardNo)
{
    if (cardNo < 0 || cardNo >= kMaxCards)
        return nullptr;
    if (CKEM_HardWare* card = CardSlot(cardNo))
        return card;
    // Every card of this driver is of the family, so a given card is not taken.
    if (existing != nullptr)
        return nullptr;
    std::unique_ptr<CKEM_HardWare> card = std::make_unique<CHardWare_USB30_16Bit>();
    CardChannelRecord* records = card->ChannelRecords();
    for (uint32_t i = 0; i < card->ChannelCount(); ++i)
        records[i].ChannelIndex = static_cast<uint16_t>(i);
    CKEM_HardWare* raw = card.get();
    SetCardSlot(cardNo, std::move(card));
    return raw;
}

CKEM_HardWare* CKEMDrive_File_USB30_16Bit::GetCardByChannel(int channel)
{
    if (channel < 1 || channel > kLastChannel)
        return nullptr;
    return CardSlot((channel - 1) / static_cast<int>(kChannelsPerCard));
}

int CKEMDrive_File_USB30_16Bit::StartThread(int kind)
{
    if (kind != kThreadData)
        return 1;
    m_thread->SetDriver(this);
    return m_thread->Start();
}

int CKEMDrive_File_USB30_16Bit::StopThread(int kind)
{
    if (kind == kThreadData)
        m_thread->ReleasePulsor();
    return 1;
}

void CKEMDrive_File_USB30_16Bit::Seek(uint32_t waveNo, uint32_t paramNo)
{
    m_thread->MoveTo(paramNo, waveNo);
}

int RegisterKEMDrive_File_USB30_16Bit()
{
    ClassRegistry& registry = GetClassRegistry();
    if (!registry.IsRegistered(driver_class::kFile))
        registry.RegisterAbstract(driver_class::kFile, driver_class::kBase);
    if (registry.CanCreate(CKEMDrive_File_USB30_16Bit::kClassName))
        return 1;
    return registry.Register<CKEMDrive_File_USB30_16Bit, CKEMDrive>(CKEMDrive_File_USB30_16Bit::kClassName,
                                                                    driver_class::kFile);
}

void AddKEMDrive_File_USB30_16BitGlobalHooks()
{
    AddGlobalObjectHook(GlobalObjectSlot::DriverClassesFirst, [] { return RegisterKEMDrive_File_USB30_16Bit(); }, nullptr);
}
