#include "HardDrive/KEMDrive_File.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/KEMDriveReplayThread.h"
#include "HardDrive/KEMDriveSaveParamThread.h"
#include "HardDrive/KEMDriveSaveWaveThread.h"
#include "HardDrive/RecordingFiles.h"
#include "HardDrive/SetupDialogSlot.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/ResString.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMCommon/UserMessage.h"
#include "KEMCommon/UserQuestion.h"
#include "Platform/ProgramFolder.h"

namespace {

constexpr unsigned kStrCreateFailed = 103;
constexpr unsigned kStrOpenFailed = 104;
constexpr unsigned kStrRecomputeQuestion = 440;
constexpr unsigned kStrNothingToRecompute = 661;
constexpr unsigned kStrRecomputeNeedsWaves = 662;
constexpr unsigned kStrNoWavesToRecompute = 663;
constexpr unsigned kStrRecomputeCannotWrite = 674;
constexpr unsigned kStrWavesUnlikeRows = 682;
constexpr unsigned kStrRecordingInUse = 695;
constexpr unsigned kStrRecordedHitsAside = 775;
// The first record of a recording's file, past its header.
constexpr off_t kFirstRecordOffset = 0x20000;

SetupDialogSlot<CKEMDrive_File> g_RawReplaySetupDialog;

std::string ProgramFolderName()
{
    return platform::ProgramFolder().string() + "/";
}

} // namespace

CKEMDrive_File::CKEMDrive_File() = default;

CKEMDrive_File::~CKEMDrive_File()
{
    StopSaveThread(kThreadSaveParam);
    StopSaveThread(kThreadSaveWave);
}

std::string CKEMDrive_File::RecordingPath(const char* extension)
{
    return g_SystemConfig.ReplayFilePath + g_SystemConfig.ReplayFileName + extension;
}

void CKEMDrive_File::ReplayPacing(int speed, uint32_t* perStep, int* intervalMs)
{
    // The settings page accepts 1 and up; anything below replays at 1 record per second.
    const int s = speed < 1 ? 1 : speed;
    if (s > 999) {
        *perStep = static_cast<uint32_t>(std::trunc(s / 1000.0 + 0.999999999));
        *intervalMs = static_cast<int>(*perStep * 1000 / static_cast<uint32_t>(s));
    } else {
        *perStep = 1;
        *intervalMs = static_cast<int>(std::trunc(1000.0 / s));
    }
}

void CKEMDrive_File::SetRawReplaySetupDialog(RawReplaySetupDialog dialog)
{
    g_RawReplaySetupDialog.Install(std::move(dialog));
}

void CKEMDrive_File::ShowRawReplaySetupDialog()
{
    g_RawReplaySetupDialog.Run(*this);
}

void CKEMDrive_File::StopReplay(CKEMDataFileManager& store, std::atomic<bool>& replaying)
{
    StopThread(kThreadData);
    SetState(0);
    if (replaying.exchange(false) && g_SystemConfig.ReplayWaveToParam) {
        store.UpdateCurrentFile(0);
        store.CloseAll(0);
        // Tags count the recomputed hits; recorded hits put back keep their tags as recorded.
        const bool recomputed = !store.RecordedHitsPutBackAtClose();
        if (store.CreateDataFiles(g_SystemConfig.ReplayFilePath, g_SystemConfig.ReplayFileName, 1) && recomputed)
            store.RecountTagHits();
    }
    CKEMDrive::StopSample();
}

void CKEMDrive_File::ApplyReplaySpeeds(CKEMDriveReplayThread& thread)
{
    thread.SetReplayRate(g_SystemConfig.ReplaySpeed);
    const int waveSpeed = g_SystemConfig.WaveReplaySpeed;
    thread.SetStep(waveSpeed < 100 ? 1 : static_cast<uint32_t>(waveSpeed / 100));
}

std::string CKEMDrive_File::RecordingBase(const std::string& folder, const std::string& name)
{
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return {};
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string dir = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    return dir + stem;
}

bool CKEMDrive_File::ReadRecordingStart(int fd, bool waveFile, CKEMDriveReplayThread& thread)
{
    SYSTEMTIME start{};
    if (waveFile) {
        WaveRecord first{};
        if (::pread(fd, &first, sizeof first, kFirstRecordOffset) != static_cast<ssize_t>(sizeof first))
            return false;
        SubtractNsFromSystemTime(&start, &first.wallClock, first.timeNs);
    } else {
        HitRecord first{};
        if (::pread(fd, &first, sizeof first, kFirstRecordOffset) != static_cast<ssize_t>(sizeof first))
            return false;
        SubtractNsFromSystemTime(&start, &first.wallClock, first.arrivalNs);
    }
    thread.SetStartTime(start);
    return true;
}

