#pragma once
#include <QPoint>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

class QDialog;
class QWidget;

// Everything modal goes through one interface: the program shows Qt dialogs, tests answer
// from a script. Only the UI thread asks.
namespace ui {

// Buttons and answers keep the message-box numbers the command handlers compare with.
enum class Buttons { Ok = 0, OkCancel = 1, AbortRetryIgnore = 2, YesNoCancel = 3, YesNo = 4, RetryCancel = 5 };
enum class Icon { None, Error, Question, Warning, Information };
enum Answer : int { IdOk = 1, IdCancel = 2, IdAbort = 3, IdRetry = 4, IdIgnore = 5, IdYes = 6, IdNo = 7 };

struct Message {
    QString text;
    QString caption; // empty: the application's name
    Icon icon = Icon::None;
    Buttons buttons = Buttons::Ok;
    int defaultButton = 0; // index into the buttons, left to right
    bool noCaption = false; // a blank title bar, not the application's name
};

// The answers a set of buttons offers, left to right.
std::vector<int> answersOf(Buttons buttons);

struct FileDialog {
    QString title;
    QString directory;
    QString fileName;   // initial name, e.g. "*.bmp"
    QString filter;     // Qt form: "bmp file(*.bmp);;All files(*)"
    QString defaultSuffix;  // added when the typed name has none; empty adds nothing
    bool confirmOverwrite = true;
};

struct MenuItem {
    MenuItem() = default;
    MenuItem(int id, QString text, bool checked = false, bool enabled = true)
        : id(id), text(std::move(text)), checked(checked), enabled(enabled)
    {
    }
    static MenuItem separator() { return {}; }
    static MenuItem submenu(QString text, std::vector<MenuItem> items)
    {
        MenuItem item(0, std::move(text));
        item.items = std::move(items);
        return item;
    }

    int id = 0; // 0 with an empty text is a separator
    QString text;
    bool checked = false;
    bool enabled = true;
    std::vector<MenuItem> items; // a submenu when not empty
};

// The text of the folder picker's status line for a folder.
using FolderStatus = std::function<QString(const QString& folder)>;

class Host {
public:
    virtual ~Host() = default;
    // The id of the button chosen; closing the box answers the cancel-like button.
    virtual int message(const Message& message) = 0;
    // The chosen path or paths; empty when cancelled.
    virtual QString openFile(const FileDialog& dialog) = 0;
    virtual QStringList openFiles(const FileDialog& dialog) = 0;
    virtual QString saveFile(const FileDialog& dialog) = 0;
    // The chosen folder; empty when cancelled. With a status, the picker shows a status line:
    // status(start) when it opens, then status(folder) for each folder the user selects.
    virtual QString pickFolder(const QString& title, const QString& start, const FolderStatus& status) = 0;
    // Colours are COLORREF values (0x00BBGGRR). The 16 custom colours are offered and
    // come back as the user left them. Empty when cancelled.
    virtual std::optional<uint32_t> pickColor(uint32_t initial, std::array<uint32_t, 16>& custom) = 0;
    // The id of the chosen item, 0 when the menu was dismissed.
    virtual int popupMenu(const std::vector<MenuItem>& items, QPoint globalPos) = 0;
    // Runs the dialog modally and returns its result code (IdOk when accepted).
    virtual int runModal(QDialog& dialog) = 0;
};

// The installed host: the Qt one unless another was set.
Host& host();
// nullptr restores the Qt host. The caller keeps ownership.
void setHost(Host* host);

// Shortcuts through the installed host.
int messageBox(const QString& text, Buttons buttons = Buttons::Ok, Icon icon = Icon::None,
               int defaultButton = 0, const QString& caption = {});
int messageBoxRes(unsigned stringId, Buttons buttons = Buttons::Ok, Icon icon = Icon::None,
                  int defaultButton = 0);

class QtHost final : public Host {
public:
    int message(const Message& message) override;
    QString openFile(const FileDialog& dialog) override;
    QStringList openFiles(const FileDialog& dialog) override;
    QString saveFile(const FileDialog& dialog) override;
    QString pickFolder(const QString& title, const QString& start, const FolderStatus& status) override;
    std::optional<uint32_t> pickColor(uint32_t initial, std::array<uint32_t, 16>& custom) override;
    int popupMenu(const std::vector<MenuItem>& items, QPoint globalPos) override;
    int runModal(QDialog& dialog) override;
};

// Hands every question to the Qt host; a host that answers some questions itself (runs
// without a person at the screen) derives from it and overrides those.
class ForwardingHost : public Host {
public:
    int message(const Message& message) override { return m_qt.message(message); }
    QString openFile(const FileDialog& dialog) override { return m_qt.openFile(dialog); }
    QStringList openFiles(const FileDialog& dialog) override { return m_qt.openFiles(dialog); }
    QString saveFile(const FileDialog& dialog) override { return m_qt.saveFile(dialog); }
    QString pickFolder(const QString& title, const QString& start, const FolderStatus& status) override
    {
        return m_qt.pickFolder(title, start, status);
    }
    std::optional<uint32_t> pickColor(uint32_t initial, std::array<uint32_t, 16>& custom) override
    {
        return m_qt.pickColor(initial, custom);
    }
    int popupMenu(const std::vector<MenuItem>& items, QPoint globalPos) override
    {
        return m_qt.popupMenu(items, globalPos);
    }
    int runModal(QDialog& dialog) override { return m_qt.runModal(dialog); }

private:
    QtHost m_qt;
};

// Answers from queues filled by the test and records every question in order. A question
// without a scripted answer gets the answer of a user who just closes the window
// (default button, cancel, nothing chosen) and is counted as unanswered.
class ScriptedHost final : public Host {
public:
    enum class Kind { Message, OpenFile, OpenFiles, SaveFile, Folder, Color, Menu, Dialog };
    struct Question {
        Kind kind = Kind::Message;
        QString text;      // message text, dialog title, folder title or dialog object name
        QString caption;   // message caption or the dialog's window title
        bool noCaption = false;
        Icon icon = Icon::None;
        Buttons buttons = Buttons::Ok;
        int defaultButton = 0;
        FileDialog file;
        std::vector<MenuItem> menu;
        uint32_t color = 0;
        QStringList status; // folder picker: the status lines shown, for the start and the answer
    };

