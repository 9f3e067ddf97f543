// Painting: header, free field, fixed columns, cells with check boxes, images and text, grid
// lines and the focus frame, in that order. Everything painted is asked of the owner now;
// nothing is kept between paints.
#include "VirtualGridWidget/GridEdit.h"
#include "VirtualGridWidget/VirtualGridWidget.h"

#include <UiKit/SysColor.h>

#include <QImage>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace {

// One bit for each side, so sides combine and can be masked: BF_RECT is 15, and BF_RECT &
// (BF_RIGHT | BF_BOTTOM) leaves 12.
constexpr int BF_LEFT = 1;
constexpr int BF_TOP = 2;
constexpr int BF_RIGHT = 4;
constexpr int BF_BOTTOM = 8;
constexpr int BF_RECT = BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM;

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

// Maps 1 to right, 2 to centre and other values to left. The vertical flag is added by the
// callers.
int HorzAlign(int alignment)
{
    return alignment == 1 ? Qt::AlignRight : alignment == 2 ? Qt::AlignHCenter : Qt::AlignLeft;
}

// Paints into an off-screen picture of the region's bounding box and copies it to the target
// in one go, so the many per-cell fills never flicker.
class CVirtulGridMemDC {
public:
    // The translation lets paint code go on using viewport coordinates: for a region starting at
    // (40, 20), the point (40, 20) lands on pixel (0, 0) of the picture. The picture is declared
    // before its painter and so outlives it on destruction.
    CVirtulGridMemDC(QPainter& target, const QRect& rect, const QColor& background)
        : m_target(target), m_rect(rect), m_image(rect.size(), QImage::Format_RGB32)
    {
        m_image.fill(background);
        m_painter.begin(&m_image);
        m_painter.translate(-rect.topLeft());
    }
    // Copying happens when the object goes out of scope. The inner painter must have ended by
    // then, and the target painter must still be active.
    ~CVirtulGridMemDC()
    {
        m_painter.end();
        m_target.drawImage(m_rect.topLeft(), m_image);
    }
    QPainter& Painter() { return m_painter; }

private:
    QPainter& m_target;
    QRect m_rect;
    QImage m_image;
    QPainter m_painter;
};

} // namespace

// ---- the paint message ----

void CVirtualGridWidget::paintEvent(QPaintEvent* event)
{
    BackgroundColorChanged();
    QPainter painter(viewport());
    const QRect box = event->rect();
    if (box.isEmpty())
        return;
    if (DoubleBuffered) {
        // The inner block ends the life of mem before painter is destroyed, which is what brings
        // the picture to the screen.
        CVirtulGridMemDC mem(painter, box, SysQColor(ui::ColorWindow));
        PaintRegion(mem.Painter(), event->region());
    } else {
        PaintRegion(painter, event->region());
    }
}

void CVirtualGridWidget::BackgroundColorChanged()
{
    // The fixed cells that follow the grid's colour learn it from the window's background.
    const uint32_t background = ui::toColorRef(SysQColor(ui::ColorWindow));
    Fixed().GridColorChanged(background);
    Header().GridColorChanged(background);
}

// Sets up the painter and the m_clip that RectVisible and ExcludeClip work on. m_clip holds only
// during this call; emptied afterwards, it makes RectVisible answer false outside a paint.
void CVirtualGridWidget::PaintRegion(QPainter& dc, const QRegion& region)
{
    m_clip = region;
    dc.setClipRegion(m_clip);
    dc.setBackgroundMode(Qt::TransparentMode);
    dc.setBackground(SysQColor(ui::ColorWindow));
    dc.setPen(SysQColor(ui::ColorWindowText));
    dc.setFont(font());
    Paint(dc);
    m_clip = QRegion();
}

bool CVirtualGridWidget::RectVisible(const GridRect& rect) const
{
    return !rect.IsEmpty() && m_clip.intersects(ToQRect(rect));
}

// Takes a finished area out of the clip so later steps cannot paint over it. m_clip and the
// painter's clip change together, or RectVisible would judge by another region than the one
// painted.
void CVirtualGridWidget::ExcludeClip(QPainter& dc, const GridRect& rect)
{
    if (rect.IsEmpty())
        return;
    m_clip -= QRegion(ToQRect(rect));
    dc.setClipRegion(m_clip);
}

void CVirtualGridWidget::FillRect(QPainter& dc, const GridRect& rect, const QColor& color)
{
    // Callers compute remainders that can come out empty, such as the field right of the last
    // column, and rely on this test.
    if (!rect.IsEmpty())
        dc.fillRect(ToQRect(rect), color);
}