bool CKEMDrive_File::OpenSettingsRecording(CKEMDataFileManager& store, CKEMDriveReplayThread& thread)
{
    const std::string base = RecordingBase(g_SystemConfig.ReplayFilePath, g_SystemConfig.ReplayFileName);
    if (base.empty()) {
        KEM_LOG("Replay: refused recording name \"" + g_SystemConfig.ReplayFileName + "\"");
        ShowUserMessage(LoadResString(kStrOpenFailed));
        return false;
    }
    CKEMDataFileManager::MendAfterKilledWriters(g_SystemConfig.ReplayFilePath);
    std::string path = base + ".aed";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && !ReadRecordingStart(fd, true, thread)) {
        // No waveform in it: the hit file tells the start.
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        path = base + ".pra";
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            ShowUserMessage(LoadResString(kStrOpenFailed));
            return false;
        }
        ReadRecordingStart(fd, false, thread);
    }
    DataFilePair pair;
    bool read = store.ReadFileHeader(fd, pair, 1) != 0;
    ::close(fd);
    // A header torn by a kill: the other file of the pair carries the same settings.
    if (!read) {
        fd = ::open(recording_file::OtherFileOfPair(path).c_str(), O_RDONLY | O_CLOEXEC);
        read = fd >= 0 && store.ReadFileHeader(fd, pair, 1) != 0;
        if (fd >= 0)
            ::close(fd);
    }
    if (!read)
        KEM_LOG("Replay: the header of " + base + " could not be read; the present settings stay");
    return true;
}

bool CKEMDrive_File::PrepareRecompute()
{
    // A recomputation that cannot make a single hit would leave the recording without its
    // hits: it is refused before anything is asked or moved.
    // Hits are made from the waveforms the replay plays: with waveforms off it plays none.
    if (g_SystemConfig.ReplayWave == 0) {
        KEM_LOG("Replay: waveforms are not replayed, so no hit of " + RecordingPath("") + " can be recomputed; nothing moved");
        ShowUserMessage(LoadResString(kStrRecomputeNeedsWaves));
        return false;
    }
    if (!CKEMDriveReplayThread::CanRecompute(*this)) {
        KEM_LOG("Replay: no channel of the settings can recompute hits of " + RecordingPath("") + "; nothing moved");
        ShowUserMessage(LoadResString(kStrNothingToRecompute));
        return false;
    }
    const std::string& folder = g_SystemConfig.ReplayFilePath;
    const std::string& name = g_SystemConfig.ReplayFileName;
    // A recording without waveforms, one another program holds or one that cannot be written
    // is told as such before the question, not as a file that could not be made after it.
    auto why = CKEMDataFileManager::GroupRefusal::Other;
    int cannotWrite = 0;
    if (!RecordingBase(folder, name).empty() &&
        !CKEMDataFileManager::PrepareRecordingGroup(folder, name, true, &why, &cannotWrite)) {
        if (why == CKEMDataFileManager::GroupRefusal::NoWaves) {
            ShowUserMessage(LoadResString(kStrNoWavesToRecompute));
            return false;
        }
        if (why == CKEMDataFileManager::GroupRefusal::CannotWrite) {
            ShowUserMessage(WithSystemReason(LoadResString(kStrRecomputeCannotWrite), cannotWrite));
            return false;
        }
        if (why == CKEMDataFileManager::GroupRefusal::InUse) {
            ShowUserMessage(LoadResStringWith(kStrRecordingInUse, "\"" + folder + name + "\""));
            return false;
        }
    }
    // Waveforms their rows would cut, or that no row reads, give no hit of their signal.
    const auto fit = RecordingBase(folder, name).empty() ? CKEMDriveReplayThread::RowsFit::Whole
                                                         : CKEMDriveReplayThread::WavesFitRows(RecordingBase(folder, name) + ".aed");
    if (fit != CKEMDriveReplayThread::RowsFit::Whole) {
        KEM_LOG("Replay: the settings rows of " + RecordingPath("") + " do not describe its waveforms; nothing moved");
        ShowUserMessage(LoadResString(fit == CKEMDriveReplayThread::RowsFit::Cut ? kStrWavesUnlikeRows : kStrNothingToRecompute));
        return false;
    }
    if (AskUserQuestion(LoadResString(kStrRecomputeQuestion), QuestionButtons::OkCancel) != kAnswerOk)
        return false;
    // The store moves the group's hit files aside as ".bak" and gives each a fresh one, as
    // the question promised, before anything is written.
    if (RecordingBase(folder, name).empty() || !CKEMDataFileManager::PrepareRecordingGroup(folder, name)) {
        ShowUserMessage(LoadResString(kStrCreateFailed));
        return false;
    }
    return true;
}

