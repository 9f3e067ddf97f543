#pragma once
#include <QPoint>
#include <QPointF>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "KEMCommon/WaveRecord.h"
#include "KEMView/KEMView.h"
#include "Platform/CriticalSection.h"
#include "WaveView/FilteredWave.h"
#include "WaveView/RubberBand.h"
#include "WaveView/WaveLayout.h"

class QPainter;
class TiXmlElement;

// One strip of the filtered-waveform view: it keeps its own copy of the newest waveform of
// its channel, filters it when a new one comes (or when forced), and draws the filtered
// values with the captions, grid and axes of a waveform strip.
class FilteredWaveDraw {
public:
    FilteredWaveDraw();

    // The record becomes the held one and is filtered when its number differs from the held
    // one's or when forced; without a record the held one stays. ratio is the amplitude
    // ratio of the drawn record's channel as the settings hold it now: a changed one filters
    // the held one again.
    void TakeWave(const WaveRecord* w, bool force, double ratio);
    // The held waveform filtered, with its captions.
    void DrawWave(QPainter& p, const wave::TextMetrics& m);
    void DrawRecordNumber(QPainter& p, uint32_t number, const wave::StripBox& area, const wave::TextMetrics& m);
    void DrawStripGrid(QPainter& p, const wave::TextMetrics& m);
    // The time labels of the held waveform at the strip's zoom (kept for TimeAxisLabels).
    const std::vector<QString>& UpdateTimeLabels();
    void ApplyFilter(double ratio);
    // The held waveform is filtered again before it is next drawn (new settings).
    void MarkRefilter() { m_refilter = true; }

    void SetBackColor(uint32_t color) { m_backColor = color; }
    uint32_t BackColor() const { return m_backColor; }
    const WaveRecord& Held() const { return *reinterpret_cast<const WaveRecord*>(m_held.data()); }
    const std::vector<double>& Filtered() const { return m_filtered; }
    // The time labels (ms) of the strip as painted last.
    const std::vector<QString>& TimeAxisLabels() const { return m_axisLabels; }

    wave::StripBox rect;
    wave::FilteredZoom zoom;
    wave::DigitalFilterSettings filter;
    uint32_t sampleRate = 10000; // kHz
    uint32_t sampleCount = 2000;
    int channel = 1;
    int fontHeight = 0; // tenths of a point
    static constexpr uint32_t kLabelColor = 0x00FF8686;      // RGB(134,134,255)
    static constexpr uint32_t kGraduationColor = 0x00FF73FF; // RGB(255,115,255)

private:
    uint32_t m_backColor = 0;
    bool m_filteredOnce = false;
    bool m_refilter = false;
    double m_filteredRatio = 1.0;
    std::vector<unsigned char> m_held;
    std::vector<double> m_filtered;
    std::vector<QPointF> m_points;
    std::vector<QString> m_axisLabels;
};

// Up to four strips, each showing the newest waveform of its channel after a least-squares
// FIR filter. In a layout it takes the stored waveforms on its own polling thread and those
// of the waveform view's live cycle (4400); the digital filter dialog hands it one waveform
// and the filter through SetWave.
class CKEMDigitalFilterView : public CKEMView {
    Q_OBJECT
public:
    static constexpr const char* kClassName = "CKEMDigitalFilterView";
    static constexpr int kStrips = 4;
    static constexpr int kMaxSlots = 300;
    // One polling pass reads at most this many bytes of records.
    static constexpr size_t kPollBytes = 17000000;

    CKEMDigitalFilterView(IAcquisitionSession& session, QWidget* parent = nullptr);
    ~CKEMDigitalFilterView() override;

    const char* GetRuntimeClassName() const override { return kClassName; }
    void OnInitialUpdate() override;
    void Poll() override;
    void Reset(int code) override;
    void OnOtherBusEvent(const SessionNotification& event) override;
    int LoadSettings(TiXmlElement* element) override;
    int SaveSettings(TiXmlElement* element) override;
    // Code 1: values[0] is the background colour. Any other code: values[0..5] are type,
    // order, LP, HP, LS, HS; settings that fail the filter check are refused (0).
    int SetOptions(const int32_t* options, int code) override;
    // values[0..5] the filter, values[6] the background colour; size must allow 7.
    int GetOptions(int32_t* options, int& size) override;

    // One waveform into slot 0 for strip 0, with the view's filter; null does nothing.
    void SetWave(const WaveRecord* wave);
    void RequestAutoGain() { m_autoGain = true; }
    // The dialog's filter, checked there against the waveform it hands over.
    void SetFilter(const wave::DigitalFilterSettings& s);
    // Every shown strip's amplitude factor times factor, within 1 .. 16384.
    void ScaleAmplitude(float factor);

    const wave::DigitalFilterSettings& Filter() const { return m_filter; }
    int StripCount() const { return m_stripCount; }
    FilteredWaveDraw& Strip(int i) { return m_strips[size_t(i)]; }
    int SlotCount() const;
    uint32_t LastCounter() const { return m_lastCounter.load(); }
    int Passes() const { return m_passes.load(); }
    std::vector<wave::StripBox> StripBoxes() const;
    // The record number painted last: one past the newest waveform a strip draws, 0 with none.
    uint32_t DrawnNumber() const { return m_drawnNumber; }
    void SetMetrics(const wave::TextMetrics& m)
    {
        m_metrics = m;
        m_fixedMetrics = true;
    }

    // The mouse and key actions, also called by tests with client points.
    void PressAt(QPoint p);
    void MoveTo(QPoint p);
    void ReleaseAt(QPoint p);
    void WheelAt(QPoint p, int delta);
    void KeyDown(int key);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Filter settings every strip takes, after the check against strip 0's rate.
    bool TakeFilter(const wave::DigitalFilterSettings& s);
    void RefreshFonts();
    double RatioOf(uint32_t channel) const;

    std::array<FilteredWaveDraw, kStrips> m_strips;
    int m_stripCount = 1;
    wave::DigitalFilterSettings m_filter;
    wave::TextMetrics m_metrics;
    bool m_fixedMetrics = false;
    bool m_autoGain = false;
    bool m_forceFilter = false;
    // Strips of other durations each have their axis under them (set by each paint).
    bool m_ownAxes = false;
    uint32_t m_drawnNumber = 0;

    // Shared with the polling thread.
    mutable CMyCriticalSection m_lock;
    std::vector<std::vector<unsigned char>> m_slots;
    std::atomic<uint32_t> m_lastCounter{0};
    std::atomic<int> m_passes{0};
    std::vector<std::vector<unsigned char>> m_read; // polling thread

    RubberBand m_band;
};
