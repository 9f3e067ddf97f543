#include "HardDrive/WLAN/KEMDrive_File_WLan.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <utility>

#include "HardDrive/WLAN/HardWare_WLan.h"
#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/GlobalObjects.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/ResString.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMCommon/UserMessage.h"
#include "KEMCommon/UserQuestion.h"

namespace {

std::mutex g_HookLock;
CKEMDrive_File_WLan::SetupDialog g_SetupDialog;

bool ReadAt(int fd, void* out, size_t length, off_t offset)
{
    return ::pread(fd, out, length, offset) == static_cast<ssize_t>(length);
}

} // namespace

CKEMDrive_File_WLan::CKEMDrive_File_WLan()
    : m_thread(std::make_unique<CKEMDriveReplayThread>()), m_store(&g_DataFileManager)
{
    SetDriveKind(kKindReplay);
}

CKEMDrive_File_WLan::~CKEMDrive_File_WLan()
{
    // The thread ends first (a replay it completes stops this driver on its way), then
    // goes before the cards it builds hits with.
    m_thread->Stop(false);
    m_thread->ReleasePulsor();
    m_thread.reset();
    DeleteAllCardSlots();
}

void CKEMDrive_File_WLan::SetStore(CKEMDataFileManager* store)
{
    m_store = store;
    m_thread->SetStore(store);
}

void CKEMDrive_File_WLan::SetSetupDialog(SetupDialog dialog)
{
    std::lock_guard lock(g_HookLock);
    g_SetupDialog = std::move(dialog);
}

std::string CKEMDrive_File_WLan::RecordingBase(const std::string& folder, const std::string& name)
{
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return {};
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string dir = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    return dir + stem;
}

bool CKEMDrive_File_WLan::ReadStartTime(int fd, bool waveFile)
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

int CKEMDrive_File_WLan::Open(int)
{
    DeleteAllCardSlots();
    const std::string base = RecordingBase(g_SystemConfig.ReplayFilePath, g_SystemConfig.ReplayFileName);
    if (base.empty()) {
        KEM_LOG("Replay: refused recording name \"" + g_SystemConfig.ReplayFileName + "\"");
        ShowUserMessage(LoadResString(kStrOpenFailed));
        return 0;
    }
    int fd = ::open((base + ".aed").c_str(), O_RDONLY | O_CLOEXEC);
    bool waveFile = fd >= 0;
    if (waveFile && !ReadStartTime(fd, true)) {
        // No waveform in it: the hit file tells the start.
        ::close(fd);
        fd = -1;
        waveFile = false;
    }
    if (fd < 0) {
        fd = ::open((base + ".pra").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            ShowUserMessage(LoadResString(kStrOpenFailed));
            return 0;
        }
        ReadStartTime(fd, false);
    }
    DataFilePair pair;
    if (!m_store->ReadFileHeader(fd, pair, 1))
        KEM_LOG("Replay: the header of " + base + " could not be read; the present settings stay");
    ::close(fd);

    BuildCardsFromRows();
    int cards = 0;
    for (int n = 0; n < kMaxCards; ++n)
        cards += CardSlot(n) != nullptr ? 1 : 0;
    return cards;
}

void CKEMDrive_File_WLan::BuildCardsFromRows()
{
    const std::vector<CChannelConfigGridRow>& rows = g_SystemConfig.Rows;
    for (size_t r = 0; r < rows.size() && r < size_t(kMaxCards); ++r) {
        const CChannelConfigGridRow& row = rows[r];
        if (row.Exsisted == 0)
            continue;
        CKEM_HardWare* card = CreateCard(nullptr, int(r));
        if (card == nullptr || card->ChannelCount() == 0)
            continue;
        card->CardState = CHardWare_WLan::kStateReady;
        CardChannelRecord& rec = card->ChannelRecords()[0];
        rec.IsStreaming = row.IsStreaming;
        rec.ParamEnable = row.ParamEnable;
        rec.WaveEnable = row.WaveEnable;
        rec.IncrementDB = row.IncrementDB;
        rec.Gain = row.Gain;
        rec.SampleThreshold = row.SampleThreshold;
        rec.ParamThreashold = row.ParamThreashold;
        rec.FilterHigh = row.FilterHigh;
        rec.FilterLow = row.FilterLow;
        rec.DigFilterType = row.DigFilterType;
        rec.DigFilterLow = row.DigFilterLow;
        rec.DigFilterHigh = row.DigFilterHigh;
        rec.WaveMode = row.WaveMode;
        rec.PreSampleLength = row.PreSampleLength;
        rec.SampleFreq = row.SampleFreq;
        rec.SampleLength = row.SampleLength;
        rec.ParamInterval = row.ParamInterval;
        rec.ParamLockOut = row.ParamLockOut;
        rec.ParamPDT = row.ParamPDT;
    }
}

