/*
 * Drives the letter badges of a ribbon bar from the keyboard. An application-wide event filter
 * turns Alt, F10, Escape and letters into steps through three levels: the tabs, then the panels
 * and elements of one category, then the popup of a collapsed panel. Each level fills m_targets
 * anew, and show() makes one badge per target, so m_labels and m_targets share their indexes.
 * Typed letters narrow the badges until a tip matches in full; act() then goes a level down, or
 * leaves the tips and focuses or executes the element.
 */
#include "UiKit/RibbonKeyTips.h"

#include <algorithm>
#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QToolButton>

#include "UiKit/Ribbon.h"
#include "UiKit/RibbonElements.h"

namespace ui {

namespace {

// Blank rows between a badge and the caption above it.
constexpr int kKeyTipGap = 2;

// Where a tab's label is written, in the tab bar.
QRect tabLabelRect(const QTabBar* bar, int index)
{
    // The style works out the text's room from this option, and may place a selected tab's text
    // differently. The text is then centred in that room, measured without its mnemonic marks.
    QStyleOptionTab option;
    option.initFrom(bar);
    option.rect = bar->tabRect(index);
    option.text = bar->tabText(index);
    option.shape = bar->shape();
    option.documentMode = bar->documentMode();
    if (index == bar->currentIndex())
        option.state |= QStyle::State_Selected;
    const QRect room = bar->style()->subElementRect(QStyle::SE_TabBarTabText, &option, bar);
    return QStyle::alignedRect(bar->layoutDirection(), Qt::AlignCenter,
                               bar->fontMetrics().size(Qt::TextShowMnemonic, option.text), room);
}

// Runs the layouts of the widget's parents, outermost first, and its own.
void activateLayoutsAround(QWidget* widget)
{
    // Collected from the widget upwards and walked in reverse, so the window's layout comes first.
    // A null widget gives an empty chain, and nothing runs.
    std::vector<QWidget*> chain;
    for (QWidget* w = widget; w != nullptr; w = w->isWindow() ? nullptr : w->parentWidget())
        chain.push_back(w);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (QLayout* layout = (*it)->layout())
            layout->activate();
    }
}

} // namespace

// Compares without regard to case. For the tips F, FA and H, typed "f" gives Exact 0 and Open {1}:
// a full match is not listed in Open. Empty typed text matches nothing, although every string
// starts with it, and of two equal tips the first wins.
KeyTipMatch matchKeyTips(const QStringList& tips, const QString& typed)
{
    KeyTipMatch match;
    if (typed.isEmpty())
        return match;
    for (int i = 0; i < tips.size(); ++i) {
        if (tips[i].compare(typed, Qt::CaseInsensitive) == 0) {
            if (match.Exact < 0)
                match.Exact = i;
        } else if (tips[i].startsWith(typed, Qt::CaseInsensitive)) {
            match.Open.push_back(i);
        }
    }
    return match;
}

RibbonKeyTips::RibbonKeyTips(RibbonBar* bar) : QObject(bar), m_bar(bar)
{
    // Keys go to whichever widget has the focus, so they are caught at the application;
    // eventFilter() then picks out those of this bar's window.
    qApp->installEventFilter(this);
}

RibbonKeyTips::~RibbonKeyTips()
{
    qApp->removeEventFilter(this);
    clearLabels();
}

// isHidden() tells whether the badge itself was hidden, so the answer holds even while the window
// is not on screen.
QStringList RibbonKeyTips::shownTips() const
{
    QStringList tips;
    for (const QLabel* label : m_labels)
        if (!label->isHidden())
            tips.push_back(label->text());
    return tips;
}

std::vector<QWidget*> RibbonKeyTips::shownLabels() const
{
    std::vector<QWidget*> shown;
    for (QLabel* label : m_labels)
        if (!label->isHidden())
            shown.push_back(label);
    return shown;
}

void RibbonKeyTips::start()
{
    showCategories();
}

void RibbonKeyTips::leave()
{
    clearLabels();
    m_targets.clear();
    m_typed.clear();
    m_level = Level::Off;
    m_category = nullptr;
    m_popupPanel = nullptr;
}

void RibbonKeyTips::showCategories()
{
    m_targets.clear();
    for (int i = 0; i < m_bar->categoryCount(); ++i) {
        RibbonCategory* category = m_bar->category(i);
        if (!m_bar->isCategoryVisible(category) || category->keyTip().isEmpty())
            continue;
        Target target;
        target.Keys = category->keyTip();
        target.Anchor = m_bar->tabBar();
        target.Category = category;
        // The tab shares the category's index, so a skipped category leaves a gap: with the second
        // of three hidden, Tab is 0 and 2.
        target.Tab = i;
        m_targets.push_back(target);
    }
    m_category = nullptr;
    show(Level::Categories);
}

