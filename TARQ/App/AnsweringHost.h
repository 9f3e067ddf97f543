#pragma once
#include "UiKit/Host.h"

// For runs without a person at the screen (automatic tests of the whole program): every
// message box is answered with its default button at once, and its text goes to the
// standard error output and the log. Everything else is left to the Qt host. The program
// installs it when the environment variable TARQ_ANSWER_MESSAGES is "default".
class CAnsweringHost final : public ui::Host {
public:
    static constexpr const char* kEnvironmentVariable = "TARQ_ANSWER_MESSAGES";
    // True when the environment asks for it.
    static bool Requested();

    int message(const ui::Message& message) override;
    QString openFile(const ui::FileDialog& dialog) override { return m_qt.openFile(dialog); }
    QStringList openFiles(const ui::FileDialog& dialog) override { return m_qt.openFiles(dialog); }
    QString saveFile(const ui::FileDialog& dialog) override { return m_qt.saveFile(dialog); }
    QString pickFolder(const QString& title, const QString& start) override { return m_qt.pickFolder(title, start); }
    std::optional<uint32_t> pickColor(uint32_t initial, std::array<uint32_t, 16>& custom) override
    {
        return m_qt.pickColor(initial, custom);
    }
    int popupMenu(const std::vector<ui::MenuItem>& items, QPoint globalPos) override
    {
        return m_qt.popupMenu(items, globalPos);
    }
    int runModal(QDialog& dialog) override { return m_qt.runModal(dialog); }

private:
    ui::QtHost m_qt;
};
