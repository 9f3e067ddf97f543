/*
 * Implements two ribbon buttons that open a popup below themselves: a grid of cells for the size
 * of a table, and a list of pictures with labels in captioned groups. Each popup is created at the
 * first opening and kept as a child of its button. It turns mouse positions into indexes and
 * paints, while the button holds the geometry and reacts to the choice by closing the popup and
 * then running the command. The table size is kept in two variables shared by all table buttons,
 * whereas a list button holds its own choice.
 */
#include "UiKit/RibbonGallery.h"

#include <QFrame>
#include <QVBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

#include "UiKit/Ribbon.h"
#include "UiKit/SysColor.h"

namespace ui {

namespace {

constexpr int kPopupMargin = 4;
constexpr int kCaptionHeight = 20;

// Shared by every table button, as the split command reads them without knowing which
// button was clicked.
int g_tableRows = 0;
// Both are 0 while no cell is marked; otherwise both count from 1.
int g_tableColumns = 0;

const QString& insertTableText()
{
    static const QString text = QStringLiteral("Insert Table");
    return text;
}

// The large button of a gallery with the arrow under it that opens the popup.
QToolButton* galleryButton(RibbonElement* owner, QToolButton*& arrow)
{
    auto* button = new QToolButton(owner);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setIconSize(QSize(32, 32));
    // Together with the 12 pixels of the arrow this makes 66, the least height of a large
    // RibbonButton.
    button->setMinimumHeight(54);
    // Handed back through the reference, because the constructors call this in their initialiser
    // lists and need both widgets from one call.
    arrow = new QToolButton(owner);
    arrow->setAutoRaise(true);
    arrow->setArrowType(Qt::DownArrow);
    arrow->setFixedHeight(12);
    arrow->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(button);
    layout->addWidget(arrow);
    return button;
}

// A popup is a window of its own, so its position has to be in screen coordinates.
QPoint belowButton(const QWidget* button)
{
    return button->mapToGlobal(QPoint(0, button->height()));
}

// The command's own picture, else the large image of the strip.
QIcon GalleryIcon(const RibbonBar& ribbon, int id, int largeImage)
{
    const QIcon own = ribbon.commandIcon(id);
    return own.isNull() ? ribbon.largeImages().icon(largeImage) : own;
}

} // namespace

// --- table picker ---

class RibbonTableButton::Popup : public QFrame {
public:
    explicit Popup(RibbonTableButton* owner) : QFrame(owner, Qt::Popup), m_owner(owner)
    {
        setFrameShape(QFrame::Box);
        // Without tracking, Qt reports mouse moves only while a button is held, and cells would
        // not light up under the pointer.
        setMouseTracking(true);
        setFixedSize(2 * kPopupMargin + kCellsPerRow * kCellSize,
                     kCaptionHeight + kPopupMargin + (kCellCount / kCellsPerRow) * kCellSize + kPopupMargin);
    }