// Works from front to back: a part that lies over others is painted first and then cut from the
// clip. Changing this order would let scrolled columns paint over the fixed ones.
void CVirtualGridWidget::Paint(QPainter& dc)
{
    const GridRect header = GetHeaderRect();
    if (ShowHeader && RectVisible(header)) {
        // The fixed sections go first and their strip is excluded, so scrolled sections that slide
        // beneath them are cut off at the fixed edge.
        PaintHeader(dc, true);
        const GridRect fixed = GetFixedRect();
        ExcludeClip(dc, GridRect{fixed.left, header.top, fixed.right, header.bottom});
        PaintHeader(dc, false);
        ExcludeClip(dc, header);
    }
    PaintFreeField(dc);
    const GridRect fixed = GetFixedRect();
    if (Fixed().GetCount() > 0 && RectVisible(fixed)) {
        PaintFixed(dc);
        if (GridLines)
            PaintFixedGridLines(dc);
        ExcludeClip(dc, fixed);
    }
    if (GetVisSize().x > 0 && GetVisSize().y > 0) {
        // The cells are painted around the open editor, not beneath it.
        if (GetEditing())
            ExcludeClip(dc, GetEditRect(GetEditCell()));
        PaintCells(dc);
        // With row selection the frame stays even during editing, as it surrounds more than the
        // edited cell; with cell selection an editor takes its place.
        if (AllowSelect && (GetRowSelect() || (!GetEditing() && !AlwaysEdit)))
            PaintFocusRect(dc);
    }
    if (GridLines)
        PaintGridLines(dc);
    // The resize line of a border drag lies over everything; a repaint must not lose it.
    if (m_resizeLineShown) {
        // The clip has lost the header and the fixed columns by now, yet the line crosses them.
        // Difference with white inverts, so a channel of 200 becomes 55 and the line shows on
        // light and dark ground alike.
        dc.setClipping(false);
        dc.setCompositionMode(QPainter::CompositionMode_Difference);
        dc.fillRect(QRect(m_colResizePos, m_colResizeRect.top, 1, m_colResizeRect.Height()), Qt::white);
        dc.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
}

// ---- header ----

void CVirtualGridWidget::PaintHeader(QPainter& dc, bool fixedPart)
{
    const QFont saved = dc.font();
    dc.setFont(font());
    dc.setPen(SysQColor(ui::ColorBtnText));
    PaintHeaderSections(dc, Header().GetSections(), fixedPart);

    const GridRect header = GetHeaderRect();
    // The header right of the last section has to be filled too. Sections 500 wide in total,
    // scrolled by 120, end at 380 when the client area starts at 0; a header 600 wide then leaves
    // 220 to fill.
    int sectionsWidth = 0;
    for (int i = 0; i < Header().GetSections().GetCount(); ++i)
        sectionsWidth += Header().GetSections()[i].GetWidth();
    const int left = GetClientRect().left + sectionsWidth - HorzScroll().Pos;
    if (left < header.right) {
        const GridRect rest{left, header.top, header.right, header.bottom};
        FillRect(dc, rest, ResolveColor(Header().Color));
        if (!Header().Flat)
            Paint3DFrame(dc, rest, BF_LEFT | BF_TOP | BF_BOTTOM);
    }
    if (Header().Flat) {
        const GridRect fixed = GetFixedRect();
        // The two calls share the bottom line between them: one draws it as far as the fixed edge,
        // the other across the rest, where the clip keeps it off the fixed part.
        const int from = fixedPart ? GetClientRect().left : fixed.left;
        const int to = fixedPart ? fixed.right : GetClientRect().right;
        if (Header().GridLine) {
            FillRect(dc, GridRect{from, header.bottom - GridLineWidth, to, header.bottom},
                     ResolveColor(GetGridLineColor(SysColor(COLOR_WINDOW_INDEX))));
        } else {
            // Without a grid line the edge is etched: a dark row of pixels with a light one below
            // it.
            FillRect(dc, GridRect{from, header.bottom - 2, to, header.bottom - 1}, SysQColor(ui::ColorBtnShadow));
            FillRect(dc, GridRect{from, header.bottom - 1, to, header.bottom}, SysQColor(ui::ColorBtnHighlight));
        }
    }
    dc.setFont(saved);
}

// Walks the section tree and paints the sections of one part, parents before their children.
void CVirtualGridWidget::PaintHeaderSections(QPainter& dc, CGridHeaderSections& list, bool fixedPart)
{
    const int headerBottom = GetHeaderRect().bottom;
    for (int i = 0; i < list.GetCount(); ++i) {
        CGridHeaderSection& section = list[i];
        if (section.IsFixed() == fixedPart) {
            const GridRect bounds = section.GetBoundsRect();
            GridRect reach = bounds;
            // Child sections lie below their parent, outside its own bounds. Testing the bounds
            // alone would skip them when just the lower header levels need repainting.
            reach.bottom = headerBottom;
            if (!bounds.IsEmpty() && RectVisible(reach)) {
                PaintHeaderSectionEx(dc, section, bounds);
                PaintHeaderSections(dc, section.GetSections(), fixedPart);
            }
        } else {
            // A section of the other part is not painted, but its children are still searched for
            // sections of this part.
            PaintHeaderSections(dc, section.GetSections(), fixedPart);
        }
    }
}

void CVirtualGridWidget::PaintHeaderSectionEx(QPainter& dc, CGridHeaderSection& section, const GridRect& rect)
{
    // The owner may set font and pen on the painter; the caption below is drawn with whatever it
    // finds there.
    OnHeaderColors(section, dc);
    PaintHeaderSection(dc, section, rect);
}

void CVirtualGridWidget::PaintHeaderSection(QPainter& dc, CGridHeaderSection& section, const GridRect& bounds)
{
    // The rectangle shrinks from the left as the image takes its share, while bounds stays whole
    // for the frame at the end.
    GridRect rect = bounds;
    FillRect(dc, rect, SysQColor(ui::ColorBtnFace));
    const bool flat = Header().Flat != 0;

    const int image = GetHeaderImage(&section);
    if (image >= 0) {
        const int width = Header().Images->GetImageWidth();
        GridRect area = rect;
        // The image gets its width plus 2 pixels of margin, but not more than the section has.
        area.right = std::min(rect.left + width + 2, rect.right);
        // An image list that cannot paint keeps its space and leaves it blank.
        if (auto* images = dynamic_cast<IGridImagePainter*>(Header().Images)) {
            dc.save();
            // The clip is intersected, not replaced: a plain setClipRect would open the areas
            // already excluded by Paint. The same holds for the other clips set during painting.
            dc.setClipRect(ToQRect(area), Qt::IntersectClip);
            images->DrawImage(dc, image, area.left + 2, area.top + 1 + (flat ? 0 : 1), false);
            dc.restore();
        }
        rect.left = area.right;
    }

    const QString caption = Q(section.Caption);
    if (!rect.IsEmpty() && !caption.isEmpty()) {
        const int leftMargin = image >= 0 ? 2 : 6;
        // Without an image the caption has 6 pixels free on both sides, so a section 100 wide
        // leaves 88 for the text.
        QRect text(rect.left + leftMargin, rect.top, rect.Width() - leftMargin - 6, rect.Height());
        const QFontMetrics metrics(dc.font());
        int flags = HorzAlign(section.Alignment) | Qt::AlignTop;
        QString shown = caption;
        int textHeight = metrics.height();
        if (section.WordWrap) {
            flags |= Qt::TextWordWrap;
            // A wrapped caption is measured over its lines, so that the whole block can be
            // centred.
            textHeight = metrics.boundingRect(text, flags, caption).height();
        } else {
            flags |= Qt::TextSingleLine;
            shown = metrics.elidedText(caption, Qt::ElideRight, std::max(text.width(), 0));
        }
        // Without an image the text is centred: a section 20 high with text 14 high gives a shift
        // of 3. Beside an image the text keeps a fixed distance from the top, one for flat and one
        // for raised headers.
        const int shift = image >= 0 ? (flat ? 2 : 4) : (rect.Height() - textHeight) / 2;
        text.moveTop(rect.top + shift);
        text.setHeight(textHeight);
        dc.drawText(text, flags, shown);
    }

    if (!flat) {
        // The frame comes last, over the fill and the image. drawRect covers one pixel more than
        // its size, hence the -1, and the pen goes back to the text colour for the next caption.
        if (IsHeaderPressed(&section)) {
            dc.setPen(SysQColor(ui::ColorBtnShadow));
            dc.drawRect(QRect(bounds.left, bounds.top, bounds.Width() - 1, bounds.Height() - 1));
            dc.setPen(SysQColor(ui::ColorBtnText));
        } else {
            Paint3DFrame(dc, bounds, BF_RECT);
        }
    } else if (Header().GridLine) {
        const QColor line = ResolveColor(GetGridLineColor(SysColor(COLOR_WINDOW_INDEX)));
        // The lines lie inside the section along its bottom and right edges, so neighbouring
        // sections do not draw a border twice.
        FillRect(dc, GridRect{bounds.left, bounds.bottom - GridLineWidth, bounds.right - 1, bounds.bottom}, line);
        FillRect(dc, GridRect{bounds.right - GridLineWidth, bounds.top, bounds.right, bounds.bottom}, line);
    } else {
        // The etched edge puts the dark line one pixel inside the light one, at the bottom and on
        // the right.
        const QColor shadow = SysQColor(ui::ColorBtnShadow);
        const QColor light = SysQColor(ui::ColorBtnHighlight);
        FillRect(dc, GridRect{bounds.left, bounds.bottom - 2, bounds.right - 1, bounds.bottom - 1}, shadow);
        FillRect(dc, GridRect{bounds.left, bounds.bottom - 1, bounds.right - 1, bounds.bottom}, light);
        FillRect(dc, GridRect{bounds.right - 2, bounds.top, bounds.right - 1, bounds.bottom - 1}, shadow);
        FillRect(dc, GridRect{bounds.right - 1, bounds.top, bounds.right, bounds.bottom}, light);
    }
}

// Draws the wanted sides as strips one pixel thick inside the rectangle. Right and bottom come
// after left and top, so with all four sides the corners at top right and bottom left take the
// bottomRight colour.
void CVirtualGridWidget::DrawEdge(QPainter& dc, const GridRect& r, const QColor& topLeft, const QColor& bottomRight,
                                  int sides)
{
    if (r.IsEmpty())
        return;
    if (sides & BF_LEFT)
        FillRect(dc, GridRect{r.left, r.top, r.left + 1, r.bottom}, topLeft);
    if (sides & BF_TOP)
        FillRect(dc, GridRect{r.left, r.top, r.right, r.top + 1}, topLeft);
    if (sides & BF_RIGHT)
        FillRect(dc, GridRect{r.right - 1, r.top, r.right, r.bottom}, bottomRight);
    if (sides & BF_BOTTOM)
        FillRect(dc, GridRect{r.left, r.bottom - 1, r.right, r.bottom}, bottomRight);
}

// Builds a raised frame two pixels thick from four edge calls, shrinking the rectangle after each.
// Outermost are the dark shadow at right and bottom and the highlight at left and top; inside them
// follow the shadow and the 3D light colour. Only sides that are drawn shrink the rectangle, so a
// side left out leaves no gap and the others run to its end.
void CVirtualGridWidget::Paint3DFrame(QPainter& dc, const GridRect& rect, int sides)
{
    const QColor outerLight = SysQColor(ui::Color3DLight);
    const QColor outerDark = SysQColor(ui::Color3DDkShadow);
    const QColor innerLight = SysQColor(ui::ColorBtnHighlight);
    const QColor innerDark = SysQColor(ui::ColorBtnShadow);
    GridRect r = rect;
    DrawEdge(dc, r, outerLight, outerDark, sides & (BF_RIGHT | BF_BOTTOM));
    if (sides & BF_BOTTOM)
        --r.bottom;
    if (sides & BF_RIGHT)
        --r.right;
    DrawEdge(dc, r, innerLight, innerDark, sides & (BF_LEFT | BF_TOP));
    if (sides & BF_TOP)
        ++r.top;
    if (sides & BF_LEFT)
        ++r.left;
    DrawEdge(dc, r, innerLight, innerDark, sides & (BF_RIGHT | BF_BOTTOM));
    if (sides & BF_BOTTOM)
        --r.bottom;
    if (sides & BF_RIGHT)
        --r.right;
    DrawEdge(dc, r, outerLight, outerDark, sides & (BF_LEFT | BF_TOP));
}

// ---- free field, fixed columns and cells ----

void CVirtualGridWidget::PaintFreeField(QPainter& dc)
{
    const GridRect grid = GetGridRect();
    const GridRect fixed = GetFixedRect();
    const QColor window = SysQColor(ui::ColorWindow);
    // The field begins no further left than the fixed edge, also when no scrolling column is
    // visible.
    int x = fixed.right;
    if (GetVisSize().x > 0)
        x = std::max(x, GetColumnRect(GetVisOrigin().Col + GetVisSize().x - 1).right);
    FillRect(dc, GridRect{x, grid.top, grid.right, grid.bottom}, window);

    // The row after the last visible one marks the end of the rows: origin 10 with 5 visible rows
    // asks for the top of row 15. The maximum keeps the fill out of the header.
    const int y = std::max(GetRowRect(GetVisOrigin().Row + GetVisSize().y).top, grid.top);
    FillRect(dc, GridRect{fixed.right, y, grid.right, grid.bottom}, window);
    FillRect(dc, GridRect{grid.left, y, fixed.right, grid.bottom}, ResolveColor(Fixed().Color));
}

// Position is asked for once, for the first cell, and then carried along by adding widths and row
// heights. This relies on a uniform row height.
void CVirtualGridWidget::PaintCells(QPainter& dc)
{
    const GridCell origin = GetVisOrigin();
    const GridPoint size = GetVisSize();
    const int height = Rows().GetHeight();
    const int left = GetColumnRect(origin.Col).left;
    int top = GetRowRect(origin.Row).top;
    for (int row = origin.Row; row < origin.Row + size.y; ++row, top += height) {
        int x = left;
        // The second condition keeps the loop inside the existing columns even if the visible size
        // reaches past them.
        for (int col = origin.Col; col < origin.Col + size.x && col < Columns().GetCount(); ++col) {
            const CGridColumn& column = Columns()[col];
            const int width = column.GetVisible() ? column.GetWidth() : 0;
            if (width > 0) {
                const GridRect rect{x, top, x + width, top + height};
                if (RectVisible(rect))
                    PaintCell(dc, GridCell{col, row}, rect);
            }
            // The position advances for cells outside the clip too; skipping it would shift the
            // cells that follow. Hidden columns add 0.
            x += width;
        }
    }
}

// Paints the fixed columns of the visible rows. They always start at column 0 and the left of the
// fixed area, so sideways scrolling does not move them, while the rows follow the visible origin.
void CVirtualGridWidget::PaintFixed(QPainter& dc)
{
    const GridCell origin = GetVisOrigin();
    const GridPoint size = GetVisSize();
    const int height = Rows().GetHeight();
    const GridRect fixed = GetFixedRect();
    int top = GetRowRect(origin.Row).top;
    for (int row = origin.Row; row < origin.Row + size.y; ++row, top += height) {
        int x = fixed.left;
        for (int col = 0; col < Fixed().GetCount(); ++col) {
            const CGridColumn& column = Columns()[col];
            const int width = column.GetVisible() ? column.GetWidth() : 0;
            if (width > 0) {
                const GridRect rect{x, top, x + width, top + height};
                if (RectVisible(rect))
                    PaintCell(dc, GridCell{col, row}, rect);
            }
            x += width;
        }
    }
    // Flat fixed columns get a dividing line on their right edge, independent of GridLines. Raised
    // ones get their frames from PaintFixedGridLines.
    if (!Fixed().Flat)
        return;
    const QColor shadow = SysQColor(ui::ColorBtnShadow);
    // Without GridColor the divider is an etched pair two pixels wide; with it one pixel, dotted
    // or solid as the grid style says.
    if (!Fixed().GridColor) {
        FillRect(dc, GridRect{fixed.right - 2, fixed.top - 1, fixed.right - 1, fixed.bottom}, shadow);
        FillRect(dc, GridRect{fixed.right - 1, fixed.top - 1, fixed.right, fixed.bottom}, SysQColor(ui::ColorBtnHighlight));
    } else if (GridStyle & gsDotLines) {
        PaintDotGridLines(dc, {GridRect{fixed.right - 1, fixed.top - 1, fixed.right, fixed.bottom}});
    } else {
        FillRect(dc, GridRect{fixed.right - 1, fixed.top - 1, fixed.right, fixed.bottom}, shadow);
    }
}

void CVirtualGridWidget::PaintCell(QPainter& dc, GridCell cell, const GridRect& rect)
{
    GetCellColors(cell, &dc);
    // The owner can draw the cell itself; a false result leaves out the standard drawing.
    if (NotifyDrawCell(cell, rect, &dc))
        DrawCell(dc, cell, rect);
    // Cell colours must not leak into the next steps: PaintDotGridLines, for one, takes its gap
    // colour from the painter's background.
    dc.setBackground(SysQColor(ui::ColorWindow));
    dc.setPen(SysQColor(ui::ColorWindowText));
}

// Passes a cell's look through the painter: the background is the fill colour, the pen the text
// colour, and the font goes with them. Drawing and measuring both call it, so a font set by the
// owner counts for both.
void CVirtualGridWidget::GetCellColors(GridCell cell, QPainter* dc)
{
    const bool fixedCell = cell.Col < Fixed().GetCount();
    const GridCell cursor = GetCursorCellPos();
    // With row selection the cells in the cursor's row are current, otherwise just the cursor
    // cell. Fixed cells are not current in either case.
    const bool current = !fixedCell && (GetRowSelect() ? cell.Row == cursor.Row : cell == cursor);
    dc->setFont(font());
    if (!fixedCell) {
        dc->setBackground(SysQColor(ui::ColorWindow));
        dc->setPen(SysQColor(isEnabled() ? ui::ColorWindowText : ui::ColorGrayText));
        // The selection colours give way to an editor only when single cells are selected, the
        // same rule by which Paint draws the focus frame.
        if (isEnabled() && AllowSelect && GetCellSelected() && (GetRowSelect() || (!GetEditing() && !AlwaysEdit)) &&
            current) {
            // A grid without focus shows its selection in the button colour, or not at all with
            // HideSelection; the text keeps its normal colour then.
            if (hasFocus()) {
                dc->setBackground(SysQColor(ui::ColorHighlight));
                dc->setPen(SysQColor(ui::ColorHighlightText));
            } else if (!HideSelection) {
                dc->setBackground(SysQColor(ui::ColorBtnFace));
            }
        }
    } else {
        // Only the cells right of the fixed columns grey out in a disabled grid.
        dc->setBackground(ResolveColor(Fixed().Color));
        dc->setPen(SysQColor(ui::ColorWindowText));
    }
    // The current cell keeps the grid's selection colours.
    if (!current)
        CVirtualGridCtrl::GetCellColors(cell, dc);
}

// Kind 2 is drawn round, other kinds as a box. State 0 has no mark; state 2 has one as well, but
// on a grey face and in grey.
void CVirtualGridWidget::DrawCheck(QPainter& dc, const GridRect& area, int kind, int state)
{
    // The mark is a square that fits the smaller dimension and is centred in height: an area 14
    // wide and 18 high gives a side of 14, starting 2 pixels down. Below 4 pixels nothing
    // recognisable could be drawn.
    const int side = std::max(std::min(area.Width(), area.Height()), 0);
    if (side < 4)
        return;
    const QRect box(area.left, area.top + (area.Height() - side) / 2, side, side);
    const QColor face = state == 2 ? SysQColor(ui::ColorBtnFace) : SysQColor(ui::ColorWindow);
    const QColor mark = state == 2 ? SysQColor(ui::ColorGrayText) : SysQColor(ui::ColorWindowText);
    dc.save();
    if (kind == 2) {
        dc.setRenderHint(QPainter::Antialiasing);
        dc.setBrush(face);
        dc.setPen(SysQColor(ui::ColorBtnShadow));
        dc.drawEllipse(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5));
        if (state != 0) {
            dc.setBrush(mark);
            dc.setPen(Qt::NoPen);
            // The dot's radius is a fifth of the side, so a button of 15 pixels gets a dot 6
            // across.
            const qreal r = side / 5.0;
            dc.drawEllipse(QRectF(box).center(), r, r);
        }
    } else {
        dc.fillRect(box, face);
        if (CheckStyle == 1) {
            dc.setPen(SysQColor(ui::ColorBtnShadow));
            dc.drawRect(box.adjusted(0, 0, -1, -1));
        } else {
            // The other style is a sunken box of two rings, with the dark colours at top left and
            // the light ones at bottom right.
            const GridRect b = ToGridRect(box);
            DrawEdge(dc, b, SysQColor(ui::ColorBtnShadow), SysQColor(ui::ColorBtnHighlight), BF_RECT);
            const GridRect inner{b.left + 1, b.top + 1, b.right - 1, b.bottom - 1};
            DrawEdge(dc, inner, SysQColor(ui::Color3DDkShadow), SysQColor(ui::Color3DLight), BF_RECT);
        }
        if (state != 0) {
            // The stroke grows with the box but stays at least 2 wide: a side of 14 gives 2, a
            // side of 28 gives 4. The points are fractions of the side; for 20 the tick runs from
            // (5, 10) through (8.6, 14) to (15, 6).
            QPen pen(mark, std::max(side / 7, 2));
            dc.setPen(pen);
            dc.setRenderHint(QPainter::Antialiasing);
            const qreal x = box.left(), y = box.top(), s = side;
            const QPointF points[] = {{x + s * 0.25, y + s * 0.5}, {x + s * 0.43, y + s * 0.7}, {x + s * 0.75, y + s * 0.3}};
            dc.drawPolyline(points, 3);
        }
    }
    dc.restore();
}

