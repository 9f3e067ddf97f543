/*
 * Wraps plain Qt widgets as ribbon elements. What the user does in one, such as a click, a picked
 * item or a moved slider, ends in fire(), which hands the element to the RibbonBar found among its
 * parents. State comes back through applyCmdUI(), which turns a CmdUI record into the enabled
 * state, the check and the caption. The base class stores captions and image indexes, and each
 * element pushes them into its inner widgets in refreshText() and refreshImages(). Images are
 * looked up in the bar, so an element that joins one later has to reload them.
 */
#include "UiKit/RibbonElements.h"

#include <QFontMetrics>

#include <algorithm>
#include <cstdlib>

#include <QCheckBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSlider>
#include <QToolButton>

#include "UiKit/Ribbon.h"
#include "UiKit/SysColor.h"

namespace ui {

namespace {

// Height in pixels of an element that takes one row; a large button is at least three of these
// high, 66 pixels.
constexpr int kSmallHeight = 22;

// Room for the frame and the arrow of a combo box beside its text.
constexpr int kComboChrome = 30;

// Giving the owner to the layout's constructor installs the layout on that widget, which then owns
// it. A widget holds one layout, so this is called once per element.
QHBoxLayout* rowLayout(QWidget* owner)
{
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    return layout;
}

// The grey frame keeps white and other light colours visible on a light menu. A one-pixel pen
// draws a rectangle one pixel wider than the size given, so side - 1 puts the frame on the last
// pixels: 0 to 15 for a side of 16.
QIcon swatch(uint32_t colorRef, int side = 16)
{
    QPixmap pixmap(side, side);
    pixmap.fill(fromColorRef(colorRef));
    QPainter painter(&pixmap);
    painter.setPen(QColor(128, 128, 128));
    painter.drawRect(0, 0, side - 1, side - 1);
    return QIcon(pixmap);
}

// The colours of the drop-down, a row of greys and the usual hues.
constexpr uint32_t kPaletteColors[] = {
    0x000000, 0x404040, 0x808080, 0xC0C0C0, 0xFFFFFF, 0x0000FF, 0x0080FF, 0x00FFFF,
    0x00FF00, 0x808000, 0xFF0000, 0xFF0080, 0x800080, 0x000080, 0x008000, 0x800000,
};

} // namespace

// Breaks a caption wider than 64 pixels at the space nearest its middle. "Paste Special Now" has
// 17 characters, so the middle is 8; its spaces at 5 and 13 are 3 and 5 away, and the result is
// "Paste" above "Special Now". Of two spaces equally near, the earlier one stays, as the
// comparison is strict. A caption without a space, or with a line break already, comes back
// unchanged.
QString twoLineCaption(const QString& caption, const QFontMetrics& metrics)
{
    constexpr int kOneLineWidth = 64;
    if (caption.contains(QLatin1Char('\n')) || metrics.horizontalAdvance(caption) <= kOneLineWidth)
        return caption;
    const qsizetype middle = caption.size() / 2;
    qsizetype best = -1;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption.at(i) == QLatin1Char(' ') && (best < 0 || std::abs(i - middle) < std::abs(best - middle)))
            best = i;
    }
    if (best < 0)
        return caption;
    // The line break takes the place of the space, hence best + 1.
    return caption.left(best) + QLatin1Char('\n') + caption.mid(best + 1);
}

RibbonElement::RibbonElement(RibbonKind kind, int id, const QString& text, QWidget* parent)
    : QWidget(parent), m_kind(kind), m_id(id)
{
    // Elements without a command (id 0 or -1, e.g. a menu-only button) stay out of the
    // update pass, which would disable them.
    if (id > 0)
        setCommandId(this, id);
    // While this constructor runs, virtual calls reach the base versions, and the inner widgets of
    // derived classes do not exist yet. That is why derived constructors pass an empty caption
    // here and call setText() again once their widgets are built.
    RibbonElement::setText(text);
}

