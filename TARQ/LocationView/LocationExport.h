#pragma once
// The table of located events written as an HTML table in a ".xls" file, which spreadsheet
// programs open as a sheet.
#include <QString>

#include <cstddef>
#include <functional>
#include <vector>

#include "Location/LocateTypes.h"

class CMultiSensorLocatePackage;
class QWidget;

// One located cluster as the table shows it: its position and the hits of its last event.
struct LocatedEventRow {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    std::vector<LocateHit> hits;
};

constexpr int kExportHitsPerRow = 10;

// Rows [first, first + count) of the package's clusters, in list order, into rows; the caller
// holds the lock that guards the package.
void LocatedEventRows(const CMultiSensorLocatePackage& package, size_t first, size_t count,
                      std::vector<LocatedEventRow>& rows);
// The chosen path with ".xls" appended unless it holds ".xls" anywhere (case-sensitive).
QString LocationTablePath(const QString& chosen);

// Hands out the rows [first, first + count) of a table into rows (empty on entry); false when
// they are no longer there.
using LocatedRowReader = std::function<bool(size_t first, size_t count, std::vector<LocatedEventRow>& rows)>;
// The save dialog, then the table of rowCount rows, read a stretch at a time and written as
// they are formed into a file that takes the name whole once complete: the Chinese header
// (GB2312 bytes) for language identifier 4, else the English one, and one row of 34 cells per
// located event. A long table shows its progress over owner, with a Cancel button. A cancel,
// or the program's close, ends the export at once. The closing message, or message 329 with
// the reason of any failure (memory too). Unless written whole, the file of that name stays as
// it was. True when the file was written.
bool ExportLocationTable(size_t rowCount, const LocatedRowReader& read, QWidget* owner = nullptr);
