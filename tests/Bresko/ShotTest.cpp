/*
 * Renders the dialog offscreen into one PNG per language, then samples the pixels of both graphs
 * in that image, so a graph that stayed unpainted fails the test without anyone opening the file.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QTest>

#include <memory>

#include "BreskoDlg.h"
#include "BreskoFixtures.h"
#include "BreskoStrings.h"
#include "HyperbolaStatic.h"
#include "LocationStatic.h"

using namespace bresko_test;

// The dialog with both graphs as a real window, in each language, saved for a person to
// look at.
TEST(BreskoShot, DialogInBothLanguages)
{
    // An unset or empty variable fails the test instead of skipping it; a folder that already
    // exists is fine, as mkpath then succeeds too.
    const QByteArray artifacts = qgetenv("TARQ_ARTIFACT_DIR");
    ASSERT_FALSE(artifacts.isEmpty());
    const QDir dir(QString::fromLocal8Bit(artifacts));
    ASSERT_TRUE(QDir().mkpath(dir.path()));
    for (const auto& [language, file] : {std::pair{4, "bresko_dialog_zh.png"}, std::pair{9, "bresko_dialog_en.png"}}) {
        bresko::ChooseTemplate(language);
        CBreskoDlg dlg;
        dlg.InitData(nullptr, {});
        dlg.SetVel(5000);
        const auto sensors = FourSensors();
        auto records = SixRecords();
        records[3].deltaT = 150; // a drawable curve for every pair
        dlg.SetSensorCoordinate(sensors.data(), 4);
        dlg.SetHyperbola(records.data(), 6);
        dlg.SetLocationOriCoordinate(1200, 1500, 0);
        COORDINATE candidate = Point(0, 1200, 1500);
        candidate.hitSequence[0] = 7;
        dlg.SetLocationCoordinate(&candidate, 1);
        dlg.SetLocationCoordinate(1200, 1500, 0);
        dlg.move(0, 0);
        dlg.Show(1);
        dlg.control<QCheckBox>(CBreskoDlg::IdShowIds)->setChecked(true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        // Exposure only means the window is on screen; qWait keeps the event loop running, so
        // updates still queued are handled before the grab.
        QTest::qWait(200);

        const QImage shot = dlg.grab().toImage();
        const QString path = dir.filePath(QString::fromUtf8(file));
        // Saved ahead of the pixel checks, so a failing check still leaves its picture to look at.
        ASSERT_TRUE(shot.save(path));
        // Not blank: both graphs are black with green sensors.
        for (QWidget* graph : {static_cast<QWidget*>(dlg.hyperbola()), static_cast<QWidget*>(dlg.location())}) {
            const QPoint origin = graph->mapTo(&dlg, QPoint(0, 0));
            int black = 0;
            int green = 0;
            for (int y = 0; y < graph->height(); y += 2) {
                for (int x = 0; x < graph->width(); x += 2) {
                    const QRgb c = shot.pixel(origin + QPoint(x, y));
                    // Exact comparison: a blended shade counts as neither colour.
                    black += c == qRgb(0, 0, 0);
                    green += c == qRgb(0, 255, 0);
                }
            }
            // Every second pixel both ways samples a quarter of the area, so a sixteenth of it
            // means over a quarter of the samples: for 400 x 300, more than 7500 of 30000.
            EXPECT_GT(black, graph->width() * graph->height() / 16) << file;
            EXPECT_GT(green, 4) << file;
        }
        dlg.done(2);
    }
    bresko::ChooseTemplate(4);
}
