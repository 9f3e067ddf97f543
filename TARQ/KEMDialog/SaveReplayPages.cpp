/*
 * Moves the settings for saving and replaying recordings between g_SystemConfig and two dialog
 * pages. OnInitDialog fills the controls from the configuration; TakeValues reads them back into
 * members and refuses numbers out of range. OnKillActive is the check made before a page is left
 * or the sheet is closed with OK, and OnOK alone writes to the configuration. Since each step
 * reads the controls afresh, the members are only a working copy, and the folder has to be trimmed
 * again after every TakeValues.
 */
#include "KEMDialog/SaveReplayPages.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>
#include <mutex>

#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/RecordingFiles.h"
#include "HardDrive/SaveSettingsRules.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMCommon/SystemTime.h"
#include "UiKit/FolderDialog.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"

namespace {

// Guards g_diskCheck, which SetDiskSpaceCheck can replace while a page is about to use it.
std::mutex g_diskCheckLock;
CKEMPropPage_SaveSet::DiskSpaceCheck g_diskCheck;

// The check is copied under the lock and called after the lock is released. It may show a message
// and take long, and a check that itself called SetDiskSpaceCheck would otherwise block on this
// non-recursive mutex. An empty function selects the store's own check.
int CheckDiskSpace(const std::string& folder, int requiredMB)
{
    CKEMPropPage_SaveSet::DiskSpaceCheck check;
    {
        std::lock_guard lock(g_diskCheckLock);
        check = g_diskCheck;
    }
    return check ? check(folder, requiredMB) : CKEMDataFileManager::CheckDiskSpace(folder, requiredMB);
}

// Gives UTF-8, which Q reads back, so text passes unchanged between the edits and the
// configuration.
std::string Std(const QString& text)
{
    return text.toStdString();
}

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

QGridLayout* PageLayout(QWidget* page)
{
    auto* layout = new QGridLayout(page);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setColumnStretch(1, 1);
    return layout;
}

} // namespace

// ---- saving ----

void CKEMPropPage_SaveSet::SetDiskSpaceCheck(DiskSpaceCheck check)
{
    std::lock_guard lock(g_diskCheckLock);
    g_diskCheck = std::move(check);
}

CKEMPropPage_SaveSet::CKEMPropPage_SaveSet(QWidget* parent)
    : CKEMSystemPage(kTemplateId, ui::L("存储", "Saving"), parent)
{
}

// Each row number is a grid row of PageLayout; the stretch on row 8, below the last control, keeps
// the rows together at the top.
void CKEMPropPage_SaveSet::CreateControls()
{
    QGridLayout* layout = PageLayout(this);
    AddEdit(layout, 0, kFolderEdit, ui::L("存储路径", "Folder"));
    QPushButton* browse = AddButton(layout, 0, 2, kBrowseButton, ui::L("浏览...", "Browse..."));
    connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    AddEdit(layout, 1, kNameEdit, ui::L("文件名称", "File Name"));
    AddEdit(layout, 2, kLabelEdit, ui::L("标签", "Label"))->setMaxLength(kLabelMaxChars);
    AddEdit(layout, 3, kMaxSizeEdit, ui::L("文件最大尺寸(MB)", "Maximum File Size (MB)"));
    AddEdit(layout, 4, kMaxCountEdit, ui::L("最大文件个数", "Maximum File Number"));
    AddCheck(layout, 5, kCycleCheck,
             ui::L("循环存储文件，之前的文件将被自动覆盖！",
                   "File cycle saved. Previous file will be OVERWRITTEN automatically!"),
             0, 3);
    AddCheck(layout, 6, kPromptCheck, ui::L("采集前提示", "Notice Before Acquisition"), 0, 3);
    AddCheck(layout, 7, kSaveCheck, ui::L("存储采集数据", "Save Acquired Data"), 0, 3);
    layout->setRowStretch(8, 1);
}

