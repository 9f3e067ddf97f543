// The program as a user drives it: a view group split with the ribbon's size picker, a pane
// of it split again, and the arrangement found at the same sizes after a restart.
#include "UserSession.h"

#include <regex>
#include <utility>

using namespace tarq_e2e;

namespace {

[[maybe_unused]] ::testing::Environment* const g_qtCore =
    ::testing::AddGlobalTestEnvironment(new tarq_test::QtCoreEnvironment("ViewLayout_e2e"));

constexpr int kSplit = 32775;
constexpr int kCellSize = 18;
constexpr int kCellsPerRow = 10;
constexpr int kCellRows = 8;

// The panes' views, left to right and top to bottom; the splitters that hold them left out.
std::vector<QRect> ViewBoxes(const Layout& l)
{
    std::vector<QRect> boxes;
    for (const Layout::Item* view : l.All("view")) {
        if (view->Words.value(0) != QLatin1String("CKEMViewSplitter"))
            boxes.push_back(view->Box);
    }
    std::sort(boxes.begin(), boxes.end(), [](const QRect& a, const QRect& b) {
        return std::make_pair(a.left(), a.top()) < std::make_pair(b.left(), b.top());
    });
    return boxes;
}

// Every "Width" and "Height" the saved layout holds, in document order.
std::vector<int> SavedSizes(const fs::path& settings)
{
    const std::string text = tarq_test::ReadFile(settings);
    const std::regex size(" (Width|Height)=\"(-?[0-9]+)\"");
    std::vector<int> sizes;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), size); it != std::sregex_iterator(); ++it)
        sizes.push_back(std::stoi((*it)[2].str()));
    return sizes;
}

// Splits the selected view into rows x columns with the picker's cells, as a user points
// at the cell and clicks it.
void Split(UserSession& user, int rows, int columns)
{
    user.ClickElement(kSplit);
    const Layout now = user.WaitFor("the size picker", [](const Layout& l) { return l.Window("QFrame") != nullptr; });
    const QRect popup = now.Window("QFrame")->Box;
    // The cells fill the popup but for a margin round them and the caption above.
    const int margin = (popup.width() - kCellsPerRow * kCellSize) / 2;
    const int caption = popup.height() - 2 * margin - kCellRows * kCellSize;
    const QPoint cell = popup.topLeft() + QPoint(margin + (columns - 1) * kCellSize + kCellSize / 2,
                                                 caption + (rows - 1) * kCellSize + kCellSize / 2);
    UserSession::Xdo({"mousemove", QString::number(cell.x() - 1), QString::number(cell.y())});
    UserSession::Click(cell);
}

// A bar pressed, moved and let go with the left button.
void Drag(const QPoint& from, const QPoint& to)
{
    UserSession::Xdo({"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown", "1"});
    const QPoint half = (from + to) / 2;
    UserSession::Xdo({"mousemove", QString::number(half.x()), QString::number(half.y())});
    UserSession::Xdo({"mousemove", QString::number(to.x()), QString::number(to.y()), "mouseup", "1"});
}

} // namespace

TEST(ViewLayout, ANestedSplitComesBackAtTheSizesItWasSavedWith)
{
    const QString viewCategory = QString::fromUtf8("视图");
    UserSession user;
    user.Start("zh");
    user.WaitFor("the main window", [&](const Layout& l) { return l.Tab(viewCategory) != nullptr; });
    user.Command(viewCategory, 32776);
    Layout now = user.WaitFor("an empty view", [](const Layout& l) { return ViewBoxes(l).size() == 1; });
    UserSession::Click(ViewBoxes(now).front());
    Split(user, 1, 2);
    now = user.WaitFor("two panes", [](const Layout& l) { return ViewBoxes(l).size() == 2; });
    UserSession::Click(ViewBoxes(now).front());
    Split(user, 2, 1);
    Layout split = user.WaitFor("three panes", [](const Layout& l) { return ViewBoxes(l).size() == 3; });
    // The bars dragged off the middle: the left column narrower, the upper row lower.
    std::vector<QRect> even = ViewBoxes(split);
    ASSERT_EQ(even.size(), 3u);
    Drag(QPoint(even[0].right() + 4, even[2].center().y()), QPoint(even[0].right() - 200, even[2].center().y()));
    split = user.WaitFor("a narrower left column",
                         [&](const Layout& l) { return ViewBoxes(l).size() == 3 && ViewBoxes(l)[0].width() < even[0].width() - 100; });
    even = ViewBoxes(split);
    Drag(QPoint(even[0].center().x(), even[0].bottom() + 4), QPoint(even[0].center().x(), even[0].bottom() - 150));
    split = user.WaitFor("a lower upper row",
                         [&](const Layout& l) { return ViewBoxes(l).size() == 3 && ViewBoxes(l)[0].height() < even[0].height() - 100; });
    user.Shot("split");
    const std::vector<QRect> before = ViewBoxes(split);
    ASSERT_EQ(before.size(), 3u);
    user.Close();
    const std::vector<int> saved = SavedSizes(user.Home() / "default.aec");
    ASSERT_FALSE(saved.empty());

    user.Start("zh");
    const Layout restored =
        user.WaitFor("the three panes again", [](const Layout& l) { return ViewBoxes(l).size() == 3; });
    user.Shot("restored");
    const std::vector<QRect> after = ViewBoxes(restored);
    ASSERT_EQ(after.size(), 3u);
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(after[i].size(), before[i].size()) << "view " << i;
    }
    user.Close();
    EXPECT_EQ(SavedSizes(user.Home() / "default.aec"), saved) << "the next close saves what the first did";
}
