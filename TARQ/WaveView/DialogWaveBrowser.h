#pragma once
#include <QDialog>

#include <QLine>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

#include "KEMCommon/SystemTime.h"
#include "UiKit/SysColor.h"
#include "WaveView/WaveBrowserStore.h"

class IAcquisitionSession;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The held run of one channel as the scales of the plot need it: each waveform at its own
// length and rate.
struct WavePlotRun {
    int records = 0;
    const SYSTEMTIME* times = nullptr;
    const uint32_t* sequences = nullptr;
    const int* starts = nullptr; // records + 1: where each waveform begins in the trace, then its end
    const int* rates = nullptr;  // kHz
};

// One text of the plot: drawn in the box with the alignment (Qt::Alignment flags).
struct PlotLabel {
    QRect box;
    int align = 0;
    QString text;
};

// Everything the plot draws besides the trace and the frame, in plot coordinates.
struct PlotScales {
    std::vector<QLine> grid;   // grid pen
    std::vector<QLine> dotted; // dotted grid pen
    std::vector<PlotLabel> labels;
};

// The drawing arithmetic of the browser's continuous trace: min/max per pixel column of the
// held samples of one channel.
struct WavePlot {
    int L = 64, T = 40, R = 24, B = 40; // margins inside the plot
    int cx = 8, cy = 16;
    double vertical = 1000.0;           // pixels per stored value unit
    int d = 1;                          // samples per pixel column
    int first = 0;                      // first shown sample
    int width = 0, height = 0;
    int fullScreenWidth = 1920;
    bool atEnd = false;
    bool nearEnd = false;

    void SetCell(int cellX, int cellY);
    int Inner() const { return width - R - L; }
    // The decimated trace of samples[0..n) (at most two points per column, never more than
    // the buffer of 3 x the full-screen width); sets atEnd and nearEnd.
    std::vector<QPoint> Trace(const float* samples, int n);
    // The smallest even d not below 80 x S / full-screen width (2 at least).
    static int FitZoom(uint32_t s, int fullScreenWidth);
    // Amplitude grid, record boundaries with their times and numbers (or the scale inside
    // one record), caption and duration of the waveform the first shown sample lies in; unit
    // is the unit word.
    PlotScales Scales(const WavePlotRun& run, const QString& unit) const;
};

// "Wave Browser": a run of stored waveforms of one channel drawn as one trace, with the
// record boundaries marked; zoom, scroll through the recording, pick a channel, locate a
// number, export one waveform, open the analysis dialogs. Modeless; closing hides it.
class CDialogWaveBrowser : public QDialog {
    Q_OBJECT
public:
    explicit CDialogWaveBrowser(IAcquisitionSession& session, QWidget* parent = nullptr);
    ~CDialogWaveBrowser() override;

    // A new run of channel from sequence number seq, each waveform at its own length: read by
    // a task on queue 1, shown by RefreshChannels once it is done.
    void ShowChannelAt(uint32_t channel, uint32_t seq);
    void RefreshChannels();
    bool LoadOlder();
    // The newer waveforms of the channel shown are read by a task on queue 1 and added on
    // this thread when it is done, with a repaint; one read at a time.
    void LoadNewer();
    void SelectChannel(int channel);
    bool ExportRecord(int record, bool csv);
    void Locate();

    WaveBrowserStore& Store() { return *m_store; }
    WavePlot& Plot() { return m_plot; }
    int CurrentChannel() const { return m_channel; }
    QString StatusText() const;
    // What the plot read as painted last: the duration, then the caption.
    QStringList ShownTexts() const { return m_shownTexts; }
    void KeyDown(int key, bool ctrl);
    void ContextMenuAt(QPoint p, QPoint global);
    // Where the plot is drawn, in client coordinates.
    QRect PlotRect() const;

    // Enter and Esc leave the browser open.
    void accept() override {}
    void reject() override {}

protected:
    // The arrow keys reach the plot before the channel list, the number edit or the button.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    static bool IsArrow(int key);
    int SampleCount() const;
    const float* Samples() const;
    // The most samples a column takes: 80 of the channel's longest waveforms across the screen.
    int ZoomLimit() const;
    // The held waveform of the channel shown that sample lies in.
    int RecordAt(int sample) const { return m_store->At(m_channel).RecordAt(sample); }
    // The sample as far into held waveform k, or its last one.
    int IntoRecord(int k, int into) const;
    void DrawPlot(QPainter& p);
    // The tracker's band from the press, kept below the plot's top; a span to the right
    // zooms into it, one to the left zooms all the way out.
    void DragZoom(QPoint press);
    // A new run from waveform seq on the channel shown when the recording holds it; otherwise
    // the user is told.
    void LocateHeld(uint32_t seq);

    IAcquisitionSession& m_session;
    // The run shown; while a load reads the next one on queue 1 an empty store stands in.
    std::shared_ptr<WaveBrowserStore> m_store;
    uint64_t m_loads = 0; // loads started: only the newest one's run is taken
    bool m_readingNewer = false;
    WavePlot m_plot;
    int m_channel = 1;
    uint32_t m_back = 0;
    uint32_t m_graduation = 0xC000C0;
    uint32_t m_wave = 255;
    QComboBox* m_combo = nullptr;
    QLabel* m_status = nullptr;
    QLineEdit* m_locate = nullptr;
    QStringList m_shownTexts;
};
