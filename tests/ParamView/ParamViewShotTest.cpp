/*
 * Shows the hit list over a small recording in language 0, Chinese, and language 1, English, at
 * two window sizes, measures its header, and saves a picture of each. The language index, the
 * resource library and the parameter names are program-wide state, so they are set before the
 * columns and the view are built from them, and put back in the last lines. Pixel counts guard
 * against a blank picture.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QTableView>
#include <QImage>
#include <QTest>

#include <cstdlib>

#include "KEMCommon/Language.h"
#include "KEMCommon/ParamDescriptors.h"
#include "KEMCommon/StringTable.h"
#include "KEMView/ParamView/KEMParamView.h"
#include "support/ViewSession.h"

// A filled hit list on screen in Chinese and in English, at two window sizes, saved for a
// person to look at; every column title shows whole.
TEST(ParamViewShot, FilledListInBothLanguages)
{
    const QByteArray artifacts = qgetenv("TARQ_ARTIFACT_DIR");
    ASSERT_FALSE(artifacts.isEmpty());
    ASSERT_TRUE(QDir().mkpath(QString::fromLocal8Bit(artifacts)));
    tarq_test::RecordingSession session(tarq_test::RecordingSession::SmallShape());
    ASSERT_TRUE(session.Ready());
    // The driver is idle with the whole recording saved, so the list can show a page on request.
    session.SetDriver(true, 0, session.Shape().Hits);
    ParamViewConfig columns;
    columns.SetDefaults();
    session.SetColumnConfig(columns);
    const int savedLanguage = g_LanguageIndex;
    QString headers[2];
    for (int language = 0; language < 2; ++language) {
        g_LanguageIndex = language;
        // Language 0 needs no library here; the English texts come from the resource library,
        // which must be loaded before the captions are built.
        if (language == 1) {
            const char* bin = std::getenv("TARQ_BIN_DIR");
            ASSERT_NE(bin, nullptr);
            ASSERT_EQ(LoadResourceLibraryFrom(std::filesystem::path(bin) / kResourceLibraryFileName), 1);
        }
        // The captions of the language, as the start-up builds them.
        BuildParamNameTable();
        // The defaults are taken again now that the captions have changed, and handed to the
        // session before a view builds its columns.
        columns.SetDefaults();
        session.SetColumnConfig(columns);
        for (const QSize size : {QSize(1280, 800), QSize(1600, 1000)}) {
            CKEMParamView view(session);
            view.setGeometry(QRect(QPoint(0, 0), size));
            view.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
            view.ShowFrom(0);
            ASSERT_TRUE(QTest::qWaitFor([&] { return view.PagesShown() == 1; }, 20000));
            // Lets pending layout and paint events run before the header is measured.
            QTest::qWait(100);
            headers[language] = view.ColumnHeader(3);

            // Every header's text box lies whole inside its section, and every section inside
            // the list: the label is drawn within the header margin on either side.
            const QHeaderView* header = view.List()->horizontalHeader();
            const QFontMetrics metrics(header->font());
            const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
            ASSERT_EQ(header->count(), 9);
            for (int i = 0; i < header->count(); ++i) {
                const QString title = view.ColumnHeader(i);
                ASSERT_FALSE(title.isEmpty()) << i;
                // The position is relative to the viewport, so a section scrolled off to the left
                // gives a negative value.
                const int left = header->sectionViewportPosition(i);
                const int width = header->sectionSize(i);
                EXPECT_LE(metrics.horizontalAdvance(title) + 2 * margin, width) << title.toStdString();
                EXPECT_GE(left, 0) << title.toStdString();
                EXPECT_LE(left + width, header->viewport()->width()) << title.toStdString();
                EXPECT_LE(metrics.height(), header->height()) << title.toStdString();
            }

            const QImage shot = view.grab().toImage();
            const QString name = QStringLiteral("hit_list_%1_%2x%3.png")
                                     .arg(language == 0 ? QStringLiteral("zh") : QStringLiteral("en"))
                                     .arg(size.width())
                                     .arg(size.height());
            ASSERT_TRUE(shot.save(QDir(QString::fromLocal8Bit(artifacts)).filePath(name)));
            // Not blank: the list's background and dark text are both there.
            int background = 0;
            int dark = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x) {
                    const QColor c = shot.pixelColor(x, y);
                    // The comparison adds 0 or 1 per pixel. It needs the exact colour, so smoothed
                    // text edges count as neither background nor, unless dark enough, text. The
                    // 20000 asked for is about two percent of the 1280 x 800 picture.
                    background += c == QColor(0, 192, 255);
                    dark += c.lightness() < 80;
                }
            EXPECT_GT(background, 20000) << language;
            EXPECT_GT(dark, 500) << language;
        }
    }
    UnloadResourceLibrary();
    ResetParamDescriptors();
    g_LanguageIndex = savedLanguage;
    // Equal captions would mean that the second pass still showed the first language.
    EXPECT_NE(headers[0], headers[1]);
}
