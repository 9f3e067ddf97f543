#pragma once
#include <QString>
#include <QStringList>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "KEMCommon/WaveRecord.h"

namespace wave {

// The heading lines of a single-waveform export: channel, arrival time, (sample rate when
// withRate), and the amplitude heading of a CSV or text file.
QStringList ExportHeader(const WaveRecord& w, bool csv, bool withRate);
// 10 x the stored value of each sample, as exported.
std::vector<float> ExportValues(const WaveRecord& w);
// path with ".csv" / ".txt" appended when it holds none.
QString WithExtension(const QString& path, bool csv);
// Replaces path with what write puts into the open file. False with error naming what
// failed and the system's reason.
bool WriteTextFile(const QString& path, const std::function<bool(std::FILE*)>& write, QString& error);
// The message of an export that failed, with that error.
void ShowExportFailure(const QString& error);
// Writes the lines and one "%f" line per value, CRLF ended, replacing the file. False with
// error naming what failed and the system's reason.
bool WriteExport(const QString& path, const QStringList& header, const std::vector<float>& values, QString& error);
// The save dialog, the file and the closing message: true when the file was written.
bool ExportWithDialog(const QStringList& header, const std::vector<float>& values, bool csv);

} // namespace wave
