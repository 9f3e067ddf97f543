#pragma once
#include <QString>

// The folder picker: asks through ui::Host, starting at the initial folder, with a status
// line that shows the selected folder shortened.
class CFolderDialog {
public:
    static constexpr int kStatusLength = 35;

    explicit CFolderDialog(QString initialFolder = {});
    virtual ~CFolderDialog() = default;

    void SetTitle(const QString& title) { m_title = title; }
    // IdOk with the chosen folder, IdCancel when nothing was chosen (the chosen folder is
    // then the initial one).
    virtual int DoModal();
    QString GetFolderPath() const { return m_folder; }

    // The path itself up to 35 characters, else its first 35 characters and "...".
    static QString ShortenPath(const QString& path);

private:
    QString m_title;
    QString m_initial;
    QString m_folder;
};