    // cellAt() and cellRect() count from the corner of the grid. Mouse points therefore have this
    // offset subtracted, and cells are moved by it for painting. The grid begins right under the
    // caption, which puts both vertical margins below it.
    static QPoint origin() { return {kPopupMargin, kCaptionHeight}; }

protected:
    void mouseMoveEvent(QMouseEvent* event) override
    {
        m_owner->highlightCell(cellAt(event->position().toPoint() - origin()));
    }
    void leaveEvent(QEvent*) override { m_owner->highlightCell(-1); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A release of another button, or one outside the cells, leaves the popup open.
        if (event->button() != Qt::LeftButton)
            return;
        const int cell = cellAt(event->position().toPoint() - origin());
        if (cell >= 0)
            m_owner->clickCell(cell);
    }
    void paintEvent(QPaintEvent* event) override
    {
        QFrame::paintEvent(event);
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QRect(kPopupMargin, 0, width() - 2 * kPopupMargin, kCaptionHeight),
                         Qt::AlignVCenter | Qt::AlignLeft, groupName());
        const QColor shadow = sysQColor(ColorBtnShadow, palette());
        for (int i = 0; i < kCellCount; ++i) {
            // The inset of 2 pixels a side leaves room for the second frame of a marked cell,
            // which is drawn one pixel further out.
            QRect cell = cellRect(i).translated(origin()).adjusted(2, 2, -2, -2);
            painter.fillRect(cell, Qt::white);
            // QPainter frames one pixel past the rectangle's right and bottom edges.
            if (cellMarked(i, g_tableRows, g_tableColumns)) {
                painter.setPen(fromColorRef(0x0094E2FF));
                painter.drawRect(cell.adjusted(0, 0, -1, -1));
                cell.adjust(-1, -1, 1, 1);
                painter.setPen(fromColorRef(0x001048EF));
                painter.drawRect(cell.adjusted(0, 0, -1, -1));
            } else {
                painter.setPen(shadow);
                painter.drawRect(cell.adjusted(0, 0, -1, -1));
            }
        }
    }

private:
    RibbonTableButton* m_owner;
};

RibbonTableButton::RibbonTableButton(const QString& label, QWidget* parent)
    : RibbonElement(RibbonKind::TableGallery, kCommandId, QString(), parent), m_button(galleryButton(this, m_arrow))
{
    // No command of its own: the whole button opens the cells.
    connect(m_button, &QToolButton::clicked, this, [this] { openPopup(); });
    connect(m_arrow, &QToolButton::clicked, this, [this] { openPopup(); });
    setImages(kImage, kImage);
    setText(label);
}

RibbonTableButton::~RibbonTableButton() = default;

void RibbonTableButton::refreshText()
{
    m_button->setText(text());
}

// Without a bar the button keeps the icon it has.
void RibbonTableButton::refreshImages()
{
    if (const RibbonBar* ribbon = bar())
        m_button->setIcon(GalleryIcon(*ribbon, id(), largeImage()));
}

// The size stays readable after the popup has closed, so the command can ask for it; opening a
// table popup resets it.
int RibbonTableButton::rows()
{
    return g_tableRows;
}

int RibbonTableButton::columns()
{
    return g_tableColumns;
}

QString RibbonTableButton::groupName()
{
    // Columns come first: 3 rows and 4 columns read "4x3 Table".
    if (g_tableRows > 0 && g_tableColumns > 0)
        return fmt("%dx%d Table", g_tableColumns, g_tableRows);
    return insertTableText();
}

// Marks the block from the top left corner. With 2 rows and 3 columns these are the first three
// cells of the first two rows; with 0 in either no cell is marked.
bool RibbonTableButton::cellMarked(int index, int rows, int columns)
{
    if (index < 0 || index >= kCellCount)
        return false;
    return index / kCellsPerRow + 1 <= rows && index % kCellsPerRow + 1 <= columns;
}

int RibbonTableButton::cellAt(QPoint point)
{
    // Must come before the divisions: they round towards zero, so a point just left of or above
    // the grid would count as being in the first column or row.
    if (point.x() < 0 || point.y() < 0)
        return -1;
    const int column = point.x() / kCellSize;
    const int row = point.y() / kCellSize;
    if (column >= kCellsPerRow || row >= kCellCount / kCellsPerRow)
        return -1;
    return row * kCellsPerRow + column;
}

// The inverse of cellAt(), in the same coordinates. The index is not checked here.
QRect RibbonTableButton::cellRect(int index)
{
    return {(index % kCellsPerRow) * kCellSize, (index / kCellsPerRow) * kCellSize, kCellSize, kCellSize};
}

// The size is reset before the popup shows, so it opens with no cell marked and the plain caption.
void RibbonTableButton::openPopup()
{
    g_tableRows = 0;
    g_tableColumns = 0;
    if (m_popup == nullptr)
        m_popup = new Popup(this);
    m_popup->move(belowButton(m_button));
    m_popup->show();
    m_popup->update();
}

