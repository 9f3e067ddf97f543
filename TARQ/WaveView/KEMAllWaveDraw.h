#pragma once
#include <QPen>

#include "WaveView/AllWaveLayout.h"
#include "WaveView/KEMWaveDraw.h"

class WaveCache;

// One strip of the all-channel view: the waveform strip's frame, grid and labels, with the
// waveforms drawn from the view's cache along its time window (or from the full-resolution
// records the view loaded), and the view's common axis texts on strip 0. The points come
// from allwave:: (AllWaveLayout.h); this class only draws them.
class CKEMAllWaveDraw : public CKEMWaveDraw {
public:
    CKEMAllWaveDraw() = default;

    // Channel label and waveforms; detail non-null draws the loaded records (SetDetail).
    void DrawWave(QPainter& p, const WaveRecord* detail, const wave::TextMetrics& m,
                  const std::function<double(uint32_t)>& ratioOf) override;
    // Amplitude caption at the top left of the view, time labels below the last strip.
    virtual void DrawCacheTimeAxis(QPainter& p, const wave::StripBox& client, const wave::TextMetrics& m);

    void SetCache(const WaveCache* cache) { m_cache = cache; }
    void SetBaselinePen(const QPen* pen) { m_baselinePen = pen; }
    // The records the view loaded; the detail count follows them.
    void SetDetail(const allwave::DetailWaves* detail)
    {
        m_detail = detail;
        detailCount = detail != nullptr ? int(detail->records.size()) : 0;
    }
    allwave::StripGeometry Geometry() const;

    int detailCount = 0;

private:
    void DrawCurve(QPainter& p, const WaveRecord* detail, const std::function<double(uint32_t)>& ratioOf);

    const WaveCache* m_cache = nullptr;
    const QPen* m_baselinePen = nullptr;
    const allwave::DetailWaves* m_detail = nullptr;
    allwave::StripPlan m_plan; // reused from paint to paint
};