void RibbonElement::setText(const QString& text)
{
    // "Caption\nk": what follows the line break is the key tip.
    const qsizetype cut = text.indexOf(QLatin1Char('\n'));
    if (cut >= 0) {
        m_text = text.left(cut);
        m_keyTip = text.mid(cut + 1);
    } else {
        // Without a line break the key tip from an earlier caption stays in force.
        m_text = text;
    }
    // Both calls read the stored text, so they have to follow the assignment.
    refreshText();
    updateToolTip();
}

void RibbonElement::setDescription(const QString& description)
{
    m_description = description;
    updateToolTip();
}

void RibbonElement::setToolTipText(const QString& tip)
{
    m_toolTipText = tip;
    updateToolTip();
}

void RibbonElement::updateToolTip()
{
    // Without a tool tip of its own an element shows its caption.
    const QString tip = m_toolTipText.isEmpty() ? m_text : m_toolTipText;
    setToolTip(m_description.isEmpty() ? tip : tip + QLatin1Char('\n') + m_description);
}

// The two numbers are indexes into the bar's small and large image strips. A RibbonButton with a
// negative large index counts as small.
void RibbonElement::setImages(int smallImage, int largeImage)
{
    m_smallImage = smallImage;
    m_largeImage = largeImage;
    refreshImages();
}

// Walks up the parent chain on each call instead of keeping a pointer, so the answer stays right
// after the element moves to another parent. The result is null while no ribbon is above it, and
// callers must check for that.
RibbonBar* RibbonElement::bar() const
{
    for (QObject* p = parent(); p != nullptr; p = p->parent())
        if (auto* ribbon = qobject_cast<RibbonBar*>(p))
            return ribbon;
    return nullptr;
}

void RibbonElement::fire()
{
    if (RibbonBar* ribbon = bar())
        ribbon->execute(this);
}

// Applies one command state. A missing enable value means enabled, while a missing check or text
// leaves that part of the element as it is. If both check and radio are given, check wins.
void RibbonElement::applyCmdUI(const CmdUI& state)
{
    const bool enabled = state.enable.value_or(true);
    if (isEnabled() != enabled)
        setEnabled(enabled);
    if (state.check)
        applyCheck(*state.check);
    else if (state.radio)
        applyCheck(*state.radio ? 1 : 0);
    // Comparing first spares the inner widget a refresh when the caption has not changed.
    if (state.text && *state.text != m_text)
        setText(*state.text);
}

// Elements without a check state ignore it; the button and the check box override this.
void RibbonElement::applyCheck(int) {}

// --- button ---

RibbonButton::RibbonButton(int id, const QString& text, int smallImage, int largeImage, QWidget* parent)
    : RibbonElement(RibbonKind::Button, id, QString(), parent), m_button(new QToolButton(this))
{
    m_button->setAutoRaise(true);
    auto* layout = rowLayout(this);
    layout->addWidget(m_button);
    // Qt emits clicked() for a user's click but not for setChecked(), so a state set through
    // applyCheck() does not run the command again.
    connect(m_button, &QToolButton::clicked, this, [this] { fire(); });
    setImages(smallImage, largeImage);
    setText(text);
}

// setSmall(true) overrules a large image, which is how a button group keeps its buttons one row
// high.
bool RibbonButton::isLarge() const
{
    return !m_small && largeImage() >= 0;
}

void RibbonButton::setSmall(bool small)
{
    m_small = small;
    refreshImages();
}

// An empty caption takes precedence over the size and gives an icon alone. Otherwise a large
// button carries its text under the icon, in up to two lines unless the caller broke it further.
void RibbonButton::refreshText()
{
    m_button->setText(isLarge() ? twoLineCaption(text(), m_button->fontMetrics()) : text());
    m_button->setToolButtonStyle(text().isEmpty() ? Qt::ToolButtonIconOnly
                                 : isLarge()      ? Qt::ToolButtonTextUnderIcon
                                                  : Qt::ToolButtonTextBesideIcon);
}

// The custom icon goes before whatever the bar offers; setting a null icon brings the bar's image
// back.
void RibbonButton::setCustomIcon(const QIcon& icon)
{
    m_customIcon = icon;
    refreshImages();
}

