#pragma once
#include <QPoint>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "KEMCommon/HitEventFilter.h"
#include "KEMCommon/HitRecord.h"
#include "KEMView/KEMViewDataThread.h"
#include "Platform/CriticalSection.h"
#include "Session/AcquisitionSession.h"

class CKEMViewSplitter;
class TiXmlElement;
struct GraphConfig;

// The base of every data view and the empty placeholder of a new pane (painted grey).
// A view reaches the acquisition only through the session it is handed; it hears bus
// events as notifications on the UI thread and pulls hits by sequence number on its own
// polling thread. See README.md for how a view is written.
class CKEMView : public QWidget, public IPoll {
    Q_OBJECT
public:
    static constexpr const char* kClassName = "CKEMView";
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    // The located-point list keeps this many plus the newest one.
    static constexpr size_t kMaxPoints = 1000;
    // One fetch hands out at most this many hits; the rest comes with the next one.
    static constexpr uint32_t kMaxFetchHits = 65536;
    static constexpr uint32_t kPlaceholderColor = 0x6F6F6F; // COLORREF, grey

    struct LocatedPoint {
        uint64_t Handle = 0;
        double X = 0.0;
        double Y = 0.0;
        double Z = 0.0;
    };

    explicit CKEMView(IAcquisitionSession& session, QWidget* parent = nullptr);
    ~CKEMView() override;
    CKEMView(const CKEMView&) = delete;
    CKEMView& operator=(const CKEMView&) = delete;

    // The name it is created by and stored under in layouts.
    virtual const char* GetRuntimeClassName() const { return kClassName; }
    // Called once the view sits in its pane: polling views start their thread here.
    virtual void OnInitialUpdate() {}

    // The virtual operations the frame, the ribbon and the layout drive a view through.
    virtual void HighlightPoint(uint64_t handle) {}
    void OnBusEvent(const SessionNotification& event);
    virtual void OnOtherBusEvent(const SessionNotification& event) {}
    virtual bool SaveAsBitmap() { return SaveWindowAsBitmap(this); }
    // 1 acquisition started, 2, 3 acquisition ended, 4203 exit, 4207 replay given steps.
    virtual void Reset(int code) {}
    // What the view shows of the recording in a few words, for the layout dump: the hits
    // of a list, the waveform of a waveform view; empty for the others.
    virtual QString ShownRecords() const { return {}; }
    // The texts the view drew last beside its pictures (captions, axes), one a line, for the
    // layout dump; empty for the views that give none.
    virtual QStringList ShownTexts() const { return {}; }
    virtual int LoadSettings(TiXmlElement* element) { return 0; }
    virtual int SaveSettings(TiXmlElement* element) { return 0; }
    // Options are a small array of 32-bit values whose meaning each view kind fixes; 0
    // refuses them. kOptionsTakeUpSettings (an option sheet's OK) comes with an empty record
    // and means "take up your current settings again".
    static constexpr int kOptionsTakeUpSettings = 16;
    virtual int SetOptions(const int32_t* options, int code) { return 0; }
    // The settings sheets or a settings file changed the program's settings: every open
    // view takes up again those it shows from. UI thread.
    static void TakeUpChangedSettings();
    virtual void OnSettingsChanged() {}
    virtual int GetOptions(int32_t* options, int& which) { return 0; }
    virtual int SetSphereOptions(const double* options, int code) { return 0; }
    virtual int GetSphereOptions(double* options, int& which) { return 0; }
    virtual int SetGraphConfig(const GraphConfig* config, int code) { return 0; }
    virtual int GetGraphConfig(GraphConfig* config, int& which) { return 0; }
    virtual int ApplyLocationSettings(int code) { return 0; }
    // The new state: true paused.
    virtual bool TogglePause() { return m_thread.TogglePause(); }
    // Tool commands 563..581 as code = command id - 563.
    virtual void OnViewCommand(int code, int argument) {}
    virtual int AddChild(CKEMView* view) { return 0; }
    virtual CKEMView* GetSelected() { return m_selected ? this : nullptr; }
    virtual void SetSelected(CKEMView* view, int flag);
    virtual CKEMView* GetMaximised() { return m_maximised ? this : nullptr; }
    virtual void SetMaximised(CKEMView* view, int flag);
    virtual CKEMView* HitTest(QPoint globalPoint);
    virtual int GetViewTypeId() const { return -1; }

    // The selection a click makes, and the maximise toggle of a double click.
    void SelectByClick();
    void ToggleMaximiseByDoubleClick();

    // The location-node pane shows this view's points.
    int ShowLocationNodes(const QString& title);
    void ClearPoints();
    void AddPoint(uint64_t handle, double x, double y, double z);
    std::vector<LocatedPoint> Points() const;
    static CKEMView* CurrentLocationNodeView() { return s_locationNodeView.load(); }

    // A colour dialog on initial; true with out set when one was chosen.
    static bool PickColor(uint32_t initial, uint32_t& out);
    // The client area as shown, into a BMP file the user names. False when cancelled or
    // when the file could not be written.
    static bool SaveWindowAsBitmap(QWidget* window);

