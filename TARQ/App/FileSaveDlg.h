#pragma once
#include <QString>

#include "Session/AcquisitionSession.h"
#include "UiKit/Dialog.h"

class QLabel;
class QLineEdit;

// The question for the name and folder of the next recording, asked before acquisition
// starts. After OK the session holds them and the folder is the working folder; after
// Cancel nothing changed.
class CKEMFileSaveDlg : public ui::Dialog {
    Q_OBJECT
public:
    static constexpr int kTemplate = 332;
    static constexpr int kEditName = 1296;
    static constexpr int kStaticFolder = 1297;
    static constexpr int kButtonBrowse = 1107;

    explicit CKEMFileSaveDlg(IAcquisitionSession& session, QWidget* parent = nullptr);

    void OnBrowse();
    const QString& Folder() const { return m_folder; }
    const QString& Name() const { return m_name; }

    // A folder as the dialog shows and stores it: absolute, ending in one separator.
    static QString FolderText(const QString& folder);

protected:
    bool validate() override;

private:
    void ShowFields();

    IAcquisitionSession& m_session;
    QString m_name;
    QString m_folder;
    QLineEdit* m_nameEdit = nullptr;
    QLabel* m_folderLabel = nullptr;
};
