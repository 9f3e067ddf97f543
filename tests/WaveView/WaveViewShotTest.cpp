#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTest>

#include <tinyxml.h>

#include "ShotLanguages.h"
#include "WaveSession.h"
#include "WaveView/KEMWaveView.h"

// A real window under Xvfb: four strips following a simulated acquisition, in Chinese and
// in English, saved for a person to look at.
TEST(WaveViewShot, FourStripsDuringAcquisitionInBothLanguages)
{
    const QByteArray artifacts = qgetenv("TARQ_ARTIFACT_DIR");
    ASSERT_FALSE(artifacts.isEmpty());
    ASSERT_TRUE(QDir().mkpath(QString::fromLocal8Bit(artifacts)));
    wave_test::WaveSession session(400, 4);
    ASSERT_TRUE(session.Ready());
    session.SetDriver(true, 1, 50);
    session.savedWaves = 100;

    CKEMWaveView view(session);
    TiXmlDocument doc;
    doc.Parse("<KEMView><Param BGColor=\"0\" WaveCount=\"4\"><Wave Index=\"0\" ChannelId=\"1\" WaveColor=\"255\"/>"
              "<Wave Index=\"1\" ChannelId=\"5\" WaveColor=\"65280\"/><Wave Index=\"2\" ChannelId=\"9\" "
              "WaveColor=\"15183387\"/><Wave Index=\"3\" ChannelId=\"13\" WaveColor=\"1337739\"/></Param></KEMView>");
    ASSERT_EQ(view.LoadSettings(doc.RootElement()), 1);
    view.setGeometry(0, 0, 900, 640);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.OnInitialUpdate();
    ASSERT_TRUE(wave_test::WaitFor([&] { return view.LastShown() == 100; }));
    // The acquisition goes on while the view follows it.
    session.savedWaves = 240;
    ASSERT_TRUE(wave_test::WaitFor([&] { return view.LastShown() == 240; }));

    wave_test::InBothLanguages([&](int language) {
        view.update();
        QTest::qWait(50);
        const QImage shot = view.grab().toImage();
        const QString name = language == 0 ? QStringLiteral("wave_view_4_strips_zh.png")
                                           : QStringLiteral("wave_view_4_strips_en.png");
        ASSERT_TRUE(shot.save(QDir(QString::fromLocal8Bit(artifacts)).filePath(name)));
        // Not blank: black strips, and each strip's waveform colour is drawn.
        int black = 0;
        int colours[4] = {};
        const QRgb wanted[4] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(27, 174, 231), qRgb(139, 105, 20)};
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QRgb p = shot.pixel(x, y);
                black += p == qRgb(0, 0, 0);
                for (int i = 0; i < 4; ++i)
                    colours[i] += p == wanted[i];
            }
        EXPECT_GT(black, 100000) << language;
        for (int i = 0; i < 4; ++i)
            EXPECT_GT(colours[i], 50) << language << " strip " << i;
    });
}
