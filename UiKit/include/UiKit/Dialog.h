#pragma once
#include <QDialog>
#include <QPushButton>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

// Dialogs built in code. Controls keep their numeric ids as object names, "c<id>", and a
// dialog with a template id is named "dlg<id>", so handlers and tests speak in numbers.
namespace ui {

QString controlName(int id);
QString dialogName(int templateId);
void setControlId(QWidget* control, int id);
// The id in an object name "c<id>", 0 when it has none.
int controlId(const QObject* control);
QWidget* findControl(const QWidget* parent, int id);

// What a window draws itself rather than shows in its controls (a plot's read-outs), kept for
// readers of the program from outside: the layout dump lists them.
void setPaintedTexts(QWidget& window, const QStringList& texts);
QStringList paintedTexts(const QWidget& window);

// The size a widget needs to show all its controls: its layout's size hint, or, for a widget
// laid out by hand, the rectangle of its children with the same margin right and below as
// left and above.
QSize contentsExtent(const QWidget& widget);
// Makes a window at least that large.
void fitToContents(QWidget& window);

// A dialog's OK (id 1) and Cancel (id 2) buttons, wired to its accept and reject; the caller
// lays them out and chooses the default button.
struct OkCancelButtons {
    QPushButton* ok;
    QPushButton* cancel;
};
OkCancelButtons makeOkCancelButtons(QDialog* dialog);

// The text a control shows (edit, button, label, combo box, spin box, text edit).
QString controlText(const QWidget* control);
void setControlText(QWidget* control, const QString& text);

// Strict integer parsing as the dialogs accept it: optional spaces around an optional
// sign and digits; nothing else, no overflow.
std::optional<int> parseInt(const QString& text);
// The same for integers beyond the int range (a 32-bit unsigned number among them).
std::optional<int64_t> parseWideInt(const QString& text);
// Lenient integer reading of grid and edit texts: leading blanks, a sign and digits up to the
// first other character; no digits read 0, values beyond the int range are held to it.
int parseLenientInt(const std::string& text);
// What the user is told when a typed integer lies outside lo..hi.
QString integerRangeMessage(int64_t lo, int64_t hi);
// A number at the start of text as "%f" reads it, the C way whatever the process locale is:
// leading blanks and a sign allowed, the rest ignored. Empty when none.
std::optional<double> scanNumber(const std::string& text, size_t* used = nullptr);
// The whole text as a finite number, blanks around it allowed; nothing else.
std::optional<double> parseNumber(const QString& text);
// The number in control when it lies in lo..hi. Otherwise the user is told (through
// ui::host()), the control gets the focus with its text selected, and the result is empty.
std::optional<double> readNumber(QWidget* control, double lo, double hi);
// The same for an integer (parseInt).
std::optional<int> readInt(QWidget* control, int lo, int hi);
// Drops the mouse press that took the focus from a text just refused, and its release when
// one is still to come: the control pressed must not act while the text is put right.
void dropRefusedPress();

class Dialog : public QDialog {
    Q_OBJECT
public:
    explicit Dialog(int templateId, QWidget* parent = nullptr);

    int templateId() const { return m_templateId; }

    QWidget* control(int id) const { return findControl(this, id); }
    template <typename T>
    T* control(int id) const
    {
        return findChild<T*>(controlName(id));
    }

    QString itemText(int id) const { return controlText(control(id)); }
    void setItemText(int id, const QString& text) { setControlText(control(id), text); }
    void setItemInt(int id, int value) { setItemText(id, QString::number(value)); }

    // The integer in control id when it lies in lo..hi. Otherwise the user is told
    // (through ui::host()), the control gets the focus with its text selected, and the
    // result is empty. A missing control gives an empty result without a message.
    std::optional<int> readInt(int id, int lo, int hi);
    // The same for a 32-bit unsigned number.
    std::optional<uint32_t> readUnsigned(int id, uint32_t lo, uint32_t hi);
    // The same for a number (ui::readNumber), by default of any size.
    std::optional<double> readNumber(int id, double lo = -std::numeric_limits<double>::max(),
                                     double hi = std::numeric_limits<double>::max());

    // Runs the dialog modally through ui::host().
    int doModal();

    void accept() override;

protected:
    // Reads and checks the controls when OK is pressed; false keeps the dialog open.
    virtual bool validate() { return true; }
    // The text of a pair that the dialog shows of its own, its refusals of typed text
    // included: the program's language, unless the dialog has a language of its own.
    virtual QString pairText(const char* zh, const char* en) const;
    // A window opens at least as large as its controls need.
    void showEvent(QShowEvent* event) override;

private:
    int m_templateId;
};

} // namespace ui
