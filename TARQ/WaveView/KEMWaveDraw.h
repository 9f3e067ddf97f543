#pragma once
#include <QFont>
#include <QPointF>
#include <QString>

#include <cstdint>
#include <vector>

#include "KEMCommon/WaveRecord.h"
#include "UiKit/SysColor.h"
#include "WaveView/WaveLayout.h"

class QPainter;

// One strip of the waveform view: frame, grid, amplitude labels, caption and waveform, and
// the shared time axis when it is strip 0. The numbers come from wave:: (WaveLayout.h);
// this class only draws them.
class CKEMWaveDraw {
public:
    // The largest stored waveform: 48-byte header and 131,056 samples.
    static constexpr size_t kRecordBuffer = 262160;
    static constexpr uint32_t kMaxSamples = 131056;

    CKEMWaveDraw();
    virtual ~CKEMWaveDraw() = default;

    // Caption and waveform; w null draws the waveform stored last.
    virtual void DrawWave(QPainter& p, const WaveRecord* w, const wave::TextMetrics& m);
    virtual void DrawRecordNumber(QPainter& p, int number, const wave::StripBox& area, const wave::TextMetrics& m);
    virtual void DrawStripGrid(QPainter& p, bool framed, const wave::TextMetrics& m);
    virtual void DrawTimeAxis(QPainter& p, const wave::StripBox& area, const wave::TextMetrics& m);
    virtual void SetBackColor(uint32_t color) { m_backColor = color; }
    virtual void SetWaveColor(uint32_t color) { m_waveColor = color; }

    uint32_t BackColor() const { return m_backColor; }
    uint32_t WaveColor() const { return m_waveColor; }
    const WaveRecord& Stored() const { return *reinterpret_cast<const WaveRecord*>(m_stored.data()); }
    // Zeroed: the strip draws a flat line until it gets a waveform.
    void ClearStored();

    wave::StripBox rect;
    wave::Zoom zoom;
    uint32_t captionColor = ui::colorRef(134, 134, 255);
    uint32_t axisColor = ui::colorRef(255, 115, 255);
    uint32_t sampleRate = 10000; // kHz
    uint32_t sampleCount = 2000;
    int fontHeight = 0;          // tenths of a point
    int channel = 0;
    bool dB = false;

private:
    uint32_t m_backColor = 0;
    uint32_t m_waveColor = ui::colorRef(255, 0, 0);
    std::vector<unsigned char> m_stored;
    std::vector<QPointF> m_points; // min/max per pixel column, reused
};

// The strip font (Arial, demi-bold) at a height in tenths of a point.
QFont StripFont(int tenths);

// Long waveforms are drawn as one polyline with a stroke from the highest to the lowest value
// per pixel column. Add the points in order of x, then Finish.
class ColumnPolyline {
public:
    explicit ColumnPolyline(std::vector<QPointF>& points) : m_points(points) { m_points.clear(); }
    void Add(int x, float y);
    void Finish();

private:
    std::vector<QPointF>& m_points;
    int m_column = INT32_MIN;
    float m_lo = 0.0f;
    float m_hi = 0.0f;
};

// The stored sample as the value drawn and exported.
float StoredValue(const WaveRecord& w, uint32_t i);