bool CKEMPropPage_SaveSet::OnInitDialog()
{
    const SystemConfig& config = g_SystemConfig;
    SetText(kFolderEdit, Q(config.DataFilePath));
    SetText(kNameEdit, Q(config.DataFileName));
    // A new label for every run of the sheet: the time it was opened.
    const SYSTEMTIME now = LocalSystemTimeNow();
    // Each part takes two digits, so a minute of 7 becomes 07 and the year 2031 becomes 31: twelve
    // digits in all. The label stored in the configuration is not shown; OnOK replaces it with
    // what this edit holds.
    SetText(kLabelEdit, ui::fmt("%02d%02d%02d%02d%02d%02d", now.wYear - 2000, now.wMonth, now.wDay, now.wHour,
                                now.wMinute, now.wSecond));
    setItemInt(kMaxSizeEdit, config.SaveFileMaxSize);
    setItemInt(kMaxCountEdit, config.SaveFileMaxCount);
    SetChecked(kCycleCheck, config.SaveFileCycle != 0);
    SetChecked(kPromptCheck, config.PromptSaveFile != 0);
    SetChecked(kSaveCheck, config.bSaveFile != 0);
    return true;
}

// Both numbers are read before any member is set, so a refusal leaves the previous working copy
// whole. A size of 0 is accepted, a count of 0 is not.
bool CKEMPropPage_SaveSet::TakeValues()
{
    const std::optional<int> size = readInt(kMaxSizeEdit, 0, 4000);
    if (!size)
        return false;
    const std::optional<int> count = readInt(kMaxCountEdit, 1, 400);
    if (!count)
        return false;
    m_folder = Std(Text(kFolderEdit));
    m_name = Std(Text(kNameEdit));
    // The limit counts UTF-16 units of the QString; the UTF-8 string made from it can have more
    // bytes than that.
    m_label = Std(Text(kLabelEdit).left(kLabelMaxChars));
    m_maxSize = *size;
    // The range check above caps the count at 400, so the narrowing to 16 bits loses nothing.
    m_maxCount = static_cast<int16_t>(*count);
    m_cycle = Checked(kCycleCheck);
    m_prompt = Checked(kPromptCheck);
    m_save = Checked(kSaveCheck);
    return true;
}

// Runs its checks from cheap to costly: number ranges, the name, the question about existing
// files, then the free space. The first one that fails keeps the user on the page. Nothing is
// written to the configuration here.
bool CKEMPropPage_SaveSet::OnKillActive()
{
    EndFocusedEdit();
    if (!TakeValues())
        return false;
    m_folder = kemdialog::TrimmedFolder(m_folder);
    // A name the store would refuse is refused here; an empty name, like a folder that cannot
    // be used, is left to the start, which tells the user it cannot record.
    const QString refusal = m_name.empty() ? QString() : kemdialog::RecordingNameRefusal(m_name, m_folder);
    if (!refusal.isEmpty()) {
        ui::messageBox(refusal, ui::Buttons::Ok, ui::Icon::Warning);
        return false;
    }
    SetText(kFolderEdit, Q(m_folder));
    // The parts are joined without a separator, so this relies on TrimmedFolder having prepared
    // m_folder. With the name "run" and the label "01", the files looked for are "run01.pra" and
    // "run01.aed"; either one is enough to ask.
    const std::string stem = m_folder + m_name + m_label;
    if (CKEMDataFileManager::FileExists(stem + ".pra") || CKEMDataFileManager::FileExists(stem + ".aed")) {
        // The temporary from toUtf8 lives until the whole expression ends, so the format pointer
        // stays valid during the call.
        const QString question =
            ui::fmt(ui::L("文件%s%s已存在，是否覆盖？", "The file %s%s already exists, do you want to overwrite it?")
                        .toUtf8()
                        .constData(),
                    m_name.c_str(), m_label.c_str());
        if (ui::messageBox(question, ui::Buttons::OkCancel, ui::Icon::None, 0, QStringLiteral("TARQ")) != ui::IdOk)
            return false;
    }
    // The space needed is worked out from the count and the size together; a result of 0 from the
    // check refuses to leave the page.
    return CheckDiskSpace(m_folder, save_settings::RequiredSpaceMB(m_maxCount, m_maxSize)) != 0;
}

