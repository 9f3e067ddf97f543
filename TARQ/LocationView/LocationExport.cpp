/*
 * Writes located clusters as rows of an HTML table. ExportLocationTable asks for a path and then
 * loops: the reader callback fills a stretch of rows, AppendRow formats them into one text buffer,
 * and the buffer goes to a FileReplacement, which is committed after the footer. LocatedEventRows
 * produces such rows from a package for a caller that holds its lock. The header and the rows must
 * have the same number of cells, so both derive it from kExportHitsPerRow. A cancel, the program's
 * close and the handled failures all abandon the file before returning false.
 */
#include "LocationView/LocationExport.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "KEMCommon/Language.h"
#include "Location/LocatePackage.h"
#include "Platform/FileReplacement.h"
#include "Platform/TextEncoding.h"
#include "ProgressWnd/XProgressWnd.h"
#include "UiKit/Host.h"
#include "UiKit/LongRun.h"
#include "UiKit/Res.h"

namespace {

constexpr const char* kHeaderOpening =
    "<html>\r\n\t\t\t\t <head>\r\n\t\t\t\t <meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\" "
    "/>\r\n\t\t\t\t </head>\r\n\t\t\t\t <body>\r\n\t\t\t\t <table border=\"1\">\r\n\t\t\t\t <tr> \r\n";
constexpr const char* kFooter = "</table>\r\n</body>\r\n</html>\r\n";

std::string Format(const char* format, auto... values)
{
    char buffer[160];
    const int n = std::snprintf(buffer, sizeof buffer, format, values...);
    // snprintf returns the length the full text would need, or a negative value on error. The
    // clamp turns that into what the buffer really holds: at most 159 characters, or an empty
    // string on error.
    return std::string(buffer, static_cast<size_t>(std::clamp(n, 0, static_cast<int>(sizeof buffer) - 1)));
}

std::vector<std::string> ColumnTitles(bool chinese)
{
    std::vector<std::string> titles;
    if (chinese)
        titles = {"序号", "X轴坐标", "Y轴坐标", "Z轴坐标"};
    else
        titles = {"Index", "X Coordinate", "Y Coordinate", "Z Coordinate"};
    // Three titles per hit after the four fixed ones make 4 + 3 * 10 = 34 columns. AppendRow must
    // write its cells in this same order.
    for (int k = 1; k <= kExportHitsPerRow; ++k) {
        if (chinese) {
            titles.push_back(Format("参数%d通道号", k));
            titles.push_back(Format("参数%d序号", k));
            titles.push_back(Format("参数%d时间", k));
        } else {
            titles.push_back(Format("Parameter %d Channel Number", k));
            titles.push_back(Format("Parameter %d Serial Number", k));
            titles.push_back(Format("Parameter %d Time", k));
        }
    }
    return titles;
}

std::string Header(bool chinese)
{
    std::string text = kHeaderOpening;
    for (const std::string& title : ColumnTitles(chinese))
        text += "\t\t\t\t <th bgcolor=\"#999999\" scope=\"col\">" + title + "</th>\r\n";
    text += "\t\t\t\t </tr>\r\n";
    // The English titles are plain ASCII, whose bytes are the same in GB2312, so they need no
    // conversion to match the charset the page declares.
    if (!chinese)
        return text;
    std::string gb;
    platform::Utf8ToCp936(text, gb); // the titles are all in GB2312
    return gb;
}

// Row k (from 1) of the table.
void AppendRow(std::string& text, size_t k, const LocatedEventRow& row)
{
    // The coordinates pass through float, so the table shows them in single precision: 16777217 is
    // written as 16777216.0.
    text += Format("  <tr>\r\n\t\t\t\t\t\t\t<td>%zu</td>\r\n\t\t\t\t\t\t\t<td>%.1f</td>\r\n\t\t\t\t\t\t\t<td>%.1f</td>"
                   "\r\n\t\t\t\t\t\t\t<td>%.1f</td>\r\n",
                   k, static_cast<double>(static_cast<float>(row.x)), static_cast<double>(static_cast<float>(row.y)),
                   static_cast<double>(static_cast<float>(row.z)));
    const size_t shown = std::min<size_t>(row.hits.size(), kExportHitsPerRow);
    for (size_t h = 0; h < shown; ++h) {
        const LocateHit& hit = row.hits[h];
        text += Format("    <td>%d</td>\r\n", hit.channel);
        // Sequences are shown counted from 1, so a stored 0 appears as 1. The sum is done in long
        // long to keep the largest sequence from overflowing.
        text += Format("    <td>%lld</td>\r\n", static_cast<long long>(hit.sequence) + 1);
        // A time before the start has no nanosecond count; it shows as 0.
        const double ns = hit.time * 1000.0;
        // Converting a double outside the target's range is undefined, so both bounds are checked
        // first; NaN fails them too and gives 0. A time of 12.5 becomes 12500.
        const auto time = ns > 0.0 && ns < 1.8e19 ? static_cast<unsigned long long>(ns) : 0ULL;
        text += Format("    <td>%lld</td>\r\n", static_cast<long long>(time));
    }
    // Empty cells keep the row as wide as the header: with 3 hits, cells 9 to 29 are blank, 21 in
    // number.
    for (size_t cell = shown * 3; cell < kExportHitsPerRow * 3; ++cell)
        text += "    <td></td>\r\n";
    text += "  </tr>\r\n";
}

// Rows taken, formed and written at once: what a table costs in memory whatever its length.
constexpr size_t kRowsAtOnce = 1024;
// A table longer than this shows its progress (some tenths of a second of writing).
constexpr size_t kRowsWithoutProgress = 20000;

} // namespace