void RibbonTableButton::closePopup()
{
    if (m_popup != nullptr)
        m_popup->hide();
}

bool RibbonTableButton::isPopupShown() const
{
    return m_popup != nullptr && m_popup->isVisible();
}

QWidget* RibbonTableButton::popup() const
{
    return m_popup;
}

void RibbonTableButton::highlightCell(int index)
{
    // A leave event can arrive once the popup is hidden. Ignoring it keeps the chosen size for the
    // command that is about to read it.
    if (!isPopupShown())
        return;
    const bool inRange = index >= 0 && index < kCellCount;
    g_tableRows = inRange ? index / kCellsPerRow + 1 : 0;
    g_tableColumns = inRange ? index % kCellsPerRow + 1 : 0;
    m_popup->update();
}

void RibbonTableButton::clickCell(int index)
{
    if (index < 0 || index >= kCellCount)
        return;
    // The order matters: highlightCell() does nothing once the popup is hidden, and the command
    // reads the size that it stores.
    highlightCell(index);
    closePopup();
    fire();
}

// --- list gallery ---

class RibbonListButton::Popup : public QFrame {
public:
    explicit Popup(RibbonListButton* owner) : QFrame(owner, Qt::Popup), m_owner(owner)
    {
        setFrameShape(QFrame::Box);
        setMouseTracking(true);
    }

    // Sizes the popup to its items, so it runs at each opening, after the labels have been
    // measured. The width fits a full row of cells or the widest group caption, whichever is
    // larger.
    void fit()
    {
        int bottom = kCaptionHeight;
        for (int i = 0; i < m_owner->itemCount(); ++i)
            bottom = std::max(bottom, m_owner->itemRect(i).bottom() + 1);
        const int cell = m_owner->iconSize().width() + 2 * kMargin;
        int captions = 0;
        const QFontMetrics metrics(m_owner->font());
        for (const QString& group : m_owner->groups())
            captions = std::max(captions, metrics.horizontalAdvance(group));
        setFixedSize(2 * kPopupMargin + std::max(m_owner->itemsPerRow() * cell, captions), bottom + kPopupMargin);
    }

protected:
    void mouseMoveEvent(QMouseEvent* event) override
    {
        // Item rectangles already include the margin and the captions, so the point is used as it
        // is, unlike in the table popup.
        const int item = m_owner->itemAt(event->position().toPoint());
        // The tool tip and the picture change just when the pointer reaches another item, not with
        // each move.
        if (item != m_hot) {
            m_hot = item;
            setToolTip(m_owner->itemToolTip(item));
            update();
        }
    }
    void leaveEvent(QEvent*) override
    {
        m_hot = -1;
        update();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        const int item = m_owner->itemAt(event->position().toPoint());
        if (item >= 0)
            m_owner->clickItem(item);
    }
    void paintEvent(QPaintEvent* event) override
    {
        QFrame::paintEvent(event);
        QPainter painter(this);
        // Labels are measured with the button's font, so they have to be painted with it too.
        painter.setFont(m_owner->font());
        // Index of the first item of the current group. The caption strip lies directly above that
        // item's cell, and the group's count then leads to the next group.
        int first = 0;
        const QStringList groups = m_owner->groups();
        for (int g = 0; g < groups.size() && first < m_owner->itemCount(); ++g) {
            const QRect firstCell = m_owner->itemRect(first);
            painter.fillRect(QRect(1, firstCell.top() - kCaptionHeight, width() - 2, kCaptionHeight),
                             palette().color(QPalette::Midlight));
            painter.setPen(palette().color(QPalette::WindowText));
            painter.drawText(QRect(kPopupMargin, firstCell.top() - kCaptionHeight, width(), kCaptionHeight),
                             Qt::AlignVCenter | Qt::AlignLeft, groups[g]);
            first += m_owner->m_groupCounts[static_cast<size_t>(g)];
        }
        for (int i = 0; i < m_owner->itemCount(); ++i)
            m_owner->drawItem(painter, i, m_owner->itemRect(i), i == m_hot || i == m_owner->selectedItem(), false);
    }

private:
    RibbonListButton* m_owner;
    int m_hot = -1;
};

