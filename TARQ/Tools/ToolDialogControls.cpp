/*
 * Holds small helpers that set up dialog controls, convert between picked times and SYSTEMTIME,
 * and word the messages shown after a tool has run. They keep no state between calls; the one
 * lasting object is the key filter that EnterClosesWithOk hangs on a dialog. The message functions
 * build on each other: RemarksText joins ShortInputsText and PairNotRetaggedText, which itself
 * ends in FailureText. Empty text means there is nothing to tell, so callers can join the parts
 * without asking first.
 */
#include "Tools/ToolDialogControls.h"

#include <QCheckBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>

#include "Tools/ConvertEngine.h"
#include "UiKit/FolderDialog.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"

namespace tool_dialog {

namespace {

constexpr unsigned kStrSavePath = 368;

// Sees the Enter that no control of the dialog took.
class EnterFilter : public QObject {
public:
    // The dialog is also the QObject parent and deletes the filter with itself.
    explicit EnterFilter(QDialog* dialog) : QObject(dialog), m_dialog(dialog) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_dialog || event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            return false;
        // With auto-default off, a focused push button leaves Enter to its parent, so the press
        // has to be turned into a click here.
        if (auto* button = qobject_cast<QPushButton*>(m_dialog->focusWidget()); button != nullptr && button->isEnabled())
            button->click();
        else
            m_dialog->accept();
        // Taking the event keeps QDialog's own Enter handling from acting on it as well.
        return true;
    }

private:
    QDialog* m_dialog;
};

} // namespace

void EnterClosesWithOk(QDialog* dialog)
{
    // An auto-default button would take Enter itself before the filter saw it. Buttons made after
    // this call keep the setting, hence the call once all exist.
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        button->setAutoDefault(false);
    dialog->installEventFilter(new EnterFilter(dialog));
}

void PickOutputFolder(QLineEdit* folder)
{
    CFolderDialog dialog(folder->text());
    dialog.SetTitle(ui::str(kStrSavePath));
    if (dialog.DoModal() != ui::IdOk)
        return;
    QString path = dialog.GetFolderPath();
    // Outputs are named by appending to this text: "/data/out" becomes "/data/out/", while a path
    // that already ends in a slash is kept.
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    folder->setText(path);
}

void PaintOnWhite(QWidget* dialog)
{
    // The dialog's own background and the fields of its controls; labels and check boxes
    // draw no background of their own, so their texts stand on the white.
    QPalette palette = dialog->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::Base, Qt::white);
    dialog->setPalette(palette);
    dialog->setAutoFillBackground(true);
}

void CompactFileList(QListWidget* list)
{
    list->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    // Six text lines in the font in force now; a font set later does not change the height.
    list->setMinimumHeight(6 * list->fontMetrics().height());
}

void CheckAll(QListWidget* list, bool checked)
{
    const Qt::CheckState state = checked ? Qt::Checked : Qt::Unchecked;
    // Each item that changes emits itemChanged, so a slot on that signal runs once per changed
    // row.
    for (int row = 0; row < list->count(); ++row)
        list->item(row)->setCheckState(state);
}

void EnableWhileChecked(const QCheckBox* box, std::initializer_list<QWidget*> controls)
{
    // Sets the state once and connects no signal, so it has to be called again whenever the box is
    // toggled.
    for (QWidget* control : controls)
        control->setEnabled(box->isChecked());
}

QDateTime ToDateTime(const SYSTEMTIME& t)
{
    // wDayOfWeek is not read, and an all-zero time gives an invalid QDateTime.
    return QDateTime(QDate(t.wYear, t.wMonth, t.wDay), QTime(t.wHour, t.wMinute, t.wSecond, t.wMilliseconds));
}

