#pragma once
#include <QPen>
#include <QPoint>

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "KEMView/KEMView.h"
#include "Platform/CriticalSection.h"
#include "WaveView/AllWaveLayout.h"
#include "WaveView/KEMAllWaveDraw.h"
#include "WaveView/RubberBand.h"
#include "WaveView/WaveCache.h"

class TiXmlElement;

// Up to 16 strips, one channel each, along one time window over every waveform recorded
// since the acquisition started. The polling thread adds each new stored waveform to the
// cache; the user scrolls and zooms in time, and a window of at most 30 waveform durations
// shows the full-resolution waveforms read back from the recording.
class CKEMAllWaveView : public CKEMView {
    Q_OBJECT
public:
    static constexpr const char* kClassName = "CKEMAllWaveView";
    static constexpr int kStrips = 16;
    // One pass takes at most this many waveforms and bytes.
    static constexpr uint32_t kPollRecords = 300;
    static constexpr size_t kPollBytes = 17000000;
    // Full-resolution waves: a run of at most this many from 50 before the first in view,
    // and only while the window is at most 30 durations wide.
    static constexpr uint32_t kDetailRecords = 100;
    static constexpr uint32_t kDetailLead = 50;
    static constexpr size_t kDetailBytes = 40000000;
    static constexpr int64_t kDetailDurations = 30;
    static constexpr uint64_t kRepaintMs = 120;
    static constexpr uint32_t kBaselineColor = 0xC8C8C8; // COLORREF of RGB(200,200,200)

    CKEMAllWaveView(IAcquisitionSession& session, QWidget* parent = nullptr);
    ~CKEMAllWaveView() override;

    const char* GetRuntimeClassName() const override { return kClassName; }
    void OnInitialUpdate() override { StartPolling(); }
    void Poll() override;
    void Reset(int code) override;
    int LoadSettings(TiXmlElement* element) override;
    int SaveSettings(TiXmlElement* element) override;
    // 1: values[0] the background colour of every shown strip; 3: values[0] the strip
    // count (1 to 16), strips then show channels 1 to n. 0 refuses.
    int SetOptions(const int32_t* values, int code) override;
    int GetOptions(int32_t* values, int& size) override;
    // The ribbon's view-tool commands are the base view's: they do nothing here.

    // State for the commands and tests.
    int StripCount() const { return m_stripCount; }
    CKEMAllWaveDraw& Strip(int i) { return m_strips[size_t(i)]; }
    uint32_t NextSequence() const;
    int DetailCount() const;
    allwave::Window TimeWindow() const;
    void SetTimeWindow(allwave::Window w);
    int64_t Extent() const;
    int64_t WaveDuration() const;
    bool Compressed() const;
    std::vector<WaveIndexRecord> Gaps() const;
    size_t IndexLength(int channel) const;
    std::filesystem::path CacheFolder() const;
    // Where the cache makes its private folder (before the first waveform).
    void SetCacheRoot(const std::filesystem::path& root);
    std::vector<wave::StripBox> StripBoxes() const;
    allwave::ScrollBar Bar() const;
    const wave::TextMetrics& Metrics() const { return m_metrics; }
    void SetMetrics(const wave::TextMetrics& m)
    {
        m_metrics = m;
        m_fixedMetrics = true;
    }
    // The main window's character width, which sizes the scroll bar.
    void SetFrameCharWidth(int width) { m_frameCharWidth = width; }
    // Waveforms taken by the polling thread so far (tests wait on them).
    uint32_t Taken() const { return m_taken.load(); }

    // The mouse and key actions, also called by tests with client points.
    void PressAt(QPoint p);
    void MoveTo(QPoint p);
    void ReleaseAt(QPoint p);
    void WheelAt(QPoint p, int delta, bool ctrl);
    void KeyDown(int key, bool ctrl);
    void ContextMenuAt(QPoint p, QPoint global);
    void Leave();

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
    // Empties the cache and the detail buffer; the polling thread goes on from next.
    void Clear(uint32_t next);
    // Reads the full-resolution waveforms around the visible ones when at most 30 durations
    // are in view and the held ones do not cover them; true when some are held for the window.
    bool LoadDetailWaves(uint32_t saved);
    // At most 30 durations are in view (under the lock).
    bool DetailWindow() const;
    // Ends a thumb drag and moves the window to where the thumb was left.
    void EndThumbDrag();
    // The hand cursor shows while the thumb is dragged.
    void SetThumbDrag(bool on);
    // Centres the window on the waveform of that 1-based number (0 the last before the wrap),
    // or tells the user that the view does not hold it.
    void GoToNumber(uint32_t number);
    // Appends the stored waveforms from first on (below saved) that check out to bytes, one
    // offset each, until max offsets or maxBytes bytes are held; the number to go on from.
    uint32_t WalkStored(uint32_t first, uint32_t saved, uint32_t max, size_t maxBytes, std::vector<unsigned char>& bytes,
                        std::vector<size_t>& offsets);
    void RefreshFonts();
    void ShowStrips(int count);
    bool DriverRunning() const;
    int CharWidth() const;
    int StripAt(QPoint p) const;
    // A window change made on the UI thread, under the lock.
    template <typename Change>
    void ChangeWindow(Change change);

    std::array<CKEMAllWaveDraw, kStrips> m_strips;
    int m_stripCount = 1;
    wave::TextMetrics m_metrics;
    bool m_fixedMetrics = false;
    int m_frameCharWidth = 0;
    QPen m_baselinePen;

    // Shared with the polling thread, under m_lock.
    mutable CMyCriticalSection m_lock;
    WaveCache m_cache;
    uint32_t m_next = 0;
    // The next pass starts at the first waveform held: 0 is one of the numbers once they wrap.
    bool m_fromFirst = true;
    // Cleared with the C key: nothing is taken until the next acquisition start.
    bool m_held = false;
    uint64_t m_generation = 0; // a reset voids the pass that read before it
    std::vector<unsigned char> m_detailBytes;
    allwave::DetailWaves m_detail;
    std::atomic<bool> m_newData{false};
    std::atomic<uint32_t> m_taken{0};

    // Written by the polling thread; a reset counts them from 0 again.
    std::atomic<uint64_t> m_passes{0};
    std::atomic<uint64_t> m_repaintPass{0};

    // Polling thread.
    std::vector<unsigned char> m_batch;
    std::vector<size_t> m_batchOffsets;

    // User interface thread.
    RubberBand m_band;
    bool m_draggingThumb = false;
    int m_dragPressX = 0;
    wave::StripBox m_dragThumb;
};

