/*
 * Maps the numbered system colours onto roles of a Qt palette. One switch does the lookup on the
 * palette it is given; the shorter overload feeds it the application's palette, and sysColor
 * passes that result through toColorRef. Nothing is cached, so a palette change shows at the next
 * call, while a value a caller has kept goes stale.
 */
#include "UiKit/SysColor.h"

#include <QGuiApplication>
#include <QPalette>

namespace ui {

QColor sysQColor(int index, const QPalette& p)
{
    using R = QPalette::ColorRole;
    switch (index) {
    case ColorScrollBar: return p.color(QPalette::Active, R::Mid);
    case ColorBackground: return p.color(QPalette::Active, R::Dark);
    case ColorActiveCaption:
    case ColorGradientActiveCaption:
    case ColorHotLight:
    case ColorMenuHilight: return p.color(QPalette::Active, R::Highlight);
    case ColorInactiveCaption:
    // Same role as the active caption; only the colour group differs, so the two look alike where
    // a palette gives both groups one highlight.
    case ColorGradientInactiveCaption: return p.color(QPalette::Inactive, R::Highlight);
    case ColorCaptionText: return p.color(QPalette::Active, R::HighlightedText);
    case ColorInactiveCaptionText: return p.color(QPalette::Inactive, R::HighlightedText);
    case ColorMenu:
    case ColorMenuBar:
    case ColorBtnFace:
    case ColorActiveBorder:
    case ColorInactiveBorder: return p.color(QPalette::Active, R::Button);
    // Base, the fill behind editable text, pairs with the Text role that ColorWindowText returns.
    case ColorWindow: return p.color(QPalette::Active, R::Base);
    case ColorWindowFrame:
    case Color3DDkShadow: return p.color(QPalette::Active, R::Shadow);
    case ColorMenuText: return p.color(QPalette::Active, R::WindowText);
    case ColorWindowText: return p.color(QPalette::Active, R::Text);
    case ColorAppWorkspace: return p.color(QPalette::Active, R::Mid);
    case ColorHighlight: return p.color(QPalette::Active, R::Highlight);
    case ColorHighlightText: return p.color(QPalette::Active, R::HighlightedText);
    case ColorBtnShadow: return p.color(QPalette::Active, R::Dark);
    // Takes the role of ColorWindowText from the Disabled group.
    case ColorGrayText: return p.color(QPalette::Disabled, R::Text);
    case ColorBtnText: return p.color(QPalette::Active, R::ButtonText);
    case ColorBtnHighlight: return p.color(QPalette::Active, R::Light);
    case Color3DLight: return p.color(QPalette::Active, R::Midlight);
    case ColorInfoText: return p.color(QPalette::Active, R::ToolTipText);
    case ColorInfoBk: return p.color(QPalette::Active, R::ToolTipBase);
    // An unknown index gives opaque black, which callers can't tell from a real black entry.
    default: return QColor(0, 0, 0);
    }
}

QColor sysQColor(int index)
{
    return sysQColor(index, QGuiApplication::palette());
}

uint32_t sysColor(int index)
{
    return toColorRef(sysQColor(index));
}

} // namespace ui