// Picks the first icon that is not null: the custom one, the bar's own picture for the command,
// then the strip image of the matching size. Without a bar just the custom icon can appear.
void RibbonButton::refreshImages()
{
    const RibbonBar* ribbon = bar();
    QIcon icon = m_customIcon;
    if (icon.isNull() && ribbon != nullptr)
        icon = ribbon->commandIcon(id());
    if (icon.isNull() && ribbon != nullptr)
        icon = isLarge() ? ribbon->largeImages().icon(largeImage()) : ribbon->smallImages().icon(smallImage());
    m_button->setIcon(icon);
    // A fixed side leaves 8 pixels around the icon: a side of 40 gives an icon of 32. Without one
    // the icon is 32 or 16 pixels.
    const int iconSide = m_fixedSide > 0 ? m_fixedSide - 8 : isLarge() ? 32 : 16;
    m_button->setIconSize(QSize(iconSide, iconSide));
    if (m_fixedSide > 0)
        m_button->setFixedSize(m_fixedSide, m_fixedSide);
    else
        m_button->setMinimumHeight(isLarge() ? 3 * kSmallHeight : 0);
    // Caption breaks and the text position depend on isLarge(), so a change of image or size has
    // to end with the text.
    refreshText();
}

void RibbonButton::setFixedButtonSize(int side)
{
    m_fixedSide = side;
    refreshImages();
}

// Replaces the menu as a whole; deleting the old one takes its submenus, actions and connections
// along. With defaultCommand the button is split, so its face runs the command and its arrow opens
// the menu; otherwise a press anywhere opens the menu.
void RibbonButton::setMenu(const std::vector<MenuItem>& items, bool defaultCommand, bool rightAlign)
{
    delete m_menu;
    m_menu = new QMenu(this);
    fillMenu(m_menu, items);
    m_menuRightAligned = rightAlign;
    if (rightAlign)
        m_menu->installEventFilter(this);
    m_button->setMenu(m_menu);
    m_button->setPopupMode(defaultCommand ? QToolButton::MenuButtonPopup : QToolButton::InstantPopup);
}

bool RibbonButton::eventFilter(QObject* watched, QEvent* event)
{
    // The tool button places its menu by the left edge; a right-aligned one moves over once
    // its size is known, never past the screen's left edge.
    if (watched == m_menu && m_menuRightAligned && event->type() == QEvent::Show) {
        // With the button's right edge at 300 and a menu 120 wide the menu starts at 180. With the
        // edge at 80 it would start at -40, and the screen's left edge is used instead.
        int x = m_button->mapToGlobal(QPoint(m_button->width(), 0)).x() - m_menu->width();
        if (const QScreen* screen = m_button->screen())
            x = std::max(x, screen->availableGeometry().left());
        m_menu->move(x, m_menu->y());
    }
    return RibbonElement::eventFilter(watched, event);
}

// Builds the menu recursively. An item with children becomes a submenu, and its id and flags are
// not used; an item with id 0 and no text becomes a separator; the others become commands.
void RibbonButton::fillMenu(QMenu* menu, const std::vector<MenuItem>& items)
{
    for (const MenuItem& item : items) {
        if (!item.items.empty()) {
            fillMenu(menu->addMenu(item.text), item.items);
            continue;
        }
        if (item.id == 0 && item.text.isEmpty()) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(item.text);
        action->setCheckable(item.checked);
        action->setChecked(item.checked);
        action->setEnabled(item.enabled);
        setCommandId(action, item.id);
        // The lambda outlives the loop and perhaps the items as well, so it holds a copy of the
        // number. It looks the bar up when triggered, so a menu may be filled before its button
        // joins a bar.
        const int itemId = item.id;
        connect(action, &QAction::triggered, this, [this, itemId] {
            if (RibbonBar* ribbon = bar())
                ribbon->execute(itemId);
        });
    }
}

bool RibbonButton::isChecked() const
{
    return m_button->isChecked();
}

void RibbonButton::setChecked(bool checked)
{
    // QAbstractButton ignores setChecked() on a button that is not checkable. A button therefore
    // turns checkable with its first check state and stays so.
    m_button->setCheckable(true);
    m_button->setChecked(checked);
}

void RibbonButton::applyCheck(int check)
{
    setChecked(check != 0);
}

