#pragma once
#include <QPoint>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

#include "KEMCommon/WaveRecord.h"
#include "KEMView/KEMView.h"
#include "Platform/CriticalSection.h"
#include "UiKit/SysColor.h"
#include "WaveView/RubberBand.h"
#include "WaveView/SpectrumLayout.h"
#include "WaveView/WaveLayout.h"

class QPainter;
class TiXmlElement;

// One spectrum plot: it keeps a copy of the record it shows and that record's spectrum,
// recomputed only when another record (or a forced one) comes.
class SpectrumDraw {
public:
    SpectrumDraw();

    // w becomes the record held, its spectrum computed, when it is another record than the
    // one held or force is set; null keeps the one held.
    void TakeWave(const WaveRecord* w, bool force);
    // The caption and curve of the record held.
    void Draw(QPainter& p, const wave::TextMetrics& m);
    void DrawGrid(QPainter& p, const wave::TextMetrics& m) const;
    // The frequency labels of the record held at the plot's zoom (kept for FrequencyAxisLabels).
    const std::vector<QString>& UpdateFrequencyLabels();
    // Copies w and computes its spectrum.
    void ComputeSpectrum(const WaveRecord& w);

    const WaveRecord& Held() const { return *reinterpret_cast<const WaveRecord*>(m_record.data()); }
    const double* Values() const { return m_spectrum.data(); }
    int Count() const { return m_count; }
    uint32_t TransformLength() const { return m_length; }
    // The frequency labels (kHz) of the plot as painted last.
    const std::vector<QString>& FrequencyAxisLabels() const { return m_axisLabels; }

    wave::StripBox rect;
    spectrum::View view;
    uint32_t backColor = 0;
    uint32_t captionColor = ui::colorRef(134, 134, 255);
    uint32_t labelColor = ui::colorRef(255, 115, 255);
    uint32_t lineColor = ui::colorRef(255, 0, 0);
    uint32_t sampleRate = 10000; // kHz
    uint32_t sampleCount = 2000;
    int channel = 1;
    bool scaleReset = true;

private:
    std::vector<unsigned char> m_record;
    std::vector<double> m_samples;   // allocated on first use
    std::vector<double> m_spectrum;
    int m_count = 1;
    uint32_t m_length = 2;
    std::vector<QString> m_axisLabels;
};

// The amplitude spectrum of the newest waveform of up to four channels, one plot each. It
// takes waveforms from the waveform view's new-wave event, or one from an analysis dialog;
// its polling thread only sleeps.
class CKEMWaveFFTView : public CKEMView {
    Q_OBJECT
public:
    static constexpr const char* kClassName = "CKEMWaveFFTView";
    static constexpr int kPlots = 4;
    static constexpr int kRecords = 300;

    CKEMWaveFFTView(IAcquisitionSession& session, QWidget* parent = nullptr);
    ~CKEMWaveFFTView() override;

    const char* GetRuntimeClassName() const override { return kClassName; }
    void OnInitialUpdate() override { StartPolling(); }
    void Reset(int code) override;
    void OnOtherBusEvent(const SessionNotification& event) override;
    int LoadSettings(TiXmlElement* element) override;
    int SaveSettings(TiXmlElement* element) override;
    int SetOptions(const int32_t* options, int code) override;
    int GetOptions(int32_t* options, int& size) override;

    // One waveform from an analysis dialog; null does nothing.
    void SetWave(const WaveRecord* wave);

    int PlotCount() const { return m_plotCount; }
    SpectrumDraw& Plot(int i) { return m_plots[size_t(i)]; }
    int RecordCount() const;
    // The record number drawn: one past the newest waveform a plot transforms, 0 with none.
    uint32_t ShownNumber() const;
    std::vector<wave::StripBox> PlotBoxes() const;
    void SetMetrics(const wave::TextMetrics& m) { m_metrics = m; m_fixedMetrics = true; }
    // Every plot draws what it would draw now (tests call it without a window).
    void DrawPlots(QPainter& p);

    // The mouse and key actions, also called by tests with client points.
    void PressAt(QPoint p);
    void ReleaseAt(QPoint p);
    void WheelAt(QPoint p, int delta);
    void KeyDown(int key);
    void ContextMenuAt(QPoint p, QPoint global);
    // The spectrum of plot i into a CSV file the user names; false when nothing was written.
    bool ExportCsv(int plot);
    // The frequency read-out as painted last; empty when none.
    QString Readout() const { return m_readout; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void DrawAll(QPainter& p);
    // The record plot i transforms: the newest of its channel handed in, null when it keeps
    // the one it holds. m_lock held.
    const WaveRecord* PlotRecordLocked(int i) const;
    // Every plot takes its record; their frequency labels, plot by plot (a plot with no record
    // reads those of the first that has one). m_lock held.
    std::vector<std::vector<QString>> TakeRecordsLocked();
    void RefreshFonts();
    int PlotAt(QPoint p) const;

    std::array<SpectrumDraw, kPlots> m_plots;
    int m_plotCount = 1;
    wave::TextMetrics m_metrics;
    bool m_fixedMetrics = false;
    int m_fontHeight = 0;
    // Plots of other frequency ranges each have their axis under them (set by each paint).
    bool m_ownAxes = false;

    // The records of the last new-wave event (or the dialog's one), shared with the
    // event's and the dialog's callers.
    mutable CMyCriticalSection m_lock;
    std::vector<std::vector<unsigned char>> m_records;
    bool m_force = false;

    RubberBand m_band;
    // The frequency under the mouse while it is over a plot, at m_readoutAt.
    QString m_readout;
    QPoint m_readoutAt;
    bool m_readoutOn = false;
};
