#pragma once
// The virtual grid as a window: it paints the core's geometry, asks its owner for every value
// at paint time, turns keys, clicks and scroll-bar actions into cursor moves, and drives the
// in-place editor. It keeps nothing per row.
#include "VirtualGrid/VirtualGrid.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPointer>
#include <QRegion>

#include <string>
#include <vector>

class CGridEdit;
class CGridTitleTip;
class QPainter;

// An image list the grid can draw from (cell images and header section images).
class IGridImagePainter {
public:
    virtual ~IGridImagePainter() = default;
    virtual void DrawImage(QPainter& painter, int index, int x, int y, bool selected) const = 0;
};

class CVirtualGridWidget : public QAbstractScrollArea, public CVirtualGridCtrl {
    Q_OBJECT
    // The editor keeps the grid's editing state while it shows and hides itself.
    friend class CGridEdit;

public:
    explicit CVirtualGridWidget(const GridMetrics& metrics = GridMetrics{}, QWidget* parent = nullptr);
    ~CVirtualGridWidget() override;

    // ---- painting ----
    // Paints the region of the client area (viewport coordinates) into any paint device.
    void PaintRegion(QPainter& dc, const QRegion& region);
    virtual void Paint(QPainter& dc);
    virtual void PaintHeader(QPainter& dc, bool fixedPart);
    virtual void PaintHeaderSections(QPainter& dc, CGridHeaderSections& list, bool fixedPart);
    virtual void PaintHeaderSectionEx(QPainter& dc, CGridHeaderSection& section, const GridRect& rect);
    virtual void PaintHeaderSection(QPainter& dc, CGridHeaderSection& section, const GridRect& rect);
    virtual void PaintFreeField(QPainter& dc);
    virtual void PaintFixed(QPainter& dc);
    virtual void PaintFixedGridLines(QPainter& dc);
    virtual void PaintCells(QPainter& dc);
    virtual void PaintCell(QPainter& dc, GridCell cell, const GridRect& rect);
    virtual void DrawCell(QPainter& dc, GridCell cell, const GridRect& rect);
    virtual void PaintText(QPainter& dc, const GridRect& rect, int dx, int dy, int alignment, int multiLine,
                           int wordWrap, const std::string& text);
    virtual void PaintFocusRect(QPainter& dc);
    virtual void PaintGridLines(QPainter& dc);
    virtual void PaintDotGridLines(QPainter& dc, const std::vector<GridRect>& lines);
    virtual void Paint3DFrame(QPainter& dc, const GridRect& rect, int sides);
    virtual GridRect GetTextRect(QPainter& dc, const GridRect& rect, int dx, int dy, int alignment, int multiLine,
                                 int wordWrap, const std::string& text);
    virtual GridRect GetCellTextBounds(GridCell cell);
    virtual uint32_t GetGridLineColor(uint32_t background);
    virtual void OnHeaderColors(CGridHeaderSection&, QPainter&) {}
    // Resolves a stored colour (COLORREF or system colour index) through this window's palette.
    QColor ResolveColor(uint32_t color) const;
    QColor SysQColor(int index) const;
    // Hands the window's background colour to the fixed columns and the header.
    void BackgroundColorChanged();

    // ---- editing flow ----
    void UpdateEdit(int activate) override;
    void HideEdit() override;
    virtual void CancelEdit();
    virtual void RefreshEdit(int keepText);
    virtual void KeyPress(const QString& character);
    virtual void SetGridFocus();
    virtual bool AcquireFocus();
    virtual void OnEditListClosed(GridCell, int, int&) {}
    CGridEdit* Editor() const { return m_editor; }
    void AfterEdit() { OnAfterEdit(); }
    // Takes the typed text and closes the editor (unless it always shows); false, with the
    // editor left open on its cell, when the owner refused the text.
    bool EndEdit();
    bool CommitEditText() override;
    void ExitEditor();
    // The editor or its list lost the focus, for the reason given.
    void EditorFocusLeft(Qt::FocusReason reason);
    // The grid's dialog is being closed or is gone: what is left in the editor is dropped.
    bool DialogClosing() const;
    // The editor is the focus of the grid's window, active or not.
    bool EditorHoldsWindowFocus() const;

