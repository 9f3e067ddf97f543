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

// Full-scale noise on channel 1: its curve crosses most rows of a strip in most pixel columns.
std::vector<unsigned char> Noise()
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> sample(-32000, 32000);
    return wave_test::MakeWave(1, 1, 2048, 2000, [&](uint32_t) { return sample(random); });
}

// The same length of silence: a flat curve along the middle (the bottom for a spectrum), clear
// of the captions.
std::vector<unsigned char> Silence() { return wave_test::MakeWave(1, 1, 2048, 2000); }

// The pixels of a region that are (nearly, for smoothed text) of a colour.
std::vector<QPoint> PixelsOf(const QImage& shot, const QRect& region, uint32_t colorRef)
{
    const QColor want = ui::fromColorRef(colorRef);
    std::vector<QPoint> found;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (std::abs(c.red() - want.red()) < 40 && std::abs(c.green() - want.green()) < 40 &&
                std::abs(c.blue() - want.blue()) < 40)
                found.emplace_back(x, y);
        }
    return found;
}

// Of the given pixels, how many still show the colour.
int StillOf(const QImage& shot, const std::vector<QPoint>& pixels, uint32_t colorRef)
{
    int n = 0;
    for (const QPoint& p : pixels)
        n += PixelsOf(shot, QRect(p, p), colorRef).size();
    return n;
}

// Where "CH:  1" stands: the top left corner inside a strip.
QRect ChannelCorner(const wave::StripBox& s) { return QRect(s.left + 4, s.top + 2, 56, 22); }

struct Shot {
    QImage image;
    std::vector<std::pair<QRect, uint32_t>> captions; // region and colour of each caption
};

} // namespace

struct Caption {
    QRect region;
    uint32_t color;
    bool overCurve; // drawn after the curves (the wavelet's frequency band)
};

// A strip's captions are drawn first and its curve over them: a large curve covers the caption
// pixels it crosses. The wavelet view draws its frequency bands with the grids, over the curves.
TEST(StripCaption, LiesUnderALargeCurve)
{
    const std::vector<unsigned char> noise = Noise();
    const std::vector<unsigned char> silence = Silence();
    WaveSession session(0, 1);
    struct Shot {
        QImage image;
        std::vector<Caption> captions;
    };
    const std::vector<std::pair<const char*, std::function<Shot(const WaveRecord*)>>> views = {
        {"wavelet",
         [&](const WaveRecord* w) {
             CKEMWaveletView view(session);
             view.resize(900, 600);
             view.SetWave(w);
             Shot shot{view.grab().toImage(), {}};
             const WaveletStripDraw& s = view.Strip(0);
             shot.captions.push_back({ChannelCorner(s.rect), s.labelColor, false});
             // The frequency band at the top right of the finest detail, which the noise fills.
             const WaveletStripDraw& d1 = view.Strip(2);
             shot.captions.push_back({QRect(d1.rect.right - 200, d1.rect.top + 2, 190, 22), d1.captionColor, true});
             return shot;
         }},
        {"waveform",
         [&](const WaveRecord* w) {
             CKEMWaveView view(session);
             view.resize(900, 600);
             view.SetWave(w);
             view.Strip(0).zoom.vertical = 16.0f;
             Shot shot{view.grab().toImage(), {}};
             shot.captions.push_back({ChannelCorner(view.Strip(0).rect), view.Strip(0).captionColor, false});
             return shot;
         }},
        {"filtered",
         [&](const WaveRecord* w) {
             CKEMDigitalFilterView view(session);
             view.resize(900, 600);
             view.SetWave(w);
             view.Strip(0).zoom.amplitude = wave::kMaxAmplitude;
             Shot shot{view.grab().toImage(), {}};
             shot.captions.push_back({ChannelCorner(view.Strip(0).rect), FilteredWaveDraw::kLabelColor, false});
             return shot;
         }},
        {"spectrum",
         [&](const WaveRecord* w) {
             CKEMWaveFFTView view(session);
             view.resize(900, 600);
             view.SetWave(w);
             view.Plot(0).view.yScale = 400.0f;
             Shot shot{view.grab().toImage(), {}};
             shot.captions.push_back({ChannelCorner(view.Plot(0).rect), view.Plot(0).captionColor, false});
             return shot;
         }},
    };
    for (const auto& [name, show] : views) {
        const Shot quiet = show(wave_test::AsRecord(silence));
        const Shot loud = show(wave_test::AsRecord(noise));
        ASSERT_FALSE(loud.image.isNull()) << name;
        ASSERT_EQ(quiet.captions.size(), loud.captions.size());
        for (size_t i = 0; i < quiet.captions.size(); ++i) {
            const Caption& c = quiet.captions[i];
            // The caption's own pixels, drawn clear of the flat curve.
            const std::vector<QPoint> glyphs = PixelsOf(quiet.image, c.region, c.color);
            ASSERT_GT(glyphs.size(), 20u) << name << " caption at " << c.region.x();
            const int still = StillOf(loud.image, glyphs, c.color);
            // Drawn last, a caption keeps every one of its pixels.
            if (c.overCurve)
                EXPECT_EQ(still, int(glyphs.size())) << name << " caption at " << c.region.x();
            else
                EXPECT_LT(still, int(glyphs.size()) * 3 / 4) << name << " caption at " << c.region.x();
        }
    }
}
