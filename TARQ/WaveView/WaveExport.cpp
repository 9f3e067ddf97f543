/*
 * Turns a waveform record into heading lines and a column of numbers, then saves them as CSV or
 * plain text. ExportHeader and ExportValues prepare the content; ExportWithDialog asks for a path,
 * completes it with WithExtension and hands the rest to WriteExport. The file itself is replaced
 * in WriteTextFile, which takes the content as a callback. A failed write comes back as false with
 * a message in error, which ExportWithDialog logs and shows.
 */
#include "WaveView/WaveExport.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "KEMCommon/Log.h"
#include "Platform/FileReplacement.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "WaveView/KEMWaveDraw.h"

namespace wave {

QStringList ExportHeader(const WaveRecord& w, bool csv, bool withRate)
{
    QStringList lines;
    lines << ui::str(195) + ui::fmt(": %2d", int(w.channel));
    // The last field is the part of timeNs below one millisecond: a timeNs of 1234567890 gives
    // 567890.
    const QString time = ui::fmt("%02d:%02d:%02d:%02d:%03d:%06d", w.wallClock.wDay, w.wallClock.wHour,
                                 w.wallClock.wMinute, w.wallClock.wSecond, w.wallClock.wMilliseconds,
                                 static_cast<int>(w.timeNs % 1000000u));
    lines << ui::str(194) + QStringLiteral(":\t ") + time;
    if (withRate)
        lines << ui::fmt("SampleFreq: %d kHz", int(w.sampleRate));
    lines << (csv ? ui::str(240) : ui::str(196) + QStringLiteral("(V)"));
    return lines;
}

std::vector<float> ExportValues(const WaveRecord& w, double ratio)
{
    std::vector<float> values;
    // The cap keeps a larger count in the record from driving the reads past kMaxSamples.
    const uint32_t n = std::min(w.sampleCount, CKEMWaveDraw::kMaxSamples);
    values.reserve(n);
    for (uint32_t i = 0; i < n; ++i)
        values.push_back(10.0f * StoredValue(w, i, ratio));
    return values;
}

QString WithExtension(const QString& path, bool csv)
{
    const QString ext = csv ? QStringLiteral(".csv") : QStringLiteral(".txt");
    // The search covers the whole path, but only for the extension asked for: run.txt exported as
    // CSV becomes run.txt.csv.
    return path.contains(ext) ? path : path + ext;
}

bool WriteTextFile(const QString& path, const std::function<bool(std::FILE*)>& write, QString& error)
{
    const QByteArray name = path.toLocal8Bit();
    // An old file of that name stays whole until the new one is: a failed export keeps it.
    platform::FileReplacement file(name.toStdString());
    auto fail = [&](const char* what, const std::string& why) {
        error = ui::fmt("%s %s: %s", what, name.constData(), why.c_str());
        return false;
    };
    if (!file.Open())
        return fail("create", file.Why());
    // Cleared so that an error number left by an earlier call is not reported as the reason. If
    // the callback fails without setting one, EIO stands in.
    errno = 0;
    if (!write(file.Stream())) {
        // The reason is taken before Abandon, whose own file calls could change errno.
        const std::string why = std::strerror(errno != 0 ? errno : EIO);
        file.Abandon();
        return fail("write", why);
    }
    if (!file.Commit())
        return fail("write", file.Why());
    return true;
}

bool WriteExport(const QString& path, const QStringList& header, const std::vector<float>& values, QString& error)
{
    return WriteTextFile(
        path,
        [&](std::FILE* f) {
            bool ok = true;
            for (const QString& line : header) {
                const QByteArray text = line.toUtf8();
                // Once a line fails, ok stays false and nothing more is written.
                ok = ok && std::fprintf(f, "%s\r\n", text.constData()) >= 0;
            }
            for (float v : values)
                ok = ok && std::fprintf(f, "%f\r\n", double(v)) >= 0;
            return ok;
        },
        error);
}

void ShowExportFailure(const QString& error)
{
    ui::messageBox(ui::L("导出失败。\n", "The export failed.\n") + error, ui::Buttons::Ok, ui::Icon::Error);
}

bool ExportWithDialog(const QStringList& header, const std::vector<float>& values, bool csv)
{
    ui::FileDialog dialog;
    dialog.fileName = csv ? QStringLiteral("*.csv") : QStringLiteral("*.txt");
    dialog.filter = csv ? QStringLiteral("csv file(*.csv)") : QStringLiteral("txt file(*.txt)");
    const QString chosen = ui::host().saveFile(dialog);
    // A cancelled dialog also returns false, but without a message or a log entry.
    if (chosen.isEmpty())
        return false;
    QString error;
    if (!WriteExport(WithExtension(chosen, csv), header, values, error)) {
        // The user gets the file-access message with the file and the reason.
        LogWriteText(error.toStdString(), KEM_SOURCE_FILE, __LINE__);
        ui::messageBox(ui::str(329) + QStringLiteral("\n") + error);
        return false;
    }
    ui::messageBoxRes(328, ui::Buttons::Ok, ui::Icon::Information);
    return true;
}

} // namespace wave
