/*
 * Renders the filtered wave view and the filter dialog in real windows, once per language, saves
 * each as a PNG and counts pixels by colour to prove that something was drawn. Both tests feed the
 * widgets from a simulated session and wait for the window to be exposed before grabbing it. Pixel
 * counts are only lower bounds, so small layout or font changes don't fail them.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTest>

#include <tinyxml.h>

#include "FilterResponse/DigitalFilterStatic.h"
#include "UiKit/Host.h"
#include "WaveSession.h"
#include "support/Screenshots.h"
#include "WaveView/KEMDigitalFilterDlg.h"
#include "WaveView/KEMDigitalFilterView.h"

using tarq_test::ArtifactPath;
using tarq_test::CountPixels;
using tarq_test::InBothLanguages;

// A real window under Xvfb: the filtered view with four strips following a simulated
// acquisition, in Chinese and in English.
TEST(DigitalFilterShot, FourFilteredStripsInBothLanguages)
{
    ASSERT_FALSE(qgetenv("TARQ_ARTIFACT_DIR").isEmpty());
    wave_test::WaveSession session(200, 4);
    ASSERT_TRUE(session.Ready());
    // Polling takes waveforms only up to this count; at 0 the view would stay empty and the wait
    // for counter 200 would time out.
    session.savedWaves = 200;
    // A failing ASSERT inside the lambda returns from the lambda only, not from the test body.
    InBothLanguages([&](const QString& language) {
        CKEMDigitalFilterView view(session);
        TiXmlDocument doc;
        // Type 1 is a low-pass: LP 150 must lie below LS 250 or the filter is refused.
        doc.Parse("<KEMView><Param BGColor=\"0\" WaveCount=\"4\" DfType=\"1\" DfLevel=\"100\" DfLP=\"150\" "
                  "DfHP=\"0\" DfLS=\"250\" DfHS=\"0\"><Wave Index=\"0\" ChannelId=\"1\"/><Wave Index=\"1\" "
                  "ChannelId=\"5\"/><Wave Index=\"2\" ChannelId=\"9\"/><Wave Index=\"3\" ChannelId=\"13\"/>"
                  "</Param></KEMView>");
        ASSERT_EQ(view.LoadSettings(doc.RootElement()), 1);
        view.setGeometry(0, 0, 900, 640);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.OnInitialUpdate();
        ASSERT_TRUE(wave_test::WaitFor([&] { return view.LastCounter() == 200; }));
        // The newest waveforms of the strips' channels, at a gain that shows them.
        view.RequestAutoGain();
        view.update();
        QTest::qWait(50);
        const QImage shot = view.grab().toImage();
        ASSERT_TRUE(shot.save(ArtifactPath("filter_view_4_strips_" + language + ".png")));
        // The grab is 900 x 640 = 576000 pixels at a device ratio of 1, so this asks for roughly a
        // sixth in black.
        EXPECT_GT(CountPixels(shot, qRgb(0, 0, 0)), 100000) << language.toStdString();
        EXPECT_GT(CountPixels(shot, qRgb(255, 0, 0)), 400) << language.toStdString();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(view.Strip(i).Filtered().size(), view.Strip(i).Held().sampleCount) << i;
    });
}

// The dialog with a waveform, its response curve designed and the filter applied.
TEST(DigitalFilterShot, DialogWithItsResponseCurveInBothLanguages)
{
    ASSERT_FALSE(qgetenv("TARQ_ARTIFACT_DIR").isEmpty());
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    wave_test::WaveSession session(20, 2);
    ASSERT_TRUE(session.Ready());
    std::vector<unsigned char> record;
    ASSERT_TRUE(session.ReadWave(6, record));
    InBothLanguages([&](const QString& language) {
        CKEMDigitalFilterDlg dlg(session);
        // The wave goes in before OnInitDialog, which picks the default band edges from its sample
        // rate.
        dlg.TakeWave(reinterpret_cast<const WaveRecord*>(record.data()));
        ASSERT_TRUE(dlg.OnInitDialog());
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        dlg.DesignFilter();
        dlg.ApplyFilter();
        QTest::qWait(100);
        const QImage shot = dlg.grab().toImage();
        ASSERT_TRUE(shot.save(ArtifactPath("filter_dialog_" + language + ".png")));
        EXPECT_FALSE(dlg.Response()->Values().empty());
        // The response curve is yellow on black; the filtered pane draws red.
        EXPECT_GT(CountPixels(shot, qRgb(255, 255, 0)), 200) << language.toStdString();
        EXPECT_GT(CountPixels(shot, qRgb(255, 0, 0)), 200) << language.toStdString();
        // A refused parameter would have raised a message here.
        EXPECT_TRUE(host.questions().empty());
    });
}
