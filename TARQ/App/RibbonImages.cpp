/*
 * Supplies the ribbon's pictures in two ways: strips and single images painted in code, and
 * command icons loaded from PNG files beside the program. The painted strips place pictures of
 * equal size side by side, so a picture is found by its index times its width. Strip and TabRow
 * build theirs from the same coloured tile, while the gallery and the application button have
 * drawings of their own. For the loaded icons, a table maps command ids to icon names, each name
 * is looked up in two sizes, and the result is a map holding only the ids whose files could be
 * used.
 */
#include "App/RibbonImages.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "Platform/ProgramFolder.h"

namespace ribbon_images {

namespace {

// Draws one of five white outline signs, chosen by index modulo 5. All measures are fractions of
// the cell's width, so the same code serves every strip size; the cell is expected to be square.
void DrawGlyph(QPainter& painter, const QRectF& cell, int index)
{
    const double s = cell.width();
    const QPointF c = cell.center();
    // The line grows with the cell but never gets thinner than 1: a cell 14 wide gives about 1.17,
    // one 10 wide gives 1.
    painter.setPen(QPen(Qt::white, std::max(1.0, s / 12.0)));
    painter.setBrush(Qt::NoBrush);
    switch (index % 5) {
    case 0:
        painter.drawEllipse(c, s / 4.5, s / 4.5);
        break;
    case 1:
        for (int i = 0; i < 3; ++i) {
            const double h = s * (0.2 + 0.15 * i);
            painter.drawLine(QPointF(cell.left() + s * (0.3 + 0.2 * i), cell.bottom() - s * 0.22),
                             QPointF(cell.left() + s * (0.3 + 0.2 * i), cell.bottom() - s * 0.22 - h));
        }
        break;
    case 2: {
        QPainterPath wave;
        wave.moveTo(cell.left() + s * 0.18, c.y());
        // The first control point lies high on the left and the second low on the right, which
        // bends the curve into a single wave about the middle line.
        wave.cubicTo(c.x() - s * 0.15, cell.top() + s * 0.1, c.x() + s * 0.15, cell.bottom() - s * 0.1,
                     cell.right() - s * 0.18, c.y());
        painter.drawPath(wave);
        break;
    }
    case 3:
        // A centred square whose side, s / 2.25, is twice the s / 4.5 offset from the centre; the
        // line after it halves the square from top to bottom.
        painter.drawRect(QRectF(c.x() - s / 4.5, c.y() - s / 4.5, s / 2.25, s / 2.25));
        painter.drawLine(QPointF(c.x(), c.y() - s / 4.5), QPointF(c.x(), c.y() + s / 4.5));
        break;
    default:
        painter.drawPolygon(QPolygonF({QPointF(c.x(), cell.top() + s * 0.22), QPointF(cell.right() - s * 0.22, cell.bottom() - s * 0.25),
                                       QPointF(cell.left() + s * 0.22, cell.bottom() - s * 0.25)}));
        break;
    }
}

// Paints a rounded tile with a gradient and puts the sign on top. Colour and sign depend on the
// index alone, so the same index looks alike in every strip.
void DrawTile(QPainter& painter, const QRectF& cell, int index)
{
    // Steps of 47 degrees keep neighbouring tiles apart in colour: index 7 has hue 329, index 8
    // wraps round to 16. As 47 and 360 share no factor, a hue comes back only after 360 tiles.
    const QColor base = QColor::fromHsv((index * 47) % 360, 150, 200);
    QLinearGradient gradient(cell.topLeft(), cell.bottomLeft());
    gradient.setColorAt(0, base.lighter(125));
    gradient.setColorAt(1, base.darker(115));
    painter.setPen(QPen(base.darker(150), 1));
    painter.setBrush(gradient);
    const double r = cell.width() / 6.0;
    // Moving the edge in by half a pixel centres the outline, 1 wide, on whole pixels instead of
    // spreading it over two.
    painter.drawRoundedRect(cell.adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    // Adding index / 7 shifts the sign by one more after every seven tiles, so the signs do not
    // simply repeat in fives: index 6 draws sign 1, index 7 draws sign 3.
    DrawGlyph(painter, cell, index / 7 + index);
}

} // namespace

// Returns kStripCount tiles in one row, each in a square of the given side.
QImage Strip(int side)
{
    QImage strip(kStripCount * side, side, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it has to be cleared before painting; the gaps
    // around the tiles stay transparent.
    strip.fill(Qt::transparent);
    QPainter painter(&strip);
    painter.setRenderHint(QPainter::Antialiasing);
    // Each tile leaves one pixel free on all sides of its square. With side 16, tile 2 starts at x
    // = 33 and is 14 wide, within the square from 32 to 47.
    for (int i = 0; i < kStripCount; ++i)
        DrawTile(painter, QRectF(i * side + 1, 1, side - 2, side - 2), i);
    return strip;
}

// Paints a blue disc with a white pulse line across it. All coordinates are fixed for 26 by 26
// pixels, so another size needs new numbers, not just a larger image.
QImage ApplicationButton()
{
    QImage image(26, 26, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(30, 90, 170));
    painter.setPen(QPen(QColor(15, 50, 110), 1));
    painter.drawEllipse(QRectF(1, 1, 24, 24));
    QPainterPath wave;
    wave.moveTo(4, 13);
    wave.lineTo(8, 13);
    wave.lineTo(10, 6);
    wave.lineTo(13, 20);
    wave.lineTo(16, 9);
    wave.lineTo(18, 13);
    wave.lineTo(22, 13);
    painter.setPen(QPen(Qt::white, 1.6));
    // Without this the path would be filled with the disc's blue brush, since drawPath fills as
    // well as strokes.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(wave);
    return image;
}

// Returns five images of 16 by 16 in a row: a hand-drawn one at index 0, then four ordinary tiles.
QImage TabRow()
{
    QImage strip(5 * 16, 16, QImage::Format_ARGB32);
    strip.fill(Qt::transparent);
    QPainter painter(&strip);
    painter.setRenderHint(QPainter::Antialiasing);
    // Image 0: the About button, a blue "i".
    painter.setBrush(QColor(40, 110, 200));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(1, 1, 14, 14));
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(7, 7, 2, 5));
    painter.drawEllipse(QRectF(7, 3.5, 2, 2));
    // Starts at 1 to leave the About sign alone. Position and index match tiles 1 to 4 of
    // Strip(16), so these four images look the same there.
    for (int i = 1; i < 5; ++i)
        DrawTile(painter, QRectF(i * 16 + 1, 1, 14, 14), i);
    return strip;
}

// Returns seven pictures, each 48 wide and 36 high, on an opaque white ground. The case number is
// the picture's place in the strip, so reordering the cases reorders the gallery.
QImage LocationGallery()
{
    QImage strip(7 * 48, 36, QImage::Format_ARGB32);
    strip.fill(Qt::white);
    QPainter painter(&strip);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPen outline(QColor(40, 80, 140), 2);
    const QBrush sensor(QColor(210, 60, 40));
    for (int i = 0; i < 7; ++i) {
        // Left edge of the picture; the x values below are offsets from it. Picture 3, for
        // example, covers 144 to 191.
        const double x = i * 48;
        painter.setPen(outline);
        painter.setBrush(Qt::NoBrush);
        switch (i) {
        case 0: // linear
            painter.drawLine(QPointF(x + 6, 18), QPointF(x + 42, 18));
            break;
        case 1: // planar
            painter.drawRect(QRectF(x + 8, 5, 32, 26));
            break;
        case 2: // cube
            painter.drawRect(QRectF(x + 8, 11, 22, 20));
            // The front face is already there. This line runs from its top left corner round the
            // back to its bottom right corner, and the single line after it joins the remaining
            // front corner to the back.
            painter.drawPolyline(QPolygonF({QPointF(x + 8, 11), QPointF(x + 18, 4), QPointF(x + 40, 4),
                                            QPointF(x + 40, 24), QPointF(x + 30, 31)}));
            painter.drawLine(QPointF(x + 30, 11), QPointF(x + 40, 4));
            break;
        case 3: // tank floor
            painter.drawEllipse(QPointF(x + 24, 18), 16, 14);
            break;
        case 4: // cylinder surface
        case 5: // solid cylinder
            // The two cylinders differ only in their fill. In the solid one the filled ellipses,
            // drawn after the rectangle, cover its top and bottom edges; in the other those edges
            // show through.
            painter.setBrush(i == 5 ? QBrush(QColor(200, 215, 235)) : QBrush(Qt::NoBrush));
            painter.drawRect(QRectF(x + 12, 8, 24, 22));
            painter.drawEllipse(QRectF(x + 12, 4, 24, 8));
            painter.drawEllipse(QRectF(x + 12, 26, 24, 8));
            break;
        default: // sphere
            painter.drawEllipse(QPointF(x + 24, 18), 15, 15);
            painter.drawEllipse(QRectF(x + 9, 14, 30, 8));
            break;
        }
        // The two sensor dots are painted last so that they lie over the shape, at the same places
        // in each picture. This leaves the pen off and the brush red, which is why both are set
        // again at the top of the loop.
        painter.setPen(Qt::NoPen);
        painter.setBrush(sensor);
        painter.drawEllipse(QPointF(x + 12, 18), 2.5, 2.5);
        painter.drawEllipse(QPointF(x + 36, 18), 2.5, 2.5);
    }
    return strip;
}

// The table is built on the first call and lives until the program ends, so the reference may be
// kept. Several ids may share one name. A name has neither size folder nor ending, as ThemeIcon
// adds both, and a new entry shows an icon only if its file exists in both sizes.
const std::vector<CommandIconName>& CommandIconTable()
{
    // Read by the build too, which copies the named files beside the program: one entry per
    // line, as {id, "context/name"}.
    static const std::vector<CommandIconName> table = {
        // File
        {32783, "actions/document-open"},         // Open Settings
        {32784, "actions/document-save"},         // Save Settings
        {32786, "actions/document-save-as"},      // Save Settings As
        {32785, "actions/document-revert"},       // Load Default
        {32801, "actions/document-export-table"}, // File Conversion
        {32799, "actions/edit-cut"},              // Split File
        {33079, "actions/edit-table-cell-merge"}, // Merge Files
        // Hardware And Sample
        {32779, "actions/configure"},               // Sample Settings
        {32780, "actions/media-record"},            // Sample
        {32782, "actions/media-playback-pause"},    // Pause
        {32781, "actions/media-playback-stop"},     // Stop
        {32816, "actions/tag-properties"},          // Add Tag
        {32798, "actions/tag"},                     // Tag View
        {32807, "actions/tools-wizard"},            // sensor auto test
        {32815, "actions/view-filter"},             // Hardware Parameter Filter
        // View
        {32776, "actions/tab-new"},                     // New view group
        {32777, "actions/view-restore"},                // Merge
        {32775, "actions/view-split-left-right"},       // Split
        {33038, "mimetypes/x-office-spreadsheet"},      // Data Table
        {33039, "actions/office-chart-line"},           // Waveform Graph
        {33040, "actions/office-chart-scatter"},        // Correlation Graph
        {33041, "actions/office-chart-bar"},            // FFT View
        {33042, "actions/office-chart-line-stacked"},   // Full Wave
        {33043, "actions/atmosphere"},                  // Location View
        {33051, "status/dialog-warning"},               // Alarm View
        {33163, "actions/view-statistics"},             // Strength activity analysis
        {33085, "actions/view-filter"},                 // Global Parameter Filter
        {33093, "actions/view-fullscreen"},             // Full Screen
        // Data Replay
        {32788, "actions/document-properties"},      // Replay Settings
        {32789, "actions/media-playback-start"},     // Replay
        {32791, "actions/media-playback-pause"},     // Pause
        {32792, "actions/media-playback-stop"},      // Stop
        {33072, "actions/media-skip-forward"},       // Single Step
        // View tool
        {563, "actions/zoom-original"},  // View Reset
        {564, "devices/camera-photo"},   // Save Picture
        {565, "actions/go-top"},         // Home
        {566, "actions/go-bottom"},      // End
        {567, "actions/zoom-in"},        // vertical
        {568, "actions/zoom-out"},       // vertical
        {569, "actions/zoom-in"},        // horizontal
        {570, "actions/zoom-out"},       // horizontal
        {571, "actions/go-up"},          // Prior channel
        {572, "actions/go-down"},        // Next channel
        {573, "actions/go-first"},       // Home Frame
        {574, "actions/go-last"},        // End Frame
        // Analysis
        {33055, "actions/go-first"},                      // first waveform
        {33056, "actions/go-previous"},                   // previous waveform
        {33058, "actions/go-next"},                       // next waveform
        {33059, "actions/go-last"},                       // last waveform
        {33013, "actions/view-object-histogram-linear"},  // FFT Analysis
        {33014, "actions/office-chart-area"},             // Wavelet Analysis
        {32797, "actions/view-media-equalizer"},          // Digital Filter
        {33078, "actions/view-time-schedule-calculus"},   // Waveform Generation Parameter
        {33096, "actions/view-statistics"},               // Strength activity analysis
        {504, "actions/skg-chart-bubble"},                // Cluster Analysis
        // Help and the tab row
        {33097, "apps/preferences-desktop-locale"},  // Language
        {32804, "actions/help-about"},               // About
        {57664, "actions/help-about"},               // About on the tab row
        // The view-setup panels
        {33000, "actions/list-add"},                          // More Data
        {33094, "actions/office-chart-area-stacked"},         // More y-axis
        {33001, "actions/dialog-ok-apply"},                   // Apply
        {33002, "actions/dialog-ok-apply"},
        {33003, "actions/dialog-ok-apply"},
        {33004, "actions/dialog-ok-apply"},
        {33005, "actions/dialog-ok-apply"},
        {33007, "actions/dialog-ok-apply"},
        {33021, "actions/dialog-ok-apply"},
        {33022, "actions/dialog-ok-apply"},
        {33024, "actions/dialog-ok-apply"},
        {33034, "actions/dialog-ok-apply"},
        {33036, "actions/dialog-ok-apply"},
        {33028, "devices/audio-input-microphone"},            // Set Sensor
        {33029, "devices/audio-input-microphone"},
        {33030, "devices/audio-input-microphone"},
        {33031, "devices/audio-input-microphone"},
        {33032, "devices/audio-input-microphone"},
        {33033, "devices/audio-input-microphone"},
        {33037, "devices/audio-input-microphone"},
        {33025, "actions/view-filter"},                       // Parameter Filter
        {33077, "actions/measure"},                           // Locate Settings
        {33102, "apps/preferences-desktop-notification-bell"}, // Alarm settings
        {33168, "actions/rating"},                            // Rating settings
        {32805, "actions/fill-color"},                        // colours
        {33006, "actions/fill-color"},
        {33015, "actions/fill-color"},
    };
    return table;
}

std::filesystem::path ThemeFolder()
{
    return platform::ProgramFolder() / "icons";
}

// Loads an icon in 16 and 32 pixels, all or nothing. It makes pixmaps, so Qt's GUI application
// object must exist before the call.
QIcon ThemeIcon(const char* name)
{
    QIcon icon;
    for (int side : {16, 32}) {
        // For "actions/tag" the first round looks for icons/16x16/actions/tag.png under the
        // program folder, the second for the same name under 32x32.
        const std::filesystem::path file =
            ThemeFolder() / (std::to_string(side) + "x" + std::to_string(side)) / (std::string(name) + ".png");
        const QPixmap pixmap(QString::fromStdString(file.string()));
        // A missing or unreadable file gives a null pixmap, and a file of another size is refused
        // as well. Returning here also drops a 16-pixel picture already added, so no icon is left
        // with only one size.
        if (pixmap.isNull() || pixmap.size() != QSize(side, side))
            return QIcon();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// Builds the map from command id to icon afresh on each call, reading the files again; nothing is
// kept between calls.
std::map<int, QIcon> CommandIcons()
{
    std::map<std::string, QIcon> byName;
    std::map<int, QIcon> icons;
    for (const CommandIconName& entry : CommandIconTable()) {
        // Icons are remembered by name, so one that many commands share, such as
        // "actions/dialog-ok-apply", is loaded once. An empty result is remembered too, and a name
        // without usable files is not tried again for the next id.
        auto found = byName.find(entry.name);
        if (found == byName.end())
            found = byName.emplace(entry.name, ThemeIcon(entry.name)).first;
        // An id without a usable icon is left out of the map rather than stored with an empty one,
        // so callers must look ids up and be ready to find none.
        if (!found->second.isNull())
            icons[entry.id] = found->second;
    }
    return icons;
}

} // namespace ribbon_images
