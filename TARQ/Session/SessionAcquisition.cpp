// The acquisition commands of the session: preparing the cards, starting, pausing and
// stopping the current driver, the tags and the recording's place.
#include "Session/CoreSession.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/KEMDriveManager.h"
#include "KEMCommon/ErrorEvent.h"
#include "KEMCommon/EventCodes.h"
#include "KEMCommon/ResString.h"
#include "KEMCommon/SequenceNumber.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMCommon/UserMessage.h"
#include "Session/CardSettings.h"

namespace {

constexpr unsigned kStrTagDoesNotFit = 672;
constexpr unsigned kStrTagNotWritten = 673;
constexpr unsigned kStrNoSeekWhileRecomputing = 740;

} // namespace

int CAcquisitionSession::PrepareHardware(bool showSettingsDialog)
{
    std::shared_ptr<CKEMDrive> drive = m_drives.GetCurrentDriver();
    if (drive && drive->IsReplayKind()) {
        CreateLiveDriver();
        drive = m_drives.GetCurrentDriver();
    }
    if (!drive)
        return 0;
    if (showSettingsDialog) {
        drive->ShowSetupDialog();
    } else {
        // The driver's cards are not programmed under the settings lock.
        std::vector<CChannelConfigGridRow> rows;
        {
            std::lock_guard lock(m_config.DocLock);
            rows = m_config.Rows;
        }
        CopySettingsToCards(*drive, rows);
        KeepCardChannels(rows);
    }
    return drive->CountActiveCards();
}

void CAcquisitionSession::KeepCardChannels(const std::vector<CChannelConfigGridRow>& rows)
{
    std::lock_guard lock(m_config.DocLock);
    for (size_t i = 0; i < rows.size() && i < m_config.Rows.size(); ++i) {
        m_config.Rows[i].Exsisted = rows[i].Exsisted;
        // The one length of each card's channels: what the grid shows and the header says.
        m_config.Rows[i].SampleLength = rows[i].SampleLength;
    }
}

void CAcquisitionSession::HoldSettingsInUse()
{
    m_held = std::make_unique<SettingsInUse>(m_config.CaptureSettingsInUse());
}

void CAcquisitionSession::PutBackSettingsInUse()
{
    if (!m_held)
        return;
    m_config.PutBack(*m_held);
    m_held.reset();
    m_bus.MyErrorEvent(kEventUpdateTag, kTextUpdateTag, 0, __FILE__, __LINE__);
}

int CAcquisitionSession::CountActiveCards()
{
    const std::shared_ptr<CKEMDrive> drive = m_drives.GetCurrentDriver();
    return drive ? drive->CountActiveCards() : 0;
}

int CAcquisitionSession::StartAcquisition()
{
    const std::shared_ptr<CKEMDrive> drive = m_drives.GetCurrentDriver();
    if (!drive)
        return 0;
    if (!drive->IsReplayKind()) {
        // The cards may have been found again since the settings were last copied into them
        // (a Refresh left with Cancel): they run with the rows the header is built from, and
        // the header names the channels they have. A driver without cards (the networked
        // devices) keeps the rows as they are.
        std::vector<CChannelConfigGridRow> rows;
        {
            std::lock_guard lock(m_config.DocLock);
            rows = m_config.Rows;
        }
        ApplySettingsToCards(*drive, rows);
        if (std::any_of(rows.begin(), rows.end(), [](const CChannelConfigGridRow& r) { return r.Exsisted != 0; }))
            KeepCardChannels(rows);
    }
    {
        std::lock_guard lock(m_config.DocLock);
        m_config.Tags.clear();
        m_config.TagsChanged = 0;
    }
    m_bus.MyErrorEvent(kEventUpdateTag, kTextUpdateTag, 0, __FILE__, __LINE__);
    m_config.BuildXml();
    {
        std::lock_guard lock(m_config.DocLock);
        m_config.UpdateChannelRatios();
    }
    // The default folder lives in the program folder and is made on first use; a folder
    // the user chose is never made here.
    std::string folder;
    {
        std::lock_guard lock(m_config.DocLock);
        folder = m_config.DataFilePath;
    }
    if (folder == SystemConfig::DefaultDataFilePath())
        SystemConfig::MakeDefaultDataFolder();
    return drive->StartSample();
}

std::vector<SessionTag> CAcquisitionSession::Tags() const
{
    std::vector<SessionTag> tags;
    std::lock_guard lock(m_config.DocLock);
    tags.reserve(m_config.Tags.size());
    for (const TagItem& item : m_config.Tags)
        tags.push_back(SessionTag{item.WaveNo, item.ParamNo, item.Time, item.USNS, item.Remark});
    return tags;
}

