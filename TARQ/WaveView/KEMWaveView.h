#pragma once
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "KEMCommon/HitRecord.h"
#include "KEMCommon/SystemTime.h"
#include "KEMCommon/WaveRecord.h"
#include "KEMView/KEMView.h"
#include "Platform/CriticalSection.h"
#include "WaveView/KEMWaveDraw.h"
#include "WaveView/RubberBand.h"

class CDialogWaveBrowser;
class QPainter;
class TiXmlElement;

// The first and last sample of a zoom, both counted from 1: the value of the zoom events.
struct ZoomRange {
    int32_t First = 0;
    int32_t Last = 0;
};

// One, two or four strips, each showing the newest stored waveform of its channel while the
// driver samples; a step by number shows its waveforms at once, until newer ones come or the
// run stops, which leaves each strip on its channel's newest. When the driver is stopped a hit
// chosen in the parameter list brings up its own waveform. New tags are stamped with the
// waveform the caption names.
class CKEMWaveView : public CKEMView {
    Q_OBJECT
public:
    static constexpr const char* kClassName = "CKEMWaveView";
    static constexpr int kSlots = 128;
    static constexpr int kStrips = 4;

    CKEMWaveView(IAcquisitionSession& session, QWidget* parent = nullptr);
    ~CKEMWaveView() override;

    const char* GetRuntimeClassName() const override { return kClassName; }
    void OnInitialUpdate() override { StartPolling(); }
    void Poll() override;
    void Reset(int code) override;
    // "wave n": the number of the newest waveform shown.
    QString ShownRecords() const override;
    // As painted last: the caption's number, then the time labels of each axis, strip by strip.
    QStringList ShownTexts() const override { return m_shownTexts; }
    void OnOtherBusEvent(const SessionNotification& event) override;
    int LoadSettings(TiXmlElement* element) override;
    int SaveSettings(TiXmlElement* element) override;
    int SetOptions(const int32_t* options, int code) override;
    int GetOptions(int32_t* options, int& size) override;
    void OnViewCommand(int code, int argument) override;

    // One waveform into slot 0 (embedding dialogs); null does nothing.
    void SetWave(const WaveRecord* wave);
    // The ribbon's navigation: 0 first, 1 previous, 2 go to number, 3 next, 4 last. Gives
    // the number it asked for (none when there is nowhere to go) and the slider position
    // through the out values.
    std::optional<uint32_t> NavigateWave(int how, uint32_t number, int* slider = nullptr);
    void RequestAutoScale() { m_autoScale = true; }

    // One waveform to a text file the user names; false when nothing was written.
    bool ExportWave(const WaveRecord& w, bool csv);

    // What the analysis commands open: an object made by class name that takes a waveform
    // and runs modally.
    class IAnalysisDialog {
    public:
        virtual ~IAnalysisDialog() = default;
        virtual void TakeWave(const WaveRecord* w) = 0;
        virtual int DoModal() = 0;
    };
    // Asks for a waveform number: true with value set when the user accepted. Without an
    // installed prompt the go-to dialog asks.
    using GoToPrompt = std::function<bool(const QString& label, uint32_t& value)>;
    static void SetGoToPrompt(GoToPrompt prompt);
    // Any 32-bit number through the prompt or the go-to dialog; false when cancelled.
    static bool AskNumber(const QString& label, uint32_t& value);

    // State for the commands and tests.
    int StripCount() const { return m_stripCount; }
    CKEMWaveDraw& Strip(int i) { return m_strips[size_t(i)]; }
    // Every strip's vertical scale times factor, as the analysis dialogs zoom it: up to
    // 16384, and down not below 1.0; a scale below 1.0 doubles from there. Does not repaint.
    void ScaleVertical(float factor);
    uint32_t LastShown() const { return m_lastShown.load(); }
    // The number asked for, kNoRequest when none.
    static constexpr int64_t kNoRequest = -1;
    int64_t Requested() const { return m_requested.load(); }
    bool HitPending() const;
    // Slot channels in order, read under the lock.
    std::vector<uint32_t> SlotChannels() const;
    // The header of a filled slot (zero when the slot is not filled).
    WaveRecord SlotHeader(int slot) const;
    int SlotCount() const;
    // The record number the caption gives: the waveform asked for by number or hit when a
    // strip draws it, else the newest a strip draws; 0 with none.
    uint32_t ShownNumber() const;
    bool HoverReadout() const { return m_hoverReadout; }
    // The dB readout waiting to be drawn by the next paint (empty when none); that paint
    // draws it and the one after it is gone.
    QString Readout() const { return m_readout.text; }
    // The main window's character cell, which places the readout.
    void SetFrameCell(QSize cell) { m_frameCell = cell; }
    std::vector<wave::StripBox> StripBoxes() const;
    const wave::TextMetrics& Metrics() const { return m_metrics; }
    void SetMetrics(const wave::TextMetrics& m) { m_metrics = m; m_fixedMetrics = true; }
    // Cycles run so far (tests wait on them).
    int Cycles() const { return m_cycles.load(); }

    // The mouse and key actions, also called by tests with client points.
    void PressAt(QPoint p);
    void ReleaseAt(QPoint p);
    void WheelAt(QPoint p, int delta);
    // key is a Qt key code, or kKeyNumpad7 for 7 on the number pad.
    void KeyDown(int key, bool ctrl);
    static constexpr int kKeyNumpad7 = 103;
    void ContextMenuAt(QPoint p, QPoint global);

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
    struct Slot {
        std::vector<unsigned char> bytes;
        const WaveRecord& Record() const { return *reinterpret_cast<const WaveRecord*>(bytes.data()); }
    };