RibbonListButton::RibbonListButton(const QString& label, QWidget* parent)
    : RibbonElement(RibbonKind::ListGallery, kCommandId, QString(), parent), m_button(galleryButton(this, m_arrow))
{
    // The button runs the command with the last choice; the arrow opens the items.
    connect(m_button, &QToolButton::clicked, this, [this] { fire(); });
    connect(m_arrow, &QToolButton::clicked, this, [this] { openPopup(); });
    setImages(kImage, kImage);
    setText(label);
}

RibbonListButton::~RibbonListButton() = default;

void RibbonListButton::refreshText()
{
    m_button->setText(text());
}

void RibbonListButton::refreshImages()
{
    if (const RibbonBar* ribbon = bar())
        m_button->setIcon(GalleryIcon(*ribbon, id(), largeImage()));
}

// Adds a further group behind the existing ones; to replace the items, call clear() first. The
// labels serve as tool tips until setItemToolTip() changes them. Pictures are found by item index
// across all groups, so a strip with fewer images than labels would shift the pictures of later
// groups.
void RibbonListButton::setItemList(const QStringList& labels)
{
    m_groups.append(QStringLiteral("Built-In"));
    m_groupCounts.push_back(static_cast<int>(labels.size()));
    if (m_images.count() == 0)
        m_images = IconStrip(m_source, kImageWidth);
    else
        m_images.append(m_source);
    m_labels.append(labels);
    m_toolTips.append(labels);
    // Zero marks the measurements as out of date; measureLabels() takes them again at the next
    // opening.
    m_labelWidth = 0;
    m_labelHeight = 0;
    if (m_popup != nullptr)
        m_popup->update();
}

void RibbonListButton::clear()
{
    m_groups.clear();
    m_groupCounts.clear();
    m_images = IconStrip();
    m_labels.clear();
    m_toolTips.clear();
    m_selected = -1;
    m_labelWidth = 0;
    m_labelHeight = 0;
}

QString RibbonListButton::itemLabel(int index) const
{
    return index >= 0 && index < itemCount() ? m_labels[index] : QString();
}

// An index of -1 gives an empty text, with which the popup removes the tip when the pointer is on
// no item.
QString RibbonListButton::itemToolTip(int index) const
{
    return index >= 0 && index < m_toolTips.size() ? m_toolTips[index] : QString();
}

void RibbonListButton::setItemToolTip(int index, const QString& tip)
{
    if (index >= 0 && index < m_toolTips.size())
        m_toolTips[index] = tip;
}

// Changes the highlighted item without running the command; an index out of range removes the
// highlight.
void RibbonListButton::selectItem(int index)
{
    m_selected = index >= 0 && index < itemCount() ? index : -1;
    if (m_popup != nullptr)
        m_popup->update();
}

void RibbonListButton::measureLabels()
{
    // Measured once and kept until setItemList() or clear() resets the sizes.
    if (m_labelWidth > 0 || m_labelHeight > 0)
        return;
    const QFontMetrics metrics(font());
    for (const QString& label : m_labels) {
        m_labelWidth = std::max(m_labelWidth, metrics.horizontalAdvance(label));
        m_labelHeight = std::max(m_labelHeight, metrics.height());
    }
}

QSize RibbonListButton::iconSize() const
{
    const QSize image = m_images.count() > 0 ? m_images.imageSize() : QSize(kImageWidth, 0);
    // Wide enough for the widest label: its box is the cell less 4 pixels a side, and eliding
    // measures a little wider than the advance does.
    const int label = m_labelWidth > 0 ? m_labelWidth + 8 - 2 * kMargin + 2 : 0;
    return {std::max(image.width(), label), image.height() + m_labelHeight + 2};
}

