#pragma once
#include <QImage>
#include <QWidget>

#include "UiKit/CaptionBar.h"
#include "UiKit/Cmd.h"
#include "UiKit/GridSplitter.h"
#include "UiKit/Ribbon.h"
#include "UiKit/StatusBar.h"
#include "UiKit/ViewGroupTabs.h"

// A small frame for the widget tests: a ribbon with a few categories of every element
// kind, the alarm bar, a tab area with a split group and the status bar. Labels follow
// the language index at the time it is built.
namespace demo {

// Strips of numbered coloured squares standing in for the program's image strips.
QImage imageStrip(int count, int side);
// Seven 48-pixel images side by side for the location gallery.
QImage galleryStrip();

class DemoFrame : public QWidget {
public:
    explicit DemoFrame(ui::CommandRouter& router, QWidget* parent = nullptr);

    ui::RibbonBar* ribbon = nullptr;
    ui::CaptionBar* alarmBar = nullptr;
    ui::ViewGroupTabs* tabs = nullptr;
    ui::GridSplitter* splitter = nullptr;
    ui::StatusBar* statusBar = nullptr;
};

} // namespace demo
