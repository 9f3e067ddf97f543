// The resizable dialog applied to real widgets, offscreen.
#include "ResizableDialog/ResizableDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPushButton>

#include <memory>

namespace {

// Creates the QApplication before the first test, since widgets can't be built without one, and
// destroys it after the last test instead of during static destruction. The arguments are static
// because QApplication keeps references to them for its whole life.
struct AppEnvironment : ::testing::Environment {
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "Controls_gui";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app.reset(); }
    std::unique_ptr<QApplication> app;
};

// Registering from a static initialiser puts the environment in place before the tests run;
// googletest takes ownership of it and deletes it.
[[maybe_unused]] ::testing::Environment* const g_app =
    ::testing::AddGlobalTestEnvironment(new AppEnvironment);

QRect Rect(int l, int t, int r, int b)
{
    // Takes exclusive right and bottom edges and converts them to a width and height, because
    // QRect's own right() and bottom() lie one pixel further in: 10..190 becomes 180 wide.
    return QRect(l, t, r - l, b - t);
}

// Resizes the shown dialog and lets the window system deliver the resize.
bool ResizeTo(QWidget& dialog, QSize request, QSize expected, QWidget* probe, QRect probeRect)
{
    dialog.resize(request);
    QElapsedTimer timer;
    timer.start();
    // Waits for the dialog's size and the probe's geometry together, so the caller can check the
    // other controls at once. The expected size is separate from the request because the minimum
    // size may override it.
    while (timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (dialog.size() == expected && probe->geometry() == probeRect)
            return true;
    }
    return false;
}

} // namespace

TEST(ResizableDialog, ControlsFollowAndTheInitialSizeIsTheMinimum)
{
    CResizableDialog dialog(120);
    dialog.resize(200, 100);
    auto* list = new QListWidget(&dialog);
    list->setGeometry(Rect(10, 10, 190, 90));
    auto* ok = new QPushButton("OK", &dialog);
    ok->setGeometry(Rect(150, 10, 190, 30));
    auto* check = new QCheckBox("Auto", &dialog);
    check->setGeometry(Rect(40, 70, 160, 90));

    ASSERT_TRUE(dialog.OnInitDialog());
    // Anchors are percentages of the growth. From 200 x 100 to 400 x 300 the list's bottom right
    // corner moves by 200 both ways, while the check box moves by 50 % of 200 across and 100 % of
    // 200 down, from 40, 70 to 140, 270. NOANCHOR as the second corner keeps the control's size.
    dialog.AnchorControl(list, {0, 0}, {100, 100});
    dialog.AnchorControl(ok, {100, 0}, NOANCHOR);
    dialog.AnchorControl(check, {50, 100}, NOANCHOR);
    EXPECT_EQ(dialog.minimumSize(), QSize(200, 100));

    dialog.show();
    ASSERT_TRUE(ResizeTo(dialog, {400, 300}, {400, 300}, list, Rect(10, 10, 390, 290)));
    EXPECT_EQ(list->geometry(), Rect(10, 10, 390, 290));
    EXPECT_EQ(ok->geometry(), Rect(350, 10, 390, 30));
    EXPECT_EQ(check->geometry(), Rect(140, 270, 260, 290));

    // Smaller than the initial size is refused; the controls come back exactly.
    ASSERT_TRUE(ResizeTo(dialog, {120, 60}, {200, 100}, list, Rect(10, 10, 190, 90)));
    EXPECT_EQ(list->geometry(), Rect(10, 10, 190, 90));
    EXPECT_EQ(ok->geometry(), Rect(150, 10, 190, 30));

    // A control deleted after registration is skipped.
    delete ok;
    EXPECT_TRUE(ResizeTo(dialog, {300, 100}, {300, 100}, list, Rect(10, 10, 290, 90)));
}