bool CKEMDrive_File::OpenReplayStore(CKEMDataFileManager& store, bool recompute)
{
    if (!store.CreateDataFiles(g_SystemConfig.ReplayFilePath, g_SystemConfig.ReplayFileName, 1, recompute)) {
        ShowUserMessage(LoadResString(kStrOpenFailed));
        return false;
    }
    // A recomputation cut before whose recorded hit files could not be put back (a folder that
    // takes no writes since): the user is told where the recorded hits are.
    if (!recompute &&
        CKEMDataFileManager::RecordedHitsLeftAside(g_SystemConfig.ReplayFilePath, g_SystemConfig.ReplayFileName)) {
        KEM_LOG("Replay: the recorded hits of " + RecordingPath("") + " are still in its \".bak\" files");
        ShowUserMessage(LoadResStringWith(kStrRecordedHitsAside, "\"" + RecordingPath("") + "\""));
    }
    if (recompute) {
        std::lock_guard table(store.GetTableLock());
        for (int i = 0; i < store.GetPairCount(); ++i) {
            DataFilePair& pair = store.Pair(i);
            pair.ParamStartIndex = i == 0 ? 0 : UINT32_MAX;
            pair.ParamCount = 0;
        }
    }
    return true;
}

void CKEMDrive_File::SetReplayRanges(CKEMDataFileManager& store, CKEMDriveReplayThread& thread)
{
    // A recording whose oldest pairs were cycled away starts above 0: the hits are counted
    // from the first one there, as the waveforms are. Recomputed hits start at 0 with none.
    // Each range ends with the newest record a file holds: a pair of the group that lacks a
    // file or holds fewer records than it counted leaves a gap the replay passes over, and
    // the pairs after it are played to their last record.
    const CKEMDataFileManager::HeldRecords hits = store.HeldHits();
    const CKEMDataFileManager::HeldRecords waves = store.HeldWaves();
    thread.SetRanges(hits.First, hits.End, waves.First, waves.End);
}

bool CKEMDrive_File::RunReplay(std::atomic<bool>& replaying)
{
    ExchangeStartAnnouncement(0);
    replaying.store(true);
    SetState(1);
    if (StartThread(kThreadData))
        return true;
    replaying.store(false);
    SetState(0);
    return false;
}

int CKEMDrive_File::StartReplayThread(int kind, CKEMDriveReplayThread& thread)
{
    if (kind != kThreadData)
        return 1;
    thread.SetDriver(this);
    return thread.Start();
}

int CKEMDrive_File::StopReplayThread(int kind, CKEMDriveReplayThread& thread)
{
    if (kind == kThreadData)
        thread.ReleasePulsor();
    return 1;
}

void CKEMDrive_File::EndReplayThread(std::unique_ptr<CKEMDriveReplayThread>& thread)
{
    // The thread ends first (a replay it completes stops this driver on its way), then goes
    // before the cards it makes hits with.
    thread->Stop(false);
    thread->ReleasePulsor();
    thread.reset();
    DeleteAllCardSlots();
}

CKEMDrive_FileHeaderReplay::CKEMDrive_FileHeaderReplay()
    : m_thread(std::make_unique<CKEMDriveReplayThread>()), m_store(&g_DataFileManager)
{
    SetDriveKind(kKindReplay);
}

// The kind's destructor ends the thread while its cards still stand.
CKEMDrive_FileHeaderReplay::~CKEMDrive_FileHeaderReplay() = default;

void CKEMDrive_FileHeaderReplay::SetStore(CKEMDataFileManager* store)
{
    m_store = store;
    m_thread->SetStore(store);
}

int CKEMDrive_FileHeaderReplay::Open(int)
{
    DeleteAllCardSlots();
    NoteOpenedRecording(false);
    if (!OpenSettingsRecording(*m_store, *m_thread))
        return 0;
    NoteOpenedRecording(true);
    BuildCardsFromRows();
    int cards = 0;
    for (int n = 0; n < kMaxCards; ++n)
        cards += CardSlot(n) != nullptr ? 1 : 0;
    return cards;
}

void CKEMDrive_FileHeaderReplay::StopSample()
{
    StopReplay(*m_store, m_replaying);
}

int CKEMDrive_FileHeaderReplay::StartThread(int kind)
{
    return StartReplayThread(kind, *m_thread);
}

int CKEMDrive_FileHeaderReplay::StopThread(int kind)
{
    return StopReplayThread(kind, *m_thread);
}

void CKEMDrive_File::ActivateReplayCards()
{
    if (m_active) {
        DropCards();
        m_active = false;
    }
    m_active = true;
    if (!Opened())
        Open(0);
    SampleAllCards();
}

void CKEMDrive_File::DeactivateReplayCards()
{
    IdleSamplingCards();
    m_active = false;
    SetOpened(0);
}

