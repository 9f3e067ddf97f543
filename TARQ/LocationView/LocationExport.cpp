#include "LocationView/LocationExport.h"

#include <algorithm>
#include <cstdio>

#include "KEMCommon/Language.h"
#include "Location/LocatePackage.h"
#include "Platform/FileReplacement.h"
#include "Platform/TextEncoding.h"
#include "UiKit/Host.h"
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
    return std::string(buffer, static_cast<size_t>(std::clamp(n, 0, static_cast<int>(sizeof buffer) - 1)));
}

std::vector<std::string> ColumnTitles(bool chinese)
{
    std::vector<std::string> titles;
    if (chinese)
        titles = {"序号", "X轴坐标", "Y轴坐标", "Z轴坐标"};
    else
        titles = {"Index", "X Coordinate", "Y Coordinate", "Z Coordinate"};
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
    if (!chinese)
        return text;
    std::string gb;
    platform::Utf8ToCp936(text, gb); // the titles are all in GB2312
    return gb;
}

} // namespace

std::vector<LocatedEventRow> LocatedEventRows(const CMultiSensorLocatePackage& package)
{
    std::vector<LocatedEventRow> rows;
    rows.reserve(package.ClusterCount());
    for (size_t i = 0; i < package.ClusterCount(); ++i) {
        const LocationCluster& cluster = package.Cluster(i);
        LocatedEventRow row{cluster.x, cluster.y, cluster.z, {}};
        if (cluster.eventCount > 0) {
            const auto hits = package.ClusterEventHits(cluster, cluster.eventCount - 1);
            row.hits.assign(hits.begin(), hits.end());
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string LocationTableText(const std::vector<LocatedEventRow>& rows, int languageId)
{
    std::string text = Header(languageId == 4);
    int index = 0;
    for (const LocatedEventRow& row : rows) {
        text += Format("  <tr>\r\n\t\t\t\t\t\t\t<td>%d</td>\r\n\t\t\t\t\t\t\t<td>%.1f</td>\r\n\t\t\t\t\t\t\t<td>%.1f</td>"
                       "\r\n\t\t\t\t\t\t\t<td>%.1f</td>\r\n",
                       ++index, static_cast<double>(static_cast<float>(row.x)),
                       static_cast<double>(static_cast<float>(row.y)), static_cast<double>(static_cast<float>(row.z)));
        const size_t shown = std::min<size_t>(row.hits.size(), kExportHitsPerRow);
        for (size_t k = 0; k < shown; ++k) {
            const LocateHit& hit = row.hits[k];
            text += Format("    <td>%d</td>\r\n", hit.channel);
            text += Format("    <td>%lld</td>\r\n", static_cast<long long>(hit.sequence) + 1);
            // A time before the start has no nanosecond count; it shows as 0.
            const double ns = hit.time * 1000.0;
            const auto time = ns > 0.0 && ns < 1.8e19 ? static_cast<unsigned long long>(ns) : 0ULL;
            text += Format("    <td>%lld</td>\r\n", static_cast<long long>(time));
        }
        for (size_t k = shown * 3; k < kExportHitsPerRow * 3; ++k)
            text += "    <td></td>\r\n";
        text += "  </tr>\r\n";
    }
    return text + kFooter;
}

QString LocationTablePath(const QString& chosen)
{
    return chosen.contains(QStringLiteral(".xls"), Qt::CaseSensitive) ? chosen : chosen + QStringLiteral(".xls");
}

bool ExportLocationTable(const std::vector<LocatedEventRow>& rows)
{
    ui::FileDialog dialog;
    dialog.fileName = QStringLiteral("*.xls");
    dialog.filter = QStringLiteral("excel file(*.xls)");
    const QString chosen = ui::host().saveFile(dialog);
    if (chosen.isEmpty())
        return false;
    const std::string text = LocationTableText(rows, g_PrimaryLanguageId.load());
    const std::string path = LocationTablePath(chosen).toLocal8Bit().toStdString();
    // An old file of that name stays whole until the new one is: a failed export keeps it.
    std::string why;
    if (!platform::ReplaceFileWhole(path, text, &why)) {
        ui::messageBox(ui::str(329) + QStringLiteral("\n") + QString::fromLocal8Bit(path + ": " + why));
        return false;
    }
    ui::messageBoxRes(328, ui::Buttons::Ok, ui::Icon::Information);
    return true;
}
