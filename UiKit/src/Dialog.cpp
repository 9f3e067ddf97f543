/*
 * Finds, reads, checks and fills the controls of dialogs and sizes the dialogs themselves.
 * Controls are found by a number kept in their object name, their text is read through one
 * function whatever their type, and strict parsers turn it into numbers. A text that does not
 * parse or a value out of range brings up a warning, moves the focus to the control and yields
 * nullopt. The Dialog methods take the same path but pick their message texts through pairText,
 * and hand a modal run to the current host.
 */
#include "UiKit/Dialog.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <limits>

#include "UiKit/Host.h"
#include "UiKit/Res.h"

namespace ui {

namespace {

constexpr const char* kPaintedTexts = "paintedTexts";

// Swallows the rest of a mouse click anywhere in the application. It installs itself on qApp and
// deletes itself after its last event, so it must be created with new and nobody else may own it.
// With a button held it eats events up to and including the release; with none held it eats just
// the next button event.
class PressDropper final : public QObject {
public:
    explicit PressDropper(bool releaseToCome) : m_releaseToCome(releaseToCome) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only what reaches widgets: the window's own handling keeps its record of the buttons.
        if (qobject_cast<QWidget*>(watched) == nullptr)
            return false;
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
            type != QEvent::MouseButtonRelease)
            return false;
        // A release ends the job in both modes. With no release to come, a press or double click
        // ends it too, and the release of that click then passes.
        if (type == QEvent::MouseButtonRelease || !m_releaseToCome) {
            qApp->removeEventFilter(this);
            deleteLater();
        }
        return true;
    }

private:
    bool m_releaseToCome;
};

// The user is told why the control's text was refused, and the control gets the focus.
void refuse(QWidget* c, const QString& message)
{
    // The box comes first: the focus and the selection are set once it has been answered, so the
    // user can type over the refused text.
    messageBox(message, Buttons::Ok, Icon::Warning);
    c->setFocus();
    if (auto* edit = qobject_cast<QLineEdit*>(c))
        edit->selectAll();
    else if (auto* spin = qobject_cast<QAbstractSpinBox*>(c))
        spin->selectAll();
}

} // namespace

void setPaintedTexts(QWidget& window, const QStringList& texts) { window.setProperty(kPaintedTexts, texts); }

QStringList paintedTexts(const QWidget& window) { return window.property(kPaintedTexts).toStringList(); }

QString controlName(int id)
{
    return QStringLiteral("c%1").arg(id);
}

QString dialogName(int templateId)
{
    return QStringLiteral("dlg%1").arg(templateId);
}

void setControlId(QWidget* control, int id)
{
    if (control != nullptr)
        control->setObjectName(controlName(id));
}

// Reverse of controlName: "c12" gives 12. A null control, a name without the leading c and a name
// whose tail is no int, such as "combo", give 0, so 0 works as "no id".
int controlId(const QObject* control)
{
    if (control == nullptr)
        return 0;
    const QString name = control->objectName();
    if (name.size() < 2 || name.front() != QLatin1Char('c'))
        return 0;
    bool ok = false;
    const int id = name.mid(1).toInt(&ok);
    return ok ? id : 0;
}

QSize contentsExtent(const QWidget& widget)
{
    if (const QLayout* layout = widget.layout())
        return layout->totalSizeHint().expandedTo(layout->totalMinimumSize());
    QRect reach;
    for (const QWidget* child : widget.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // isHidden rather than isVisible, so that children count even while the window itself has
        // not been shown yet.
        if (!child->isWindow() && !child->isHidden())
            reach = reach.united(child->geometry());
    }
    if (reach.isEmpty())
        return {0, 0};
    // The gap at the left and top is repeated at the right and bottom. A child at x 10 with width
    // 80 has right() 89, so the width is 89 + 1 + 10 = 100. A negative left or top adds nothing.
    return {reach.right() + 1 + std::max(reach.left(), 0), reach.bottom() + 1 + std::max(reach.top(), 0)};
}

// Grows the window where the contents need more and never shrinks it: 300 x 200 with a need of 250
// x 260 becomes 300 x 260.
void fitToContents(QWidget& window)
{
    const QSize need = contentsExtent(window);
    if (need.width() > window.width() || need.height() > window.height())
        window.resize(window.size().expandedTo(need));
}

OkCancelButtons makeOkCancelButtons(QDialog* dialog)
{
    auto* ok = new QPushButton(L("确定", "OK"), dialog);
    setControlId(ok, 1);
    auto* cancel = new QPushButton(L("取消", "Cancel"), dialog);
    setControlId(cancel, 2);
    // The dialog is the parent and deletes both buttons. accept is virtual, so a click on OK in a
    // ui::Dialog still goes through validate.
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return {ok, cancel};
}