// Lays the cell out from left to right: check box, image, text. Each takes its part off the left
// of rect and fills its own background, so together they cover the cell without a separate fill.
void CVirtualGridWidget::DrawCell(QPainter& dc, GridCell cell, const GridRect& cellRect)
{
    GridRect rect = cellRect;
    // The strip left free on the right and at the bottom is where the grid lines go, which are
    // painted after the cells.
    if (GridLines) {
        if (GridStyle & gsVertLine)
            rect.right -= GridLineWidth;
        if (GridStyle & gsHorzLine)
            rect.bottom -= GridLineWidth;
    }
    const int kind = GetCheckKind(cell);
    const int image = GetCellImage(cell);

    if (kind != 0) {
        GridRect area = rect;
        // The area is cut at the cell's right edge, so a narrow column shows part of the box and
        // leaves an empty rectangle for the rest.
        area.right = std::min(rect.left + CheckWidth + GetCheckIndent(cell).x, rect.right);
        if (!area.IsEmpty()) {
            FillRect(dc, area, dc.background().color());
            // Kind 3 reserves and fills the space without drawing a box, which keeps its text in
            // line with cells that have one.
            if (kind != 3) {
                const GridRect inner{area.left + 1, area.top + 1, area.right - 1, area.bottom - 1};
                DrawCheck(dc, inner, kind, GetCheckState(cell));
            }
        }
        rect.left = area.right;
    }
    if (image >= 0 && ImageList) {
        const GridPoint indent = GetCellImageIndent(cell);
        GridRect area = rect;
        area.right = std::min(rect.left + ImageList->GetImageWidth() + indent.x, rect.right);
        FillRect(dc, area, dc.background().color());
        if (auto* images = dynamic_cast<IGridImagePainter*>(ImageList)) {
            const GridCell cursor = GetCursorCellPos();
            // The image is shown selected only in scrolling columns, and by row or by cell as the
            // selection works.
            const bool selected = ImageHighlight && GetCellSelected() && cell.Col >= Fixed().GetCount() &&
                                  (GetRowSelect() ? cell.Row == cursor.Row : cell == cursor);
            dc.save();
            dc.setClipRect(ToQRect(area), Qt::IntersectClip);
            images->DrawImage(dc, image, area.left + indent.x, area.top + indent.y, selected);
            dc.restore();
        }
        rect.left = area.right;
    }
    // Colours and font are set afresh, so the text does not depend on what the owner did to the
    // painter in between.
    GetCellColors(cell, &dc);

    // An editor hides only the text part; check box and image of the edited cell are still painted
    // beside it.
    const bool covered = cell == GetEditCell() && (!AllowSelect || (!GetRowSelect() && (GetEditing() || AlwaysEdit)));
    if (covered || rect.IsEmpty())
        return;
    FillRect(dc, rect, dc.background().color());
    const GridPoint indent = GetCellTextIndent(cell);
    const CGridColumn& column = Columns()[cell.Col];
    PaintText(dc, rect, indent.x, indent.y, column.Alignment, column.MultiLine, column.WordWrap, GetCellText(cell));
}

