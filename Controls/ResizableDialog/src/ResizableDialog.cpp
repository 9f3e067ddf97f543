/*
 * Keeps anchored controls in step with the dialog's size: AnchorControl records a control's
 * rectangle against the current size, and each resize event recomputes the rectangles and applies
 * those that changed. Entry i of m_layout belongs to entry i of m_controls, so both must grow
 * together.
 */
#include "ResizableDialog/ResizableDialog.h"

#include <QResizeEvent>

CResizableDialog::CResizableDialog(int templateId, QWidget* parent) : ui::Dialog(templateId, parent)
{
}

bool CResizableDialog::OnInitDialog()
{
    m_initialSize = size();
    m_initialised = true;
    // No size grip is shown; the window border does the sizing.
    setSizeGripEnabled(false);
    if (MinimumSizeFlag)
        setMinimumSize(m_initialSize);
    return true;
}

AnchorRect CResizableDialog::ClientRectOf(QWidget* control) const
{
    const QPoint origin = control->parentWidget()->mapTo(this, QPoint(0, 0));
    const QRect g = control->geometry().translated(origin);
    // QRect::right() is x + width - 1, so the exclusive edges are built from width and height.
    return AnchorRect{g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
}

void CResizableDialog::AnchorControl(QWidget* control, AnchorPoint topLeft, AnchorPoint bottomRight)
{
    if (!control || !isAncestorOf(control))
        return;
    m_layout.Add(ClientRectOf(control), width(), height(), topLeft, bottomRight);
    m_controls.emplace_back(control);
}

void CResizableDialog::RepositionControls()
{
    for (int i = 0; i < m_layout.GetCount(); ++i) {
        QWidget* control = m_controls[static_cast<size_t>(i)];
        // A destroyed control leaves a null pointer; its slot stays so that later indexes still
        // match.
        if (!control)
            continue;
        const AnchorRect r = m_layout.Place(i, width(), height());
        if (r == ClientRectOf(control))
            continue;
        // setGeometry takes parent coordinates. The origin is read at this point because a parent
        // anchored earlier may have moved in this same loop.
        const QPoint origin = control->parentWidget()->mapTo(this, QPoint(0, 0));
        control->setGeometry(QRect(r.left - origin.x(), r.top - origin.y(), r.right - r.left,
                                   r.bottom - r.top));
    }
}

void CResizableDialog::resizeEvent(QResizeEvent* event)
{
    ui::Dialog::resizeEvent(event);
    RepositionControls();
}
