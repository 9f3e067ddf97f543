/*
 * Asks for a recording name and folder and hands them to the session once both pass validation.
 * The constructor copies the session's settings into m_name and m_folder, and ShowFields writes
 * these to the controls. The name can be edited directly, so OnBrowse and validate read it back
 * from the edit field, while the folder changes only through the folder dialog.
 */
#include "App/FileSaveDlg.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "KEMDialog/SaveReplayPages.h"
#include "UiKit/FolderDialog.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"

namespace {

constexpr unsigned kStrFolderTitle = 368;
constexpr unsigned kStrPathError = 613;

} // namespace

CKEMFileSaveDlg::CKEMFileSaveDlg(IAcquisitionSession& session, QWidget* parent)
    : ui::Dialog(kTemplate, parent), m_session(session)
{
    setWindowTitle(QStringLiteral("TARQ"));
    const SessionSettings settings = m_session.Settings();
    m_name = QString::fromStdString(settings.DataFileName);
    m_folder = QString::fromStdString(settings.DataFilePath);

    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(ui::L("当前采集文件将保存为：", "Current data file save as:"), this), 0, 0, 1, 2);
    m_nameEdit = new QLineEdit(this);
    ui::setControlId(m_nameEdit, kEditName);
    layout->addWidget(m_nameEdit, 1, 0, 1, 2);
    m_folderLabel = new QLabel(this);
    ui::setControlId(m_folderLabel, kStaticFolder);
    m_folderLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_folderLabel, 2, 0);
    auto* browse = new QPushButton(ui::L("数据文件路径", "Browse"), this);
    ui::setControlId(browse, kButtonBrowse);
    // A push button in a dialog is auto-default and would take Enter while focused; this leaves
    // Enter to OK.
    browse->setAutoDefault(false);
    layout->addWidget(browse, 2, 1);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(ui::L("确定", "OK"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(ui::L("取消", "CANCEL"), QDialogButtonBox::RejectRole);
    ui::setControlId(ok, 1);
    ui::setControlId(cancel, 2);
    ok->setDefault(true);
    layout->addWidget(buttons, 3, 0, 1, 2);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(browse, &QPushButton::clicked, this, &CKEMFileSaveDlg::OnBrowse);
    ShowFields();
}

QString CKEMFileSaveDlg::FolderText(const QString& folder)
{
    // An empty folder must stay empty so that validate can reject it; the slash added below would
    // make it look like a real path.
    if (folder.isEmpty())
        return folder;
    QString text = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // cleanPath drops a trailing slash except on the root, so the test keeps "/" from becoming
    // "//". With /srv as the working folder, "data/../run" becomes "/srv/run/".
    if (!text.endsWith(QLatin1Char('/')))
        text += QLatin1Char('/');
    return text;
}

void CKEMFileSaveDlg::ShowFields()
{
    m_nameEdit->setText(m_name);
    m_folderLabel->setText(m_folder);
}

void CKEMFileSaveDlg::OnBrowse()
{
    // Keeps what was typed: ShowFields rewrites the edit field from m_name and would otherwise
    // undo it.
    m_name = m_nameEdit->text();
    CFolderDialog dialog(m_folder);
    dialog.SetTitle(ui::str(kStrFolderTitle));
    if (dialog.DoModal() != ui::IdOk)
        return;
    m_folder = FolderText(dialog.GetFolderPath());
    ShowFields();
}

bool CKEMFileSaveDlg::validate()
{
    const QString name = m_nameEdit->text();
    const QString folder = m_folderLabel->text();
    if (name.isEmpty() || folder.isEmpty()) {
        ui::messageBoxRes(kStrPathError);
        return false;
    }
    // A name the store would refuse is refused here, with the saving page's reason, while it can
    // still be put right: the next question would offer it again.
    const QString refusal = kemdialog::RecordingNameRefusal(name.toStdString(), FolderText(folder).toStdString());
    if (!refusal.isEmpty()) {
        ui::messageBox(refusal, ui::Buttons::Ok, ui::Icon::Warning);
        return false;
    }
    // Both checks have passed, so the stored values, the working folder and the session change
    // together from here; the returns above leave all of them alone.
    m_name = name;
    // The label may still show the folder just as the session gave it, so it is normalised here
    // too. This must come before the working folder changes, because a relative path is resolved
    // against it.
    m_folder = FolderText(folder);
    // The recording folder becomes the working folder, where the next file questions open;
    // a folder not made yet leaves the working folder as it was.
    QDir::setCurrent(m_folder);
    m_session.SetDataFile(m_folder.toStdString(), m_name.toStdString());
    return true;
}
