/*
 * Renders the spectrum view and the FFT dialog to PNG artifacts in both languages and checks by
 * counting pixels that a curve was drawn. The first test lets two views follow one simulated
 * session and waits for records before it grabs them; the second hands one synthesized wave
 * straight to the dialog. The pixel counts are lower bounds, so small differences in fonts or
 * layout do not fail a test.
 */
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QImage>
#include <QTest>

#include <cmath>

#include "UiKit/Dispatch.h"
#include "UiKit/Host.h"
#include "WaveRecords.h"
#include "WaveSession.h"
#include "WaveView/KEMFftDlg.h"
#include "WaveView/KEMWaveFFTView.h"
#include "WaveView/KEMWaveView.h"
#include "support/Screenshots.h"

using tarq_test::ArtifactPath;
using tarq_test::CountPixels;
using tarq_test::InBothLanguages;

// A spectrum view beside a waveform view that follows a simulated acquisition.
TEST(SpectrumShot, FollowsTheWaveformViewInBothLanguages)
{
    // As in the program, the views hear the bus on the UI thread.
    ui::ScopedUiDispatcher dispatcher;
    wave_test::WaveSession session(400, 1);
    ASSERT_TRUE(session.Ready());
    session.SetDriver(true, 1, 50);
    session.savedWaves = 100;

    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* wave = new CKEMWaveView(session);
    auto* spectrum = new CKEMWaveFFTView(session);
    layout->addWidget(wave);
    layout->addWidget(spectrum);
    window.setGeometry(0, 0, 1200, 500);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    wave->OnInitialUpdate();
    spectrum->OnInitialUpdate();
    ASSERT_TRUE(wave_test::WaitFor([&] { return spectrum->RecordCount() > 0; }));
    // Raised only after the spectrum holds records, so the waveform view has to follow new waves
    // up to number 240 while both views are live.
    session.savedWaves = 240;
    ASSERT_TRUE(wave_test::WaitFor([&] { return wave->LastShown() == 240; }));

    InBothLanguages([&](const QString& language) {
        spectrum->update();
        QTest::qWait(50);
        const QImage shot = window.grab().toImage();
        ASSERT_TRUE(shot.save(ArtifactPath("spectrum_view_" + language + ".png")));
        const QImage plot = spectrum->grab().toImage();
        EXPECT_GT(CountPixels(plot, qRgb(0, 0, 0)), 50000) << language.toStdString();
        EXPECT_GT(CountPixels(plot, qRgb(255, 0, 0)), 30) << "the spectrum is drawn";
    });
}

TEST(SpectrumShot, TheFftDialogInBothLanguages)
{
    wave_test::WaveSession session(10, 1);
    // Both sines make whole turns in the 2048 samples, so each falls into one bin, 100 and 300.
    // Their sum stays within 18000, inside the 16-bit sample range.
    const std::vector<unsigned char> bytes = wave_test::MakeWave(0, 1, 2048, 2000, [](uint32_t i) {
        return std::lround(12000.0 * std::sin(2.0 * M_PI * 100.0 * i / 2048.0) +
                           6000.0 * std::sin(2.0 * M_PI * 300.0 * i / 2048.0));
    });
    const WaveRecord* w = wave_test::AsRecord(bytes);

    RegisterWaveViewClasses();
    InBothLanguages([&](const QString& language) {
        CKEMFftDlg dialog(session);
        dialog.TakeWave(w);
        dialog.OnInitDialog();
        dialog.resize(1100, 800);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QTest::qWait(100);
        const QImage shot = dialog.grab().toImage();
        // A failed ASSERT here returns from the lambda only, not from the test body.
        ASSERT_TRUE(shot.save(ArtifactPath("fft_dialog_" + language + ".png")));
        EXPECT_GT(CountPixels(dialog.SpectrumView()->grab().toImage(), qRgb(255, 0, 0)), 30) << language.toStdString();
        dialog.close();
    });
}
