#pragma once
// The table of located events written as an HTML table in a ".xls" file, which spreadsheet
// programs open as a sheet.
#include <QString>

#include <string>
#include <vector>

#include "Location/LocateTypes.h"

class CMultiSensorLocatePackage;

// One located cluster as the table shows it: its position and the hits of its last event.
struct LocatedEventRow {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    std::vector<LocateHit> hits;
};

constexpr int kExportHitsPerRow = 10;

// The package's clusters in list order; the caller holds the lock that guards the package.
std::vector<LocatedEventRow> LocatedEventRows(const CMultiSensorLocatePackage& package);
// The whole file: the Chinese header (GB2312 bytes) for language identifier 4, else the
// English one; one row per cluster, always 34 cells.
std::string LocationTableText(const std::vector<LocatedEventRow>& rows, int languageId);
// The chosen path with ".xls" appended unless it holds ".xls" anywhere (case-sensitive).
QString LocationTablePath(const QString& chosen);
// The save dialog, the file and the closing message. True when the file was written.
bool ExportLocationTable(const std::vector<LocatedEventRow>& rows);
