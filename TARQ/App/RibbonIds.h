#pragma once
#include "App/MainFrame.h"
#include "UiKit/RibbonStyle.h"

// Ids the ribbon's code names; the rest stand as numbers in the builders.
namespace ribbon_ids {
using namespace frame_ids;
using namespace ui; // the visual-style ids 233 to 258

inline constexpr unsigned kStrViewCategory = 491;
inline constexpr int kCmdAppAbout = 57664;
inline constexpr int kCmdFullScreen = 33093;
inline constexpr int kEditWaveNumber = 33057;
inline constexpr int kGalleryLocation = 33043;
inline constexpr int kComboGraphX = 32857;
inline constexpr int kComboGraphY = 32858;
inline constexpr int kComboGraphStep = 33081;
inline constexpr int kDlgEndFullScreen = 644;
inline constexpr int kBtnExitFullScreen = 1078;
// The View category keeps its two fixed panels; the view-setup panel follows them.
inline constexpr int kViewFixedPanels = 2;

// One row of the command vocabulary: the id and the frame member that handles it.
struct RibbonCommand {
    int id;
    const char* handler;
};
// Every command an element of the ribbon carries, the view-setup panels included.
const RibbonCommand* RibbonCommandTable(int& count);

} // namespace ribbon_ids
