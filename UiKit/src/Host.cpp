/*
 * Puts questions to the user, from message boxes and file dialogs to menus and modal dialogs,
 * through one replaceable Host. Callers go through host() or messageBox; with no host set, QtHost
 * answers with real Qt dialogs. ScriptedHost records each question and takes the answer from
 * queues filled beforehand, counting the questions it had no answer for. Both use the same answer
 * lists and default answer, so an unscripted message box is answered as its default button would.
 * ScopedHost swaps the current host for a scope.
 */
#include "UiKit/Host.h"

#include <QApplication>
#include <QColorDialog>
#include <QAbstractFileIconProvider>
#include <QDialog>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>

#include "UiKit/Res.h"
#include "UiKit/SysColor.h"

namespace ui {

namespace {

// Null makes host() fall back on qtHost(). The pointer is not owned, so whoever sets a host has to
// keep it alive while it is current.
Host* g_host = nullptr;

QtHost& qtHost()
{
    static QtHost instance;
    return instance;
}

QWidget* dialogParent()
{
    // Null when no window of the application is active; the dialogs then open without a parent.
    return QApplication::activeWindow();
}

QString buttonText(int answer)
{
    switch (answer) {
    case IdOk: return L("确定", "OK");
    case IdCancel: return L("取消", "Cancel");
    case IdAbort: return L("中止(&A)", "&Abort");
    case IdRetry: return L("重试(&R)", "&Retry");
    case IdIgnore: return L("忽略(&I)", "&Ignore");
    case IdYes: return L("是(&Y)", "&Yes");
    case IdNo: return L("否(&N)", "&No");
    default: return {};
    }
}

QMessageBox::ButtonRole buttonRole(int answer)
{
    switch (answer) {
    case IdOk: return QMessageBox::AcceptRole;
    case IdYes: return QMessageBox::YesRole;
    case IdNo: return QMessageBox::NoRole;
    case IdCancel: return QMessageBox::RejectRole;
    // Abort, Retry and Ignore get a neutral role, which does not tell Qt what Escape means.
    // QtHost::message therefore names the escape button itself.
    default: return QMessageBox::ActionRole;
    }
}

// The answer of closing the box without a choice.
int closeAnswer(Buttons buttons)
{
    // Each value returned here is also in answersOf for the same buttons, so message finds a
    // button to tie Escape to.
    switch (buttons) {
    case Buttons::Ok: return IdOk;
    case Buttons::YesNo: return IdNo;
    case Buttons::AbortRetryIgnore: return IdAbort;
    default: return IdCancel;
    }
}

// defaultButton is an index into answersOf: 1 with YesNoCancel means IdNo. An index outside the
// list, such as 3, gives the first answer, which exists because no list is empty.
int defaultAnswer(const Message& message)
{
    const std::vector<int> answers = answersOf(message.buttons);
    const int index = message.defaultButton;
    return index >= 0 && index < static_cast<int>(answers.size()) ? answers[static_cast<size_t>(index)]
                                                                    : answers.front();
}

// A file's kind and picture by its name alone. Qt's own guess reads a file whose name does
// not tell it, and the dialog lists whole folders: a kernel file that blocks on a read (as
// in /proc) stopped the program for good.
class NameOnlyIcons final : public QAbstractFileIconProvider {
public:
    QIcon icon(const QFileInfo& info) const override
    {
        // Telling a directory takes the entry's attributes, not a read of its content.
        if (info.isDir())
            return QAbstractFileIconProvider::icon(info);
        const QIcon themed = QIcon::fromTheme(byName(info).iconName());
        // A theme without that icon gives a null QIcon, and the plain file icon takes its place.
        return themed.isNull() ? QAbstractFileIconProvider::icon(File) : themed;
    }
    QString type(const QFileInfo& info) const override
    {
        if (!info.isFile())
            return QAbstractFileIconProvider::type(info);
        const QMimeType mime = byName(info);
        return mime.comment().isEmpty() ? mime.name() : mime.comment();
    }

private:
    QMimeType byName(const QFileInfo& info) const { return m_types.mimeTypeForFile(info, QMimeDatabase::MatchExtension); }
    QMimeDatabase m_types;
};

void listByNames(QFileDialog& dialog)
{
    // Static because the dialog keeps just the pointer and does not own the provider. It is built
    // at first use, when the application object is there.
    static NameOnlyIcons icons;
    dialog.setIconProvider(&icons);
}

void configure(QFileDialog& dialog, const FileDialog& request)
{
    listByNames(dialog);
    dialog.setWindowTitle(request.title);
    if (!request.directory.isEmpty())
        dialog.setDirectory(request.directory);
    if (!request.filter.isEmpty())
        dialog.setNameFilter(request.filter);
    if (!request.defaultSuffix.isEmpty())
        dialog.setDefaultSuffix(request.defaultSuffix);
    // After setDirectory, so that a bare file name is taken within the requested directory.
    if (!request.fileName.isEmpty())
        dialog.selectFile(request.fileName);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
}

// Builds the menu recursively. An entry with items becomes a submenu and its own id is not used;
// id 0 without text is a separator. The id travels in the action's data, where popupMenu reads it
// back, so choosing a visible entry with id 0 looks the same as dismissing the menu.
void addItems(QMenu& menu, const std::vector<MenuItem>& items)
{
    for (const MenuItem& item : items) {
        if (!item.items.empty()) {
            QMenu* sub = menu.addMenu(item.text);
            sub->setEnabled(item.enabled);
            addItems(*sub, item.items);
        } else if (item.id == 0 && item.text.isEmpty()) {
            menu.addSeparator();
        } else {
            QAction* action = menu.addAction(item.text);
            action->setData(item.id);
            action->setEnabled(item.enabled);
            if (item.checked) {
                action->setCheckable(true);
                action->setChecked(true);
            }
        }
    }
}

ScriptedHost::Question makeQuestion(ScriptedHost::Kind kind, const QString& text, const QString& caption = {})
{
    ScriptedHost::Question q;
    q.kind = kind;
    q.text = text;
    q.caption = caption;
    return q;
}

} // namespace

// The order matters: defaultButton is an index into it, and QtHost::message adds the buttons in
// this order.
std::vector<int> answersOf(Buttons buttons)
{
    switch (buttons) {
    case Buttons::OkCancel: return {IdOk, IdCancel};
    case Buttons::AbortRetryIgnore: return {IdAbort, IdRetry, IdIgnore};
    case Buttons::YesNoCancel: return {IdYes, IdNo, IdCancel};
    case Buttons::YesNo: return {IdYes, IdNo};
    case Buttons::RetryCancel: return {IdRetry, IdCancel};
    case Buttons::Ok: break;
    }
    return {IdOk};
}

Host& host()
{
    return g_host != nullptr ? *g_host : qtHost();
}

void setHost(Host* host)
{
    g_host = host;
}

int messageBox(const QString& text, Buttons buttons, Icon icon, int defaultButton, const QString& caption)
{
    return host().message(Message{text, caption, icon, buttons, defaultButton});
}

int messageBoxRes(unsigned stringId, Buttons buttons, Icon icon, int defaultButton)
{
    return messageBox(str(stringId), buttons, icon, defaultButton);
}

int QtHost::message(const Message& message)
{
    QMessageBox box(dialogParent());
    // An empty title would make the platform show the application's name.
    if (message.noCaption)
        box.setWindowTitle(QStringLiteral(" "));
    else
        box.setWindowTitle(message.caption.isEmpty() ? QApplication::applicationDisplayName() : message.caption);
    box.setText(message.text);
    switch (message.icon) {
    case Icon::None: box.setIcon(QMessageBox::NoIcon); break;
    case Icon::Error: box.setIcon(QMessageBox::Critical); break;
    case Icon::Question: box.setIcon(QMessageBox::Question); break;
    case Icon::Warning: box.setIcon(QMessageBox::Warning); break;
    case Icon::Information: box.setIcon(QMessageBox::Information); break;
    }
    const std::vector<int> answers = answersOf(message.buttons);
    const int closeWith = closeAnswer(message.buttons);
    const int defaultWith = defaultAnswer(message);
    // The value of exec() is of no use for buttons added by hand, so each button is kept with its
    // answer and looked up through clickedButton afterwards.
    std::vector<std::pair<QAbstractButton*, int>> buttons;
    for (int answer : answers) {
        QPushButton* button = box.addButton(buttonText(answer), buttonRole(answer));
        buttons.emplace_back(button, answer);
        if (answer == defaultWith)
            box.setDefaultButton(button);
        if (answer == closeWith)
            box.setEscapeButton(button);
    }
    box.exec();
    for (const auto& [button, answer] : buttons)
        if (box.clickedButton() == button)
            return answer;
    // None of the listed buttons was reported as clicked, which counts as closing the box.
    return closeWith;
}

QString QtHost::openFile(const FileDialog& request)
{
    QFileDialog dialog(dialogParent());
    configure(dialog, request);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front();
}

QStringList QtHost::openFiles(const FileDialog& request)
{
    QFileDialog dialog(dialogParent());
    configure(dialog, request);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

QString QtHost::saveFile(const FileDialog& request)
{
    QFileDialog dialog(dialogParent());
    configure(dialog, request);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front();
}

QString QtHost::pickFolder(const QString& title, const QString& start, const FolderStatus& status)
{
    QFileDialog dialog(dialogParent(), title, start);
    listByNames(dialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // The status line is a widget of Qt's own dialog; a platform's dialog has no room for it.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (status) {
        auto* line = new QLabel(status(start), &dialog);
        line->setObjectName(QStringLiteral("status"));
        // The grid belongs to Qt's own widgets, so DontUseNativeDialog has to be set before the
        // layout is asked for. The line goes into a new bottom row across all columns.
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
            grid->addWidget(line, grid->rowCount(), 0, 1, grid->columnCount());
        // An empty path leaves the last text standing. status is captured by copy, line by
        // pointer.
        const auto follow = [line, status](const QString& folder) {
            if (!folder.isEmpty())
                line->setText(status(folder));
        };
        // The label is the context object, so both connections end together with it.
        QObject::connect(&dialog, &QFileDialog::currentChanged, line, follow);
        QObject::connect(&dialog, &QFileDialog::directoryEntered, line, follow);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front();
}

std::optional<uint32_t> QtHost::pickColor(uint32_t initial, std::array<uint32_t, 16>& custom)
{
    // Qt keeps the custom colours for the whole process, so the caller's set is loaded before the
    // dialog opens and read back afterwards.
    for (int i = 0; i < 16; ++i)
        QColorDialog::setCustomColor(i, fromColorRef(custom[static_cast<size_t>(i)]));
    QColorDialog dialog(fromColorRef(initial), dialogParent());
    const bool chosen = dialog.exec() == QDialog::Accepted;
    // Read back after a cancel too, so swatches the user changed are kept although no colour was
    // chosen.
    for (int i = 0; i < 16; ++i)
        custom[static_cast<size_t>(i)] = toColorRef(QColorDialog::customColor(i));
    if (!chosen)
        return std::nullopt;
    return toColorRef(dialog.selectedColor());
}

int QtHost::popupMenu(const std::vector<MenuItem>& items, QPoint globalPos)
{
    QMenu menu(dialogParent());
    addItems(menu, items);
    const QAction* chosen = menu.exec(globalPos);
    // A dismissed menu gives a null action and therefore 0.
    return chosen != nullptr ? chosen->data().toInt() : 0;
}

int QtHost::runModal(QDialog& dialog)
{
    return dialog.exec();
}

int ScriptedHost::message(const Message& message)
{
    Question q = makeQuestion(Kind::Message, message.text, message.caption);
    q.noCaption = message.noCaption;
    q.icon = message.icon;
    q.buttons = message.buttons;
    q.defaultButton = message.defaultButton;
    // Recorded before the queue is looked at, so the question is on record even when no answer was
    // left for it.
    m_questions.push_back(q);
    if (m_messages.empty()) {
        ++m_unanswered;
        return defaultAnswer(message);
    }
    const int answer = m_messages.front();
    m_messages.pop_front();
    return answer;
}

// One queue serves openFile, openFiles and saveFile, in the order of the calls. An empty list in
// the queue acts as a cancel and is not counted as unanswered.
QStringList ScriptedHost::nextFiles()
{
    if (m_files.empty()) {
        ++m_unanswered;
        return {};
    }
    QStringList paths = m_files.front();
    m_files.pop_front();
    return paths;
}

QString ScriptedHost::openFile(const FileDialog& dialog)
{
    Question q = makeQuestion(Kind::OpenFile, dialog.title);
    q.file = dialog;
    m_questions.push_back(q);
    const QStringList paths = nextFiles();
    return paths.isEmpty() ? QString() : paths.front();
}

QStringList ScriptedHost::openFiles(const FileDialog& dialog)
{
    Question q = makeQuestion(Kind::OpenFiles, dialog.title);
    q.file = dialog;
    m_questions.push_back(q);
    return nextFiles();
}

QString ScriptedHost::saveFile(const FileDialog& dialog)
{
    Question q = makeQuestion(Kind::SaveFile, dialog.title);
    q.file = dialog;
    m_questions.push_back(q);
    const QStringList paths = nextFiles();
    return paths.isEmpty() ? QString() : paths.front();
}

QString ScriptedHost::pickFolder(const QString& title, const QString& start, const FolderStatus& status)
{
    Question q = makeQuestion(Kind::Folder, title);
    q.file.directory = start;
    // status is called with the start folder and later with the chosen one, as the real picker
    // would, so q.status collects the texts its line would show.
    if (status)
        q.status << status(start);
    QString path;
    if (m_folders.empty()) {
        ++m_unanswered;
    } else {
        // The scripted user selects the folder before pressing OK.
        path = m_folders.front();
        m_folders.pop_front();
        if (status && !path.isEmpty())
            q.status << status(path);
    }
    // Recorded last, because q is stored as a copy and its status texts are complete only now.
    m_questions.push_back(q);
    return path;
}

std::optional<uint32_t> ScriptedHost::pickColor(uint32_t initial, std::array<uint32_t, 16>&)
{
    Question q = makeQuestion(Kind::Color, {});
    q.color = initial;
    m_questions.push_back(q);
    if (m_colors.empty()) {
        ++m_unanswered;
        return std::nullopt;
    }
    // A queued nullopt is a scripted cancel; unlike the empty queue above it is not counted. The
    // caller's custom colours are left alone.
    const std::optional<uint32_t> color = m_colors.front();
    m_colors.pop_front();
    return color;
}

int ScriptedHost::popupMenu(const std::vector<MenuItem>& items, QPoint)
{
    Question q = makeQuestion(Kind::Menu, {});
    q.menu = items;
    m_questions.push_back(q);
    if (m_menus.empty()) {
        ++m_unanswered;
        return 0;
    }
    const int id = m_menus.front();
    m_menus.pop_front();
    return id;
}

int ScriptedHost::runModal(QDialog& dialog)
{
    // Recorded before the script runs, so questions asked from inside the dialog come after it in
    // the list.
    m_questions.push_back(makeQuestion(Kind::Dialog, dialog.objectName(), dialog.windowTitle()));
    // Starts from Rejected, so a dialog whose accept refuses ends with that result and not an
    // older one.
    dialog.setResult(QDialog::Rejected);
    if (m_dialogs.empty()) {
        ++m_unanswered;
        dialog.reject();
        return dialog.result();
    }
    // Taken out of the queue before it runs: the script may open a further dialog, which has to
    // find its own entry in front.
    const std::function<int(QDialog&)> script = std::move(m_dialogs.front());
    m_dialogs.pop_front();
    // An empty function in the queue acts as a cancel.
    const int result = script ? script(dialog) : QDialog::Rejected;
    // OK goes through accept, so a dialog that refuses its values stays rejected;
    // cancel gives what a real reject gives.
    if (result == IdOk)
        dialog.accept();
    else if (result == IdCancel || result == QDialog::Rejected)
        dialog.reject();
    else
        dialog.done(result);
    return dialog.result();
}

ScopedHost::ScopedHost(Host& host) : m_previous(g_host)
{
    g_host = &host;
}

// Scopes have to end in the reverse order of their start, or a host that is already gone could
// become current again.
ScopedHost::~ScopedHost()
{
    g_host = m_previous;
}

} // namespace ui