// Runs for a created page even if the user never visited it, so it reads the controls itself and
// does not count on OnKillActive having run. If a number is refused, none of this page's settings
// change.
void CKEMPropPage_SaveSet::OnOK()
{
    EndFocusedEdit();
    if (!TakeValues())
        return;
    SystemConfig& config = g_SystemConfig;
    // TakeValues has just put the raw text of the edit into m_folder, hence the second trim.
    config.DataFilePath = kemdialog::TrimmedFolder(m_folder);
    config.DataFileName = m_name;
    config.DataFileLabel = m_label;
    config.SaveFileMaxSize = m_maxSize;
    config.SaveFileMaxCount = m_maxCount;
    config.SaveFileCycle = m_cycle ? 1 : 0;
    config.PromptSaveFile = m_prompt ? 1 : 0;
    config.bSaveFile = m_save ? 1 : 0;
}

// The edit changes only when the dialog ends with OK; the configuration waits for OnOK.
void CKEMPropPage_SaveSet::OnBrowse()
{
    CFolderDialog dialog(Text(kFolderEdit));
    dialog.SetTitle(ui::str(kStrBrowseTitle));
    if (dialog.DoModal() == ui::IdOk)
        SetText(kFolderEdit, dialog.GetFolderPath());
}

// ---- replay ----

CKEMPropPage_ReplaySet::CKEMPropPage_ReplaySet(QWidget* parent)
    : CKEMSystemPage(kTemplateId, ui::L("回放设置", "Replay Setup"), parent)
{
}

void CKEMPropPage_ReplaySet::CreateControls()
{
    QGridLayout* layout = PageLayout(this);
    AddEdit(layout, 0, kFolderEdit, ui::L("文件路径", "Folder"));
    QPushButton* browse = AddButton(layout, 0, 2, kBrowseButton, ui::L("浏览...", "Browse..."));
    connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    AddEdit(layout, 1, kNameEdit, ui::L("文件名称", "File Name"));
    AddEdit(layout, 2, kLabelEdit, ui::L("标签", "Label"))->setMaxLength(kLabelMaxChars);
    AddEdit(layout, 3, kSpeedEdit, ui::L("回放速度(FPS)", "Replay Speed(FPS)"));
    QLineEdit* waveSpeed = AddEdit(layout, 4, kWaveSpeedEdit, ui::L("波形回放速度", "Waveform Replay Speed"));
    // The row is hidden but still in use: OnInitDialog loads the value, TakeValues reads it and
    // OnOK writes it back, so the stored speed survives. Removing the edit would break that round
    // trip.
    waveSpeed->hide();
    if (QWidget* label = layout->itemAtPosition(4, 0)->widget())
        label->hide();
    AddCheck(layout, 5, kParamCheck, ui::L("参数", "Parameter"));
    AddCheck(layout, 6, kWaveCheck, ui::L("波形", "Waveform"));
    AddCheck(layout, 7, kWaveToParamCheck, ui::L("波形转参数", "Waveform to Parameter"));
    layout->setRowStretch(8, 1);
}

bool CKEMPropPage_ReplaySet::OnInitDialog()
{
    const SystemConfig& config = g_SystemConfig;
    SetText(kFolderEdit, Q(config.ReplayFilePath));
    SetText(kNameEdit, Q(config.ReplayFileName));
    SetText(kLabelEdit, Q(config.ReplayFileLabel));
    setItemInt(kSpeedEdit, config.ReplaySpeed);
    setItemInt(kWaveSpeedEdit, config.WaveReplaySpeed);
    SetChecked(kParamCheck, config.ReplayParam != 0);
    SetChecked(kWaveCheck, config.ReplayWave != 0);
    SetChecked(kWaveToParamCheck, config.ReplayWaveToParam != 0);
    return true;
}

// Works as on the saving page: both speeds must pass before any member changes. The replay speed
// starts at 1, the waveform speed may be 0.
bool CKEMPropPage_ReplaySet::TakeValues()
{
    const std::optional<int> speed = readInt(kSpeedEdit, 1, 100000);
    if (!speed)
        return false;
    const std::optional<int> waveSpeed = readInt(kWaveSpeedEdit, 0, 100000);
    if (!waveSpeed)
        return false;
    m_folder = Std(Text(kFolderEdit));
    m_name = Std(Text(kNameEdit));
    m_label = Std(Text(kLabelEdit).left(kLabelMaxChars));
    m_speed = *speed;
    m_waveSpeed = *waveSpeed;
    m_param = Checked(kParamCheck);
    m_wave = Checked(kWaveCheck);
    m_waveToParam = Checked(kWaveToParamCheck);
    return true;
}

