#pragma once
#include <QPoint>

#include <array>
#include <cstdint>
#include <vector>

#include "KEMCommon/WaveRecord.h"
#include "KEMView/KEMView.h"
#include "Platform/CriticalSection.h"
#include "UiKit/SysColor.h"
#include "WaveView/RubberBand.h"
#include "WaveView/WaveLayout.h"
#include "WaveView/WaveletLayout.h"

class QPainter;
class TiXmlElement;

// One strip of the wavelet view: the waveform (kind 0), the deepest approximation (kind 1)
// or the detail of level kind - 1, labelled with its frequency band.
struct WaveletStripDraw {
    // Draws the captions, then the curve of values (transform strips) or of the record
    // (strip 0) over them. The strip keeps a copy of what it was given; given neither, it
    // draws that copy again.
    void DrawWave(QPainter& p, const WaveRecord* w, const double* values, int n, const wave::TextMetrics& m);
    // The record the strip drew last, null before any.
    const WaveRecord* Held() const;
    // The samples of what the strip drew last: its record's (waveform strip) or its values.
    uint32_t SampleCount() const;
    // Forgets the record and values drawn last.
    void Forget();
    // Frame, grid, amplitude labels and frequency band, drawn over the curves.
    void DrawGrid(QPainter& p, const wave::TextMetrics& m) const;
    // The frequency band, right-aligned at the top of the strip.
    void DrawBandCaption(QPainter& p, const wave::TextMetrics& m) const;
    // The curve alone, clipped to the strip.
    void DrawCurve(QPainter& p, const WaveRecord* w, const double* values, int n) const;

    wave::StripBox rect;
    float yScale = 40.0f;
    float xZoom = 1.0f;
    int xStart = 0;
    uint32_t backColor = 0;
    uint32_t captionColor = ui::colorRef(134, 134, 255);
    uint32_t labelColor = ui::colorRef(255, 115, 255);
    uint32_t lineColor = ui::colorRef(0, 255, 0);
    int channel = 1;
    double ratio = 1.0; // the channel's amplitude ratio, for the waveform strip
    int kind = 0;
    int level = 2;
    wavelet::Band band;
    std::vector<unsigned char> record; // the waveform drawn last (strip 0)
    std::vector<double> values;        // the values drawn last (transform strips)
};

// A waveform and its wavelet decomposition as stacked strips. An analysis dialog hands it
// one waveform with SetWave.
class CKEMWaveletView : public CKEMView {
    Q_OBJECT
public:
    static constexpr const char* kClassName = "CKEMWaveletView";
    static constexpr int kRecords = 300;
    static constexpr int kStrips = 12;

    CKEMWaveletView(IAcquisitionSession& session, QWidget* parent = nullptr);
    ~CKEMWaveletView() override;

    const char* GetRuntimeClassName() const override { return kClassName; }
    void OnInitialUpdate() override { StartPolling(); }
    // Code 1 (acquisition started): the records and the count seen are dropped.
    void Reset(int code) override;
    // Takes up to 300 of the recording's newest waveforms when its count moved on.
    void Poll() override;
    int LoadSettings(TiXmlElement* element) override;
    int SaveSettings(TiXmlElement* element) override;
    // Code 1: options[0] is every strip's background. Other codes: family, order and level,
    // refused (0, nothing changed) when the family has no such order or the level is not 1..9.
    int SetOptions(const int32_t* options, int code) override;
    int GetOptions(int32_t* options, int& size) override;