int CKEMDrive_File::StartSaveThread(int kind)
{
    StopSaveThread(kind);
    if (kind == kThreadSaveParam)
        return ::StartSaveThread(m_saveParam, this);
    if (kind == kThreadSaveWave)
        return ::StartSaveThread(m_saveWave, this);
    return 1;
}

void CKEMDrive_File::StopSaveThread(int kind)
{
    if (kind == kThreadSaveParam)
        ::StopSaveThread(m_saveParam);
    else if (kind == kThreadSaveWave)
        ::StopSaveThread(m_saveWave);
}

bool CKEMDrive_File::CreateReplayRecording()
{
    if (g_DataFileManager.CreateDataFiles(ProgramFolderName(), "tmp", 0))
        return true;
    ShowUserMessage(WithSystemReason(LoadResString(kStrCreateFailed), g_DataFileManager.LastCreateError()));
    return false;
}

void CKEMDrive_File::ReopenReplayRecording()
{
    ReopenRecording(ProgramFolderName());
}

bool CKEMDrive_File::AllHandedOnSaved()
{
    {
        // The merge pops and numbers under the card lock: an empty FIFO seen here was counted.
        std::lock_guard lock(CardLock());
        for (int n = 0; n < kMaxLiveCards; ++n) {
            CKEM_HardWare* card = CardSlot(n);
            if (!card)
                continue;
            for (const KEMParamFIFO& fifo : card->ParamFIFO) {
                if (fifo.Count() != 0)
                    return false;
            }
            if (card->WaveFIFO.Count() != 0)
                return false;
        }
    }
    return SavedHitCount() == NextHitSequence() && SavedWaveCount() == NextWaveSequence();
}

void CKEMDrive_File::DrainFifos()
{
    const auto deadline = std::chrono::steady_clock::now() + kDrainLimit;
    while (!AllHandedOnSaved()) {
        if (std::chrono::steady_clock::now() >= deadline || !m_saveParam || !m_saveWave) {
            KEM_LOG("停止回放时仍有未保存的数据");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void CKEMDrive_File::NoteOpenedRecording(bool opened)
{
    m_openedRecording = opened ? RecordingPath("") : std::string();
    m_refusalShown = false;
}

void CKEMDrive_File::RefuseOpen(unsigned stringId)
{
    m_openedRecording.clear();
    m_refusalShown = true;
    ShowUserMessage(LoadResString(stringId));
}

bool CKEMDrive_File::OpenedIsNamed() const
{
    return Opened() && !m_openedRecording.empty() && m_openedRecording == RecordingPath("");
}

bool CKEMDrive_FileHeaderReplay::OpenNamedRecording()
{
    // The settings, the cards and the start time are those of the recording replayed, also
    // when the replay page named another after the settings sheet opened one.
    if (!OpenedName().empty() && OpenedName() == RecordingPath(""))
        return true;
    Open(0);
    return !OpenedName().empty();
}

int CKEMDrive_File::StartRawReplay()
{
    if (State() == 1)
        return 1;
    // The settings sheet opens the recording it was shown for; its replay page may name
    // another since. The cards, the wave length and the start time are the named one's.
    m_refusalShown = false;
    if (!OpenedIsNamed())
        Open(0);
    const auto refuse = [this] {
        if (!m_refusalShown)
            ShowUserMessage(LoadResString(kStrOpenFailed));
        m_refusalShown = false;
        return 0;
    };
    if (!OpenedIsNamed() || CountCards() == 0)
        return refuse();
    if (!StartThread(kThreadData)) {
        StopThread(kThreadData);
        return refuse();
    }
    if (!RawReplayHasRecords()) {
        KEM_LOG("Replay: " + RecordingPath("") + " holds nothing to replay with the present settings");
        StopThread(kThreadData);
        return refuse();
    }
    if (!CreateReplayRecording()) {
        StopThread(kThreadData);
        return 0;
    }
    ExchangeStartAnnouncement(0);
    Activate(nullptr, 0, 0);
    if (!StartThread(kThreadSaveParam) || !StartThread(kThreadSaveWave)) {
        StopThread(kThreadData);
        StopThread(kThreadSaveParam);
        StopThread(kThreadSaveWave);
        Deactivate();
        g_DataFileManager.CloseAll(1);
        return 0;
    }
    // Announced only for a replay that runs: every start the views see has its stop.
    CKEMDrive::StartSample();
    SetState(1);
    return 1;
}

void CKEMDrive_File::FinishRawReplay()
{
    DrainAndEmptyFifos();
    StopThread(kThreadSaveParam);
    StopThread(kThreadSaveWave);
}

void CKEMDrive_File::DrainAndEmptyFifos()
{
    // What was handed on is saved before the FIFOs are emptied.
    DrainFifos();
    EmptySamplingFifos(true);
}