// Checks the two speeds and shows the tidied folder; whether the recording exists is not asked
// here.
bool CKEMPropPage_ReplaySet::OnKillActive()
{
    EndFocusedEdit();
    if (!TakeValues())
        return false;
    m_folder = kemdialog::TrimmedFolder(m_folder);
    SetText(kFolderEdit, Q(m_folder));
    return true;
}

void CKEMPropPage_ReplaySet::OnOK()
{
    EndFocusedEdit();
    if (!TakeValues())
        return;
    // Recomputing hits from the waveforms replays them as hits.
    if (m_waveToParam)
        m_param = true;
    // The flags are stored as 0 or 1. With m_waveToParam set, ReplayParam is written as 1 even if
    // its box is clear, and the box itself is left as it was.
    SystemConfig& config = g_SystemConfig;
    config.ReplayFilePath = kemdialog::TrimmedFolder(m_folder);
    config.ReplayFileName = m_name;
    config.ReplayFileLabel = m_label;
    config.ReplaySpeed = m_speed;
    config.WaveReplaySpeed = m_waveSpeed;
    config.ReplayParam = m_param ? 1 : 0;
    config.ReplayWave = m_wave ? 1 : 0;
    config.ReplayWaveToParam = m_waveToParam ? 1 : 0;
}

// Works on the path text alone and opens no file. For "/data/run_X.pra" the folder comes from
// "/data" and the name is "run_X.pra". The label is "X" if ParsePairTime accepts the name;
// otherwise it stays empty.
CKEMPropPage_ReplaySet::ReplayFileParts CKEMPropPage_ReplaySet::SplitReplayFile(const std::string& path)
{
    const std::filesystem::path file(path);
    ReplayFileParts parts;
    parts.folder = kemdialog::TrimmedFolder(file.parent_path().string());
    parts.name = file.filename().string();
    SYSTEMTIME t{};
    const std::string stem = file.stem().string();
    const size_t underscore = stem.find('_');
    // Only whether the name parses matters; the time put into t is not used. The label is cut from
    // the stem, so the extension cannot get into it.
    if (underscore != std::string::npos && recording_file::ParsePairTime(parts.name, t))
        parts.label = stem.substr(underscore + 1);
    return parts;
}

void CKEMPropPage_ReplaySet::OnBrowse()
{
    ui::FileDialog dialog;
    dialog.directory = Text(kFolderEdit).trimmed();
    dialog.fileName = QStringLiteral("*.pra;*.aed");
    // The type shows as "ae data file(*.pra)" and lists the waveform files; All lists every file.
    dialog.filter = QStringLiteral("ae data file(*.pra)(*.aed);;All(*.*)(*)");
    dialog.confirmOverwrite = false;
    const QString chosen = ui::host().openFile(dialog);
    if (chosen.isEmpty())
        return;
    // All three edits are replaced together, so a file without time digits also clears the label
    // left by an earlier choice.
    const ReplayFileParts parts = SplitReplayFile(Std(chosen));
    SetText(kFolderEdit, Q(parts.folder));
    SetText(kNameEdit, Q(parts.name));
    SetText(kLabelEdit, Q(parts.label));
}

namespace kemdialog {

QString RecordingNameRefusal(const std::string& name, const std::string& folder)
{
    constexpr unsigned kStrUnsafeName = 664;
    constexpr unsigned kStrNameTooLong = 665;
    // The folder takes part in the check and in the too-long message, because the longest name
    // allowed is worked out from it.
    switch (save_settings::CheckName(name, folder)) {
    // The only "_" of a recording's file names separates the name from the time digits.
    case save_settings::NameFault::Underscore: return QString::fromStdString(save_settings::LabelRefusal(name));
    case save_settings::NameFault::Unsafe: return ui::str(kStrUnsafeName);
    case save_settings::NameFault::TooLong: return ui::fmtRes(kStrNameTooLong, save_settings::LongestName(folder));
    case save_settings::NameFault::None: break;
    }
    return QString();
}

} // namespace kemdialog