    // ---- column sizing and header pressing ----
    virtual void StartColResize(CGridHeaderSection* section, int x);
    void AutoSizeColumn(CGridHeaderSection* section);
    int GetColumnMaxTextWidth(int column);
    bool IsHeaderPressed(const CGridHeaderSection* section) const;
    int GetColResizing() const { return m_colResizing; }
    int GetHeaderPressing() const { return m_headerPressing; }

    CGridTitleTip* TitleTip() const { return m_titleTip; }
    void HideTitleTip() override;

    // ---- hooks of derived grids ----
    virtual void OnColumnResizing(int, int&) {}
    virtual void OnColumnResize(int, int&) {}
    virtual void OnColumnAutoSize(int, int&) {}
    virtual void OnCellClick(GridCell, Qt::KeyboardModifiers, int, int) {}

protected:
    // Editor windows of other kinds come from here.
    virtual CGridEdit* CreateEditor();

    // Window effects of the core.
    void InvalidateRect(const GridRect& rect) override;
    void InvalidateAll() override;
    void InvalidateEditor() override;
    void PaintFocusFrame() override;
    std::string ReadEditorText() override;
    void WriteEditorText(const std::string& text) override;
    void FocusEditor() override;
    bool IsActive() override;
    void UpdateScrollBars() override;
    void UpdateVisOriginSize() override;
    int GetTextHeight() const override;
    void GetCellColors(GridCell cell, QPainter* dc) override;

    // Qt events.
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int, int) override {}
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SyncScrollBars();
    void SyncScrollPositions();
    void ScrollAction(Qt::Orientation orientation, int action);
    void EnsureEditor();
    void PrepareEditor();
    bool Keys(QKeyEvent* event);
    void Click(QMouseEvent* event);
    void DoubleClick(QMouseEvent* event);
    void ClickEmptyArea();
    void Move(const QPoint& point);
    void ColResizeMove(int x);
    void ColResizeEnd();
    void HeaderPressStart(CGridHeaderSection* section, const QPoint& point);
    void HeaderPressMove(const QPoint& point);
    void HeaderPressEnd();
    void PaintResizeLine();
    void UpdateMouseCursor(const QPoint& point);
    // Clip bookkeeping of one paint: what is still to be painted.
    bool RectVisible(const GridRect& rect) const;
    void ExcludeClip(QPainter& dc, const GridRect& rect);
    void FillRect(QPainter& dc, const GridRect& rect, const QColor& color);
    void DrawCheck(QPainter& dc, const GridRect& area, int kind, int state);
    void DrawEdge(QPainter& dc, const GridRect& rect, const QColor& topLeft, const QColor& bottomRight, int sides);
    void DrawLines(QPainter& dc, const std::vector<GridRect>& lines, const QColor& color);
    void ShiftLines(std::vector<GridRect>& lines, int dx, int dy);

    CGridEdit* m_editor = nullptr;
    CGridTitleTip* m_titleTip = nullptr;
    QRegion m_clip;
    bool m_syncing = false;
    bool m_resyncWanted = false;
    bool m_exiting = false;
    bool m_committing = false;
    bool m_exitPending = false;

    // Column border drag.
    int m_colResizing = 0;
    CGridHeaderSection* m_colResizeSection = nullptr;
    int m_colResizeIndex = -1;
    int m_colResizeOffset = 0;
    GridRect m_colResizeRect;
    int m_colResizePos = 0;
    int m_colResizeMinWidth = 0;
    int m_colResizeMaxWidth = 0;
    int m_colResizeCount = 0;
    bool m_resizeLineShown = false;

    // Header section press.
    CGridHeaderSection* m_headerPressSection = nullptr;
    GridRect m_headerPressRect;
    int m_headerPressState = 0;
    int m_headerPressing = 0;
};

// Rectangle conversions between the core and Qt (right and bottom exclusive in the core).
inline QRect ToQRect(const GridRect& r)
{
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}
inline GridRect ToGridRect(const QRect& r)
{
    return GridRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}