// Draws the text within rect; dx and dy move its start in from the left and top edges.
void CVirtualGridWidget::PaintText(QPainter& dc, const GridRect& rect, int dx, int dy, int alignment, int multiLine,
                                   int wordWrap, const std::string& utf8)
{
    const QString text = Q(utf8);
    if (text.isEmpty())
        return;
    const QFontMetrics metrics(dc.font());
    dc.save();
    dc.setBackgroundMode(Qt::TransparentMode);
    dc.setClipRect(ToQRect(rect), Qt::IntersectClip);
    // A plain single line is placed by its baseline and simply cut by the clip, without an
    // ellipsis.
    if (!multiLine && !wordWrap && !EndEllipsis) {
        const int baseline = rect.top + dy + metrics.ascent();
        int x = rect.left + dx;
        // Right alignment does not use dx: a right edge of 200, an indent of 2 and a text 50 wide
        // give 148. Centred in a cell from 0 to 100 with dx 2, a text 40 wide starts at 2 + 50 -
        // 20 = 32.
        if (alignment == 1)
            x = rect.right - TextRightIndent - metrics.horizontalAdvance(text);
        else if (alignment == 2)
            x = rect.left + dx + rect.Width() / 2 - metrics.horizontalAdvance(text) / 2;
        dc.drawText(QPoint(x, baseline), text);
    } else {
        const QRect area(rect.left + dx, rect.top + dy, rect.Width() - dx - TextRightIndent, rect.Height() - dy);
        int flags = HorzAlign(alignment) | Qt::AlignTop;
        QString shown = text;
        if (!multiLine && !wordWrap) {
            flags |= Qt::TextSingleLine;
            // Only left-aligned text is shortened with an ellipsis; other alignments are cut by
            // the clip.
            if (alignment == 0)
                shown = metrics.elidedText(text, Qt::ElideRight, std::max(area.width(), 0));
        }
        if (wordWrap)
            flags |= Qt::TextWordWrap;
        dc.drawText(area, flags, shown);
    }
    dc.restore();
}

