#include "UiKit/ViewGroupTabs.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "UiKit/Host.h"
#include "UiKit/Res.h"

namespace ui {

namespace {
constexpr const char* kTabIdProperty = "viewGroupTabId";
constexpr int kCloseBoxSide = 16;
}

ViewGroupTabs::ViewGroupTabs(QWidget* parent)
    : QWidget(parent), m_bar(new QTabBar(this)), m_stack(new QStackedWidget(this)), m_closeButton(new QToolButton(this)),
      m_closeBalance(new QWidget(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_bar);
    layout->addWidget(m_stack, 1);
    m_bar->setExpanding(false);
    m_bar->setMovable(false);
    m_bar->setDocumentMode(true);
    m_closeButton->setText(QStringLiteral("\u00D7"));
    m_closeButton->setAutoRaise(true);
    m_closeButton->setFixedSize(kCloseBoxSide, kCloseBoxSide);
    m_closeButton->hide();
    // An empty box on the other side of the active tab keeps its name in the middle, so a
    // click in the middle of a narrow tab lands on the name and not on the close box.
    m_closeBalance->setFixedSize(kCloseBoxSide, kCloseBoxSide);
    m_closeBalance->hide();
    // The question comes at the press (see eventFilter); the box never takes the focus, so no
    // key can close the tab either.
    m_closeButton->setFocusPolicy(Qt::NoFocus);
    colourTabBar();
    connect(m_bar, &QTabBar::currentChanged, this, [this](int index) {
        if (m_editedTab >= 0)
            endRename();
        if (index >= 0 && index < m_stack->count())
            m_stack->setCurrentIndex(index);
        placeCloseButton();
        emit activeTabChanged(index);
    });
    connect(m_bar, &QTabBar::tabBarDoubleClicked, this, [this](int index) {
        if (m_inPlaceEdit)
            startRename(index);
    });
    // Ctrl+PgUp/PgDn must work whichever child has the focus, before the child sees the key.
    if (qApp != nullptr)
        qApp->installEventFilter(this);
}

ViewGroupTabs::~ViewGroupTabs()
{
    if (qApp != nullptr)
        qApp->removeEventFilter(this);
}

int ViewGroupTabs::addTab(QWidget* page, const QString& label)
{
    return insertTab(count(), page, label);
}

int ViewGroupTabs::insertTab(int index, QWidget* page, const QString& label)
{
    if (page == nullptr)
        return -1;
    index = std::clamp(index, 0, count());
    page->setProperty(kTabIdProperty, m_nextId++);
    m_stack->insertWidget(index, page);
    const int at = m_bar->insertTab(index, label);
    m_bar->setCurrentIndex(at);
    m_stack->setCurrentIndex(at);
    placeCloseButton();
    return at;
}

bool ViewGroupTabs::removeTab(int index)
{
    QWidget* page = detachTab(index);
    if (page == nullptr)
        return false;
    delete page;
    return true;
}

QWidget* ViewGroupTabs::detachTab(int index)
{
    if (index < 0 || index >= count())
        return nullptr;
    if (m_editedTab >= 0)
        endRename();
    QWidget* page = m_stack->widget(index);
    m_stack->removeWidget(page);
    // The close box and its balance ride on a tab; keep them from going down with it.
    m_bar->setTabButton(index, QTabBar::RightSide, nullptr);
    m_bar->setTabButton(index, QTabBar::LeftSide, nullptr);
    m_bar->removeTab(index);
    page->hide();
    page->setParent(nullptr);
    page->setProperty(kTabIdProperty, QVariant());
    placeCloseButton();
    return page;
}

int ViewGroupTabs::count() const
{
    return m_bar->count();
}

QWidget* ViewGroupTabs::page(int index) const
{
    return index >= 0 && index < count() ? m_stack->widget(index) : nullptr;
}

int ViewGroupTabs::indexOf(const QWidget* page) const
{
    return page != nullptr ? m_stack->indexOf(const_cast<QWidget*>(page)) : -1;
}

int ViewGroupTabs::tabId(int index) const
{
    const QWidget* widget = page(index);
    return widget != nullptr ? widget->property(kTabIdProperty).toInt() : -1;
}

int ViewGroupTabs::indexOfId(int id) const
{
    for (int i = 0; i < count(); ++i)
        if (tabId(i) == id)
            return i;
    return -1;
}

QString ViewGroupTabs::tabLabel(int index) const
{
    return m_bar->tabText(index);
}

bool ViewGroupTabs::setTabLabel(int index, const QString& label)
{
    if (index < 0 || index >= count())
        return false;
    m_bar->setTabText(index, label);
    return true;
}

void ViewGroupTabs::setTabVisible(int index, bool visible)
{
    m_bar->setTabVisible(index, visible);
}

bool ViewGroupTabs::isTabVisible(int index) const
{
    return m_bar->isTabVisible(index);
}

int ViewGroupTabs::activeTab() const
{
    return m_bar->currentIndex();
}

bool ViewGroupTabs::setActiveTab(int index)
{
    if (index < 0 || index >= count())
        return false;
    m_bar->setCurrentIndex(index);
    return true;
}

int ViewGroupTabs::nextVisibleTab(bool forward) const
{
    const int active = activeTab();
    const int n = count();
    if (active < 0 || n == 0)
        return -1;
    for (int step = 1; step < n; ++step) {
        const int candidate = forward ? (active + step) % n : (active - step + n) % n;
        if (isTabVisible(candidate))
            return candidate;
    }
    return active;
}

void ViewGroupTabs::cycleTabs(bool forward)
{
    const int next = nextVisibleTab(forward);
    if (next < 0 || next == activeTab())
        return;
    setActiveTab(next);
    if (QWidget* target = page(next))
        target->setFocus();
}

void ViewGroupTabs::enableActiveTabCloseButton(bool enable)
{
    m_closeEnabled = enable;
    placeCloseButton();
}

void ViewGroupTabs::placeCloseButton()
{
    for (int i = 0; i < count(); ++i) {
        if (m_bar->tabButton(i, QTabBar::RightSide) == m_closeButton)
            m_bar->setTabButton(i, QTabBar::RightSide, nullptr);
        if (m_bar->tabButton(i, QTabBar::LeftSide) == m_closeBalance)
            m_bar->setTabButton(i, QTabBar::LeftSide, nullptr);
    }
    const int active = activeTab();
    if (!m_closeEnabled || active < 0) {
        for (QWidget* box : {static_cast<QWidget*>(m_closeButton), m_closeBalance}) {
            box->setParent(this);
            box->hide();
        }
        return;
    }
    m_bar->setTabButton(active, QTabBar::LeftSide, m_closeBalance);
    m_bar->setTabButton(active, QTabBar::RightSide, m_closeButton);
}

void ViewGroupTabs::colourTabBar()
{
    // The tabs are faces on whatever lies behind the control (the frame's dark workspace
    // gives its children light text): they take the face colour and the text of the panels,
    // which every visual style makes readable on each other.
    QPalette faces = palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        faces.setColor(group, QPalette::Window, faces.color(group, QPalette::Button));
        faces.setColor(group, QPalette::WindowText, faces.color(group, QPalette::ButtonText));
    }
    m_bar->setPalette(faces);
    m_bar->setBackgroundRole(QPalette::Window);
    m_bar->setForegroundRole(QPalette::WindowText);
}

