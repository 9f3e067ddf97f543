/*
 * Writes a text snapshot of the program's visible windows to a file on a repeating timer.
 * LayoutDump builds the text in one string: it numbers the visible top-level windows and sends the
 * main frame to DumpFrame and other windows to DumpDialog, which passes popup menus on to
 * DumpMenu. These append lines made of a keyword, fields separated by spaces and, after " | ",
 * free text. The free text is filled in last, so a "%1" inside a caption is not taken for a
 * placeholder. Everything runs on the UI thread, because it reads live widgets.
 */
#include "App/LayoutDump.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSaveFile>
#include <QTabBar>
#include <QToolButton>
#include <QTimer>
#include <QTreeWidget>

#include "App/MainFrame.h"
#include "KEMView/KEMView.h"
#include "UiKit/Dialog.h"
#include "UiKit/Ribbon.h"
#include "UiKit/RibbonElements.h"
#include "UiKit/StatusBar.h"

namespace {

constexpr int kIntervalMs = 200;

// Keeps a text on one output line: "a\r\nb" comes out as a, a backslash, n, b. The parameter is a
// copy, so the widget's own text is untouched.
QString OneLine(QString text)
{
    return text.replace(QLatin1Char('\n'), QStringLiteral("\\n")).replace(QLatin1Char('\r'), QString());
}

// Fills four fields, x y w h, through a single placeholder, so the format strings that use it show
// fewer placeholders than the line has fields. For a window the origin is its client area, without
// the title bar.
QString Box(const QWidget* widget)
{
    const QPoint at = widget->mapToGlobal(QPoint(0, 0));
    return QStringLiteral("%1 %2 %3 %4").arg(at.x()).arg(at.y()).arg(widget->width()).arg(widget->height());
}

// Widgets of other kinds give an empty text; their control line then ends after the bar.
QString TextOf(const QWidget* widget)
{
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->text();
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    return QString();
}

// A part whose getter returns null is left out, so a frame without its bars still gives a valid,
// shorter dump.
void DumpFrame(const CMainFrame& frame, QString& out)
{
    if (ui::RibbonBar* ribbon = frame.ribbon()) {
        if (const auto* tabs = ribbon->findChild<QTabBar*>()) {
            for (int i = 0; i < tabs->count(); ++i) {
                // tabRect is relative to the tab bar, so only its corner is mapped. With the bar
                // at 100,50 on the screen, a tab at 80,0 of size 60x24 is written as 180 50 60 24.
                const QRect r(tabs->mapToGlobal(tabs->tabRect(i).topLeft()), tabs->tabRect(i).size());
                out += QStringLiteral("tab %1 %2 %3 %4 %5 | %6\n")
                           .arg(i).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).arg(OneLine(tabs->tabText(i)));
            }
        }
        // The panels of the shown category, with their titles: panel collapsed x y w h | name.
        for (const ui::RibbonPanel* panel : ribbon->findChildren<ui::RibbonPanel*>()) {
            // isVisible is also false when a parent is hidden, which drops the panels of a hidden
            // category.
            if (panel->isVisible())
                out += QStringLiteral("panel %1 %2 | %3\n")
                           .arg(panel->isCollapsed() ? 1 : 0).arg(Box(panel)).arg(OneLine(panel->name()));
        }
        // A collapsed panel shows one button that opens its elements.
        for (const ui::RibbonPanel* panel : ribbon->findChildren<ui::RibbonPanel*>()) {
            if (!panel->isVisible() || !panel->isCollapsed() || panel->collapsedButton() == nullptr)
                continue;
            QStringList ids;
            for (const ui::RibbonElement* element : panel->findChildren<ui::RibbonElement*>()) {
                if (element->id() != 0)
                    ids << QString::number(element->id());
            }
            for (const ui::RibbonElement* element : panel->elements())
                ids << QString::number(element->id());
            // The "-" keeps the id field filled, so the fields after it stay in their places.
            out += QStringLiteral("collapsed %1 %2 | %3\n")
                       .arg(ids.isEmpty() ? QStringLiteral("-") : ids.join(QLatin1Char(',')))
                       .arg(Box(panel->collapsedButton())).arg(OneLine(panel->name()));
        }
        for (const ui::RibbonElement* element : ribbon->findChildren<ui::RibbonElement*>()) {
            if (element->id() == 0 || !element->isVisible())
                continue;
            out += QStringLiteral("element %1 %2 %3 | %4\n")
                       .arg(element->id()).arg(Box(element)).arg(element->isEnabled() ? 1 : 0)
                       .arg(OneLine(element->text()));
        }
    }
    // The tabs of the view groups.
    if (const QWidget* area = frame.viewGroupArea()) {
        for (const QTabBar* tabs : area->findChildren<QTabBar*>()) {
            // The index starts at 0 again for each tab bar; only the position tells equal indexes
            // of two groups apart.
            for (int i = 0; tabs->isVisible() && i < tabs->count(); ++i) {
                const QRect r(tabs->mapToGlobal(tabs->tabRect(i).topLeft()), tabs->tabRect(i).size());
                out += QStringLiteral("grouptab %1 %2 %3 %4 %5 %6 | %7\n")
                           .arg(i).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())
                           .arg(i == tabs->currentIndex() ? 1 : 0).arg(OneLine(tabs->tabText(i)));
            }
        }
    }
    if (ui::StatusBar* bar = frame.statusBar()) {
        for (int i = 0; i < bar->paneCount(); ++i)
            out += QStringLiteral("pane %1 | %2\n").arg(bar->pane(i)->id()).arg(OneLine(bar->pane(i)->text()));
    }
    for (const CKEMView* view : frame.findChildren<CKEMView*>()) {
        if (!view->isVisible())
            continue;
        // Two views of one class share this name. The viewtext lines directly follow the line of
        // their view, and that order tells whose they are.
        const QString name = QString::fromLatin1(view->GetRuntimeClassName());
        out += QStringLiteral("view %1 %2 | %3\n").arg(name).arg(Box(view)).arg(OneLine(view->ShownRecords()));
        for (const QString& text : view->ShownTexts())
            out += QStringLiteral("viewtext %1 | %2\n").arg(name).arg(OneLine(text));
    }
}