void RibbonKeyTips::showCategory(RibbonCategory* category)
{
    m_targets.clear();
    m_category = category;
    for (int i = 0; i < category->panelCount(); ++i) {
        RibbonPanel* panel = category->panel(i);
        // A collapsed panel offers one badge, on its button; its elements get theirs once the
        // popup is open. Without a tip of its own it offers none.
        if (panel->isCollapsed()) {
            if (!panel->keyTip().isEmpty()) {
                Target target;
                target.Keys = panel->keyTip();
                target.Anchor = panel->collapsedButton();
                target.Panel = panel;
                m_targets.push_back(target);
            }
            continue;
        }
        addElements(panel);
    }
    show(Level::Category);
}

// The popup must be open by now, since addElements() skips what is not visible. Setting
// m_popupPanel makes the popup's window count as ours in eventFilter().
void RibbonKeyTips::showPopup(RibbonPanel* panel)
{
    m_targets.clear();
    m_popupPanel = panel;
    if (QWidget* popup = panel->popup())
        addElements(popup);
    show(Level::Popup);
}

void RibbonKeyTips::addElements(QWidget* holder)
{
    for (RibbonElement* element : holder->findChildren<RibbonElement*>()) {
        // findChildren() searches at every depth, and isVisible() is also false for an element
        // inside a hidden parent.
        if (element->keyTip().isEmpty() || !element->isVisible())
            continue;
        Target target;
        target.Keys = element->keyTip();
        target.Anchor = element;
        target.Element = element;
        m_targets.push_back(target);
    }
}

// Expects m_targets to be filled already. A target without an anchor gets a label too, which
// placeLabels() hides, so that the indexes of both lists stay equal.
void RibbonKeyTips::show(Level level)
{
    m_level = level;
    m_typed.clear();
    clearLabels();
    for (const Target& target : m_targets) {
        // The badge belongs to the anchor's window, not to the anchor, so it can reach below the
        // element's edge without being cut off.
        QWidget* window = target.Anchor ? target.Anchor->window() : nullptr;
        auto* label = new QLabel(target.Keys.toUpper(), window);
        label->setObjectName(QStringLiteral("keytip"));
        label->setFrameShape(QFrame::Box);
        label->setAutoFillBackground(true);
        label->setBackgroundRole(QPalette::ToolTipBase);
        label->setForegroundRole(QPalette::ToolTipText);
        label->setAlignment(Qt::AlignCenter);
        label->setContentsMargins(2, 0, 2, 0);
        m_labels.push_back(label);
    }
    placeLabels();
}

void RibbonKeyTips::placeLabels()
{
    // A category just brought up has not laid its panels out yet, and a layout inside it
    // runs only once the one around it has: they are run now from the outside in, so that
    // each label goes where its element ends up.
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    for (const Target& target : m_targets)
        activateLayoutsAround(target.Anchor);
    for (size_t i = 0; i < m_labels.size(); ++i) {
        const Target& target = m_targets[i];
        QLabel* label = m_labels[i];
        if (!target.Anchor || label->parentWidget() == nullptr) {
            label->hide();
            continue;
        }
        // Under the middle of what it opens, half over its lower edge, but clear of the
        // caption above: a tab's label, or an element's (which reaches its lower edge).
        const QRect box = target.Tab >= 0 ? m_bar->tabBar()->tabRect(target.Tab) : target.Anchor->rect();
        const int captionBottom = target.Tab >= 0 ? tabLabelRect(m_bar->tabBar(), target.Tab).bottom() : box.bottom();
        label->adjustSize();
        // A tab with its bottom at 23, its text ending at 17 and a badge 14 high give max(16, 20):
        // rows 18 and 19 stay blank. For an element captionBottom is its own bottom, 23, so the
        // badge starts at 26.
        const int top = std::max(box.bottom() - label->height() / 2, captionBottom + 1 + kKeyTipGap);
        const QPoint at = target.Anchor->mapTo(label->parentWidget(), QPoint(box.center().x(), top));
        label->move(at.x() - label->width() / 2, at.y());
        label->show();
        label->raise();
    }
}

void RibbonKeyTips::clearLabels()
{
    for (QLabel* label : m_labels)
        delete label;
    m_labels.clear();
}

