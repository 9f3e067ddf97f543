#pragma once
// What the shell measured of the screen at start-up and windows lay themselves out by.
namespace ui {

// The desktop is the 2560 x 1600 large screen: grids draw larger rows and check boxes.
bool largeScreen();
void setLargeScreen(bool on);

} // namespace ui