QWidget* findControl(const QWidget* parent, int id)
{
    // findChild searches the whole tree below parent, so an id has to be unique among nested
    // widgets as well.
    return parent != nullptr ? parent->findChild<QWidget*>(controlName(id)) : nullptr;
}

QString controlText(const QWidget* control)
{
    if (const auto* edit = qobject_cast<const QLineEdit*>(control))
        return edit->text();
    // text() carries the prefix and suffix of the spin box: one showing "5 px" reads as that whole
    // string, which parseInt turns down.
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(control))
        return spin->text();
    if (const auto* combo = qobject_cast<const QComboBox*>(control))
        return combo->currentText();
    if (const auto* button = qobject_cast<const QAbstractButton*>(control))
        return button->text();
    if (const auto* label = qobject_cast<const QLabel*>(control))
        return label->text();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(control))
        return plain->toPlainText();
    if (const auto* rich = qobject_cast<const QTextEdit*>(control))
        return rich->toPlainText();
    // qobject_cast of null gives null, so a null control falls through to here and reads as an
    // empty string.
    return control != nullptr ? control->windowTitle() : QString();
}

void setControlText(QWidget* control, const QString& text)
{
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        edit->setText(text);
    else if (auto* spin = qobject_cast<QAbstractSpinBox*>(control)) {
        // QAbstractSpinBox has no setter for its text, so the inner line edit is filled and
        // interpretText then makes the box take that text as its value.
        if (QLineEdit* line = spin->findChild<QLineEdit*>())
            line->setText(text);
        spin->interpretText();
    } else if (auto* combo = qobject_cast<QComboBox*>(control))
        combo->setCurrentText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(control))
        label->setText(text);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(control))
        plain->setPlainText(text);
    else if (auto* rich = qobject_cast<QTextEdit*>(control))
        rich->setPlainText(text);
    else if (control != nullptr)
        control->setWindowTitle(text);
}

// Reads the integer a text starts with and never fails: leading blanks and one sign are taken,
// reading stops at the first other character, and no digits give 0. So " -12px" gives -12 and
// "abc" gives 0.
int parseLenientInt(const std::string& text)
{
    size_t pos = 0;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    long long value = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        value = value * 10 + (text[pos] - '0');
        // Held at INT_MAX + 1 because with a minus sign that is exactly INT_MIN; the positive case
        // is cut to INT_MAX below. The cap in each round also keeps value * 10 inside long long
        // however many digits follow.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        value = INT_MAX;
    return static_cast<int>(value);
}

namespace {

// The refusals are told in the language `say` picks a pair's text in.
template <typename Say>
QString integerRangeSaying(int64_t lo, int64_t hi, Say say)
{
    return fmt(say("请输入介于 %lld 和 %lld 之间的整数。", "Please enter an integer between %lld and %lld.")
                   .toUtf8()
                   .constData(),
               static_cast<long long>(lo), static_cast<long long>(hi));
}

} // namespace

QString integerRangeMessage(int64_t lo, int64_t hi)
{
    return integerRangeSaying(lo, hi, L);
}

// Reads a number at the start of text and reports in used how many characters it took, blanks and
// sign included. " -2.5mm" gives -2.5 with used = 5; what follows is left for the caller to judge.
std::optional<double> scanNumber(const std::string& text, size_t* used)
{
    size_t pos = text.find_first_not_of(" \t\r\n");
    if (pos == std::string::npos)
        return std::nullopt;
    bool negative = false;
    if (text[pos] == '+' || text[pos] == '-') {
        negative = text[pos] == '-';
        ++pos;
    }
    // from_chars takes no sign of its own and never looks at the locale.
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        return std::nullopt;
    double value = 0.0;
    const char* first = text.data() + pos;
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
    // A text without a number and a value beyond the range of double both end here, and used stays
    // untouched.
    if (error != std::errc())
        return std::nullopt;
    if (used != nullptr)
        *used = static_cast<size_t>(end - text.data());
    return negative ? -value : value;
}