void CKEMDrive_File_WLan::Activate(const int*, int, int)
{
    if (Opened() == 0)
        Open(0);
    std::lock_guard lock(CardLock());
    for (int n = 0; n < kMaxCards; ++n)
        if (CKEM_HardWare* card = CardSlot(n))
            card->CardState = CHardWare_WLan::kStateReady;
}

void CKEMDrive_File_WLan::Deactivate()
{
    if (Opened() == 0)
        return;
    std::lock_guard lock(CardLock());
    for (int n = 0; n < kMaxCards; ++n) {
        CKEM_HardWare* card = CardSlot(n);
        if (card && card->CardState == CHardWare_WLan::kStateReady)
            card->CardState = CHardWare_WLan::kStateFailed;
    }
    SetOpened(0);
}

int CKEMDrive_File_WLan::StartSample()
{
    if (State() == 1)
        return 1;
    m_store->CloseAll(1);
    const std::string& folder = g_SystemConfig.ReplayFilePath;
    const std::string& name = g_SystemConfig.ReplayFileName;
    const std::string base = RecordingBase(folder, name);
    const bool recompute = g_SystemConfig.ReplayWaveToParam != 0;
    if (recompute) {
        if (AskUserQuestion(LoadResString(kStrRecomputeQuestion), QuestionButtons::OkCancel) != kAnswerOk)
            return 0;
        // The store moves the group's hit files aside as ".bak" and gives each a fresh one,
        // as the question promised, before anything is written.
        if (base.empty() || !CKEMDataFileManager::PrepareRecordingGroup(folder, name)) {
            ShowUserMessage(LoadResString(kStrCreateFailed));
            return 0;
        }
        const int fd = ::open((base + ".aed").c_str(), O_RDONLY | O_CLOEXEC);
        const bool read = fd >= 0 && ReadStartTime(fd, true);
        if (fd >= 0)
            ::close(fd);
        if (!read) {
            ShowUserMessage(LoadResString(kStrOpenFailed));
            return 0;
        }
    }
    if (!m_store->CreateDataFiles(folder, name, 1)) {
        ShowUserMessage(LoadResString(kStrOpenFailed));
        return 0;
    }
    if (recompute) {
        std::lock_guard table(m_store->GetTableLock());
        for (int i = 0; i < m_store->GetPairCount(); ++i) {
            DataFilePair& pair = m_store->Pair(i);
            pair.ParamStartIndex = i == 0 ? 0 : UINT32_MAX;
            pair.ParamCount = 0;
        }
    }

    CKEMDrive::StartSample();
    SetStartTime(m_thread->GetStartTime());
    SetReplayRanges(recompute);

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

void CKEMDrive_File_WLan::SetReplayRanges(bool recompute)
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
    if (recompute)
        hitFirst = hitCount = 0;
    m_thread->SetRanges(hitFirst, hitFirst + hitCount, waveFirst, waveFirst + waveCount);
}

void CKEMDrive_File_WLan::StopSample()
{
    StopReplay(*m_store, m_replaying);
}

void CKEMDrive_File_WLan::ShowSetupDialog()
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

CKEM_HardWare* CKEMDrive_File_WLan::CreateCard(CKEM_HardWare* existing, int cardNo)
{
    if (cardNo < 0 || cardNo >= kMaxCards)
        return nullptr;
    std::unique_ptr<CKEM_HardWare> card(existing != nullptr ? existing : new CHardWare_WLan());
    card->ChannelRecords()[0].ChannelIndex = 0;
    CKEM_HardWare* raw = card.get();
    SetCardSlot(cardNo, std::move(card));
    return raw;
}

CKEM_HardWare* CKEMDrive_File_WLan::GetCardByChannel(int channel)
{
    if (channel < 1 || channel > kLastChannel)
        return nullptr;
    return CardSlot(channel - 1);
}

int CKEMDrive_File_WLan::StartThread(int kind)
{
    if (kind != kThreadData)
        return 1;
    m_thread->SetDriver(this);
    return m_thread->Start();
}

int CKEMDrive_File_WLan::StopThread(int kind)
{
    if (kind == kThreadData)
        m_thread->ReleasePulsor();
    return 1;
}

void CKEMDrive_File_WLan::Seek(uint32_t waveNo, uint32_t paramNo)
{
    if (m_thread->IsCreated())
        m_thread->MoveTo(paramNo, waveNo);
}

int RegisterKEMDrive_File_WLan()
{
    ClassRegistry& registry = GetClassRegistry();
    if (!registry.IsRegistered(driver_class::kFile))
        registry.RegisterAbstract(driver_class::kFile, driver_class::kBase);
    if (registry.CanCreate(CKEMDrive_File_WLan::kClassName))
        return 1;
    return registry.Register<CKEMDrive_File_WLan, CKEMDrive>(CKEMDrive_File_WLan::kClassName, driver_class::kFile);
}

void AddKEMDrive_File_WLanGlobalHooks()
{
    AddGlobalObjectHook(GlobalObjectSlot::DriverClassesFirst, [] { return RegisterKEMDrive_File_WLan(); }, nullptr);
}
