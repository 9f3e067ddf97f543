/*
 * Builds a ribbon from nested widgets: the bar holds tabs and category pages, a category holds
 * panels, and a panel arranges elements in columns. A category that runs short of width collapses
 * panels from the right; a collapsed panel lends its body to a popup on a click and takes it back
 * when the popup hides. Commands run from the bar through its router, which learns only the id,
 * while the bar remembers the element that fired. Categories, their visible flags, tabs and pages
 * share one index and must be added together.
 */
#include "UiKit/Ribbon.h"
#include "UiKit/RibbonKeyTips.h"

#include <algorithm>

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace ui {

namespace {

constexpr int kRows = 3;
constexpr int kTitleHeight = 18;
constexpr int kWindows7AppHeight = 24;

// The text before the first line break is the name and the rest is the key tip: "Home\nH" gives
// "Home" and "H". Without a break the key tip is empty.
void splitKeyTip(const QString& text, QString& name, QString& keyTip)
{
    const qsizetype cut = text.indexOf(QLatin1Char('\n'));
    name = cut >= 0 ? text.left(cut) : text;
    keyTip = cut >= 0 ? text.mid(cut + 1) : QString();
}

void reloadImagesDeep(RibbonElement* element)
{
    // findChildren does not return the element itself, so it is reloaded separately.
    element->reloadImages();
    for (RibbonElement* child : element->findChildren<RibbonElement*>())
        child->reloadImages();
}

// Searches depth first, checking a group's own id before those of its elements, so the first match
// wins where an id occurs twice.
RibbonElement* findIn(RibbonElement* element, int id)
{
    if (element->id() == id)
        return element;
    if (auto* group = dynamic_cast<RibbonButtonGroup*>(element))
        for (RibbonElement* child : group->elements())
            if (RibbonElement* found = findIn(child, id))
                return found;
    return nullptr;
}

} // namespace

// --- panel ---

// The popup of a collapsed panel: it holds the panel's elements while it is open.
class RibbonPanel::Popup : public QFrame {
public:
    explicit Popup(RibbonPanel* panel) : QFrame(panel, Qt::Popup), m_panel(panel)
    {
        setFrameShape(QFrame::StyledPanel);
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::Button);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(4, 3, 4, 2);
        layout->setSpacing(2);
        m_title = new QLabel(panel->name(), this);
        m_title->setAlignment(Qt::AlignCenter);
        layout->addWidget(m_title);
    }
    void hold(QWidget* body)
    {
        auto* layout = static_cast<QVBoxLayout*>(this->layout());
        // Inserting into the layout also reparents the body to the popup, and takeBodyBack goes by
        // that parent. Index 0 puts the body above the title.
        layout->insertWidget(0, body);
        // The body was hidden when the panel collapsed, and changing its parent hides it too, so
        // it has to be shown explicitly.
        body->show();
    }

protected:
    // A Qt::Popup window closes itself on a click outside, without closePopup being called, so the
    // body's return hangs on the hide event.
    void hideEvent(QHideEvent* event) override
    {
        QFrame::hideEvent(event);
        m_panel->takeBodyBack();
    }

private:
    RibbonPanel* m_panel;
    QLabel* m_title;
};

RibbonPanel::RibbonPanel(const QString& name, int collapsedIcon, QWidget* parent)
    : QWidget(parent), m_name(name), m_icon(collapsedIcon), m_outer(new QVBoxLayout(this)), m_body(new QWidget(this)),
      m_collapsedButton(new QToolButton(this)), m_columns(new QHBoxLayout(m_body))
{
    // The bottom margin keeps the layout clear of the title strip that paintEvent draws. A
    // collapsed panel has no strip, and setCollapsed shrinks the margin for it.
    m_outer->setContentsMargins(4, 3, 4, kTitleHeight);
    m_outer->setSpacing(0);
    m_columns->setContentsMargins(0, 0, 0, 0);
    m_columns->setSpacing(4);
    m_outer->addWidget(m_body, 1);
    m_outer->addWidget(m_collapsedButton, 0, Qt::AlignTop | Qt::AlignHCenter);
    m_collapsedButton->setAutoRaise(true);
    m_collapsedButton->setText(twoLineCaption(name, m_collapsedButton->fontMetrics()));
    m_collapsedButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_collapsedButton->setArrowType(Qt::NoArrow);
    m_collapsedButton->hide();
    connect(m_collapsedButton, &QToolButton::clicked, this, [this] { openPopup(); });
    // The name under the panel is never cut.
    m_titleWidth = fontMetrics().horizontalAdvance(name) + 12;
    setMinimumWidth(m_titleWidth);
}