// With the tips ZA, ZB and H, "z" hides H and "b" then completes ZB. A full match acts at once,
// even if a longer tip begins the same way.
void RibbonKeyTips::typeKey(const QString& letter)
{
    QStringList tips;
    for (const Target& target : m_targets)
        tips.push_back(target.Keys);
    const QString typed = m_typed + letter;
    const KeyTipMatch match = matchKeyTips(tips, typed);
    if (match.Exact >= 0) {
        // A copy, because act() refills or clears m_targets, which would leave a reference
        // dangling.
        const Target target = m_targets[static_cast<size_t>(match.Exact)];
        act(target);
        return;
    }
    // A letter that begins no tip is ignored.
    if (match.Open.empty())
        return;
    m_typed = typed;
    for (size_t i = 0; i < m_labels.size(); ++i) {
        const bool open = std::find(match.Open.begin(), match.Open.end(), static_cast<int>(i)) != match.Open.end();
        m_labels[i]->setVisible(open);
    }
}

void RibbonKeyTips::act(const Target& target)
{
    if (target.Category != nullptr) {
        m_bar->setActiveCategory(target.Category);
        showCategory(target.Category);
        return;
    }
    if (target.Panel != nullptr) {
        target.Panel->openPopup();
        showPopup(target.Panel);
        return;
    }
    RibbonElement* element = target.Element;
    // leave() forgets the popup panel, so it is kept here first. The badges are gone before the
    // element acts, so a command does not run with them still showing.
    const QPointer<RibbonPanel> popupPanel = m_popupPanel;
    leave();
    if (element == nullptr)
        return;
    // An edit takes the focus instead of being executed. It returns before closePopup() because it
    // may sit in that very popup.
    if (auto* edit = dynamic_cast<RibbonEdit*>(element)) {
        edit->edit()->setFocus(Qt::ShortcutFocusReason);
        edit->edit()->selectAll();
        return;
    }
    if (popupPanel)
        popupPanel->closePopup();
    if (element->isEnabled())
        m_bar->execute(element);
}

// Goes back a whole level, not one letter: show() drops whatever was typed so far. From the tabs
// it ends the walk.
void RibbonKeyTips::stepBack()
{
    switch (m_level) {
    case Level::Popup:
        if (m_popupPanel)
            m_popupPanel->closePopup();
        m_popupPanel = nullptr;
        if (m_category != nullptr)
            showCategory(m_category);
        else
            showCategories();
        break;
    case Level::Category:
        showCategories();
        break;
    default:
        leave();
        break;
    }
}

bool RibbonKeyTips::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sees the events of the whole application, so other types are turned away first.
    // Returning true keeps an event from its receiver.
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::MouseButtonPress &&
        type != QEvent::WindowDeactivate)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr)
        return false;
    const QWidget* popup = m_popupPanel ? m_popupPanel->popup() : nullptr;
    const bool ours = widget->window() == m_bar->window() || (popup != nullptr && widget->window() == popup);
    if (!ours)
        return false;

    if (type == QEvent::MouseButtonPress) {
        // The click ends the walk but still reaches the widget under it.
        if (m_level != Level::Off)
            leave();
        return false;
    }
    if (type == QEvent::WindowDeactivate) {
        // The popup of a panel takes the activation; that is still the same walk.
        if (m_level != Level::Off && m_level != Level::Popup && widget == m_bar->window())
            leave();
        return false;
    }

    auto* key = static_cast<QKeyEvent*>(event);
    if (key->isAutoRepeat())
        return m_level != Level::Off;
    // A key event travels up to the parents of its receiver: it is taken once, where it
    // arrives.
    if (key->key() == Qt::Key_Alt) {
        if (type == QEvent::KeyPress) {
            m_altAlone = true;
            return m_level != Level::Off;
        }
        // Alt acts on its release, and not if another key press has come through here since it
        // went down, as that clears m_altAlone. A combination such as Alt+F therefore does not
        // toggle the tips at its end.
        if (m_altAlone) {
            m_altAlone = false;
            if (m_level == Level::Off)
                start();
            else
                leave();
            return true;
        }
        return m_level != Level::Off;
    }
    if (type == QEvent::KeyRelease)
        return m_level != Level::Off;
    m_altAlone = false;
    if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::NoModifier) {
        if (m_level == Level::Off)
            start();
        else
            leave();
        return true;
    }
    if (m_level == Level::Off)
        return false;
    if (key->key() == Qt::Key_Escape) {
        stepBack();
        return true;
    }
    const QString text = key->text();
    // Keys with Control, Alt or the keypad modifier fail this test: a 1 from the main row is
    // typed, while a keypad 1 falls through to leave().
    if (text.size() == 1 && text[0].isLetterOrNumber() && (key->modifiers() & ~Qt::ShiftModifier) == 0) {
        typeKey(text);
        return true;
    }
    // Any other key leaves the tips and does what it does.
    leave();
    return false;
}

} // namespace ui