SYSTEMTIME FromDateTime(const QDateTime& d, bool withMilliseconds)
{
    SYSTEMTIME t{};
    t.wYear = static_cast<uint16_t>(d.date().year());
    t.wMonth = static_cast<uint16_t>(d.date().month());
    t.wDay = static_cast<uint16_t>(d.date().day());
    // Qt counts Monday 1 to Sunday 7, SYSTEMTIME Sunday 0 to Saturday 6; the remainder turns 7
    // into 0 and leaves the rest.
    t.wDayOfWeek = static_cast<uint16_t>(d.date().dayOfWeek() % 7);
    t.wHour = static_cast<uint16_t>(d.time().hour());
    t.wMinute = static_cast<uint16_t>(d.time().minute());
    t.wSecond = static_cast<uint16_t>(d.time().second());
    if (withMilliseconds)
        t.wMilliseconds = static_cast<uint16_t>(d.time().msec());
    return t;
}

QString ShortInputsText(const std::vector<tools::ShortInput>& inputs)
{
    if (inputs.empty())
        return QString();
    QString text = ui::L("以下文件中的记录少于其文件头所记，只用了文件中的记录：",
                         "These files hold fewer records than their headers count; only the records they hold were used:");
    // The markers go by number, not position: Counted 500 and Held 480 read "480 of the 500" in
    // English. The path is joined outside arg(), so a percent sign in it is not taken for a
    // marker.
    for (const tools::ShortInput& input : inputs)
        text += QStringLiteral("\n") + QString::fromStdString(input.Path) +
                ui::L("：文件头记 %1 条记录，文件中有 %2 条。", ": %2 of the %1 records its header counts.")
                    .arg(input.Counted)
                    .arg(input.Held);
    return text;
}

QString FailureText(const std::string& path, const std::string& why)
{
    QString text = QString::fromStdString(path);
    // The reason is in the system's local encoding, unlike the path, which is read as UTF-8.
    if (!why.empty())
        text += QStringLiteral(": ") + QString::fromLocal8Bit(why.c_str());
    return text;
}

QString PairNotRetaggedText(const std::string& path, const std::string& why)
{
    constexpr unsigned kStrPairNotRetagged = 773;
    return path.empty() ? QString() : ui::str(kStrPairNotRetagged) + FailureText(path, why);
}

QString RemarksText(const std::vector<tools::ShortInput>& inputs, const std::string& pairPath,
                    const std::string& pairWhy)
{
    const QString shorts = ShortInputsText(inputs);
    const QString pair = PairNotRetaggedText(pairPath, pairWhy);
    // The line break goes in only when both parts have text.
    return shorts.isEmpty() || pair.isEmpty() ? shorts + pair : shorts + QStringLiteral("\n") + pair;
}

QString OutputIsInputText(const std::string& path)
{
    constexpr unsigned kStrOutputIsInput = 660;
    return ui::fmtRes(kStrOutputIsInput, path.c_str());
}

QString EarlierKeptText(const std::vector<std::string>& paths)
{
    constexpr unsigned kStrEarlierKept = 690;
    QString text;
    // Each line begins with its break, so the result can follow straight on another message.
    for (const std::string& path : paths)
        text += QStringLiteral("\n") + ui::fmtRes(kStrEarlierKept, path.c_str());
    return text;
}

QString SpanTime(const SYSTEMTIME& t, uint64_t ns)
{
    // The milliseconds come from t, so only what lies below one is taken from ns: 123456789 leaves
    // 456789. Day 5, 14:03:09.123 then reads "05:14:03:09:123 456789".
    return ui::fmt("%02d:%02d:%02d:%02d:%03d %06llu", t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds,
                   static_cast<unsigned long long>(ns % 1000000));
}

QString RefusedFileText(tools::ConvertRefusal refusal, const std::string& path)
{
    QString why;
    switch (refusal) {
    case tools::ConvertRefusal::CannotOpen: why = ui::L("文件无法打开：", "The file cannot be opened: "); break;
    case tools::ConvertRefusal::NotADataFile:
        why = ui::L("该文件不是参数文件或波形文件：", "The file is neither a hit file nor a waveform file: ");
        break;
    // Every refusal without a case of its own is worded this way, including values added later.
    default: why = ui::L("该文件不是记录文件：", "The file is not a recording: "); break;
    }
    return why + QString::fromStdString(path);
}

} // namespace tool_dialog