void LocatedEventRows(const CMultiSensorLocatePackage& package, size_t first, size_t count,
                      std::vector<LocatedEventRow>& rows)
{
    // The end is cut to the cluster count, so a stretch past the end of the list yields fewer rows
    // or none. Rows are appended; clearing the vector is left to the caller.
    const size_t end = std::min(first + count, package.ClusterCount());
    for (size_t i = first; i < end; ++i) {
        const LocationCluster& cluster = package.Cluster(i);
        LocatedEventRow& row = rows.emplace_back(LocatedEventRow{cluster.x, cluster.y, cluster.z, {}});
        if (cluster.eventCount > 0) {
            // A cluster without events has no last event to read, hence the test above: eventCount
            // - 1 would wrap. Its row keeps an empty hit list.
            const auto hits = package.ClusterEventHits(cluster, cluster.eventCount - 1);
            row.hits.assign(hits.begin(), hits.begin() + std::min<ptrdiff_t>(std::ssize(hits), kExportHitsPerRow));
        }
    }
}

QString LocationTablePath(const QString& chosen)
{
    return chosen.contains(QStringLiteral(".xls"), Qt::CaseSensitive) ? chosen : chosen + QStringLiteral(".xls");
}

bool ExportLocationTable(size_t rowCount, const LocatedRowReader& read, QWidget* owner)
{
    // The reader holds the view: a close of the program meanwhile ends the export first.
    const ui::LongRun run;
    ui::FileDialog dialog;
    dialog.fileName = QStringLiteral("*.xls");
    dialog.filter = QStringLiteral("excel file(*.xls)");
    const QString chosen = ui::host().saveFile(dialog);
    if (chosen.isEmpty())
        return false;
    const std::string path = LocationTablePath(chosen).toLocal8Bit().toStdString();
    // An old file of that name stays whole until the new one is: a failed export keeps it.
    platform::FileReplacement file(path);
    std::unique_ptr<CXProgressWnd> progress;
    const auto closeProgress = [&] {
        if (progress != nullptr)
            progress->DestroyWindow();
        progress.reset();
    };
    // The progress window is closed before the message appears, so that it does not stay up behind
    // it. The result is false, which lets each failure path return this call directly.
    const auto failed = [&](const std::string& why) {
        file.Abandon();
        closeProgress();
        ui::messageBox(ui::str(329) + QStringLiteral("\n") + QString::fromLocal8Bit(path + ": " + why));
        return false;
    };
    try {
        if (!file.Open())
            return failed(file.Why());
        // Without an owner no progress window is made, however long the table; such an export can
        // still be ended through run.EndAsked().
        if (rowCount > kRowsWithoutProgress && owner != nullptr) {
            progress = std::make_unique<CXProgressWnd>(owner, ui::L("导出到EXCEL", "OutputToExcel"));
            progress->SetCancelShown(true);
            progress->BeginModal(owner);
            progress->SetRange(0, 100);
            progress->SetMessageText(QString::fromLocal8Bit(path));
        }
        // The header waits in the buffer and goes out with the first stretch of rows, or with the
        // footer when rowCount is 0.
        std::string text = Header(g_PrimaryLanguageId.load() == 4);
        std::vector<LocatedEventRow> rows;
        for (size_t first = 0; first < rowCount; first += kRowsAtOnce) {
            const size_t count = std::min(kRowsAtOnce, rowCount - first);
            rows.clear();
            // A short stretch counts as failure as well, since the row numbers and the loop below
            // rely on exactly count rows.
            if (!read(first, count, rows) || rows.size() != count)
                return failed(ui::L("导出期间定位事件已被清除。", "The located events were cleared during the export.")
                                  .toLocal8Bit()
                                  .toStdString());
            for (size_t k = 0; k < count; ++k)
                AppendRow(text, first + k + 1, rows[k]);
            if (!file.Write(text))
                return failed(file.Why());
            text.clear();
            if (progress != nullptr) {
                progress->SetPosition(static_cast<int>((first + count) * 100 / rowCount));
                progress->PumpMessages();
            }
            // Checked after each stretch, once PumpMessages has given a click on Cancel the chance
            // to arrive. Ending this way shows no message.
            if ((progress != nullptr && progress->Cancelled()) || run.EndAsked()) {
                file.Abandon();
                closeProgress();
                return false;
            }
        }
        text += kFooter;
        if (!file.Write(text) || !file.Commit())
            return failed(file.Why());
    } catch (const std::bad_alloc&) {
        return failed(std::strerror(ENOMEM));
    }
    closeProgress();
    ui::messageBoxRes(328, ui::Buttons::Ok, ui::Icon::Information);
    return true;
}