// ---- focus frame and lines ----

void CVirtualGridWidget::PaintFocusRect(QPainter& dc)
{
    if (!ShowFocusRect || GetVisSize().y < 1)
        return;
    // The frame keeps off the grid lines just as DrawCell does, so it follows the painted cell.
    GridRect r = GetFocusRect();
    if (GridLines) {
        if (GridStyle & gsVertLine)
            r.right -= GridLineWidth;
        if (GridStyle & gsHorzLine)
            r.bottom -= GridLineWidth;
    }
    if (r.IsEmpty())
        return;
    GridRect area = GetGridRect();
    // The focus rectangle can reach behind the fixed columns when the grid is scrolled; the clip
    // keeps it in the scrolling part.
    area.left = GetFixedRect().right;
    dc.save();
    dc.setClipRect(ToQRect(area), Qt::IntersectClip);
    // Every other pixel around the frame inverted: drawn twice it is gone again.
    std::vector<QPoint> ring;
    // The ring is walked clockwise from the top left and holds every pixel once, corners included:
    // 4 by 3 gives 4 + 2 + 3 + 1 = 10 points. A corner listed twice would be put out of step with
    // the alternating dots.
    for (int x = r.left; x < r.right; ++x)
        ring.emplace_back(x, r.top);
    for (int y = r.top + 1; y < r.bottom; ++y)
        ring.emplace_back(r.right - 1, y);
    // A frame one pixel high has no bottom row of its own, and one a single pixel wide no separate
    // left side; adding them would repeat points.
    if (r.bottom - 1 > r.top)
        for (int x = r.right - 2; x >= r.left; --x)
            ring.emplace_back(x, r.bottom - 1);
    if (r.right - 1 > r.left)
        for (int y = r.bottom - 2; y > r.top; --y)
            ring.emplace_back(r.left, y);
    dc.setCompositionMode(QPainter::CompositionMode_Difference);
    for (size_t i = 0; i < ring.size(); i += 2)
        dc.fillRect(QRect(ring[i], QSize(1, 1)), Qt::white);
    dc.restore();
}