// --- check box ---

namespace {
// A check box that leaves its tick to the program.
class ProgramCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    // Qt calls this on a click to flip the tick. With an empty body the click still emits
    // clicked() and runs the command, but the tick waits for setChecked() or applyCheck().
    void nextCheckState() override {}
};
} // namespace

RibbonCheckBox::RibbonCheckBox(int id, const QString& text, QWidget* parent)
    : RibbonElement(RibbonKind::CheckBox, id, QString(), parent), m_box(new ProgramCheckBox(this))
{
    auto* layout = rowLayout(this);
    layout->addWidget(m_box);
    setFixedHeight(kSmallHeight);
    connect(m_box, &QCheckBox::clicked, this, [this] { fire(); });
    setText(text);
}

bool RibbonCheckBox::isChecked() const
{
    return m_box->isChecked();
}

void RibbonCheckBox::setChecked(bool checked)
{
    m_box->setChecked(checked);
}

void RibbonCheckBox::refreshText()
{
    m_box->setText(text());
}

void RibbonCheckBox::applyCheck(int check)
{
    // Values other than 0 tick the box, so a state of 2 looks the same as 1.
    m_box->setChecked(check != 0);
}

// --- colour button ---

RibbonColorButton::RibbonColorButton(int id, const QString& text, int largeImage, QWidget* parent)
    : RibbonElement(RibbonKind::ColorButton, id, QString(), parent), m_button(new QToolButton(this)),
      m_menu(new QMenu(this))
{
    m_button->setAutoRaise(true);
    m_button->setMenu(m_menu);
    // The button's own click is not connected, so the command runs after a colour has been chosen
    // from the menu.
    m_button->setPopupMode(QToolButton::InstantPopup);
    auto* layout = rowLayout(this);
    layout->addWidget(m_button);
    setImages(-1, largeImage);
    setText(text);
    rebuildMenu();
}

// Keeps the low 24 bits, so 0xFF0000FF is stored as 0x000000FF. This redraws the icon without
// running the command, which suits a colour set by the program.
void RibbonColorButton::setColor(uint32_t colorRef)
{
    m_color = colorRef & 0x00FFFFFF;
    refreshImages();
}

void RibbonColorButton::enableAutomaticButton(const QString& label, uint32_t colorRef)
{
    m_hasAutomatic = true;
    m_automaticLabel = label;
    m_automaticColor = colorRef;
    rebuildMenu();
}

void RibbonColorButton::enableOtherButton(const QString& label, const QString& toolTip)
{
    m_hasOther = true;
    m_otherLabel = label;
    m_otherToolTip = toolTip;
    rebuildMenu();
}

// The colour is stored before the command runs, so that the handler finds the new one.
void RibbonColorButton::chooseColor(uint32_t colorRef)
{
    setColor(colorRef);
    fire();
}

// An empty result from the picker leaves the colour alone and runs no command.
void RibbonColorButton::chooseOtherColor()
{
    if (const std::optional<uint32_t> chosen = host().pickColor(m_color, m_customColors))
        chooseColor(*chosen);
}

// Rebuilds the menu from the stored options. clear() deletes the actions the menu owns, and their
// connections with them, so repeated calls leave no doubles. The order is the automatic colour,
// the palette, then the entry for other colours.
void RibbonColorButton::rebuildMenu()
{
    m_menu->clear();
    if (m_hasAutomatic) {
        QAction* automatic = m_menu->addAction(swatch(m_automaticColor), m_automaticLabel);
        connect(automatic, &QAction::triggered, this, [this] { chooseColor(m_automaticColor); });
        m_menu->addSeparator();
    }
    for (uint32_t color : kPaletteColors) {
        QAction* action = m_menu->addAction(swatch(color), fmt("#%06X", static_cast<unsigned>(color)));
        connect(action, &QAction::triggered, this, [this, color] { chooseColor(color); });
    }
    if (m_hasOther) {
        m_menu->addSeparator();
        QAction* other = m_menu->addAction(m_otherLabel);
        other->setToolTip(m_otherToolTip);
        connect(other, &QAction::triggered, this, [this] { chooseOtherColor(); });
    }
}