void CAcquisitionSession::AddTag(const SessionTag& tag)
{
    int changedBefore = 0;
    {
        std::lock_guard lock(m_config.DocLock);
        TagItem item;
        item.WaveNo = tag.WaveNo;
        item.ParamNo = tag.ParamNo;
        item.Time = tag.Time;
        item.USNS = tag.USNS;
        item.Remark = tag.Remark;
        m_config.Tags.push_back(std::move(item));
        changedBefore = std::exchange(m_config.TagsChanged, 1);
    }
    // A tag the recording's headers cannot hold, or one the replayed recording's files
    // cannot take, is refused: the recording never loses its headers to a tag.
    m_config.BuildXml();
    int err = 0;
    const CKEMDataFileManager::TagsTaken taken = m_store.TakeTags(err);
    if (taken != CKEMDataFileManager::TagsTaken::Taken) {
        {
            std::lock_guard lock(m_config.DocLock);
            m_config.Tags.pop_back();
            m_config.TagsChanged = changedBefore;
        }
        m_config.BuildXml();
        ShowUserMessage(taken == CKEMDataFileManager::TagsTaken::TooBig
                            ? LoadResString(kStrTagDoesNotFit)
                            : WithSystemReason(LoadResString(kStrTagNotWritten), err));
        return;
    }
    m_bus.MyErrorEvent(kEventUpdateTag, kTextUpdateTag, 0, __FILE__, __LINE__);
}

SessionNewestWave CAcquisitionSession::NewestWave() const
{
    const TagPosition position = GetTagPosition();
    SessionNewestWave newest{position.WaveNo, position.WallClock, position.TimeNs, position.ParamNo};
    // The hits that go with the waveform: those that arrived by its first sample, as a
    // recomputation counts them, also for a waveform stepped back to. Counted in the hit files
    // when a tag asks, not for every waveform shown.
    if (newest.Time.wYear != 0)
        m_store.HitNumberAfter(newest.TimeNs, newest.ParamNo);
    return newest;
}

void CAcquisitionSession::SetNewestWave(const SessionNewestWave& wave)
{
    TagPosition position;
    position.WaveNo = wave.WaveNo;
    position.WallClock = wave.Time;
    position.TimeNs = wave.TimeNs;
    // Without the recording's hit files, the hits that go with the waveform are as many as
    // there were when it was shown.
    if (wave.Time.wYear != 0) {
        const std::shared_ptr<CKEMDrive> drive = m_drives.GetCurrentDriver();
        position.ParamNo = drive ? drive->SavedHitCount() : 0;
    }
    SetTagPosition(position);
}

void CAcquisitionSession::SetDataFile(const std::string& folder, const std::string& name)
{
    std::lock_guard lock(m_config.DocLock);
    m_config.DataFilePath = folder;
    m_config.DataFileName = name;
}

IAcquisitionSession::TagSeek CAcquisitionSession::SeekReplay(uint32_t paramNo, uint32_t waveNo)
{
    const std::shared_ptr<CKEMDrive> drive = m_drives.GetCurrentDriver();
    if (!drive || !drive->IsReplayKind())
        return TagSeek::Refused;
    // A recomputation turns each waveform into its hits once, appended where the last ones
    // end: moving it would write hits again, or leave waveforms out, at a tag's counts.
    if (drive->State() == 1 && m_config.ReplayWaveToParam != 0) {
        ShowUserMessage(LoadResString(kStrNoSeekWhileRecomputing));
        return TagSeek::Refused;
    }
    // The replay would start from the first record held instead.
    if (!TagHeld(paramNo, waveNo))
        return TagSeek::NotHeld;
    ReplaceReplayStep(1);
    drive->Seek(waveNo, paramNo);
    // Every view starts again from the recording's start up to the new place, as when the
    // replay was started.
    m_bus.MyErrorEvent(kEventSampleStart, kTextSampleStart, 0, __FILE__, __LINE__);
    return TagSeek::Moved;
}

bool CAcquisitionSession::TagHeld(uint32_t paramNo, uint32_t waveNo) const
{
    // A tag stands just after the waveform it numbers and just before the hit its count
    // numbers; a kind the recording holds none of tells nothing.
    const CKEMDataFileManager::HeldRecords waves = m_store.HeldWaves();
    const CKEMDataFileManager::HeldRecords hits = m_store.HeldHits();
    if (waves.Count > 0 && !SeqWithin(waveNo, waves.First, waves.End - waves.First))
        return false;
    return hits.Count == 0 || SeqWithinOrNext(paramNo, hits.First, hits.End - hits.First);
}