void ViewGroupTabs::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        colourTabBar();
    QWidget::changeEvent(event);
}

bool ViewGroupTabs::closeActiveTab()
{
    if (activeTab() < 0)
        return false;
    Message question;
    question.text = L("确认关闭该标签页？", "Are you sure to close this tab?");
    question.caption = QStringLiteral("Close");
    question.buttons = Buttons::YesNo;
    if (host().message(question) != IdYes)
        return false;
    // The page closes itself (its group removes the tab); the first tab is shown meanwhile.
    const QPointer<QWidget> closing = page(activeTab());
    setActiveTab(0);
    if (!closing.isNull())
        closing->close();
    return true;
}

bool ViewGroupTabs::startRename(int index)
{
    if (index < 0 || index >= count())
        return false;
    if (m_editedTab >= 0)
        endRename();
    m_editedTab = index;
    m_edit = new QLineEdit(m_bar);
    m_edit->setText(tabLabel(index));
    m_edit->setGeometry(m_bar->tabRect(index));
    m_edit->selectAll();
    m_edit->show();
    m_edit->setFocus();
    return true;
}

bool ViewGroupTabs::applyRename()
{
    if (m_editedTab < 0 || m_edit.isNull())
        return false;
    const QString label = m_edit->text();
    const bool taken = !label.isEmpty() && (!m_renameHandler || m_renameHandler(m_editedTab, label));
    if (!taken) {
        QApplication::beep();
        return false;
    }
    setTabLabel(m_editedTab, label);
    endRename();
    return true;
}

void ViewGroupTabs::cancelRename()
{
    endRename();
}

void ViewGroupTabs::endRename()
{
    if (!m_edit.isNull()) {
        m_edit->hide();
        m_edit->deleteLater();
    }
    m_edit = nullptr;
    m_editedTab = -1;
}

bool ViewGroupTabs::isInside(const QObject* object) const
{
    for (const QObject* p = object; p != nullptr; p = p->parent())
        if (p == this)
            return true;
    return false;
}

bool ViewGroupTabs::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // A double click on the close button would ask twice.
    if (type == QEvent::MouseButtonDblClick && watched == m_closeButton)
        return true;
    if (type == QEvent::KeyPress && isInside(watched)) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool paging = key->key() == Qt::Key_PageUp || key->key() == Qt::Key_PageDown;
        if (paging && (key->modifiers() & Qt::ControlModifier) && activeTab() >= 0) {
            // Consumed even when there is no other tab to go to.
            cycleTabs(key->key() == Qt::Key_PageDown);
            return true;
        }
    }
    if (m_editedTab < 0 || m_edit.isNull()) {
        // The close box asks at the press and swallows it, so the box is never down and its
        // release closes nothing.
        if (type == QEvent::MouseButtonPress && watched == m_closeButton &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            closeActiveTab();
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }

    // While a label is edited in place.
    if (type == QEvent::KeyPress && watched == m_edit) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            applyRename();
            return true;
        }
        if (key == Qt::Key_Escape) {
            cancelRename();
            return true;
        }
        return false;
    }
    // The edit holds the mouse as a capture would: wherever the pointer is, in this control or
    // outside it.
    const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                       type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove;
    if (mouse && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        auto* press = static_cast<QMouseEvent*>(event);
        const QPoint inEdit = m_edit->mapFromGlobal(press->globalPosition().toPoint());
        if (m_edit->rect().contains(inEdit) || widget == m_edit || m_edit->isAncestorOf(widget))
            return false;
        // Outside the edit: a move is swallowed, a press takes the new label. Another window
        // (a message box, a menu) keeps its input, so that it can always be answered.
        if (type == QEvent::MouseButtonPress)
            applyRename();
        return widget->window() == window();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace ui