void RibbonColorButton::refreshText()
{
    m_button->setText(text());
    m_button->setToolButtonStyle(isLarge() ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonTextBesideIcon);
}

// Composes the icon by hand, so each change of colour or image comes through here. Without a bar
// the picture stays transparent above the colour strip.
void RibbonColorButton::refreshImages()
{
    // The image with a bar of the chosen colour under it.
    const int side = isLarge() ? 32 : 16;
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    if (const RibbonBar* ribbon = bar()) {
        const QIcon own = ribbon->commandIcon(id());
        const QPixmap image = !own.isNull() ? own.pixmap(side, side)
                              : isLarge()   ? ribbon->largeImages().pixmap(largeImage())
                                            : ribbon->smallImages().pixmap(smallImage());
        if (!image.isNull())
            painter.drawPixmap(0, 0, side, side, image);
    }
    // A quarter of the icon: 8 pixels of 32, or 4 of 16. The strip is painted after the image and
    // covers its lowest rows.
    const int barHeight = side / 4;
    painter.fillRect(0, side - barHeight, side, barHeight, fromColorRef(m_color));
    // Drawing has to be finished before the pixmap is copied into an icon.
    painter.end();
    m_button->setIcon(QIcon(pixmap));
    m_button->setIconSize(QSize(side, side));
    m_button->setMinimumHeight(isLarge() ? 3 * kSmallHeight : 0);
}

// --- edit ---

RibbonEdit::RibbonEdit(int id, int width, const QString& label, int smallImage, QWidget* parent)
    : RibbonElement(RibbonKind::Edit, id, QString(), parent), m_label(new QLabel(this)),
      m_edit(new QLineEdit(this))
{
    auto* layout = rowLayout(this);
    layout->addWidget(m_label);
    layout->addWidget(m_edit);
    m_edit->setFixedWidth(width > 0 ? width : 60);
    setFixedHeight(kSmallHeight);
    m_edit->installEventFilter(this);
    connect(m_edit, &QLineEdit::returnPressed, this, [this] { fire(); });
    setImages(smallImage, -1);
    setText(label);
}

RibbonEdit::~RibbonEdit()
{
    // The callback must not hear of the focus loss of a dying edit.
    m_edit->removeEventFilter(this);
}

QString RibbonEdit::editText() const
{
    return m_edit->text();
}

// The command is tied to the Enter key, so text set here does not run it.
void RibbonEdit::setEditText(const QString& text)
{
    m_edit->setText(text);
}

void RibbonEdit::setCallback(Callback callback, int64_t value)
{
    m_callback = std::move(callback);
    // Tests the member, because the parameter has been moved from. An empty callback also resets
    // the value to 0.
    m_value = m_callback ? value : 0;
}

// Reports focus changes and left presses to the callback before the edit handles them itself. A
// click into an edit without focus can bring two calls, one for the focus and one for the press.
// The event is then passed on.
bool RibbonEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit && m_callback) {
        const QEvent::Type type = event->type();
        bool notify = type == QEvent::FocusIn || type == QEvent::FocusOut;
        if (type == QEvent::MouseButtonPress)
            notify = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        if (notify) {
            // A copy: the owner may replace the callback from inside it.
            const Callback callback = m_callback;
            callback(m_value, 0);
        }
    }
    return RibbonElement::eventFilter(watched, event);
}

void RibbonEdit::refreshText()
{
    m_label->setText(text());
    // A hidden label takes neither width nor spacing in the layout.
    m_label->setVisible(!text().isEmpty());
}

// --- combo box ---