// Finds an item's cell in popup coordinates by walking through the groups. With 4 items per row
// and groups of 5 and 3, item 6 skips a caption and two rows, then a second caption, and is item 1
// of its group: second column, first row. m_itemsPerRow is a divisor here and must not be 0.
QRect RibbonListButton::itemRect(int index) const
{
    if (index < 0 || index >= itemCount())
        return {};
    const QSize cell = iconSize() + QSize(2 * kMargin, 2 * kMargin);
    // Each group starts a new row under its caption.
    int top = 0;
    int first = 0;
    for (int count : m_groupCounts) {
        top += kCaptionHeight;
        if (index < first + count) {
            const int at = index - first;
            return {kPopupMargin + (at % m_itemsPerRow) * cell.width(), top + (at / m_itemsPerRow) * cell.height(),
                    cell.width(), cell.height()};
        }
        // Rounds up, since a row that is partly filled takes its full height: 5 items at 4 per row
        // need 2 rows.
        top += ((count + m_itemsPerRow - 1) / m_itemsPerRow) * cell.height();
        first += count;
    }
    return {};
}

// Tests the same rectangles that are painted, so the two cannot disagree. Captions and margins
// belong to no item and give -1.
int RibbonListButton::itemAt(QPoint point) const
{
    for (int i = 0; i < itemCount(); ++i)
        if (itemRect(i).contains(point))
            return i;
    return -1;
}

QString RibbonListButton::displayedLabel(int index) const
{
    // The 8 pixels are the 4 a side that drawItem() takes off outside a menu. An invalid index has
    // a width of 0, which would turn negative without the limit below.
    const int width = itemRect(index).width() - 8;
    return QFontMetrics(font()).elidedText(itemLabel(index), Qt::ElideRight, std::max(0, width));
}

// Draws the picture centred at the top with the label under it; without a picture the label moves
// up to the top. In a menu the whole cell is used instead of one inset by 4 pixels.
void RibbonListButton::drawItem(QPainter& painter, int index, const QRect& cell, bool highlighted, bool inMenu) const
{
    const QRect box = inMenu ? cell : cell.adjusted(4, 4, -4, -4);
    if (highlighted) {
        painter.fillRect(cell.adjusted(1, 1, -1, -1), palette().color(QPalette::Highlight).lighter(160));
        painter.setPen(palette().color(QPalette::Highlight));
        // One pixel less than the fill, as the pen would otherwise draw past its right and bottom
        // edges.
        painter.drawRect(cell.adjusted(1, 1, -2, -2));
    }
    const QPixmap image = m_images.pixmap(index);
    int top = box.top();
    if (!image.isNull()) {
        painter.drawPixmap(box.left() + (box.width() - image.width()) / 2, top, image);
        top += image.height();
    }
    const QFontMetrics metrics(painter.font());
    const QString label = metrics.elidedText(itemLabel(index), Qt::ElideRight, std::max(0, box.width()));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRect(box.left(), top, box.width(), metrics.height() + 2), Qt::AlignCenter | Qt::TextSingleLine,
                     label);
}

void RibbonListButton::openPopup()
{
    // Must come before fit(), because the cell sizes depend on the label measurements.
    measureLabels();
    if (m_popup == nullptr)
        m_popup = new Popup(this);
    m_popup->fit();
    m_popup->move(belowButton(m_button));
    m_popup->show();
    m_popup->update();
}

void RibbonListButton::closePopup()
{
    if (m_popup != nullptr)
        m_popup->hide();
}

bool RibbonListButton::isPopupShown() const
{
    return m_popup != nullptr && m_popup->isVisible();
}

QWidget* RibbonListButton::popup() const
{
    return m_popup;
}

// Both members are set before the command runs, so its handler finds the new choice. selectItem()
// changes just the first of them.
void RibbonListButton::clickItem(int index)
{
    if (index < 0 || index >= itemCount())
        return;
    m_selected = index;
    m_lastChosen = index;
    closePopup();
    fire();
}

} // namespace ui