// The background colour passed in has no influence; the lines take the system's active border
// colour.
uint32_t CVirtualGridWidget::GetGridLineColor(uint32_t)
{
    return SysColor(COLOR_ACTIVEBORDER_INDEX);
}

void CVirtualGridWidget::DrawLines(QPainter& dc, const std::vector<GridRect>& lines, const QColor& color)
{
    for (const GridRect& line : lines)
        FillRect(dc, line, color);
}

// Moves the lines in place, telling their direction by their shape, so a second call shifts them
// further.
void CVirtualGridWidget::ShiftLines(std::vector<GridRect>& lines, int dx, int dy)
{
    for (GridRect& line : lines) {
        // Vertical lines move right, horizontal lines move down.
        if (line.Width() <= line.Height()) {
            line.left += dx;
            line.right += dx;
        } else {
            line.top += dy;
            line.bottom += dy;
        }
    }
}

void CVirtualGridWidget::PaintDotGridLines(QPainter& dc, const std::vector<GridRect>& lines)
{
    const QColor color = ResolveColor(GetGridLineColor(SysColor(COLOR_WINDOW_INDEX)));
    // The gaps between dots take the painter's current background, not the colour of the cells
    // beneath the line.
    const QColor back = dc.background().color();
    QImage dots(2, 2, QImage::Format_RGB32);
    const bool even = HorzScroll().Pos % 2 == 0;
    dots.setPixelColor(0, 0, even ? back : color);
    dots.setPixelColor(1, 0, even ? color : back);
    dots.setPixelColor(0, 1, color);
    dots.setPixelColor(1, 1, back);
    const QBrush brush(dots);
    dc.save();
    // With the origin fixed, lines painted in separate calls fall on the same pattern instead of
    // starting it anew.
    dc.setBrushOrigin(0, 0);
    for (const GridRect& line : lines)
        if (!line.IsEmpty())
            dc.fillRect(ToQRect(line), brush);
    dc.restore();
}

