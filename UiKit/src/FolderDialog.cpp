#include "UiKit/FolderDialog.h"

#include "UiKit/Host.h"

CFolderDialog::CFolderDialog(QString initialFolder) : m_initial(std::move(initialFolder)) {}

int CFolderDialog::DoModal()
{
    m_folder = m_initial;
    // The status line shows the selection, shortened, while the picker is open.
    const QString chosen = ui::host().pickFolder(m_title, m_initial, &CFolderDialog::ShortenPath);
    if (chosen.isEmpty())
        return ui::IdCancel;
    m_folder = chosen;
    return ui::IdOk;
}

QString CFolderDialog::ShortenPath(const QString& path)
{
    if (path.size() <= kStatusLength)
        return path;
    return path.left(kStatusLength) + QStringLiteral("...");
}
