/*
 * Holds one process-wide flag, atomic and false until setLargeScreen() turns it on.
 */
#include "UiKit/Screen.h"

#include <atomic>

namespace ui {

namespace {
std::atomic<bool> g_largeScreen{false};
} // namespace

bool largeScreen()
{
    return g_largeScreen.load();
}

void setLargeScreen(bool on)
{
    g_largeScreen.store(on);
}

} // namespace ui