RibbonComboBox::RibbonComboBox(int id, bool hasEditBox, int width, const QString& label, int smallImage,
                               QWidget* parent)
    : RibbonElement(RibbonKind::ComboBox, id, QString(), parent), m_label(new QLabel(this)),
      m_combo(new QComboBox(this))
{
    auto* layout = rowLayout(this);
    layout->addWidget(m_label);
    layout->addWidget(m_combo);
    m_combo->setEditable(hasEditBox);
    // The edit field chooses among the items; typed text never becomes an item, and text that
    // names none gives way to the chosen item again.
    m_combo->setInsertPolicy(QComboBox::NoInsert);
    // A combo box that is not editable has no line edit, and nothing is connected then.
    if (QLineEdit* edit = m_combo->lineEdit())
        connect(edit, &QLineEdit::returnPressed, this, [this] {
            // The whole text must match, case included. With no item chosen the index is -1 and
            // its text is empty, so the typed text is cleared.
            if (m_combo->findText(m_combo->currentText(), Qt::MatchFixedString | Qt::MatchCaseSensitive) < 0)
                m_combo->setEditText(m_combo->itemText(m_combo->currentIndex()));
        });
    m_width = width > 0 ? width : 77;
    m_combo->setFixedWidth(m_width);
    setFixedHeight(kSmallHeight);
    // activated() reports choices made by the user, whereas currentIndexChanged() below also
    // follows the program. The command therefore runs for the first and the width adapts to both.
    connect(m_combo, &QComboBox::activated, this, [this](int index) { onSelectItem(index); });
    // The width is the least one: our fonts run wider than the ones the widths were chosen
    // for, and the chosen item must not show cut.
    connect(m_combo, &QComboBox::currentIndexChanged, this, [this] {
        // With a least width of 77, a text 60 pixels wide needs 90 and widens the box; one of 20
        // needs 50, and the box goes back to 77.
        const int need = m_combo->fontMetrics().horizontalAdvance(m_combo->currentText()) + kComboChrome;
        m_combo->setFixedWidth(std::max(m_width, need));
    });
    setImages(smallImage, -1);
    setText(label);
}

// Returns the index of the new item. QComboBox selects the first item put into an empty box by
// itself, so that one addition resets the selection; later ones leave a choice in place.
int RibbonComboBox::addItem(const QString& text, int64_t data)
{
    m_combo->addItem(text, QVariant::fromValue<qlonglong>(data));
    // The drop-down shows every item whole, however narrow the box is.
    const int need = m_combo->fontMetrics().horizontalAdvance(text) + kComboChrome;
    if (need > m_combo->view()->minimumWidth())
        m_combo->view()->setMinimumWidth(need);
    // Items are added without a selection, as the ribbon's combo boxes start.
    if (m_combo->count() == 1)
        m_combo->setCurrentIndex(-1);
    return m_combo->count() - 1;
}

int RibbonComboBox::count() const
{
    return m_combo->count();
}

// Undoes the growth as well as the content. Otherwise the box and its drop-down would keep the
// widths measured for the old items.
void RibbonComboBox::removeAllItems()
{
    m_combo->clear();
    m_combo->setFixedWidth(m_width);
    m_combo->view()->setMinimumWidth(0);
}

QString RibbonComboBox::itemText(int index) const
{
    return index >= 0 && index < count() ? m_combo->itemText(index) : QString();
}

// An index out of range gives 0, which cannot be told from an item whose data is 0.
int64_t RibbonComboBox::itemData(int index) const
{
    return index >= 0 && index < count() ? m_combo->itemData(index).toLongLong() : 0;
}

int RibbonComboBox::curSel() const
{
    return m_combo->currentIndex();
}

// An index out of range clears the selection and returns false. No command runs in either case.
bool RibbonComboBox::selectItem(int index)
{
    const bool inRange = index >= 0 && index < count();
    m_combo->setCurrentIndex(inRange ? index : -1);
    return inRange;
}

// If several items share the data, the first one is returned.
int RibbonComboBox::findItemByData(int64_t data) const
{
    for (int i = 0; i < count(); ++i)
        if (itemData(i) == data)
            return i;
    return -1;
}

QString RibbonComboBox::editText() const
{
    return m_combo->currentText();
}

// Without an edit field the text has to name an item; if none matches, findText() gives -1 and the
// selection is cleared.
void RibbonComboBox::setEditText(const QString& text)
{
    if (m_combo->isEditable())
        m_combo->setEditText(text);
    else
        selectItem(m_combo->findText(text));
}

// Handles a choice by the user. The selection is set first, so that the command and then the
// callback both see it. The callback is copied because it may replace itself while it runs.
void RibbonComboBox::onSelectItem(int index)
{
    selectItem(index);
    fire();
    if (m_callback) {
        const SelectionCallback callback = m_callback;
        callback(id(), index);
    }
}