    void answerMessage(int answer) { m_messages.push_back(answer); }
    void answerFile(const QString& path) { m_files.push_back(QStringList{path}); }
    void answerFiles(const QStringList& paths) { m_files.push_back(paths); }
    void answerFolder(const QString& path) { m_folders.push_back(path); }
    void answerColor(std::optional<uint32_t> color) { m_colors.push_back(color); }
    void answerMenu(int id) { m_menus.push_back(id); }
    // The script works the dialog's controls and returns the result code; the dialog is
    // not shown. Typical: fill the edits, then return IdOk.
    void answerDialog(std::function<int(QDialog&)> script) { m_dialogs.push_back(std::move(script)); }

    const std::vector<Question>& questions() const { return m_questions; }
    int unanswered() const { return m_unanswered; }

    int message(const Message& message) override;
    QString openFile(const FileDialog& dialog) override;
    QStringList openFiles(const FileDialog& dialog) override;
    QString saveFile(const FileDialog& dialog) override;
    QString pickFolder(const QString& title, const QString& start, const FolderStatus& status) override;
    std::optional<uint32_t> pickColor(uint32_t initial, std::array<uint32_t, 16>& custom) override;
    int popupMenu(const std::vector<MenuItem>& items, QPoint globalPos) override;
    int runModal(QDialog& dialog) override;

private:
    QStringList nextFiles();

    std::deque<int> m_messages;
    std::deque<QStringList> m_files;
    std::deque<QString> m_folders;
    std::deque<std::optional<uint32_t>> m_colors;
    std::deque<int> m_menus;
    std::deque<std::function<int(QDialog&)>> m_dialogs;
    std::vector<Question> m_questions;
    int m_unanswered = 0;
};

// Installs a host for its lifetime (tests) and restores the previous one.
class ScopedHost {
public:
    explicit ScopedHost(Host& host);
    ~ScopedHost();
    ScopedHost(const ScopedHost&) = delete;
    ScopedHost& operator=(const ScopedHost&) = delete;

private:
    Host* m_previous;
};

} // namespace ui