    // The waveform to decompose, in the first record slot; strip 0 takes its channel and the
    // transform covers the range start (0 again when past the wave's end) up to its last sample.
    void SetWave(const WaveRecord* wave);
    // Decomposes the newest waveform of strip 0's channel, in the values strip 0 draws, when
    // it is new or the wavelet, range or channel's ratio changed since the last transform;
    // paints reuse the result.
    void UpdateTransform();
    // The last transform as the wavelet text file holds it (n 0 when there is none).
    wavelet::WaveletTextFile Decomposition() const;
    // Shows a decomposition read from a wavelet text file: its wavelet and strips, without a
    // waveform, until a waveform or other options come.
    void ShowDecomposition(const wavelet::WaveletTextFile& file);
    // Base frequency and divider of the bands; false, keeping the old ones, when the divider
    // leaves no band at the wave's rate (a base of 0 is not taken either).
    bool SetBand(int base, int divider);
    int Base() const { return m_base; }
    int Divider() const { return m_divider; }

    const wavelet::Options& Options() const { return m_options; }
    int StripCount() const { return m_stripCount; }
    int RecordCount() const;
    const WaveletStripDraw& Strip(int i) const { return m_strips[size_t(i)]; }
    // The 2 x level x length values of the last transform.
    const std::vector<double>& Result() const { return m_result; }
    int TransformLength() const { return m_length; }
    // The strip under a client point, -1 for none.
    int StripAt(QPoint p) const;
    // The rubber band: a press and its release at client points.
    void PressAt(QPoint p);
    void ReleaseAt(QPoint p);
    // A double click: the strip under the point fills the view, or all strips come back.
    void DoubleClickAt(QPoint p);
    // The wheel over a strip steps its channel.
    void WheelAt(QPoint p, int delta);
    // The strip filling the view, -1 when all are shown.
    int MaximisedStrip() const { return m_maximised ? m_maxStrip : -1; }
    int RangeStart() const { return m_rangeStart; }
    int RangeEnd() const { return m_rangeEnd; }
    float Scale() const { return m_scale; }
    // The common amplitude scale of every strip.
    void SetScale(float scale);
    // All strips shown again after one filled the view.
    void LeaveMaximised();
    // The one-item menu of a strip; tests call it with client points.
    void ContextMenuAt(QPoint p, QPoint global);
    // The values of strip i into a file the user names; false when nothing was written.
    bool ExportCsv(int strip);
    void SetMetrics(const wave::TextMetrics& m) { m_metrics = m; m_fixedMetrics = true; }
    // Lays out and draws every strip (tests call it without a window).
    void DrawAll(QPainter& p);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void Transform(const WaveRecord& w);
    // The newest record of strip 0's channel, null for none; called under m_lock.
    const WaveRecord* ShownRecord() const;
    // Under the lock: the range becomes the whole of a waveform of n samples, the zoom
    // undone when it started past them.
    void FitRange(uint32_t n);
    // The unit caption above the strips and the time labels under them.
    void DrawTimeAxis(QPainter& p, uint32_t count, uint32_t rate) const;
    void ApplyKinds();
    // The strips shown: the maximised one alone, else all of them.
    std::vector<int> Shown() const;
    void Layout();

    std::array<WaveletStripDraw, kStrips> m_strips;
    int m_stripCount = 4;
    wavelet::Options m_options;
    // The records and the range end are written by the polling thread.
    mutable CMyCriticalSection m_lock;
    std::vector<std::vector<unsigned char>> m_records;
    uint32_t m_lastSeen = 0;
    int m_rangeStart = 0;
    int m_rangeEnd = 0;
    int m_zoomInIndex = -1;
    bool m_recompute = false;
    int64_t m_shownIndex = -1;
    float m_scale = 40.0f;
    int m_base = wavelet::kDefaultBase;
    int m_divider = 0;
    std::vector<double> m_input; // the library's signal buffer, kept between transforms
    std::vector<double> m_result;
    int m_length = 0;
    wavelet::Options m_resultOptions; // the wavelet the result was computed with
    uint32_t m_resultRate = 0;
    double m_resultRatio = 1.0; // the channel's amplitude ratio the result was computed with
    bool m_fromFile = false;
    bool m_maximised = false;
    int m_maxStrip = -1;
    RubberBand m_band;
    wave::TextMetrics m_metrics;
    bool m_fixedMetrics = false;
};
