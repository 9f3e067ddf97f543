#pragma once
#include <QFont>
#include <QPointF>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "KEMCommon/WaveRecord.h"
#include "UiKit/SysColor.h"
#include "WaveView/WaveLayout.h"

class QPainter;
class TiXmlElement;

// One strip of the waveform view: frame, grid, amplitude labels, caption and waveform, and
// the time labels of the waveform it draws. The numbers come from wave:: (WaveLayout.h);
// this class only draws them.
class CKEMWaveDraw {
public:
    // The largest stored waveform: 48-byte header and 131,056 samples.
    static constexpr size_t kRecordBuffer = 262160;
    static constexpr uint32_t kMaxSamples = 131056;

    CKEMWaveDraw();
    virtual ~CKEMWaveDraw() = default;

    // Whether a record is one a strip can draw (samples, and no more than it holds).
    static bool Drawable(const WaveRecord* w) { return w != nullptr && w->sampleCount != 0 && w->sampleCount <= kMaxSamples; }
    // A record it can draw becomes the stored one, with its rate and length; any other keeps
    // what it stored last.
    void TakeWave(const WaveRecord* w);
    // Caption and waveform; w null draws the waveform stored last. ratioOf gives the
    // amplitude ratio of a channel.
    virtual void DrawWave(QPainter& p, const WaveRecord* w, const wave::TextMetrics& m,
                          const std::function<double(uint32_t)>& ratioOf);
    virtual void DrawRecordNumber(QPainter& p, uint32_t number, const wave::StripBox& area, const wave::TextMetrics& m);
    virtual void DrawStripGrid(QPainter& p, bool framed, const wave::TextMetrics& m);
    // The time labels of the waveform stored, at the strip's zoom (kept for TimeAxisLabels).
    const std::vector<QString>& UpdateTimeLabels();
    virtual void SetBackColor(uint32_t color) { m_backColor = color; }
    virtual void SetWaveColor(uint32_t color) { m_waveColor = color; }

    uint32_t BackColor() const { return m_backColor; }
    uint32_t WaveColor() const { return m_waveColor; }
    const WaveRecord& Stored() const { return *reinterpret_cast<const WaveRecord*>(m_stored.data()); }
    // Zeroed: the strip draws a flat line until it gets a waveform.
    void ClearStored();
    // The time labels (ms) of the strip as painted last.
    const std::vector<QString>& TimeAxisLabels() const { return m_axisLabels; }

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
    void DrawCurve(QPainter& p, const std::function<double(uint32_t)>& ratioOf);

    uint32_t m_backColor = 0;
    uint32_t m_waveColor = ui::colorRef(255, 0, 0);
    std::vector<unsigned char> m_stored;
    std::vector<QPointF> m_points; // min/max per pixel column, reused
    std::vector<QString> m_axisLabels;
};

// What the waveform views keep in their layout entry: a "Param" element with strip 0's
// background, the count, strip 0's graduation and label colours, and one "Wave" (index,
// channel, colour) per shown strip. 0 without an element.
int SaveStripSettings(TiXmlElement* element, int count, const std::function<const CKEMWaveDraw&(int)>& strip);
// The frame's options of a waveform view: strip 0's background and the count; 0 when
// fewer than two values fit.
int GetStripOptions(const CKEMWaveDraw& first, int count, int32_t* values, int& size);

// The strips' font at a height in tenths of a point.
QFont StripFont(int tenths);
// The character cell of a strip font: the width of an 'a' and the line height, at least 1.
wave::TextMetrics CellOf(const QFont& font);

// The grid inside a strip: 7 rows and 19 columns of dark green lines, 3 pixels in from its frame.
void DrawGridLines(QPainter& p, const wave::StripBox& rect);
// The amplitude labels of grid rows 0, 2, 4, 6, right-aligned left of the strip, in the
// current pen.
void DrawAmplitudeLabels(QPainter& p, const wave::StripBox& rect, const std::vector<QString>& labels,
                         const wave::TextMetrics& m);
// A strip's caption at (left + cx, y): first, then second from as many cells further as
// first has characters; an empty second is left out.
void DrawStripCaption(QPainter& p, const wave::StripBox& rect, int y, const wave::TextMetrics& m,
                      const QString& first, uint32_t firstColor, const QString& second = QString(),
                      uint32_t secondColor = 0);
// String 119 with number, right- and bottom-aligned in the last 30 cells of rect, one line
// from top, in the current pen.
void DrawRecordCaption(QPainter& p, const wave::StripBox& rect, int top, uint32_t number, const wave::TextMetrics& m);
// What stands around the strips, in the current pen: the unit caption above them at the
// left, and under them the axis unit ("ms", "kHz") right-aligned at the end of rect and the
// eleven labels (DrawAxisLabels).
void DrawStripAxis(QPainter& p, const wave::StripBox& rect, int clientBottom, const QString& unitCaption,
                   const QString& axisUnit, const std::vector<QString>& labels, int half, const wave::TextMetrics& m);
// The axes of a view's strips (rects as laid out, labels[i] those of strip i): the unit
// caption, the axis unit and, when every strip's labels read alike, one axis under the last
// strip; else each strip's own labels right under it, the last strip's where the one axis goes.
// In the current pen.
void DrawStripAxes(QPainter& p, const std::vector<wave::StripBox>& rects,
                   const std::vector<std::vector<QString>>& labels, int clientBottom, const QString& unitCaption,
                   const QString& axisUnit, int half, const wave::TextMetrics& m);
// The eleven labels under the strips, one line from top: label k centred on
// left + width x 2k / 20 in a band half wide each side, the last right-aligned ending there;
// those that would run into another are left out (FittingAxisLabels); in the current pen.
void DrawAxisLabels(QPainter& p, const wave::StripBox& rect, int top, const std::vector<QString>& labels, int half,
                    const wave::TextMetrics& m);
// Which of labels, spread evenly from rect's left to its right in the painter's font, are
// drawn: wave::ShownAxisLabels with half a cell kept clear.
std::vector<bool> FittingAxisLabels(const QPainter& p, const wave::StripBox& rect, std::span<const QString> labels,
                                    const wave::TextMetrics& m);

// The "Wave" elements of a layout's "Param": one per strip i < count, with its "Index",
// "ChannelId" and, when the entry has one, "WaveColor".
struct WaveEntry {
    int channel = 1;
    std::optional<uint32_t> color;
};
void WriteWaveElements(TiXmlElement& param, int count, const std::function<WaveEntry(int)>& entry);
// Reads them back: take(index, channel, element) for each whose index is 0 .. limit - 1. A
// "Wave" without "ChannelId" has the channel of the one before it (1 for the first).
void ReadWaveElements(TiXmlElement& param, int limit, const std::function<void(int, int, TiXmlElement&)>& take);

// Sample i in volts, the channel's amplitude ratio taken out, as drawn and exported.
float StoredValue(const WaveRecord& w, uint32_t i, double ratio);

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
