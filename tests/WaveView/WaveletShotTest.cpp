#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QTest>

#include <cmath>
#include <vector>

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
    std::vector<unsigned char> bytes(WaveRecordSize(2048), 0);
    auto* w = reinterpret_cast<WaveRecord*>(bytes.data());
    w->sync = kWaveSync;
    w->channel = 1;
    w->sampleCount = 2048;
    w->sampleRate = 2000;
    w->dataFormat = 7;
    for (int i = 0; i < 2048; ++i)
        w->Samples()[i] = int16_t(std::lround(
            32768.0 * (0.01 * std::sin(i * 0.02) + 0.02 * std::sin(i * 1.3) * std::exp(-i / 300.0))));

    CKEMWaveletView view(session);
    const int32_t options[3] = {1, 4, 3};
    ASSERT_EQ(view.SetOptions(options, 3), 1);
    view.SetWave(w);
    view.resize(1000, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    InBothLanguages([&](const QString& language) {
        const QImage shot = view.grab().toImage();
        ASSERT_TRUE(shot.save(ArtifactPath("wavelet_view_" + language + ".png")));
        EXPECT_GT(CountPixels(shot, qRgb(255, 0, 0)), 100) << "the waveform is drawn";
        EXPECT_GT(CountPixels(shot, qRgb(255, 255, 0)), 100) << "the approximation is drawn";
        EXPECT_GT(CountPixels(shot, qRgb(0, 255, 0)), 100) << "the details are drawn";
    });
}

// The analysis dialog with a waveform decomposed by sym4 to level 5; every control in view
// and no text cut, in either language.
TEST(WaveletShot, TheDialogInBothLanguages)
{
    wave_test::WaveSession session(10, 1);
    std::vector<unsigned char> bytes(WaveRecordSize(4096), 0);
    auto* w = reinterpret_cast<WaveRecord*>(bytes.data());
    w->sync = kWaveSync;
    w->index = 2;
    w->channel = 1;
    w->sampleCount = 4096;
    w->sampleRate = 2000;
    w->dataFormat = 7;
    for (int i = 0; i < 4096; ++i)
        w->Samples()[i] = int16_t(std::lround(
            32768.0 * (0.01 * std::sin(i * 0.01) + 0.02 * std::sin(i * 0.9) * std::exp(-i / 600.0))));

    RegisterWaveViewClasses();
    InBothLanguages([&](const QString& language) {
        CKEMWaveletDlg dialog(session);
        dialog.TakeWave(w);
        ASSERT_TRUE(dialog.OnInitDialog());
        dialog.control<QComboBox>(CKEMWaveletDlg::kFamily)->setCurrentIndex(1);
        dialog.control<QComboBox>(CKEMWaveletDlg::kOrder)->setCurrentIndex(2);
        dialog.control<QComboBox>(CKEMWaveletDlg::kLevel)->setCurrentIndex(4);
        dialog.OnTransform();
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QTest::qWait(100);
        const QImage shot = dialog.grab().toImage();
        ASSERT_TRUE(shot.save(ArtifactPath("wavelet_dialog_" + language + ".png")));
        tarq_test::ExpectEveryControlShown(dialog, "wavelet dialog " + language.toStdString());
        EXPECT_EQ(dialog.View()->StripCount(), 7);
        EXPECT_GT(CountPixels(shot, qRgb(255, 0, 0)), 100) << "the waveform is drawn";
        EXPECT_GT(CountPixels(shot, qRgb(255, 255, 0)), 100) << "the approximation is drawn";
        EXPECT_GT(CountPixels(shot, qRgb(0, 255, 0)), 100) << "the details are drawn";
        dialog.close();
    });
}
