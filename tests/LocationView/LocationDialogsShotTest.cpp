// The sensor-position dialog, the multi-sensor set-up dialog and an exported table of located
// events as a reader opens it, in real windows in both languages.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QImage>
#include <QTest>
#include <QTextBrowser>

#include <set>

#include "KEMCommon/Language.h"
#include "LocationView/LocationExport.h"
#include "LocationView/MultiChannelLocationSetDlg.h"
#include "LocationView/SensorLocateDlg.h"
#include "Platform/TextEncoding.h"
#include "UiKit/Host.h"
#include "support/LanguageScope.h"
#include "support/Screenshots.h"
#include "support/TempFolder.h"

namespace {

// Saves the window's picture and tells how many different colours it holds.
int Shoot(QWidget& window, const QString& file)
{
    // The window must be exposed and its pending events run before the grab, so that layout and
    // first painting are done; a failed wait or save is recorded, but the count still goes on.
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
    const QImage image = window.grab().toImage();
    EXPECT_TRUE(image.save(tarq_test::ArtifactPath(file)));
    std::set<QRgb> colours;
    // Every third pixel across and down is enough to tell a drawn window from a blank one: a
    // single flat colour would give 1, and the callers ask for more than 3.
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    return static_cast<int>(colours.size());
}

TEST(LocationDialogsShot, SensorDialogInBothLanguages)
{
    tarq_test::InBothLanguages([](const QString& language) {
        CKEMSensorLocateDlg dlg;
        dlg.m_mode = kSensorModeTankFloor;
        // The second values step by a quarter of the circumference of a circle of radius 1000:
        // 1000 * pi / 2 = 1570.8, so the fourth is 3 * 1570.8 = 4712.4.
        dlg.m_rows = {{1, 0.0f, 0, 0, 0}, {2, 1570.8f, 0, 0, 0}, {3, 3141.6f, 0, 0, 0}, {4, 4712.4f, 0, 0, 0}};
        dlg.resize(420, 320);
        EXPECT_GT(Shoot(dlg, QStringLiteral("SensorLocateDlg_%1.png").arg(language)), 3);
        dlg.hide();
    });
}

TEST(LocationDialogsShot, MultiSensorDialogInBothLanguages)
{
    tarq_test::InBothLanguages([](const QString& language) {
        // The table has its full kMaxSensorPlacements entries because Open gets a bare pointer to
        // it; those after the first nine keep their default values.
        std::vector<SensorPlacement> table(kMaxSensorPlacements);
        for (int i = 0; i < 9; ++i) {
            table[static_cast<size_t>(i)].id = i + 1;
            // A 3 by 3 grid with 400 between neighbours, filled row by row: i = 5 gets id 6 at x =
            // 100 + 400 * 2 = 900, y = 100 + 400 * 1 = 500.
            table[static_cast<size_t>(i)].x = 100.0 + 400.0 * (i % 3);
            table[static_cast<size_t>(i)].y = 100.0 + 400.0 * (i / 3);
        }
        CKEMMultiChannelLocationSetDlg dlg;
        dlg.resize(900, 520);
        dlg.Open(table.data(), 0, 1000, 0, 1000, true, 3, 6);
        // In the table these indices are the corners of one grid square: (100, 100), (500, 100),
        // (100, 500) and (500, 500).
        for (int i : {0, 1, 3, 4})
            dlg.Map()->Button(i)->setChecked(true);
        dlg.OnUpdateGroup();
        EXPECT_GT(Shoot(dlg, QStringLiteral("MultiChannelLocationSetDlg_%1.png").arg(language)), 3);
        dlg.hide();
    });
}

TEST(LocationDialogsShot, ExportedTableAsItOpensInBothLanguages)
{
    tarq_test::InBothLanguages([](const QString& language) {
        std::vector<LocatedEventRow> rows(3);
        for (int k = 0; k < 3; ++k) {
            rows[static_cast<size_t>(k)] = {120.5 + 100 * k, 340.25, 0.0, {}};
            // The rows get 3, 6 and 9 hits, so the table is shown with rows of unequal length;
            // with h at most 8, 10 * k + h never repeats a sequence number.
            for (int h = 0; h < 3 + 3 * k; ++h) {
                LocateHit hit;
                hit.channel = h + 1;
                hit.sequence = static_cast<uint32_t>(10 * k + h);
                hit.time = 1000.0 * k + 12.5 * h;
                rows[static_cast<size_t>(k)].hits.push_back(hit);
            }
        }
        // The export chooses its language by the primary language identifier, so it is set to
        // match the current index: 4 gives the Chinese table, 9 the English one.
        tarq_test::PrimaryLanguageScope scope(g_LanguageIndex.load() == 0 ? 4 : 9);
        tarq_test::TempFolder folder;
        ui::ScriptedHost host;
        ui::ScopedHost scoped(host);
        // The answer has to be queued before the export asks for a file name; unanswered, the save
        // dialog counts as cancelled and the export returns false.
        host.answerFile(QString::fromStdString((folder.Path() / "table.xls").string()));
        ASSERT_TRUE(ExportLocationTable(rows.size(), [&rows](size_t first, size_t count, std::vector<LocatedEventRow>& out) {
            out.assign(rows.begin() + static_cast<std::ptrdiff_t>(first),
                       rows.begin() + static_cast<std::ptrdiff_t>(first + count));
            return true;
        }));
        const std::string bytes = tarq_test::ReadFile(folder.Path() / "table.xls");
        std::string text;
        // The file is in code page 936, while QString::fromStdString expects UTF-8, so the bytes
        // are converted before the browser lays them out as HTML.
        ASSERT_TRUE(platform::Cp936ToUtf8(bytes, text));
        QTextBrowser reader;
        reader.setHtml(QString::fromStdString(text));
        reader.resize(1700, 330);
        EXPECT_GT(Shoot(reader, QStringLiteral("LocationTable_%1.png").arg(language)), 3);
        reader.hide();
    });
}

} // namespace
