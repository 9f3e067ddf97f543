#pragma once
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QWidget;

// The visual styles of the window (the ids of the "Style" menu) as palettes, and the fonts
// the ribbon draws with.
namespace ui {

class Profile;

enum VisualStyleId : int {
    kStyleFirst = 233,
    kStylePlain = 233,
    kStyleOfficeXP = 235,
    kStyleWindowsXP = 237,
    kStyleOffice2003 = 239,
    kStyleVS2005 = 241,
    kStyleVS2008 = 243,
    kStyleOffice2007Blue = 249,
    kStyleOffice2007Black = 251,
    kStyleOffice2007Silver = 253,
    kStyleOffice2007Aqua = 256,
    kStyleWindows7 = 258,
    kStyleLast = 258,
    kStyleDefault = kStyleOffice2007Blue,
};

struct VisualStyle {
    int id = kStyleDefault;
    QColor frame;       // window and ribbon background
    QColor panel;       // panel face
    QColor panelTitle;  // the strip with the panel's name
    QColor tabActive;   // the active category tab
    QColor border;      // panel and pane borders
    QColor text;
    QColor highlight;   // hovered and selected items
    bool windows7Look = false;
};

// The style that command id selects. The ids of the range without a look of their own
// keep the Office 2007 colours of previous (the style that was set).
VisualStyle visualStyle(int id, int previous = kStyleDefault);
QPalette paletteOf(const VisualStyle& style);

// The chosen style, kept in the profile as "Workspace/ApplicationLook".
int storedVisualStyle(const Profile& profile);
// Applies id to window and its children and stores it; returns the style applied.
VisualStyle applyVisualStyle(int id, QWidget* window, Profile& profile, int previous = kStyleDefault);

// Windows font names map to Debian families: Arial -> Liberation Sans or DejaVu Sans,
// MS Shell Dlg -> DejaVu Sans, SimSun -> WenQuanYi Micro Hei. Safe to call more than once.
void installFontSubstitutions();
// A font by Windows family name and point size that also draws Chinese text: the
// substitutes first, then WenQuanYi Micro Hei for what they lack.
QFont uiFont(const QString& family = QStringLiteral("MS Shell Dlg"), double pointSize = 9.0);

} // namespace ui
