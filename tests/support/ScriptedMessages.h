#pragma once
#include <QDialog>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

#include "UiKit/Host.h"

namespace tarq_test {

// A host whose message boxes a test answers itself (to see what the program showed while a
// box was up); every other question goes to the scripted host.
class MessageWatchingHost : public ui::Host {
public:
    explicit MessageWatchingHost(ui::ScriptedHost& host) : m_host(host) {}

    QString openFile(const ui::FileDialog& d) override { return m_host.openFile(d); }
    QStringList openFiles(const ui::FileDialog& d) override { return m_host.openFiles(d); }
    QString saveFile(const ui::FileDialog& d) override { return m_host.saveFile(d); }
    QString pickFolder(const QString& t, const QString& s, const ui::FolderStatus& f) override
    {
        return m_host.pickFolder(t, s, f);
    }
    std::optional<uint32_t> pickColor(uint32_t c, std::array<uint32_t, 16>& custom) override
    {
        return m_host.pickColor(c, custom);
    }
    int popupMenu(const std::vector<ui::MenuItem>& items, QPoint at) override { return m_host.popupMenu(items, at); }
    int runModal(QDialog& dialog) override { return m_host.runModal(dialog); }

protected:
    ui::ScriptedHost& m_host;
};

} // namespace tarq_test
