#pragma once
// Plain value types and the owner protocol of the virtual grid. No toolkit types: the widget
// passes its painter through the opaque Dc pointer.
#include <cstdint>
#include <string>
#include <vector>

class QPainter;
class CVirtualGridCtrl;
class CGridHeaderSection;

struct GridPoint {
    int x = 0;
    int y = 0;
    bool operator==(const GridPoint&) const = default;
};

// Window-style rectangle: right and bottom are exclusive.
struct GridRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool Intersects(const GridRect& o) const
    {
        return !IsEmpty() && !o.IsEmpty() && left < o.right && o.left < right && top < o.bottom &&
               o.top < bottom;
    }
    bool ContainsRect(const GridRect& o) const
    {
        return o.left >= left && o.right <= right && o.top >= top && o.bottom <= bottom;
    }
    GridRect United(const GridRect& o) const;
    bool operator==(const GridRect&) const = default;
};

struct GridCell {
    int Col = -1;
    int Row = -1;
    bool operator==(const GridCell&) const = default;
};

// Colours are COLORREF values (0x00BBGGRR) or a system colour index tagged with kSysColorTag,
// which the widget resolves through the palette.
constexpr uint32_t kSysColorTag = 0x80000000u;
constexpr uint32_t SysColor(int index) { return kSysColorTag | static_cast<uint32_t>(index); }
constexpr int COLOR_WINDOW_INDEX = 5;
constexpr int COLOR_ACTIVEBORDER_INDEX = 10;
constexpr int COLOR_BTNFACE_INDEX = 15;
constexpr int COLOR_BTNSHADOW_INDEX = 16;
constexpr int COLOR_BTNHIGHLIGHT_INDEX = 20;

// What the application measured once: the height of the letter "A" in the main window's font
// and whether the desktop is the 2560 x 1600 large screen.
struct GridMetrics {
    int charHeight = 16;
    bool largeScreen = false;
};

// Notification codes: the owners' message maps key on these values.
enum GridNotifyCode : int {
    VGN_GETCELLINFO = -150,
    VGN_SETEDITTEXT = -151,
    VGN_ACCEPTCURSOR = -160,
    VGN_GETEDITSTYLE = -161,
    VGN_GETREADONLY = -162,
    VGN_EDITBUTTONCLICK = -163,
    VGN_GETEDITLIST = -164,
    VGN_GETTEXTINDENT = -167,
    VGN_DRAWCELL = -168,
    VGN_GETIMAGEINDENT = -169,
    VGN_HEADERCLICKING = -171,
    VGN_HEADERCLICK = -172,
    VGN_GETCHECKKIND = -174,
    VGN_GETCHECKSTATE = -175,
    VGN_GETHEADERIMAGE = -176,
    VGN_CHECKCLICK = -177,
    VGN_RBUTTONDOWN = -178,
};

enum GridInfoMask : int {
    VGIF_TEXT = 1,
    VGIF_IMAGE = 2,
    VGIF_COLORS = 4,
};

enum GridCursorOffset : int {
    goLeft = 0,
    goRight = 1,
    goUp = 2,
    goDown = 3,
    goPageUp = 4,
    goPageDown = 5,
    goFirstCol = 6,
    goLastCol = 7,
    goTopLeft = 8,
    goBottomRight = 9,
    goNearest = 10,
    goFirst = 11,
    goNext = 12,
    goPrev = 13,
};

// Grid style bits.
enum GridStyleBits : int {
    gsHorzLine = 1,
    gsVertLine = 2,
    gsFullHorzLine = 4,
    gsFullVertLine = 8,
    gsListViewLike = 16,
    gsDotLines = 32,
};

// Cursor key bits (the stored default 0x29 carries a meaningless 0x20).
enum GridCursorKeys : int {
    gkArrows = 1,
    gkTabs = 2,
    gkMouse = 8,
};

struct GridNotifyHeader {
    CVirtualGridCtrl* hwndFrom = nullptr;
    int idFrom = 0;
    int code = 0;
};

// The one block the grid fills for every notification; fields not named by a code keep
// whatever the previous notification left in them.
struct GridNotifyInfo {
    GridNotifyHeader hdr;
    int Mask = 0;
    int Col = 0;
    int Row = 0;
    std::string Text;
    int ImageIndex = -1;
    int Accept = 0;
    int ReadOnly = 0;
    int DefaultDrawing = 1;
    int EditStyle = 0;
    std::vector<std::string> EditList;
    GridPoint Indent;
    GridRect CellRect;
    QPainter* Dc = nullptr;
    int CheckKind = 0;
    int CheckState = 0;
    CGridHeaderSection* Section = nullptr;
};

// The parent side of the protocol: answers by writing into the block. Called synchronously
// inside the grid's operation.
class IGridOwner {
public:
    virtual ~IGridOwner() = default;
    virtual void OnGridNotify(GridNotifyInfo& info) = 0;
};

// What the grid needs to know of an image list it does not own.
class IGridImageList {
public:
    virtual ~IGridImageList() = default;
    virtual int GetImageCount() const = 0;
    virtual int GetImageWidth() const = 0;
    virtual int GetImageHeight() const = 0;
};

// One scroll bar as the system would hold it.
struct GridScrollInfo {
    int Min = 0;
    int Max = 0;
    int Page = 0;
    int Pos = 0;
    bool Visible = false;
    bool Enabled = false;
    // Highest position the system allows for this range and page.
    int MaxPos() const;
};
