#pragma once
#include <QIcon>
#include <QImage>

#include <filesystem>
#include <map>
#include <vector>

// The ribbon's pictures, drawn at start-up: the strips hold one distinct picture per index,
// so that the indexes of the command table stay meaningful.
namespace ribbon_images {

inline constexpr int kStripCount = 101;

// 101 images of side x side pixels (16 small, 32 large).
QImage Strip(int side);
// The application button's 26 x 26 image.
QImage ApplicationButton();
// Five 16-pixel images of the tab row.
QImage TabRow();
// Seven 48 x 36 pictures of the location gallery, in the gallery's order.
QImage LocationGallery();

// A command's picture from the icon theme copied beside the program at build time. Commands
// that share a name are one action in several places; the strips' drawn images stand in for
// the commands the table leaves out.
struct CommandIconName {
    int id;
    const char* name; // the theme's "context/name", one PNG file per size
};
const std::vector<CommandIconName>& CommandIconTable();
// The folder of the theme's files: "icons" beside the program, one subfolder per size.
std::filesystem::path ThemeFolder();
// The picture in both sizes (16 and 32 pixels); null when either file is missing.
QIcon ThemeIcon(const char* name);
// The table's pictures by command id, for the ribbon; commands whose files are missing are left out.
std::map<int, QIcon> CommandIcons();

} // namespace ribbon_images
