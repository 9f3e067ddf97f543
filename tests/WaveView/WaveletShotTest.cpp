/*
 * Renders the wavelet view and its analysis dialog to images and judges them by pixel colour: red
 * for the waveform, yellow for the approximation, green for the details. Each test makes a
 * synthetic record in memory, hands it to the widget, shows it and waits for the window to be
 * exposed before grabbing or probing it. Grabbed pictures are saved before their pixels are
 * counted, so a failed count still leaves an image to look at.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QTest>

#include <cmath>
#include <vector>

#include "WaveRecords.h"
#include "WaveSession.h"
#include "KEMView/ViewClasses.h"
#include "WaveView/KEMWaveletDlg.h"
#include "WaveView/KEMWaveletView.h"
#include "support/DialogFit.h"
#include "support/Screenshots.h"

using tarq_test::ArtifactPath;
using tarq_test::CountPixels;
using tarq_test::InBothLanguages;

// A decaying burst of 20 mV with a slow swell, decomposed to level 3 by db4.
TEST(WaveletShot, StripsAndBandsInBothLanguages)
{
    wave_test::WaveSession session(10, 1);
    const std::vector<unsigned char> bytes = wave_test::MakeWave(0, 1, 2048, 2000, [](uint32_t n) {
        const double i = n;
        // Samples are volts x 32768. The two amplitudes sum to 0.03 V, so no sample exceeds about
        // 983 counts.
        return std::lround(32768.0 * (0.01 * std::sin(i * 0.02) + 0.02 * std::sin(i * 1.3) * std::exp(-i / 300.0)));
    });
    const WaveRecord* w = wave_test::AsRecord(bytes);

    CKEMWaveletView view(session);
    const int32_t options[3] = {1, 4, 3};
    // SetOptions returns 1 when it takes the options; a refusal would keep the earlier wavelet and
    // make the picture meaningless.
    ASSERT_EQ(view.SetOptions(options, 3), 1);
    view.SetWave(w);
    view.resize(1000, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    InBothLanguages([&](const QString& language) {
        const QImage shot = view.grab().toImage();
        // A failed ASSERT here leaves only the lambda, not the whole test.
        ASSERT_TRUE(shot.save(ArtifactPath("wavelet_view_" + language + ".png")));
        EXPECT_GT(CountPixels(shot, qRgb(255, 0, 0)), 100) << "the waveform is drawn";
        EXPECT_GT(CountPixels(shot, qRgb(255, 255, 0)), 100) << "the approximation is drawn";
        EXPECT_GT(CountPixels(shot, qRgb(0, 255, 0)), 100) << "the details are drawn";
    });
}

// The same burst 30 times larger at the card behind a 40 dB preamplifier: strip 0 draws it
// at 0.3 of its size above, and every transform strip, made of the same values, stays well
// inside its strip instead of running into its edges.
TEST(WaveletShot, AtFortyDecibelsTheTransformStaysInsideItsStrips)
{
    wave_test::WaveSession session(10, 1);
    wave_test::ChannelGains gains({{1, 40}});
    const std::vector<unsigned char> bytes = wave_test::MakeWave(0, 1, 2048, 2000, [](uint32_t n) {
        const double i = n;
        // The amplitudes sum to 0.9 V, at most about 29491 counts, which still fits 16 bits.
        // Divided by the ratio of 100 that is 0.009 V, 0.3 of the 0.03 V in the test above.
        return std::lround(32768.0 * (0.3 * std::sin(i * 0.02) + 0.6 * std::sin(i * 1.3) * std::exp(-i / 300.0)));
    });
    CKEMWaveletView view(session);
    const int32_t options[3] = {1, 4, 3};
    ASSERT_EQ(view.SetOptions(options, 3), 1);
    view.SetWave(wave_test::AsRecord(bytes));
    view.resize(1000, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QImage shot = view.grab().toImage();
    ASSERT_TRUE(shot.save(ArtifactPath("wavelet_view_40dB.png")));
    // Level 3 gives five strips; the loop skips the waveform and checks the approximation (1) and
    // the details (2 to 4). Strip boxes are used directly as image coordinates, which needs a
    // device pixel ratio of 1.
    for (int i = 1; i < view.StripCount(); ++i) {
        const wave::StripBox r = view.Strip(i).rect;
        const QRgb line = i == 1 ? qRgb(255, 255, 0) : qRgb(0, 255, 0);
        int inStrip = 0;
        int atEdges = 0;
        for (int y = r.top + 1; y < r.bottom - 1; ++y)
            for (int x = r.left + 2; x < r.right - 2; ++x)
                if (shot.pixel(x, y) == line) {
                    ++inStrip;
                    // Counts the three outermost scanned rows at either end: for a strip from 100
                    // to 200, rows 101 to 103 and 196 to 198.
                    atEdges += y <= r.top + 3 || y >= r.bottom - 4;
                }
        // Without this count an empty strip would pass the edge check below.
        EXPECT_GT(inStrip, 100) << "strip " << i << " is drawn";
        EXPECT_EQ(atEdges, 0) << "strip " << i << " runs into its edges";
    }
}

// The analysis dialog with a waveform decomposed by sym4 to level 5; every control in view
// and no text cut, in either language.
TEST(WaveletShot, TheDialogInBothLanguages)
{
    wave_test::WaveSession session(10, 1);
    const std::vector<unsigned char> bytes = wave_test::MakeWave(2, 1, 4096, 2000, [](uint32_t n) {
        const double i = n;
        return std::lround(32768.0 * (0.01 * std::sin(i * 0.01) + 0.02 * std::sin(i * 0.9) * std::exp(-i / 600.0)));
    });
    const WaveRecord* w = wave_test::AsRecord(bytes);

    RegisterWaveViewClasses();
    InBothLanguages([&](const QString& language) {
        CKEMWaveletDlg dialog(session);
        dialog.TakeWave(w);
        ASSERT_TRUE(dialog.OnInitDialog());
        // Indexes count from 0, so level index 4 is level 5. The choices must be set before
        // OnTransform for it to use them.
        dialog.control<QComboBox>(CKEMWaveletDlg::kFamily)->setCurrentIndex(1);
        dialog.control<QComboBox>(CKEMWaveletDlg::kOrder)->setCurrentIndex(2);
        dialog.control<QComboBox>(CKEMWaveletDlg::kLevel)->setCurrentIndex(4);
        dialog.OnTransform();
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        // Runs the event loop a little longer so that pending paints are done before the grab.
        QTest::qWait(100);
        const QImage shot = dialog.grab().toImage();
        ASSERT_TRUE(shot.save(ArtifactPath("wavelet_dialog_" + language + ".png")));
        tarq_test::ExpectEveryControlShown(dialog, "wavelet dialog " + language.toStdString());
        // The waveform, the approximation and five details make 7.
        EXPECT_EQ(dialog.View()->StripCount(), 7);
        EXPECT_GT(CountPixels(shot, qRgb(255, 0, 0)), 100) << "the waveform is drawn";
        EXPECT_GT(CountPixels(shot, qRgb(255, 255, 0)), 100) << "the approximation is drawn";
        EXPECT_GT(CountPixels(shot, qRgb(0, 255, 0)), 100) << "the details are drawn";
        dialog.close();
    });
}

// On the screen the dialog shows its wave file button and neither wavelet file button: no
// point of the top row is either of them, and both stay hidden once a waveform is opened.
TEST(WaveletShot, TheWaveletFileButtonsAreNotShown)
{
    wave_test::WaveSession session(10, 1);
    const std::vector<unsigned char> bytes = wave_test::MakeWave(0, 1, 512, 2000, [](uint32_t n) { return int(n % 50) * 100; });
    CKEMWaveletDlg dlg(session);
    dlg.TakeWave(wave_test::AsRecord(bytes));
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    QWidget* openWave = dlg.control(1156);
    ASSERT_NE(openWave, nullptr);
    EXPECT_TRUE(openWave->isVisible());
    for (int id : {1298, 1299}) {
        // Both buttons must still exist as controls; only their visibility is ruled out.
        ASSERT_NE(dlg.control(id), nullptr) << id;
        EXPECT_FALSE(dlg.control(id)->isVisible()) << id;
    }
    // The geometry is relative to the button's parent, so this y suits the dialog's mapToGlobal as
    // long as the button is its direct child.
    const int y = openWave->geometry().center().y();
    int onScreen = 0;
    for (int x = 0; x < dlg.width(); x += 4) {
        // Asks which widget really lies at that screen point, every 4 pixels along the row,
        // independently of the isVisible checks above.
        const QWidget* at = QApplication::widgetAt(dlg.mapToGlobal(QPoint(x, y)));
        onScreen += at == dlg.control(1298) || at == dlg.control(1299);
    }
    EXPECT_EQ(onScreen, 0);
    // Shows that the probe does find a visible button in this row, so the zero above is not just a
    // covered or misplaced dialog.
    EXPECT_EQ(QApplication::widgetAt(openWave->mapToGlobal(openWave->rect().center())), openWave);
}
