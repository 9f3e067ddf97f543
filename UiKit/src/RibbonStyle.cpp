/*
 * Turns a style id into a set of colours and those into a Qt palette, and keeps the chosen id in
 * the profile. storedVisualStyle() reads the id back, visualStyle() looks up its colours, and
 * applyVisualStyle() sets them on the window and stores the id. An id with no colours of its own
 * takes an Office 2007 scheme, which depends on the style before it. The font functions stand
 * apart: they register substitutes for font names and build fonts from them.
 */
#include "UiKit/RibbonStyle.h"

#include <QWidget>

#include "UiKit/Profile.h"

namespace ui {

namespace {

// All seven colours have the same type, so a swapped pair still compiles: the order is frame,
// panel, title, tab, border, text, highlight. windows7Look is left to the caller.
VisualStyle make(int id, QColor frame, QColor panel, QColor title, QColor tab, QColor border, QColor text,
                 QColor highlight)
{
    VisualStyle style;
    style.id = id;
    style.frame = frame;
    style.panel = panel;
    style.panelTitle = title;
    style.tabActive = tab;
    style.border = border;
    style.text = text;
    style.highlight = highlight;
    return style;
}

bool isOffice2007(int id)
{
    return id == kStyleOffice2007Blue || id == kStyleOffice2007Black || id == kStyleOffice2007Silver ||
           id == kStyleOffice2007Aqua;
}

VisualStyle office2007(int id)
{
    switch (id) {
    case kStyleOffice2007Black:
        return make(id, QColor(83, 83, 83), QColor(220, 222, 226), QColor(190, 193, 200), QColor(235, 236, 238),
                    QColor(140, 140, 140), QColor(20, 20, 20), QColor(255, 200, 90));
    case kStyleOffice2007Silver:
        return make(id, QColor(208, 212, 221), QColor(233, 236, 241), QColor(214, 218, 226), QColor(245, 246, 248),
                    QColor(165, 172, 181), QColor(30, 30, 30), QColor(255, 210, 110));
    case kStyleOffice2007Aqua:
        return make(id, QColor(196, 221, 226), QColor(226, 240, 243), QColor(200, 225, 231), QColor(240, 248, 250),
                    QColor(130, 170, 180), QColor(20, 40, 50), QColor(255, 210, 110));
    // The blue scheme names its own id instead of passing on the argument, so the id in the result
    // tells which colours are in use.
    default:
        return make(kStyleOffice2007Blue, QColor(191, 219, 255), QColor(223, 236, 253), QColor(194, 217, 241),
                    QColor(240, 246, 255), QColor(141, 178, 227), QColor(21, 66, 139), QColor(255, 213, 120));
    }
}

} // namespace

// previous matters when id has no colours of its own. After Silver, such an id gives the silver
// colours with style.id set to Silver, so handing style.id back as the next previous keeps them.
// If previous is not an Office 2007 style either, kStyleDefault decides.
VisualStyle visualStyle(int id, int previous)
{
    switch (id) {
    case kStylePlain:
        return make(id, QColor(240, 240, 240), QColor(240, 240, 240), QColor(225, 225, 225), QColor(255, 255, 255),
                    QColor(160, 160, 160), QColor(0, 0, 0), QColor(0, 120, 215));
    case kStyleOfficeXP:
        return make(id, QColor(236, 233, 216), QColor(247, 246, 239), QColor(219, 216, 202), QColor(255, 255, 255),
                    QColor(172, 168, 153), QColor(0, 0, 0), QColor(182, 189, 210));
    case kStyleWindowsXP:
        return make(id, QColor(236, 233, 216), QColor(244, 243, 238), QColor(214, 223, 247), QColor(255, 255, 255),
                    QColor(122, 150, 223), QColor(0, 0, 0), QColor(49, 106, 197));
    case kStyleOffice2003:
        return make(id, QColor(195, 218, 249), QColor(221, 236, 254), QColor(158, 190, 245), QColor(255, 255, 255),
                    QColor(59, 97, 156), QColor(0, 0, 0), QColor(255, 238, 194));
    case kStyleVS2005:
        return make(id, QColor(238, 237, 229), QColor(246, 245, 240), QColor(225, 223, 212), QColor(255, 255, 255),
                    QColor(167, 166, 170), QColor(0, 0, 0), QColor(193, 210, 238));
    case kStyleVS2008:
        return make(id, QColor(233, 236, 250), QColor(244, 247, 252), QColor(213, 220, 240), QColor(255, 255, 255),
                    QColor(142, 155, 188), QColor(0, 0, 0), QColor(193, 210, 238));
    case kStyleWindows7: {
        VisualStyle style = make(id, QColor(223, 233, 245), QColor(245, 249, 253), QColor(218, 229, 243),
                                 QColor(255, 255, 255), QColor(170, 185, 205), QColor(30, 57, 91), QColor(255, 228, 150));
        style.windows7Look = true;
        return style;
    }
    default:
        break;
    }
    if (isOffice2007(id))
        return office2007(id);
    // The other ids of the range keep the Office 2007 colours that are set.
    return office2007(isOffice2007(previous) ? previous : kStyleDefault);
}

// QPalette() starts from the application's palette, so roles not set here, such as the tooltip
// roles used by the key tips, keep its colours. setColor() without a group covers active, inactive
// and disabled alike.
QPalette paletteOf(const VisualStyle& style)
{
    QPalette palette;
    palette.setColor(QPalette::Window, style.frame);
    palette.setColor(QPalette::Button, style.panel);
    palette.setColor(QPalette::Midlight, style.panelTitle);
    palette.setColor(QPalette::Light, style.tabActive);
    palette.setColor(QPalette::Mid, style.border);
    // darker(130) divides the brightness by 1.3 and darker(160) by 1.6: the plain style's border
    // of 160 becomes 123 and 100.
    palette.setColor(QPalette::Dark, style.border.darker(130));
    palette.setColor(QPalette::Shadow, style.border.darker(160));
    palette.setColor(QPalette::WindowText, style.text);
    palette.setColor(QPalette::ButtonText, style.text);
    palette.setColor(QPalette::Text, QColor(0, 0, 0));
    palette.setColor(QPalette::Base, QColor(255, 255, 255));
    palette.setColor(QPalette::Highlight, style.highlight);
    palette.setColor(QPalette::HighlightedText, QColor(0, 0, 0));
    return palette;
}

int storedVisualStyle(const Profile& profile)
{
    const int id = profile.getInt(QStringLiteral("Workspace"), QStringLiteral("ApplicationLook"), kStyleDefault);
    // A number outside the range is replaced by the default. An id inside the range that has no
    // colours of its own passes, since visualStyle() finds a scheme for it.
    return id >= kStyleFirst && id <= kStyleLast ? id : kStyleDefault;
}

// A null window skips the colours, but the id is stored all the same. The stored id differs from
// the returned style.id when visualStyle() fell back to another scheme.
VisualStyle applyVisualStyle(int id, QWidget* window, Profile& profile, int previous)
{
    const VisualStyle style = visualStyle(id, previous);
    if (window != nullptr) {
        window->setPalette(paletteOf(style));
        window->update();
    }
    // The command id is what is stored, so the radio mark follows the last choice.
    profile.writeInt(QStringLiteral("Workspace"), QStringLiteral("ApplicationLook"), id);
    return style;
}

// Qt adds a substitute only if the family's list lacks it, so the repeated calls from uiFont() do
// not make the lists grow. Names entered earlier are preferred.
void installFontSubstitutions()
{
    QFont::insertSubstitutions(QStringLiteral("Arial"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitution(QStringLiteral("MS Shell Dlg"), QStringLiteral("DejaVu Sans"));
    QFont::insertSubstitution(QStringLiteral("MS Shell Dlg 2"), QStringLiteral("DejaVu Sans"));
    QFont::insertSubstitution(QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei"));
    QFont::insertSubstitution(QStringLiteral("宋体"), QStringLiteral("WenQuanYi Micro Hei"));
}

QFont uiFont(const QString& family, double pointSize)
{
    installFontSubstitutions();
    // "Arial" gives Liberation Sans, then DejaVu Sans; Arial itself is not in the list. A family
    // without substitutes is used under its own name.
    QStringList families = QFont::substitutes(family);
    if (families.isEmpty())
        families.append(family);
    // Chinese glyphs come from the CJK family when the Latin one lacks them.
    families.append(QStringLiteral("WenQuanYi Micro Hei"));
    // For SimSun the substitute is already the CJK family, which was just appended a second time.
    families.removeDuplicates();
    QFont font;
    font.setFamilies(families);
    font.setPointSizeF(pointSize);
    return font;
}

} // namespace ui