// Collects the lines of the scrolling part first and paints them in one go, dotted or solid. A
// line takes the last pixels of its column or row, the strip DrawCell has left free.
void CVirtualGridWidget::PaintGridLines(QPainter& dc)
{
    const GridRect grid = GetGridRect();
    const GridRect fixed = GetFixedRect();
    const GridCell origin = GetVisOrigin();
    const GridPoint size = GetVisSize();
    const int height = Rows().GetHeight();
    const int w = GridLineWidth;
    std::vector<GridRect> lines;

    const int rowsBottom = GetRowRect(origin.Row + size.y).top;
    const int lastRight = size.x > 0 ? GetColumnRect(origin.Col + size.x - 1).right : fixed.right;
    if (GridStyle & gsVertLine) {
        // Full vertical lines run on to the bottom of the grid; the others end with the last
        // visible row.
        const int bottom = (GridStyle & (gsFullVertLine | gsListViewLike)) ? grid.bottom : rowsBottom;
        int x = GetColumnRect(origin.Col).left;
        for (int col = origin.Col; col < origin.Col + size.x && col < Columns().GetCount(); ++col) {
            const CGridColumn& column = Columns()[col];
            x += column.GetVisible() ? column.GetWidth() : 0;
            // A column scrolled partly or wholly behind the fixed ones can end left of their edge,
            // and its line is then left out. With a width of 1, a column ending at 200 gets its
            // line at 199.
            if (x - w >= fixed.right)
                lines.push_back(GridRect{x - w, grid.top, x, bottom});
        }
    }
    // The height test also guards the division below against zero.
    if ((GridStyle & gsHorzLine) && height > 0) {
        const int right = (GridStyle & (gsFullHorzLine | gsListViewLike)) ? grid.right : lastRight;
        // In the list view style the lines go on below the last row: a grid 200 high with rows of
        // 17 gets 11 lines however few rows there are.
        const int count = (GridStyle & gsListViewLike) ? grid.Height() / height : size.y;
        int y = GetRowRect(origin.Row).top;
        for (int i = 0; i < count; ++i) {
            y += height;
            lines.push_back(GridRect{fixed.right, y - w, right, y});
        }
    }
    if (lines.empty())
        return;
    if (GridStyle & gsDotLines)
        PaintDotGridLines(dc, lines);
    else
        DrawLines(dc, lines, ResolveColor(GetGridLineColor(SysColor(COLOR_WINDOW_INDEX))));
}

// Gives the fixed columns their borders, either raised frames around the cells or flat lines, and
// leaves afterwards the area to be excluded by Paint.
void CVirtualGridWidget::PaintFixedGridLines(QPainter& dc)
{
    const GridRect grid = GetGridRect();
    const GridRect fixed = GetFixedRect();
    const GridCell origin = GetVisOrigin();
    const int height = Rows().GetHeight();
    const bool full = GridStyle & gsListViewLike;
    // The extra row covers the remainder at the bottom: 200 / 17 + 1 is 12, where 11 rows would
    // end at 187.
    const int rowCount = full && height > 0 ? grid.Height() / height + 1 : GetVisSize().y;
    const int rowsTop = GetRowRect(origin.Row).top;
    const int rowsBottom = rowsTop + rowCount * height;
    std::vector<int> columnRights;
    {
        int x = fixed.left;
        for (int col = 0; col < Fixed().GetCount(); ++col) {
            const CGridColumn& column = Columns()[col];
            const int width = column.GetVisible() ? column.GetWidth() : 0;
            x += width;
            // Hidden columns are left out, as they would repeat the edge before them and yield
            // empty frames.
            if (width > 0)
                columnRights.push_back(x);
        }
    }

    if (!Fixed().Flat) {
        const bool horz = GridStyle & gsHorzLine;
        const bool vert = GridStyle & gsVertLine;
        // Frames that run down to the end of the grid have no bottom side, so the fixed area looks
        // open there.
        const int sides3 = BF_LEFT | BF_TOP | BF_RIGHT;
        auto perColumn = [&](int top, int bottom) {
            int left = fixed.left;
            for (int right : columnRights) {
                Paint3DFrame(dc, GridRect{left, top, right, bottom}, sides3);
                left = right;
            }
        };
        // With both kinds of lines each cell is a raised button of its own. With horizontal lines
        // only, a row is one button across the fixed columns; with vertical lines only, a column
        // is one.
        if (horz && vert) {
            for (int i = 0, top = rowsTop; i < rowCount; ++i, top += height) {
                int left = fixed.left;
                for (int right : columnRights) {
                    Paint3DFrame(dc, GridRect{left, top, right, top + height}, BF_RECT);
                    left = right;
                }
            }
            // The space below the last row is framed too, split by columns when vertical lines run
            // the full height. The list view style has already reached the bottom with its rows.
            if (!full) {
                if (GridStyle & gsFullVertLine)
                    perColumn(rowsBottom, fixed.bottom);
                else
                    Paint3DFrame(dc, GridRect{fixed.left, rowsBottom, fixed.right, fixed.bottom}, sides3);
            }
        } else if (horz) {
            for (int i = 0, top = rowsTop; i < rowCount; ++i, top += height)
                Paint3DFrame(dc, GridRect{fixed.left, top, fixed.right, top + height}, BF_RECT);
            if (!full)
                Paint3DFrame(dc, GridRect{fixed.left, rowsBottom, fixed.right, fixed.bottom}, sides3);
        } else if (vert) {
            perColumn(fixed.top, fixed.bottom);
        } else {
            Paint3DFrame(dc, fixed, sides3);
        }
        return;
    }

    std::vector<GridRect> lines;
    if (GridStyle & gsVertLine) {
        const int bottom = (GridStyle & (gsFullVertLine | gsListViewLike)) ? grid.bottom : rowsBottom;
        // The lines start one pixel further in than the edge, which leaves room for the shift
        // below. A column ending at 80 gets its line at 78, and at 79 after the shift.
        for (int right : columnRights)
            lines.push_back(GridRect{right - 2, grid.top, right - 1, bottom});
    }
    if ((GridStyle & gsHorzLine) && height > 0)
        for (int i = 1; i <= rowCount; ++i) {
            const int y = rowsTop + i * height;
            lines.push_back(GridRect{fixed.left, y - 2, fixed.right, y - 1});
        }
    // The etched look draws the same lines twice: dark, then moved by one pixel and light. With
    // GridColor just the moved position is drawn, on the outermost pixel.
    if (!Fixed().GridColor) {
        DrawLines(dc, lines, SysQColor(ui::ColorBtnShadow));
        ShiftLines(lines, 1, 1);
        DrawLines(dc, lines, SysQColor(ui::ColorBtnHighlight));
    } else {
        ShiftLines(lines, 1, 1);
        if (GridStyle & gsDotLines)
            PaintDotGridLines(dc, lines);
        else
            DrawLines(dc, lines, SysQColor(ui::ColorBtnShadow));
    }
}