std::optional<double> parseNumber(const QString& text)
{
    const std::string s = text.trimmed().toStdString();
    size_t used = 0;
    const std::optional<double> value = scanNumber(s, &used);
    // The whole trimmed text has to be one finite number. from_chars also reads "inf" and "nan",
    // and a NaN would pass both range comparisons in readNumberSaying.
    if (!value || used != s.size() || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

namespace {

template <typename Say>
std::optional<double> readNumberSaying(QWidget* control, double lo, double hi, Say say)
{
    if (control == nullptr)
        return std::nullopt;
    const std::optional<double> value = parseNumber(controlText(control));
    if (!value) {
        refuse(control, say("请输入一个数字。", "Please enter a number."));
        return std::nullopt;
    }
    if (*value < lo || *value > hi) {
        refuse(control, fmt(say("请输入介于 %g 和 %g 之间的数字。", "Please enter a number between %g and %g.")
                                 .toUtf8()
                                 .constData(),
                             lo, hi));
        return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<double> readNumber(QWidget* control, double lo, double hi)
{
    return readNumberSaying(control, lo, hi, L);
}

std::optional<int> parseInt(const QString& text)
{
    const std::optional<int64_t> value = parseWideInt(text);
    // Parsed wide first, so 3000000000 is refused here rather than wrapped by the cast.
    if (!value || *value > std::numeric_limits<int>::max() || *value < std::numeric_limits<int>::min())
        return std::nullopt;
    return static_cast<int>(*value);
}

std::optional<int64_t> parseWideInt(const QString& text)
{
    // Past 2^40 no integer a dialog takes is near: the digits stop counting there.
    constexpr int64_t kLimit = int64_t{1} << 40;
    const QString t = text.trimmed();
    int i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
        negative = t[i] == QLatin1Char('-');
        ++i;
    }
    // An empty text or a lone sign has no digits; without this test it would come out as 0.
    if (i == t.size())
        return std::nullopt;
    int64_t value = 0;
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
        // Tested after each digit, so value is at most 2^40 before the next multiplication by 10
        // and int64_t cannot overflow.
        if (value > kLimit)
            return std::nullopt;
    }
    return negative ? -value : value;
}

Dialog::Dialog(int templateId, QWidget* parent) : QDialog(parent), m_templateId(templateId)
{
    setObjectName(dialogName(templateId));
}

namespace {

// A text beyond what parse reads (an int for parseInt) is no integer to the user.
template <typename Parse, typename Say>
std::optional<int64_t> readIntSaying(QWidget* c, int64_t lo, int64_t hi, Parse parse, Say say)
{
    if (c == nullptr)
        return std::nullopt;
    const auto value = parse(controlText(c));
    if (!value) {
        refuse(c, say("请输入整数。", "Please enter an integer."));
        return std::nullopt;
    }
    // With parseInt a text like 5000000000 does not get this far and is answered as no integer;
    // with parseWideInt it is answered with the range.
    if (*value < lo || *value > hi) {
        refuse(c, integerRangeSaying(lo, hi, say));
        return std::nullopt;
    }
    return value;
}

} // namespace

void dropRefusedPress()
{
    // A button that is down now still has its release to come, which tells the filter how long to
    // stay.
    new PressDropper(QGuiApplication::mouseButtons() != Qt::NoButton);
}

namespace {

// A value already held to the range lo..hi of T.
template <typename T>
std::optional<T> narrowed(std::optional<int64_t> value)
{
    // The cast loses nothing, because each caller passes limits of T itself. readUnsigned can
    // reach 4294967295, which is why the value travels as int64_t.
    return value ? std::optional<T>(static_cast<T>(*value)) : std::nullopt;
}

} // namespace

std::optional<int> readInt(QWidget* control, int lo, int hi)
{
    return narrowed<int>(readIntSaying(control, lo, hi, parseInt, L));
}

std::optional<int> Dialog::readInt(int id, int lo, int hi)
{
    return narrowed<int>(readIntSaying(control(id), lo, hi, parseInt,
                                       [this](const char* zh, const char* en) { return pairText(zh, en); }));
}

std::optional<uint32_t> Dialog::readUnsigned(int id, uint32_t lo, uint32_t hi)
{
    return narrowed<uint32_t>(readIntSaying(control(id), lo, hi, parseWideInt,
                                            [this](const char* zh, const char* en) { return pairText(zh, en); }));
}

std::optional<double> Dialog::readNumber(int id, double lo, double hi)
{
    return readNumberSaying(control(id), lo, hi,
                            [this](const char* zh, const char* en) { return pairText(zh, en); });
}

QString Dialog::pairText(const char* zh, const char* en) const
{
    return L(zh, en);
}

void Dialog::showEvent(QShowEvent* event)
{
    // An embedded dialog keeps the size it was given; just a top-level one is grown before it
    // appears.
    if (isWindow())
        fitToContents(*this);
    QDialog::showEvent(event);
}

int Dialog::doModal()
{
    return host().runModal(*this);
}

// When validate refuses, the dialog stays open and its result is unchanged. ScriptedHost::runModal
// builds on this.
void Dialog::accept()
{
    if (validate())
        QDialog::accept();
}

} // namespace ui
