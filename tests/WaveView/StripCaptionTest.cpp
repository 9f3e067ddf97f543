#include <gtest/gtest.h>

#include <QImage>
#include <QRect>

#include <cstdlib>
#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "WaveRecords.h"
#include "WaveSession.h"
#include "WaveView/KEMDigitalFilterView.h"
#include "WaveView/KEMWaveFFTView.h"
#include "WaveView/KEMWaveView.h"
#include "WaveView/KEMWaveletView.h"

using wave_test::WaveSession;

namespace {

// Full-scale noise on channel 1: its curve crosses every row of a strip in every pixel column.
std::vector<unsigned char> Noise()
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> sample(-32000, 32000);
    return wave_test::MakeWave(1, 1, 2048, 2000, [&](uint32_t) { return sample(random); });
}

// Pixels within a region that are (nearly, for smoothed text) of a colour.
int PixelsOf(const QImage& shot, const QRect& region, uint32_t colorRef)
{
    const QColor want = ui::fromColorRef(colorRef);
    int n = 0;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            n += std::abs(c.red() - want.red()) < 40 && std::abs(c.green() - want.green()) < 40 &&
                         std::abs(c.blue() - want.blue()) < 40
                     ? 1
                     : 0;
        }
    return n;
}

// Where "CH:  1" stands: the top left corner inside a strip.
QRect ChannelCorner(const wave::StripBox& s) { return QRect(s.left + 4, s.top + 2, 56, 22); }

struct Shot {
    QImage image;
    std::vector<std::pair<QRect, uint32_t>> captions; // region and colour of each caption
};

} // namespace

// A waveform (or spectrum) filling its strip does not hide the strip's captions.
TEST(StripCaption, StandsOverALargeCurve)
{
    const std::vector<unsigned char> noise = Noise();
    const WaveRecord* w = wave_test::AsRecord(noise);
    WaveSession session(0, 1);
    const std::vector<std::pair<const char*, std::function<Shot()>>> views = {
        {"wavelet",
         [&] {
             CKEMWaveletView view(session);
             view.resize(900, 600);
             view.SetWave(w);
             Shot shot{view.grab().toImage(), {}};
             const WaveletStripDraw& s = view.Strip(0);
             shot.captions.emplace_back(ChannelCorner(s.rect), s.labelColor);
             // The frequency band at the top right of the finest detail, which the noise fills.
             const WaveletStripDraw& d1 = view.Strip(2);
             shot.captions.emplace_back(QRect(d1.rect.right - 200, d1.rect.top + 2, 190, 22), d1.captionColor);
             return shot;
         }},
        {"waveform",
         [&] {
             CKEMWaveView view(session);
             view.resize(900, 600);
             view.SetWave(w);
             view.Strip(0).zoom.vertical = 16.0f;
             Shot shot{view.grab().toImage(), {}};
             shot.captions.emplace_back(ChannelCorner(view.Strip(0).rect), view.Strip(0).captionColor);
             return shot;
         }},
        {"filtered",
         [&] {
             CKEMDigitalFilterView view(session);
             view.resize(900, 600);
             view.SetWave(w);
             view.Strip(0).zoom.amplitude = wave::kMaxAmplitude;
             Shot shot{view.grab().toImage(), {}};
             shot.captions.emplace_back(ChannelCorner(view.Strip(0).rect), FilteredWaveDraw::kLabelColor);
             return shot;
         }},
        {"spectrum",
         [&] {
             CKEMWaveFFTView view(session);
             view.resize(900, 600);
             view.SetWave(w);
             view.Plot(0).view.yScale = 400.0f;
             Shot shot{view.grab().toImage(), {}};
             shot.captions.emplace_back(ChannelCorner(view.Plot(0).rect), view.Plot(0).captionColor);
             return shot;
         }},
    };
    for (const auto& [name, show] : views) {
        const Shot shot = show();
        ASSERT_FALSE(shot.image.isNull()) << name;
        for (const auto& [region, color] : shot.captions)
            EXPECT_GT(PixelsOf(shot.image, region, color), 20) << name << " caption at " << region.x();
    }
}