// ---- measuring ----

GridRect CVirtualGridWidget::GetTextRect(QPainter& dc, const GridRect& rect, int dx, int /*dy*/, int alignment,
                                         int multiLine, int wordWrap, const std::string& utf8)
{
    // Measures with the same margins as PaintText. The result is not smaller than rect: a longer
    // text enlarges it, and the alignment decides to which side.
    const QString text = Q(utf8);
    const QFontMetrics metrics(dc.font());
    int width = 0;
    int height = 0;
    // The same condition chooses the simple path in PaintText, so a text is measured the way it is
    // drawn.
    if (!multiLine && !wordWrap && !EndEllipsis) {
        width = metrics.horizontalAdvance(text) + TextRightIndent + dx;
        height = metrics.height();
    } else {
        int flags = Qt::AlignTop | HorzAlign(alignment);
        if (!multiLine && !wordWrap)
            flags |= Qt::TextSingleLine;
        if (wordWrap)
            flags |= Qt::TextWordWrap;
        if (wordWrap) {
            // The text wraps within what the margins leave, and at least one pixel so that a very
            // narrow column still gives a valid width.
            const int available = std::max(rect.Width() - dx - TextRightIndent, 1);
            width = metrics.boundingRect(QRect(0, 0, available, 100000), flags, text).width();
        } else {
            // Advance widths, as the text is laid out; one line or the widest of its lines.
            for (const QString& line : text.split(QLatin1Char('\n')))
                width = std::max(width, metrics.horizontalAdvance(multiLine ? line : QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '))));
        }
        width += dx + TextRightIndent;
        height = rect.Height();
    }
    width = std::max(width, rect.Width());
    height = std::max(height, rect.Height());
    GridRect result{rect.left, rect.top, rect.left + width, rect.top + height};
    // The aligned edge stays put: a text 130 wide in 100 to 200 gives 70 to 200 when aligned
    // right. Centred, it spreads to both sides and gives 85 to 215.
    if (alignment == 1) {
        result.right = rect.right;
        result.left = rect.right - width;
    } else if (alignment == 2) {
        result.left = rect.left + (rect.Width() - width) / 2;
        result.right = result.left + width;
    }
    return result;
}

// Measures outside a paint, so a picture of one pixel lends the painter that GetCellColors needs
// to set the cell's font.
GridRect CVirtualGridWidget::GetCellTextBounds(GridCell cell)
{
    if (!Columns().Exists(cell.Col))
        return GridRect{};
    QImage scratch(1, 1, QImage::Format_RGB32);
    QPainter dc(&scratch);
    dc.setFont(font());
    GetCellColors(cell, &dc);
    const CGridColumn& column = Columns()[cell.Col];
    GridRect start;
    // Wrapped text can be measured only against a given width, which the edit rectangle supplies.
    if (column.WordWrap) {
        start = GetEditRect(cell);
        start.bottom = start.top;
    }
    const GridPoint indent = GetCellTextIndent(cell);
    GridRect r =
        GetTextRect(dc, start, indent.x, indent.y, column.Alignment, column.MultiLine, column.WordWrap, GetCellText(cell));
    // Callers get the size alone; the position found by the alignment is dropped.
    return GridRect{0, 0, r.Width(), r.Height()};
}

int CVirtualGridWidget::GetColumnMaxTextWidth(int column)
{
    if (!Columns().Exists(column))
        return 0;
    // With no visible row there is nothing to measure, and the present width is returned so that
    // automatic sizing does not collapse the column.
    if (GetVisSize().y < 1)
        return Columns()[column].GetWidth();
    int widest = 0;
    const int first = GetVisOrigin().Row;
    for (int row = first; row < first + GetVisSize().y; ++row) {
        const GridCell cell{column, row};
        int width = GetCellTextBounds(cell).Width();
        // Adds what DrawCell takes off the cell besides the text, or the fitted column would cut
        // it. A text of 80 with a check box of 16, an indent of 2 and a grid line of 1 needs 99.
        if (IsCellHasCheck(cell))
            width += CheckWidth + GetCheckIndent(cell).x;
        if (IsCellHasImage(cell))
            width += ImageList->GetImageWidth() + GetCellImageIndent(cell).x;
        if (GridLines && (GridStyle & gsVertLine))
            width += GridLineWidth;
        widest = std::max(widest, width);
    }
    return widest;
}
