#pragma once
// An owner that answers the grid on demand from formulas (nothing stored per row), counts what
// it was asked, and lets a test answer single codes its own way.
#include "VirtualGridWidget/GridEdit.h"
#include "VirtualGridWidget/VirtualGridWidget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class FormulaOwner : public IGridOwner {
public:
    void OnGridNotify(GridNotifyInfo& info) override
    {
        ++counts[info.hdr.code];
        if (info.hdr.code == VGN_GETCELLINFO && info.Mask == VGIF_TEXT) {
            minRowAsked = std::min(minRowAsked, info.Row);
            maxRowAsked = std::max(maxRowAsked, info.Row);
            info.Text = text ? text(info.Col, info.Row) : std::string();
        }
        if (info.hdr.code == VGN_SETEDITTEXT)
            committed.push_back(info.Text);
        if (info.hdr.code == VGN_EDITBUTTONCLICK || info.hdr.code == VGN_CHECKCLICK)
            clicks.push_back(GridCell{info.Col, info.Row});
        auto it = handlers.find(info.hdr.code);
        if (it != handlers.end())
            it->second(info);
    }

    void ResetAsked()
    {
        minRowAsked = 1 << 30;
        maxRowAsked = -1;
        counts.clear();
    }

    std::function<std::string(int col, int row)> text;
    std::map<int, std::function<void(GridNotifyInfo&)>> handlers;
    std::map<int, int> counts;
    std::vector<std::string> committed;
    std::vector<GridCell> clicks;
    int minRowAsked = 1 << 30;
    int maxRowAsked = -1;
};

// Processes events until the condition holds or five seconds have passed.
template <typename Condition>
bool WaitFor(Condition condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 5000)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Shows the window, active, with the focus in the grid.
inline void ShowWithGridFocus(QWidget& window, CVirtualGridWidget& grid)
{
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    grid.setFocus();
    ASSERT_TRUE(WaitFor([&] { return grid.hasFocus(); }));
}
