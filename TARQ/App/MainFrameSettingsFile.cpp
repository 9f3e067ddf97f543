// The File category's settings-file commands and the system settings command.
#include "App/MainFrame.h"

#include <QFile>

#include <filesystem>
#include <string>

#include "Platform/ProgramFolder.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"

namespace {

constexpr const char* kDefaultSettingsFile = "resettings.aec";

// Saving, a name typed without an extension gets ".aec", so that opening lists it again.
ui::FileDialog SettingsFileDialog(bool withAll)
{
    ui::FileDialog dialog;
    if (!withAll)
        dialog.defaultSuffix = QStringLiteral("aec");
    dialog.fileName = QStringLiteral("*.aec");
    dialog.filter = withAll ? QStringLiteral("setting file(*.aec);;All(*.*)(*)") : QStringLiteral("setting file(*.aec)");
    dialog.confirmOverwrite = true;
    return dialog;
}

std::string LocalPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

} // namespace

bool CMainFrame::LoadSettingsInUse(const std::string& path)
{
    std::string refusal;
    if (m_session.LoadSettingsFile(path, refusal) == 0) {
        ui::messageBox(ui::L("无法读取设置文件“%1”：\r\n%2\r\n当前设置保持不变。",
                             "The settings file \"%1\" cannot be read:\r\n%2\r\nThe settings in use are kept.")
                           .arg(QFile::decodeName(path.c_str()), QString::fromStdString(refusal)),
                       ui::Buttons::Ok, ui::Icon::Warning);
        return false;
    }
    m_session.ApplySettings();
    m_session.CreateLiveDriver();
    // The file's recording and global filters are in force now, whichever view is selected.
    UpdateFilterStatusText();
    return true;
}

void CMainFrame::TellSettingsNotSaved(const std::string& path)
{
    const std::string why = m_session.SettingsSaveFailure();
    ui::messageBox(ui::fmt(ui::L("配置文件“%s”保存失败：%s。\r\n磁盘上的该文件保持原样。",
                                 "The settings file \"%s\" could not be saved: %s.\r\nThe file on disk was left as it was.")
                               .toUtf8()
                               .constData(),
                           path.c_str(), why.c_str()),
                   ui::Buttons::Ok, ui::Icon::Warning);
}

void CMainFrame::OnOpenSettings()
{
    const QString path = ui::host().openFile(SettingsFileDialog(true));
    if (path.isEmpty())
        return;
    LoadSettingsInUse(LocalPath(path));
}

void CMainFrame::OnSaveSettingsAs()
{
    const QString path = ui::host().saveFile(SettingsFileDialog(false));
    if (path.isEmpty())
        return;
    const std::string file = LocalPath(path);
    // A file that was not written must not become the one later saves go to: they would
    // fail as well, and the settings file in use would no longer be saved at exit.
    if (m_session.SaveSettingsAs(file) == 0) {
        TellSettingsNotSaved(file);
        return;
    }
    m_session.RetargetSettingsFile(file);
}

void CMainFrame::OnLoadDefaultSettings()
{
    const int langId = m_session.Settings().LangID;
    const std::string defaults = (platform::ProgramFolder() / kDefaultSettingsFile).string();
    // Loading a missing file would put an empty document into effect and take every view
    // group with it.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(defaults, ec)) {
        ui::messageBox(ui::fmt(ui::L("没有找到默认配置文件 %s。", "The default settings file %s was not found.")
                                   .toUtf8()
                                   .constData(),
                               defaults.c_str()),
                       ui::Buttons::Ok, ui::Icon::Warning);
        return;
    }
    const std::string kept = m_session.SettingsFilePath();
    if (!LoadSettingsInUse(defaults))
        return;
    // The defaults are in effect; later saves still go to the file loaded before.
    m_session.RetargetSettingsFile(kept);
    m_session.SetLangID(langId);
}

void CMainFrame::OnSystemSettings()
{
    m_session.CreateLiveDriver();
    m_session.ShowDriverSetup();
}