void RibbonPanel::setCollapsed(bool collapsed)
{
    if (collapsed == m_collapsed)
        return;
    // Set before the popup closes, because takeBodyBack reads it to decide whether the body is
    // shown.
    m_collapsed = collapsed;
    if (collapsed) {
        m_body->hide();
        if (RibbonBar* ribbon = [this]() -> RibbonBar* {
                for (QObject* p = parent(); p != nullptr; p = p->parent())
                    if (auto* bar = qobject_cast<RibbonBar*>(p))
                        return bar;
                return nullptr;
            }()) {
            // The picture of the panel's first command that has one of its own, else its image.
            QIcon icon;
            for (size_t i = 0; i < m_elements.size() && icon.isNull(); ++i)
                icon = ribbon->commandIcon(m_elements[i]->id());
            m_collapsedButton->setIcon(icon.isNull() ? ribbon->smallImages().icon(m_icon) : icon);
            m_collapsedButton->setIconSize(QSize(16, 16));
        }
        m_outer->setContentsMargins(4, 3, 4, 3);
        // The minimum set for the title would otherwise keep the collapsed panel as wide as its
        // name.
        setMinimumWidth(0);
        m_collapsedButton->show();
    } else {
        closePopup();
        takeBodyBack();
        m_collapsedButton->hide();
        m_outer->setContentsMargins(4, 3, 4, kTitleHeight);
        setMinimumWidth(m_titleWidth);
        m_body->show();
    }
    update();
}

int RibbonPanel::expandedWidth() const
{
    // Measures the body and not the panel, so the answer holds while the panel is collapsed too.
    // The 8 covers the left and right margins of 4.
    return std::max(m_body->sizeHint().width() + 8, m_titleWidth);
}

int RibbonPanel::collapsedWidth() const
{
    return std::max(m_collapsedButton->sizeHint().width(), 32) + 8;
}

void RibbonPanel::openPopup()
{
    if (!m_collapsed)
        return;
    if (m_popup == nullptr)
        m_popup = new Popup(this);
    // The body moves in before adjustSize, so that the popup is sized with the elements in it.
    m_popup->hold(m_body);
    m_popup->setPalette(palette());
    m_popup->adjustSize();
    m_popup->move(mapToGlobal(QPoint(0, height())));
    m_popup->show();
    // Moved left where it runs past the screen's right edge; its size is final once shown.
    if (const QScreen* shown = screen()) {
        const QRect room = shown->availableGeometry();
        const QRect popup = m_popup->frameGeometry();
        // On a screen from 0 to 1919, a popup 300 wide at 1700 has its limit at 1620 and moves 80
        // to the left. The outer max keeps a popup wider than the screen at the left edge.
        const int x = std::max(room.left(), std::min(popup.x(), room.right() + 1 - popup.width()));
        if (x != popup.x())
            m_popup->move(m_popup->pos() + QPoint(x - popup.x(), 0));
    }
}

void RibbonPanel::closePopup()
{
    if (m_popup != nullptr && m_popup->isVisible())
        m_popup->hide();
}

bool RibbonPanel::isPopupShown() const
{
    return m_popup != nullptr && m_popup->isVisible();
}

QWidget* RibbonPanel::popup() const
{
    return m_popup;
}

void RibbonPanel::takeBodyBack()
{
    // The parent tells where the body is, so a repeated call, as after closePopup in setCollapsed,
    // does nothing.
    if (m_body->parentWidget() == this)
        return;
    m_outer->insertWidget(0, m_body, 1);
    m_body->setVisible(!m_collapsed);
}

