#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "HardDrive/KEMDrive.h"

class CKEMDataFileManager;
class CKEMDriveReplayThread;
class CKEMDriveSaveParamThread;
class CKEMDriveSaveWaveThread;

// The common base of the drivers that replay recordings.
class CKEMDrive_File : public CKEMDrive {
public:
    CKEMDrive_File();
    ~CKEMDrive_File() override;

    const char* GetRuntimeClassName() const override { return driver_class::kFile; }

    // The replayed recording's files: ReplayFilePath + ReplayFileName + extension.
    static std::string RecordingPath(const char* extension);
    // A recording's path without its extension; empty for a name that would
    // leave its folder.
    static std::string RecordingBase(const std::string& folder, const std::string& name);
    // Records per step and the step interval in ms of the raw replays for a replay speed in
    // records per second.
    static void ReplayPacing(int speed, uint32_t* perStep, int* intervalMs);

    // The replay settings sheet of the raw replays lives with the user interface, which
    // installs it here; it runs modal and needs no page header.
    using RawReplaySetupDialog = std::function<void(CKEMDrive_File& drive)>;
    static void SetRawReplaySetupDialog(RawReplaySetupDialog dialog);

    // True when the cards' FIFOs are empty and the save threads stored all they took.
    bool AllHandedOnSaved();

    // The raw replays' opens: which recording the cards were read from, and whether the
    // user was told why an open failed (a start that fails on it then says no more).
    void NoteOpenedRecording(bool opened);
    void RefuseOpen(unsigned stringId);
    // The recording the cards were read from (path without extension); empty when none.
    const std::string& OpenedName() const { return m_openedRecording; }

    // Makes a replay driver, and first its thread when it has one, creatable by their class
    // names, the driver as one of the replay drivers; 1 when they are.
    template <class Drive>
    static int RegisterReplayDriver(int (*registerThread)());

protected:
    // Stops a replay over the store's recording. Only one of two stops that meet (the user's
    // and the replay thread's at the end) puts a recomputed recording back.
    void StopReplay(CKEMDataFileManager& store, std::atomic<bool>& replaying);
    // Takes the record rate and waveform step the setup sheet left in the configuration.
    static void ApplyReplaySpeeds(CKEMDriveReplayThread& thread);

    // The replays of recordings with the settings header move the store's saved counts with
    // a replay thread; what follows is what they share.

    // The recording's start into the thread: the first record's wall-clock time less its
    // time since the start, of the waveform file (else the hit file) fd. False without one.
    static bool ReadRecordingStart(int fd, bool waveFile, CKEMDriveReplayThread& thread);
    // Opens the recording the settings name: its start time from the waveform file (else
    // the hit file) into the thread, its header into the settings. False (after telling
    // the user) when neither file opens.
    static bool OpenSettingsRecording(CKEMDataFileManager& store, CKEMDriveReplayThread& thread);
    // Before a replay that recomputes the hits: the settings give a channel that can make
    // hits, the user agrees, the group's hit files are set aside as ".bak" with fresh ones
    // in their place. False (after telling the user).
    bool PrepareRecompute();
    // Opens the recording in the store; recomputed hits take the place of the recorded ones
    // from the first pair on. False (after telling the user).
    static bool OpenReplayStore(CKEMDataFileManager& store, bool recompute);
    // The hit and waveform numbers the thread replays, from the store's pairs.
    static void SetReplayRanges(CKEMDataFileManager& store, CKEMDriveReplayThread& thread);
    // The replay runs (state 1) with a fresh announcement; false and state 0 when the thread
    // does not run.
    bool RunReplay(std::atomic<bool>& replaying);
    // Kind 0 is the replay thread; 1 for the other kinds.
    int StartReplayThread(int kind, CKEMDriveReplayThread& thread);
    static int StopReplayThread(int kind, CKEMDriveReplayThread& thread);
    // Stopped and gone before the cards it makes hits with.
    void EndReplayThread(std::unique_ptr<CKEMDriveReplayThread>& thread);

    // The replays of older recordings convert the records into the cards' FIFOs and record
    // them again through the save threads. What follows is what they share.