void RibbonComboBox::refreshText()
{
    m_label->setText(text());
    m_label->setVisible(!text().isEmpty());
}

// --- slider ---

RibbonSlider::RibbonSlider(int id, int width, QWidget* parent)
    : RibbonElement(RibbonKind::Slider, id, QString(), parent), m_slider(new QSlider(Qt::Horizontal, this)),
      m_zoomOut(new QToolButton(this)), m_zoomIn(new QToolButton(this))
{
    auto* layout = rowLayout(this);
    m_zoomOut->setText(QStringLiteral("-"));
    m_zoomIn->setText(QStringLiteral("+"));
    m_zoomOut->setAutoRaise(true);
    m_zoomIn->setAutoRaise(true);
    layout->addWidget(m_zoomOut);
    layout->addWidget(m_slider);
    layout->addWidget(m_zoomIn);
    m_slider->setFixedWidth(width > 0 ? width : 100);
    setFixedHeight(kSmallHeight);
    setZoomButtons(false);
    // Dragging, keys and the zoom buttons all change the value and so run the command. setRange()
    // and setPos() block this signal for changes made by the program.
    connect(m_slider, &QSlider::valueChanged, this, [this] { fire(); });
    // setValue() keeps to the range: in a range starting at 0, a step of 10 down from 5 ends at 0.
    // At the end of the range nothing changes, and no command runs.
    connect(m_zoomOut, &QToolButton::clicked, this, [this] { m_slider->setValue(m_slider->value() - m_slider->pageStep()); });
    connect(m_zoomIn, &QToolButton::clicked, this, [this] { m_slider->setValue(m_slider->value() + m_slider->pageStep()); });
}

void RibbonSlider::setZoomButtons(bool on)
{
    m_zoomOut->setVisible(on);
    m_zoomIn->setVisible(on);
}

// A narrower range can move the current value, which would run the command if the signal were not
// blocked.
void RibbonSlider::setRange(int lo, int hi)
{
    const QSignalBlocker quiet(m_slider);
    m_slider->setRange(lo, hi);
}

int RibbonSlider::pos() const
{
    return m_slider->value();
}

void RibbonSlider::setPos(int pos)
{
    const QSignalBlocker quiet(m_slider);
    m_slider->setValue(pos);
}

// --- group, separator, label ---

RibbonButtonGroup::RibbonButtonGroup(QWidget* parent) : RibbonElement(RibbonKind::ButtonGroup, 0, QString(), parent)
{
    auto* layout = rowLayout(this);
    layout->setSpacing(1);
    setFixedHeight(kSmallHeight);
}

// Takes the element over as a child, which makes the group its owner. Null is ignored, and buttons
// are made small to fit the single row.
void RibbonButtonGroup::add(RibbonElement* element)
{
    if (element == nullptr)
        return;
    if (auto* button = dynamic_cast<RibbonButton*>(element))
        button->setSmall(true);
    element->setParent(this);
    static_cast<QHBoxLayout*>(layout())->addWidget(element);
    m_elements.push_back(element);
    // setParent() hides a widget, so it has to be shown again.
    element->show();
    // A group already in a bar gives its new element the bar's images.
    element->reloadImages();
}

RibbonSeparator::RibbonSeparator(QWidget* parent) : RibbonElement(RibbonKind::Separator, 0, QString(), parent)
{
    setFixedWidth(7);
}

void RibbonSeparator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Mid));
    const int x = width() / 2;
    // Leaves 4 pixels free at both ends: at a height of 22 the line runs from 4 to 17.
    painter.drawLine(x, 4, x, height() - 5);
}

RibbonLabel::RibbonLabel(const QString& text, QWidget* parent)
    : RibbonElement(RibbonKind::Label, 0, QString(), parent), m_label(new QLabel(this))
{
    auto* layout = rowLayout(this);
    layout->addWidget(m_label);
    setFixedHeight(kSmallHeight);
    setText(text);
}

void RibbonLabel::refreshText()
{
    m_label->setText(text());
}

} // namespace ui