RibbonElement* RibbonPanel::add(RibbonElement* element)
{
    if (element == nullptr)
        return nullptr;
    // The body becomes the element's Qt parent and so its owner; the element moves with it into
    // the popup and is deleted with the panel.
    element->setParent(m_body);
    const bool ownColumn = element->isLarge() || element->kind() == RibbonKind::Separator;
    // A large element or a separator also ends the current small column, so the next small element
    // starts a new one to its right instead of filling up the old one.
    if (ownColumn) {
        m_smallColumn = nullptr;
        m_smallRows = 0;
        m_columns->addWidget(element, 0, element->kind() == RibbonKind::Separator ? Qt::Alignment() : Qt::AlignTop);
    } else {
        // Four small elements in succession give one column of three and a second holding the
        // fourth.
        if (m_smallColumn == nullptr || m_smallRows == kRows) {
            m_smallColumn = new QVBoxLayout;
            m_smallColumn->setContentsMargins(0, 0, 0, 0);
            m_smallColumn->setSpacing(0);
            m_smallColumn->addStretch(1);
            m_columns->addLayout(m_smallColumn);
            m_smallRows = 0;
        }
        // The stretch stays last in the column, which keeps the rows packed at the top.
        m_smallColumn->insertWidget(m_smallColumn->count() - 1, element, 0, Qt::AlignLeft);
        ++m_smallRows;
    }
    m_elements.push_back(element);
    element->show();
    reloadImagesDeep(element);
    return element;
}

RibbonElement* RibbonPanel::findById(int id) const
{
    for (RibbonElement* element : m_elements)
        if (RibbonElement* found = findIn(element, id))
            return found;
    return nullptr;
}

void RibbonPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect face = rect().adjusted(1, 1, -2, -2);
    painter.fillRect(face, palette().color(QPalette::Button));
    if (m_collapsed) {
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawRoundedRect(face, 3, 3);
        return;
    }
    const QRect title(face.left(), face.bottom() - kTitleHeight + 2, face.width(), kTitleHeight - 1);
    painter.fillRect(title, palette().color(QPalette::Midlight));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRoundedRect(face, 3, 3);
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.drawText(title, Qt::AlignCenter, m_name);
}

// --- category ---

RibbonCategory::RibbonCategory(const QString& name, QWidget* parent) : QWidget(parent), m_layout(new QHBoxLayout(this))
{
    splitKeyTip(name, m_name, m_keyTip);
    m_layout->setContentsMargins(2, 2, 2, 2);
    m_layout->setSpacing(2);
    m_layout->addStretch(1);
}

RibbonPanel* RibbonCategory::addPanel(const QString& name, int collapsedIcon)
{
    auto* panel = new RibbonPanel(name, collapsedIcon, this);
    // Inserted before the trailing stretch, so that the panels stay packed to the left in the
    // order they were added.
    m_layout->insertWidget(m_layout->count() - 1, panel);
    m_panels.push_back(panel);
    panel->show();
    return panel;
}

RibbonPanel* RibbonCategory::panel(int index) const
{
    return index >= 0 && index < panelCount() ? m_panels[static_cast<size_t>(index)] : nullptr;
}

// Deletes the panels from this position to the end; zero or a negative position removes them all.
// Their elements go with them, so pointers to either must not be used afterwards.
void RibbonCategory::removePanelsFrom(int position)
{
    if (position < 0)
        position = 0;
    while (panelCount() > position) {
        RibbonPanel* last = m_panels.back();
        m_panels.pop_back();
        delete last;
    }
}

bool RibbonCategory::event(QEvent* event)
{
    // The base class handles the event first, so the panels are fitted after its own work is done.
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::LayoutRequest:
    case QEvent::Resize:
    case QEvent::Show:
        fitPanels();
        break;
    default:
        break;
    }
    return handled;
}

void RibbonCategory::fitPanels()
{
    // Nothing to measure against before the category is on screen.
    if (m_fitting || !isVisible() || m_panels.empty())
        return;
    // Collapsing a panel changes margins and minimum widths, which can bring further layout
    // events; the flag keeps this method from running inside itself.
    m_fitting = true;
    const QMargins margins = m_layout->contentsMargins();
    const int available = width() - margins.left() - margins.right();
    const int gaps = m_layout->spacing() * static_cast<int>(m_panels.size() - 1);
    std::vector<bool> collapse(m_panels.size(), false);
    int total = gaps;
    // The sum starts from every panel expanded, whatever its present state, so panels open again
    // once the window is wide enough.
    for (RibbonPanel* panel : m_panels)
        total += panel->expandedWidth();
    // The last panels give way first: the first ones hold a category's main commands, which
    // must not turn into small buttons as soon as a later panel grows.
    for (size_t i = m_panels.size(); i-- > 0 && total > available;) {
        // With panels of 200, 150 and 100, two gaps of 2 and 400 available, the total is 454. If a
        // collapsed panel takes 48, the last saves 52 and leaves 402, so the second collapses as
        // well.
        collapse[i] = true;
        total -= m_panels[i]->expandedWidth() - m_panels[i]->collapsedWidth();
    }
    // Applied only after the choice is complete, so no panel changes while the widths are still
    // being added up.
    for (size_t i = 0; i < m_panels.size(); ++i)
        m_panels[i]->setCollapsed(collapse[i]);
    m_fitting = false;
}