    // Hits stored since the last call, by sequence number, into records (replaced). True
    // when new hits were read; records may then be empty when every one was unusable.
    // At most maxHits (and never more than kMaxFetchHits) are read. Polling thread; see
    // README.md for the rules.
    bool FetchNewHits(std::vector<HitRecord>& records, uint32_t maxHits = kMaxFetchHits);
    void ClearFetchState();

    // The filter all views apply after their own; the program sets it at start-up.
    static void SetGlobalFilter(const HitEventFilter* filter) { s_globalFilter = filter; }
    static const HitEventFilter* GlobalFilter() { return s_globalFilter; }
    // The global filter as it stands now, into out; false when there is none. The filter
    // sheet may be writing it meanwhile.
    static bool CopyGlobalFilter(HitEventFilter& out);

    IAcquisitionSession& Session() const { return m_session; }
    CKEMViewSplitter* ParentSplitter() const { return m_parentSplitter; }
    void SetParentSplitter(CKEMViewSplitter* splitter) { m_parentSplitter = splitter; }
    int Row() const { return m_row; }
    int Column() const { return m_column; }
    void SetPane(int row, int column)
    {
        m_row = row;
        m_column = column;
    }
    bool IsSelected() const { return m_selected != 0; }
    // The flag only, without a repaint.
    void MarkSelected(bool selected) { m_selected = selected ? 1 : 0; }
    bool IsMaximised() const { return m_maximised != 0; }
    bool IsPaused() const { return m_thread.IsPaused(); }
    int PollInterval() const { return m_pollInterval.load(std::memory_order_relaxed); }
    void SetPollInterval(int ms) { m_pollInterval.store(ms, std::memory_order_relaxed); }
    bool ContextMenuEnabled() const { return m_contextMenu; }
    void EnableContextMenu(bool enable) { m_contextMenu = enable; }
    void EnableFetch(bool enable) { m_fetchEnabled.store(enable, std::memory_order_release); }
    bool ParamFilterActive() const { return m_paramFilter.IsActiveFilter != 0; }
    // The view's own hit filter. Read it on the UI thread; change it through EditParamFilter,
    // which a view whose polling thread reads the filter overrides to take its lock.
    const HitEventFilter& ParamFilter() const { return m_paramFilter; }
    HitEventFilter& ParamFilter() { return m_paramFilter; }
    virtual void EditParamFilter(const std::function<void(HitEventFilter&)>& edit) { edit(m_paramFilter); }
    bool PolledAtLeastOnce() const { return m_polls.load(std::memory_order_acquire) > 0; }
    uint32_t PointColor() const;
    void SetPointColor(uint32_t color);

    // IPoll: the base only waits out its interval.
    void Poll() override { PollSleep(); }

protected:
    // Polling views call StartPolling in OnInitialUpdate and StopPolling first thing in
    // their destructor, while their Poll can still run.
    bool StartPolling();
    void StopPolling() { m_thread.Stop(); }
    // The interval sleep a Poll begins with; false when the view is stopping.
    bool PollSleep();
    CKEMViewDataThread& PollingThread() { return m_thread; }

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

    HitEventFilter m_paramFilter;
    uint64_t m_highlightedPoint = 0;
    uint32_t m_highlightedColor = 0;

private:
    int64_t OnLocationNode(int64_t code, int64_t handle);

    IAcquisitionSession& m_session;
    int m_selected = 0;
    CKEMViewSplitter* m_parentSplitter = nullptr;
    int m_row = -1;
    int m_column = -1;
    int m_maximised = 0;
    std::atomic<int> m_pollInterval{1000};
    std::atomic<int> m_polls{0};
    CKEMViewDataThread m_thread;
    bool m_contextMenu = true;
    std::atomic<bool> m_fetchEnabled{false};

    // The point list and the fetch state; the polling thread and the UI thread share them.
    mutable CMyCriticalSection m_lock;
    std::deque<LocatedPoint> m_points;
    // Counts the clears of the point list and the refills of the pane, so that a point posted
    // to the pane before one of them is dropped.
    uint64_t m_pointsEpoch = 0;
    bool m_hasNodeCallback = false;
    bool m_fetched = false;
    uint32_t m_firstOfBatch = kNone;
    uint32_t m_lastFetched = kNone;
    uint32_t m_nextIndex = 0;
    uint32_t m_savedAtLastFetch = 0;
    uint32_t m_pending = 0;
    // Counts the clears of the fetch state, so that a fetch that read the store without the
    // lock drops a batch of the position before.
    uint64_t m_fetchRewinds = 0;
    int m_pointR = 192;
    int m_pointG = 192;
    int m_pointB = 192;

    SessionSubscription m_events;

    static inline std::atomic<CKEMView*> s_locationNodeView{nullptr};
    static inline const HitEventFilter* s_globalFilter = nullptr;
};
