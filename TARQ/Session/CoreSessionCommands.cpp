// What the frame's settings-file and replay commands ask of the configuration, the driver
// manager and the recording store.
#include "Session/CoreSession.h"

#include <mutex>

#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/KEMDriveManager.h"
#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/SystemConfig.h"

int CAcquisitionSession::LoadSettingsFile(const std::string& path, std::string& refusal)
{
    const int loaded = m_config.LoadFile(path, SystemConfig::LoadMode::Refuse);
    refusal = m_config.LastRefusalReason();
    return loaded;
}

int CAcquisitionSession::ApplySettings()
{
    return m_config.Apply(1);
}

int CAcquisitionSession::RetargetSettingsFile(const std::string& path)
{
    // Loading a document resets the hit-list columns, which are not applied again here: the
    // columns in effect would otherwise be lost at the next save.
    ParamViewConfig columns;
    {
        std::lock_guard lock(m_config.DocLock);
        columns = m_config.ColumnConfig;
    }
    const int loaded = m_config.LoadFile(path);
    std::lock_guard lock(m_config.DocLock);
    m_config.ColumnConfig = columns;
    return loaded;
}

int CAcquisitionSession::SaveSettings()
{
    return m_config.Save();
}

int CAcquisitionSession::SaveSettingsAs(const std::string& path)
{
    return m_config.SaveAs(path);
}

std::string CAcquisitionSession::SettingsFilePath() const
{
    std::lock_guard lock(m_config.DocLock);
    return m_config.FilePath;
}

std::string CAcquisitionSession::SettingsSaveFailure() const
{
    return m_config.LastSaveFailure();
}

void CAcquisitionSession::SetLangID(int langId)
{
    m_config.LangID = static_cast<int16_t>(langId);
}

void CAcquisitionSession::ResetTags()
{
    {
        std::lock_guard lock(m_config.DocLock);
        m_config.Tags.clear();
        m_config.TagsChanged = 0;
        m_config.UpdateChannelRatios();
    }
}

void CAcquisitionSession::RebuildSettingsHeader()
{
    m_config.BuildXml();
}

void CAcquisitionSession::CreateLiveDriver()
{
    // Back at the cards, the settings a replayed recording put in use give way to those the
    // user had in use before it, saved or not.
    m_config.RestoreUserSettings();
    std::string name;
    {
        std::lock_guard lock(m_config.DocLock);
        name = m_config.DriverName;
    }
    m_drives.CreateLiveDriver(name);
}

void CAcquisitionSession::CreateReplayDriver(const std::string& className)
{
    m_drives.CreateReplayDriver(className);
    // What the replay puts in use (the recording's settings, the replay sheets' values) takes
    // the place of the user's settings, which are kept to be saved and put back.
    if (const std::shared_ptr<CKEMDrive> drive = m_drives.GetCurrentDriver(); drive && drive->IsReplayKind())
        m_config.KeepUserSettings();
}

void CAcquisitionSession::SetReplaySource(const std::string& folder, const std::string& fileName)
{
    std::lock_guard lock(m_config.DocLock);
    m_config.ReplayFilePath = folder;
    m_config.ReplayFileName = fileName;
    m_config.ReplayFileLabel.clear();
}

bool CAcquisitionSession::DriverIsA(const std::string& className) const
{
    const std::shared_ptr<CKEMDrive> drive = m_drives.GetCurrentDriver();
    return drive && GetClassRegistry().IsDerivedFrom(drive->GetRuntimeClassName(), className);
}

int CAcquisitionSession::StartDriver()
{
    const std::shared_ptr<CKEMDrive> drive = m_drives.GetCurrentDriver();
    return drive ? drive->StartSample() : 0;
}

int CAcquisitionSession::ToggleDriverPause()
{
    const std::shared_ptr<CKEMDrive> drive = m_drives.GetCurrentDriver();
    return drive ? drive->TogglePause() : 0;
}

void CAcquisitionSession::StopDriver()
{
    if (const std::shared_ptr<CKEMDrive> drive = m_drives.GetCurrentDriver())
        drive->StopSample();
}

void CAcquisitionSession::StopDriverForExit()
{
    m_store.PutBackRecomputationOnClose();
    StopDriver();
}

void CAcquisitionSession::ShowDriverSetup()
{
    if (const std::shared_ptr<CKEMDrive> drive = m_drives.GetCurrentDriver())
        drive->ShowSetupDialog();
}

int32_t CAcquisitionSession::ReplaceReplayStep(int32_t steps)
{
    const std::shared_ptr<CKEMDrive> drive = m_drives.GetCurrentDriver();
    if (!drive)
        return 0;
    // One exchange: a count-down of the replay thread in between is never overwritten
    // with a value read before it.
    const int32_t replaced = drive->ExchangeStartAnnouncement(steps);
    RaiseAcquisitionStarted(replaced);
    return replaced;
}

void CAcquisitionSession::CloseRecordingFiles()
{
    m_store.CloseAll(1);
}

void CAcquisitionSession::SetReplayKinds(bool hits, bool waves)
{
    std::lock_guard lock(m_config.DocLock);
    m_config.ReplayParam = hits ? 1 : 0;
    m_config.ReplayWave = waves ? 1 : 0;
}

int CAcquisitionSession::DeviceControl(int kind, int on)
{
    const std::shared_ptr<CKEMDrive> drive = m_drives.GetCurrentDriver();
    return drive ? drive->DeviceControl(kind, on) : 0;
}