// A popup menu's entries, so that a user can choose one at its place; a submenu's entry and
// a separator carry id 0.
void DumpMenu(const QMenu& menu, int index, QString& out)
{
    for (const QAction* action : menu.actions()) {
        // Hidden entries and separators get no line.
        if (!action->isVisible() || action->isSeparator())
            continue;
        // actionGeometry takes a non-const pointer; the cast only satisfies that signature.
        const QRect r = menu.actionGeometry(const_cast<QAction*>(action));
        const QPoint at = menu.mapToGlobal(r.topLeft());
        out += QStringLiteral("menuitem %1 %2 %3 %4 %5 %6 %7 %8 | %9\n")
                   .arg(index).arg(action->data().toInt()).arg(at.x()).arg(at.y()).arg(r.width()).arg(r.height())
                   .arg(action->isEnabled() ? 1 : 0).arg(action->isChecked() ? 1 : 0).arg(OneLine(action->text()));
    }
}

void DumpDialog(const QWidget& window, int index, QString& out)
{
    if (const auto* menu = qobject_cast<const QMenu*>(&window)) {
        DumpMenu(*menu, index, out);
        return;
    }
    // There is no return here: a message box goes on below, so its buttons get control lines too.
    // A warning with Yes and No, as window 1, starts "message 1 2 2".
    if (const auto* box = qobject_cast<const QMessageBox*>(&window))
        out += QStringLiteral("message %1 %2 %3 | %4\n")
                   .arg(index).arg(static_cast<int>(box->icon())).arg(box->buttons().size()).arg(OneLine(box->text()));
    for (const QString& text : ui::paintedTexts(window))
        out += QStringLiteral("painted %1 | %2\n").arg(index).arg(OneLine(text));
    for (const QWidget* child : window.findChildren<QWidget*>()) {
        const bool button = qobject_cast<const QAbstractButton*>(child) != nullptr;
        // Unnamed widgets are skipped as mere layout helpers, except buttons, which can still be
        // recognised by their text.
        if (!child->isVisible() || (child->objectName().isEmpty() && !button))
            continue;
        const auto* check = qobject_cast<const QAbstractButton*>(child);
        const QString name = child->objectName().isEmpty() ? QStringLiteral("-") : child->objectName();
        out += QStringLiteral("control %1 %2 %3 %4 %5 | %6\n")
                   .arg(index).arg(name).arg(Box(child)).arg(child->isEnabled() ? 1 : 0)
                   .arg(check != nullptr && check->isChecked() ? 1 : 0).arg(OneLine(TextOf(child)));
    }
    // The rows of a list shown, at their places, so that a user can pick one: row window list
    // number x y w h selected | its columns, separated by tabs.
    for (const QTreeWidget* list : window.findChildren<QTreeWidget*>()) {
        if (!list->isVisible() || list->objectName().isEmpty())
            continue;
        // From the top one shown down to the last: a long list costs no more than a short one.
        for (QTreeWidgetItem* item = list->itemAt(QPoint(1, 1)); item != nullptr; item = list->itemBelow(item)) {
            // Clipped to the viewport, so the place given is on the visible part of the row. With
            // a viewport 100 high and rows of 20 starting at -5, the first row is 15 high, the
            // sixth 5, and the seventh is empty and ends the loop.
            const QRect r = list->visualItemRect(item).intersected(list->viewport()->rect());
            const int row = list->indexOfTopLevelItem(item);
            if (r.isEmpty())
                break;
            // Child items have no top-level index (-1). They are passed over, not ended on, since
            // more top-level rows may follow them.
            if (row < 0)
                continue;
            const QPoint at = list->viewport()->mapToGlobal(r.topLeft());
            QStringList columns;
            for (int column = 0; column < item->columnCount(); ++column)
                columns << OneLine(item->text(column));
            out += QStringLiteral("row %1 %2 %3 %4 %5 %6 %7 %8 | %9\n")
                       .arg(index).arg(list->objectName()).arg(row).arg(at.x()).arg(at.y()).arg(r.width())
                       .arg(r.height()).arg(item->isSelected() ? 1 : 0).arg(columns.join(QLatin1Char('\t')));
        }
    }
}