    // Active again: the cards are built anew from the recording. Every card goes to state 2.
    void ActivateReplayCards();
    // Runs the installed replay settings sheet, when there is one.
    void ShowRawReplaySetupDialog();
    // Cards in state 2 go to 3; the active and opened flags are cleared.
    void DeactivateReplayCards();
    bool IsReplayActive() const { return m_active; }
    // Kinds 2 and 3, each replacing a previous one; 1 when it runs.
    int StartSaveThread(int kind);
    void StopSaveThread(int kind);
    // The "tmp" recording in the program's folder; false (after telling the user) when it
    // cannot be created.
    bool CreateReplayRecording();
    // After the stop: the next pair, the recording closed and reopened by its name.
    void ReopenReplayRecording();
    // Lets the save threads take what was handed on (bounded), then empties the FIFOs of the
    // cards in state 2.
    void DrainAndEmptyFifos();
    // The start of a raw replay, on exactly the recording the settings name: opened again
    // unless it is the one open; refused with a message before anything starts when it
    // cannot be opened, has no card or holds nothing to replay. Then the "tmp" recording,
    // the threads (the replay waiting for the main window's run or single-step command) and
    // the start announced; 1 when it runs. A start that fails part-way leaves nothing
    // running, announces nothing and closes the "tmp" recording.
    int StartRawReplay();
    // After the replay thread opened its files: they hold a record to hand on.
    virtual bool RawReplayHasRecords() { return true; }
    // The end of a raw replay: what was handed on is saved, the save threads stop.
    void FinishRawReplay();
    // A card of the given type in a free slot of 0 to 63 (or the one already there).
    template <class Card>
    CKEM_HardWare* CreateReplayCard(CKEM_HardWare* existing, int cardNo);

private:
    void DrainFifos();
    // The cards stand for the recording the settings name now.
    bool OpenedIsNamed() const;

    std::string m_openedRecording;
    bool m_refusalShown = false;
    std::unique_ptr<CKEMDriveSaveParamThread> m_saveParam;
    std::unique_ptr<CKEMDriveSaveWaveThread> m_saveWave;
    bool m_active = false;
};

template <class Card>
CKEM_HardWare* CKEMDrive_File::CreateReplayCard(CKEM_HardWare* existing, int cardNo)
{
    if (existing != nullptr || cardNo < 0 || cardNo >= kMaxLiveCards)
        return existing;
    std::lock_guard lock(CardLock());
    if (CKEM_HardWare* card = CardSlot(cardNo))
        return card;
    auto card = std::make_unique<Card>();
    card->Drive = this;
    card->CardNo = cardNo;
    for (uint32_t k = 0; k < card->ChannelCount(); ++k)
        card->ChannelRecords()[k].ChannelIndex = static_cast<uint16_t>(k);
    CKEM_HardWare* raw = card.get();
    SetCardSlot(cardNo, std::move(card));
    return raw;
}

template <class Drive>
int CKEMDrive_File::RegisterReplayDriver(int (*registerThread)())
{
    ClassRegistry& registry = GetClassRegistry();
    if (registerThread && registerThread() == 0)
        return 0;
    if (!registry.IsRegistered(driver_class::kFile))
        registry.RegisterAbstract(driver_class::kFile, driver_class::kBase);
    if (registry.CanCreate(Drive::kClassName))
        return 1;
    return registry.Register<Drive, CKEMDrive>(Drive::kClassName, driver_class::kFile);
}

// The replays of recordings with the settings header: opening reads the recording's settings
// and builds the kind's cards from their rows; a replay thread moves the store's saved
// counts over the recording.
class CKEMDrive_FileHeaderReplay : public CKEMDrive_File {
public:
    ~CKEMDrive_FileHeaderReplay() override;

    // Reads the recording's header into the settings and builds the cards; leaves the
    // opened flag clear. The number of cards, 0 when the recording cannot be opened.
    int Open(int force) override;
    void StopSample() override;
    int StartThread(int kind) override;
    int StopThread(int kind) override;
    // The card-table entry: the settings sheets fill their grids from the cards the open
    // built from the recording's rows.
    CKEM_HardWare* GetCard(int cardNo) override { return CardSlot(cardNo); }

    CKEMDriveReplayThread& ReplayThread() { return *m_thread; }
    // The store defaults to g_DataFileManager.
    void SetStore(CKEMDataFileManager* store);

protected:
    CKEMDrive_FileHeaderReplay();
    // The recording the settings name opened, unless it is the one open; false (after
    // telling the user) when it cannot be opened.
    bool OpenNamedRecording();
    // The cards of the settings rows the open read.
    virtual void BuildCardsFromRows() = 0;

    std::unique_ptr<CKEMDriveReplayThread> m_thread;
    CKEMDataFileManager* m_store;
    // Set while a replay runs: the user's stop and the replay thread's own may meet.
    std::atomic<bool> m_replaying{false};
};