RibbonElement* RibbonCategory::findById(int id) const
{
    for (RibbonPanel* panel : m_panels)
        if (RibbonElement* found = panel->findById(id))
            return found;
    return nullptr;
}

// --- bar ---

RibbonBar::RibbonBar(CommandRouter& router, QWidget* parent)
    : QWidget(parent), m_router(router), m_topRow(new QHBoxLayout), m_tabRow(new QHBoxLayout),
      m_tabs(new QTabBar(this)), m_pages(new QStackedWidget(this)), m_keyTips(new RibbonKeyTips(this))
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(2, 2, 2, 2);
    outer->setSpacing(0);
    m_topRow->setContentsMargins(0, 0, 0, 0);
    m_topRow->setSpacing(6);
    m_tabRow->setContentsMargins(0, 0, 0, 0);
    m_tabRow->setSpacing(2);
    m_tabs->setDrawBase(false);
    m_tabs->setExpanding(false);
    m_topRow->addWidget(m_tabs, 0, Qt::AlignBottom);
    m_topRow->addStretch(1);
    m_topRow->addLayout(m_tabRow);
    outer->addLayout(m_topRow);
    outer->addWidget(m_pages);
    // Three rows of 22, the title strip of 18 and 14 more make 98 pixels. The height is fixed, so
    // switching categories does not move what lies below.
    m_pages->setFixedHeight(kRows * 22 + kTitleHeight + 14);
    // The panels collapse to fit the window; they never make it wider.
    m_pages->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) { onTabChanged(index); });
}

RibbonBar::~RibbonBar() = default;

void RibbonBar::setImages(const IconStrip& small, const IconStrip& large)
{
    m_small = small;
    m_large = large;
    refreshElementImages();
}

void RibbonBar::setCommandIcons(std::map<int, QIcon> icons)
{
    m_commandIcons = std::move(icons);
    refreshElementImages();
}

QIcon RibbonBar::commandIcon(int id) const
{
    // An empty icon for an unknown id lets a collapsing panel go on to its next element.
    const auto found = m_commandIcons.find(id);
    return found != m_commandIcons.end() ? found->second : QIcon();
}

void RibbonBar::refreshElementImages()
{
    // The search goes through all levels and also reaches a body held by an open popup, since the
    // popup is a child of its panel.
    for (RibbonElement* element : findChildren<RibbonElement*>())
        element->reloadImages();
}

RibbonButton* RibbonBar::setApplicationButton(int id, const QImage& image, const QString& toolTip,
                                              const QString& description, int side)
{
    // A second call replaces the button, so a pointer returned earlier is no longer valid.
    delete m_appButton;
    m_appButton = new RibbonButton(id, QString(), -1, -1, this);
    m_appButton->setCustomIcon(QIcon(QPixmap::fromImage(image)));
    // The requested side is kept apart from the size in use: a side of 40 becomes 24 in the
    // Windows 7 look and returns to 40 when the look is turned off.
    m_appSide = side;
    m_appButton->setFixedButtonSize(m_windows7Look ? kWindows7AppHeight : side);
    m_appButton->setDescription(description);
    m_appButton->setToolTipText(toolTip);
    m_topRow->insertWidget(0, m_appButton, 0, m_windows7Look ? Qt::AlignBottom : Qt::AlignTop);
    return m_appButton;
}

void RibbonBar::setWindows7Look(bool on)
{
    m_windows7Look = on;
    // The Windows 7 look puts a low application button on the tab row.
    if (m_appButton != nullptr) {
        m_appButton->setFixedButtonSize(on ? kWindows7AppHeight : m_appSide);
        m_topRow->setAlignment(m_appButton, on ? Qt::AlignBottom : Qt::AlignTop);
    }
}

int RibbonBar::captionHeight() const
{
    return std::max(m_tabs->sizeHint().height(), m_tabs->height());
}

