#pragma once
// For the end-to-end tests only: with "--layout-dump <file>" on the command line the program
// writes where its windows, ribbon tabs, ribbon elements, dialog controls and popup-menu
// entries are on the screen, and the status panes' texts, to that file a few times a second.
// A test drives the program with real input at those places instead of at fixed pixels.
#include <QStringList>

// Starts the dump when the arguments ask for it; does nothing otherwise.
void StartLayoutDumpIfAsked(const QStringList& arguments);