// Owned by the application object, so a QApplication must exist before one is created.
class LayoutDump : public QObject {
public:
    explicit LayoutDump(const QString& path) : QObject(qApp), m_path(path)
    {
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] { Write(); });
        timer->start(kIntervalMs);
    }

private:
    void Write()
    {
        // The tick shows a reader that the UI thread is alive.
        QString out = QStringLiteral("tick %1\n").arg(++m_tick);
        // Counts visible windows only and starts afresh on each write, so a number identifies a
        // window within one snapshot only.
        int index = 0;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible())
                continue;
            out += QStringLiteral("window %1 %2 %3 %4 %5 | %6\n")
                       .arg(index).arg(window->objectName().isEmpty() ? QStringLiteral("-") : window->objectName())
                       .arg(QString::fromLatin1(window->metaObject()->className())).arg(Box(window))
                       .arg(window->isActiveWindow() ? 1 : 0).arg(OneLine(window->windowTitle()));
            if (const auto* frame = qobject_cast<const CMainFrame*>(window))
                DumpFrame(*frame, out);
            else
                DumpDialog(*window, index, out);
            ++index;
        }
        // QSaveFile writes to a temporary file and commit puts it in place of the old one, so a
        // reader doesn't meet a half-written dump. If opening fails, this snapshot is dropped and
        // the next tick tries again.
        QSaveFile file(m_path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(out.toUtf8());
            file.commit();
        }
    }

    QString m_path;
    qint64 m_tick = 0;
};

} // namespace

void StartLayoutDumpIfAsked(const QStringList& arguments)
{
    const qsizetype at = arguments.indexOf(QStringLiteral("--layout-dump"));
    // The option needs a value after it: for "TARQ --layout-dump out.txt" at is 1 and 2 < 3, so
    // out.txt is used; as the last argument it starts nothing.
    if (at >= 0 && at + 1 < arguments.size())
        new LayoutDump(arguments.at(at + 1));
}