RibbonCategory* RibbonBar::addCategory(const QString& name)
{
    auto* category = new RibbonCategory(name, m_pages);
    // The page and list entries come before the tab, because QTabBar makes its first tab current
    // at once and onTabChanged then needs the page to exist.
    m_pages->addWidget(category);
    m_categories.push_back(category);
    m_visible.push_back(true);
    m_tabs->addTab(category->name());
    return category;
}

RibbonCategory* RibbonBar::category(int index) const
{
    return index >= 0 && index < categoryCount() ? m_categories[static_cast<size_t>(index)] : nullptr;
}

int RibbonBar::indexOf(const RibbonCategory* category) const
{
    for (int i = 0; i < categoryCount(); ++i)
        if (m_categories[static_cast<size_t>(i)] == category)
            return i;
    return -1;
}

int RibbonBar::findCategory(const QString& name) const
{
    for (int i = 0; i < categoryCount(); ++i)
        if (m_categories[static_cast<size_t>(i)]->name() == name)
            return i;
    return -1;
}

RibbonCategory* RibbonBar::activeCategory() const
{
    // QTabBar reports -1 when it has no current tab, which category turns into null.
    return category(m_tabs->currentIndex());
}

bool RibbonBar::setActiveCategory(RibbonCategory* category)
{
    const int index = indexOf(category);
    // A hidden category is refused, not brought back; showCategory has to be called first.
    if (index < 0 || !m_visible[static_cast<size_t>(index)])
        return false;
    m_tabs->setCurrentIndex(index);
    return true;
}

void RibbonBar::showCategory(RibbonCategory* category, bool show)
{
    const int index = indexOf(category);
    if (index < 0 || m_visible[static_cast<size_t>(index)] == show)
        return;
    // The flag changes before the tab does, because hiding the current tab can make QTabBar select
    // another and call onTabChanged from within.
    m_visible[static_cast<size_t>(index)] = show;
    m_tabs->setTabVisible(index, show);
}

bool RibbonBar::isCategoryVisible(const RibbonCategory* category) const
{
    const int index = indexOf(category);
    return index >= 0 && m_visible[static_cast<size_t>(index)];
}

void RibbonBar::onTabChanged(int tabIndex)
{
    // The page is switched before the signal, so listeners find the new one in place. The signal
    // also goes out for -1, which has no category.
    if (tabIndex >= 0 && tabIndex < m_pages->count())
        m_pages->setCurrentIndex(tabIndex);
    emit activeCategoryChanged(tabIndex);
}

RibbonElement* RibbonBar::addTabElement(RibbonElement* element)
{
    if (element == nullptr)
        return nullptr;
    // Buttons on the tab row are forced to the small form; other elements are taken as they are.
    if (auto* button = dynamic_cast<RibbonButton*>(element))
        button->setSmall(true);
    element->setParent(this);
    m_tabRow->addWidget(element, 0, Qt::AlignVCenter);
    m_tabElements.push_back(element);
    element->show();
    reloadImagesDeep(element);
    return element;
}

// With visibleOnly, the elements of hidden categories are passed over, but the tab row and the
// application button are searched either way. Categories come first, so their element wins where
// an id is shared.
RibbonElement* RibbonBar::findById(int id, bool visibleOnly) const
{
    for (size_t i = 0; i < m_categories.size(); ++i) {
        if (visibleOnly && !m_visible[i])
            continue;
        if (RibbonElement* found = m_categories[i]->findById(id))
            return found;
    }
    for (RibbonElement* element : m_tabElements)
        if (RibbonElement* found = findIn(element, id))
            return found;
    if (m_appButton != nullptr && m_appButton->id() == id)
        return m_appButton;
    return nullptr;
}

bool RibbonBar::execute(RibbonElement* element)
{
    if (element == nullptr || element->id() <= 0)
        return false;
    // The handler may rebuild the panel that holds the element.
    const QPointer<RibbonElement> previous = m_fired;
    // Set only while the handler runs. Restoring the former value lets a handler run another
    // command and still find its own element afterwards; a QPointer turns null if that element is
    // deleted meanwhile.
    m_fired = element;
    const bool ran = m_router.execute(element->id());
    m_fired = previous;
    return ran;
}

bool RibbonBar::execute(int id)
{
    if (id <= 0)
        return false;
    const QPointer<RibbonElement> previous = m_fired;
    // A command run by id has no element, so one started inside another command's handler is not
    // taken for the outer element's.
    m_fired = nullptr;
    const bool ran = m_router.execute(id);
    m_fired = previous;
    return ran;
}

} // namespace ui