    // False while the store cannot hand over the waveforms (asked again next cycle). stopped:
    // the cycle after the run ends, which also brings back the newest of every channel.
    bool LiveStep(const SessionDriverStatus& driver, bool stopped);
    void HitStep(const SessionDriverStatus& driver);
    void NumberStep(const SessionDriverStatus& driver);
    enum class HitSearch { Found, NotFound, Later };
    // Later: the store could not hand over a waveform the search needed for now.
    HitSearch FindHitWave(const HitRecord& hit, uint32_t saved, uint32_t& found);
    // One window of the hit search from number from on: the stored waveforms below saved
    // to take while it returns true, those the store no longer holds passed over.
    IAcquisitionSession::WaveWalk SearchWindow(uint32_t from, uint32_t saved,
                                               const std::function<bool(const WaveRecord&)>& take);
    // What the store said of the waveform (Gone also for one not below saved).
    IAcquisitionSession::WaveWalk LoadWaveByIndex(uint32_t seq, uint32_t saved);
    void RequestRepaint();
    // The waveform the caption names becomes the newest shown for the tag commands (user
    // interface thread; views embedded in dialogs mark none).
    void MarkShown();
    void PostMarkShown();
    // The slot of the highest waveform number (the slots of a live cycle go by channel, so
    // the newest is not the last); m_lock held.
    const WaveRecord& NewestSlot() const;
    // Under the lock: the newest filled slot gives the number shown.
    void ShowNewestSlot();
    // Under the lock: slots [0, count) are what the view shows of their channels.
    void ShowSlotsOfTheirChannels(int count);
    // The record strip i draws: what the view shows of its channel, else what it drew last;
    // null when it has none. m_lock held, on the user interface thread.
    const WaveRecord* StripWaveLocked(int i) const;
    // The record the caption names: the one asked for when a strip draws it, else the newest a
    // strip draws; null with none. m_lock held, on the user interface thread.
    const WaveRecord* CaptionWaveLocked() const;
    uint32_t CaptionNumberLocked() const;
    void PackSlotsForRaise(int count);
    void CopyToSlot(int slot, const std::vector<unsigned char>& record);
    void RefreshFonts();
    void ApplyZoom(const wave::Zoom& zoom);
    void RaiseZoom(const wave::Range& range);
    void SetAllVertical(float factor);
    void ShiftChannels(int delta);
    void OpenGoTo();
    void OpenAnalysis(const char* className, int strip);
    void ShowHover(QPoint p);
    void DrawReadout(QPainter& p);
    QSize FrameCell() const;
    int StripAt(QPoint p) const;
    WaveRecord StripRecordHeader(int strip) const;

    std::array<CKEMWaveDraw, kStrips> m_strips;
    int m_stripCount = 1;
    // Strips of other durations each have their axis under them (set by each paint).
    bool m_ownAxes = false;
    QStringList m_shownTexts;
    wave::TextMetrics m_metrics;
    bool m_fixedMetrics = false;
    bool m_autoScale = false;

    // Shared with the polling thread.
    mutable CMyCriticalSection m_lock;
    std::vector<Slot> m_slots;
    int m_slotCount = 0;
    // What the view shows of each channel (channel - 1): the newest a live cycle took, or what
    // a step or a hit brought. Strips draw from here, so a repaint that comes after several
    // cycles still draws each channel's newest.
    std::array<std::vector<unsigned char>, kSlots> m_channelWaves;
    uint32_t m_shownNumber = 0;
    HitRecord m_pendingHit{};
    bool m_hitPending = false;
    // The last shown number, from which the user steps.
    std::atomic<uint32_t> m_lastShown{0};
    // The number after the newest waveform the live cycles took.
    std::atomic<uint32_t> m_liveEnd{0};
    // A step or a hit is shown in place of the live waveforms.
    std::atomic<bool> m_stepShown{false};
    // Set by a start: the live table belongs to the run before.
    std::atomic<bool> m_newRun{false};
    // A 32-bit number, or kNoRequest: every 32-bit number is one a user may ask for.
    std::atomic<int64_t> m_requested{kNoRequest};
    std::atomic<uint32_t> m_lastSampleCount{2048};
    std::atomic<int> m_cycles{0};
    std::atomic<bool> m_redrawNeeded{false};
    // Set while a run is followed: the waveforms saved in its last moments are shown after
    // its stop.
    std::atomic<bool> m_following{false};
    std::atomic<uint64_t> m_cycleCounter{0};
    std::atomic<uint64_t> m_lastRedraw{0}; // cycle counter at the last repaint request
    std::vector<unsigned char> m_read;                       // polling thread
    std::unique_ptr<unsigned char[]> m_raised;               // polling thread: the slots as raised
    // Polling thread: the newest waveform of each channel the live cycles of this run took,
    // and which of them the present cycle took.
    std::array<std::vector<unsigned char>, kSlots> m_liveTable;
    std::array<bool, kSlots> m_fresh{};
    std::vector<std::vector<unsigned char>> m_stepRead;      // polling thread: a number step's records

    // User interface thread.
    RubberBand m_band;
    bool m_hoverReadout = false;
    struct PendingReadout {
        QString text;
        uint32_t back = 0;
        uint32_t color = 0;
    };
    PendingReadout m_readout;
    QSize m_frameCell;
    std::unique_ptr<CDialogWaveBrowser> m_browser;
    // The waveform last marked for the tag commands (number and time).
    std::optional<std::pair<uint32_t, uint64_t>> m_marked;
};

// Registers the waveform views by class name; safe to call again. The analysis dialogs are
// registered apart, made on the program's session.
void RegisterWaveViewClasses();
