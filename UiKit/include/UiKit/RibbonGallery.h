#pragma once
#include <QImage>
#include <QRect>
#include <QSize>
#include <QStringList>

#include <vector>

#include "UiKit/Res.h"
#include "UiKit/RibbonElements.h"

class QFrame;

// The two galleries of the "View Type" panel: a rows-by-columns picker that sizes a split
// and a list of images with labels that chooses a location view. Both open a popup; a
// click on a cell or an item runs the gallery's command.
namespace ui {

// The split-size picker: 80 cells of 18 x 18 pixels, 10 to a row.
class RibbonTableButton : public RibbonElement {
    Q_OBJECT
public:
    static constexpr int kCommandId = 32775;
    static constexpr int kImage = 43;
    static constexpr int kCellCount = 80;
    static constexpr int kCellsPerRow = 10;
    static constexpr int kCellSize = 18;

    explicit RibbonTableButton(const QString& label, QWidget* parent = nullptr);
    ~RibbonTableButton() override;

    bool isLarge() const override { return true; }

    // The hovered rows and columns, shared by every table button; both 0 when no cell is
    // hovered. The split command reads them after a click on a cell.
    static int rows();
    static int columns();
    // The caption above the cells: "%dx%d Table" (columns, rows) while a cell is hovered.
    static QString groupName();
    // Whether cell index lies in the block that rows x columns marks.
    static bool cellMarked(int index, int rows, int columns);

    void openPopup();
    void closePopup();
    bool isPopupShown() const;
    QWidget* popup() const;
    // The cell under the mouse, -1 for none; ignored while the popup is not shown.
    void highlightCell(int index);
    // A click on a cell: it is hovered, the popup closes and the command runs.
    void clickCell(int index);
    QToolButton* button() const { return m_button; }
    // The cell at a point of the popup's cell area, -1 outside.
    static int cellAt(QPoint point);
    static QRect cellRect(int index);

protected:
    void refreshText() override;
    void refreshImages() override;

private:
    class Popup;
    QToolButton* m_arrow = nullptr;
    QToolButton* m_button;
    Popup* m_popup = nullptr;
};

// The gallery of images with labels under them. The images are 48 pixels wide, cut from
// the image the caller gives; each call of setItemList adds the strip's images again.
class RibbonListButton : public RibbonElement {
    Q_OBJECT
public:
    static constexpr int kCommandId = 33043;
    static constexpr int kImage = 91;
    static constexpr int kImageWidth = 48;
    static constexpr int kMargin = 2;

    explicit RibbonListButton(const QString& label, QWidget* parent = nullptr);
    ~RibbonListButton() override;

    bool isLarge() const override { return true; }

    void setImageSource(const QImage& strip) { m_source = strip; }
    // Adds the group "Built-In" with one item per label (the label is also its tool tip).
    void setItemList(const QStringList& labels);
    void clear();
    void setItemsPerRow(int count) { m_itemsPerRow = count > 0 ? count : 1; }
    int itemsPerRow() const { return m_itemsPerRow; }
    int itemCount() const { return static_cast<int>(m_labels.size()); }
    QString itemLabel(int index) const;
    QString itemToolTip(int index) const;
    void setItemToolTip(int index, const QString& tip);
    QStringList groups() const { return m_groups; }
    const IconStrip& images() const { return m_images; }

    // The item shown as selected, -1 for none; setting it runs no command.
    int selectedItem() const { return m_selected; }
    void selectItem(int index);
    // The item of the last click, -1 before the first; the command reads it.
    int lastChosenItem() const { return m_lastChosen; }

    // Measures the labels with the bar's font when not measured yet.
    void measureLabels();
    QSize labelSize() const { return {m_labelWidth, m_labelHeight}; }
    // The image size, taller by the tallest label + 2 with labels under the images.
    QSize iconSize() const;
    // The label as drawn in its cell: one line, cut with an ellipsis when too long.
    QString displayedLabel(int index) const;
    // An item's cell in the popup's item area, and the item at a point of it (-1 none).
    QRect itemRect(int index) const;
    int itemAt(QPoint point) const;

    void openPopup();
    void closePopup();
    bool isPopupShown() const;
    QWidget* popup() const;
    // A click on an item: it is selected, the popup closes and the command runs.
    void clickItem(int index);
    // The large button (runs the command) and the arrow under it (opens the items).
    QToolButton* button() const { return m_button; }
    QToolButton* arrowButton() const { return m_arrow; }
    // Draws one item into its cell (inMenu keeps the full cell).
    void drawItem(QPainter& painter, int index, const QRect& cell, bool highlighted, bool inMenu) const;

protected:
    void refreshText() override;
    void refreshImages() override;

private:
    class Popup;
    QToolButton* m_arrow = nullptr;
    QToolButton* m_button;
    Popup* m_popup = nullptr;
    QImage m_source;
    std::vector<int> m_groupCounts;
    IconStrip m_images;
    QStringList m_labels;
    QStringList m_toolTips;
    QStringList m_groups;
    int m_itemsPerRow = 3;
    int m_selected = -1;
    int m_lastChosen = -1;
    int m_labelWidth = 0;
    int m_labelHeight = 0;
};

} // namespace ui
