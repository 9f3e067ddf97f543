#pragma once
// The location views of a line of sensors, drawn with QPainter: CKEMLocationView_LineEx (rows
// of sensors with a histogram of located events by position and the event list of a clicked
// column or range) and the legacy CKEMLocationView_Line, which layouts saved with it restore.
#include <QPointer>
#include <QRect>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include "LocationView/DialogLocateParam.h"
#include "LocationView/LinearLayout.h"
#include "LocationView/LocationView.h"

class CKEMLocationView_LineEx : public CKEMLocationView_Cube {
    Q_OBJECT
public:
    static constexpr const char* kClassName = "CKEMLocationView_LineEx";
    static constexpr int kRepaintMs = 250; // timer 19
    static constexpr uint32_t kDefaultRangeColor = 0xDEDCDC; // RGB(220, 220, 222)

    explicit CKEMLocationView_LineEx(IAcquisitionSession& session, QWidget* parent = nullptr);
    ~CKEMLocationView_LineEx() override;

    const char* GetRuntimeClassName() const override { return kClassName; }
    void OnInitialUpdate() override;
    void Reset(int code) override;
    int LoadSettings(TiXmlElement* element) override;
    int SaveSettings(TiXmlElement* element) override;
    int SetOptions(const int32_t* options, int code) override;
    int ApplyLocationSettings(int code) override;

    // The context menu at a widget position.
    void OnContextMenu(QPoint pos);
    // A left click in parameter display mode: 1 when a row was hit.
    int SelectAtPoint(QPoint pos);
    // Lists the events of the selected row inside the band rectangle.
    void SelectRange(const QRect& band);
    void TrackMouse(QPoint pos);
    // The range width from the user: true when a new one was taken.
    bool AskSelectionRange();
    // Empties the histograms; batches of events already on their way are dropped.
    void ClearHistogram();

    // Read-outs for the frame and tests.
    LineRowRanges Rows() const;
    int32_t RowsMinus1() const { return m_rowsMinus1; }
    bool Continuous() const { return m_continuous; }
    const LineHistogram& Histogram() const { return m_histogram; }
    // The located events as points, in the order located.
    std::vector<LocationCluster> Clusters() const override;
    CDialogLocateParam* List() const { return m_list; }
    // Where the rows are drawn at the view's size and font now.
    LineDrawLayout DrawLayout()
    {
        LayOut();
        return m_layout;
    }
    bool ParamMode() const { return m_paramMode; }
    bool RangeMode() const { return m_rangeMode; }
    int32_t RangeWidth() const { return m_rangeWidth; }
    uint32_t RangeColor() const { return m_rangeColor; }
    QRect Selection() const { return m_selection; }
    int MousePosition() const { return m_mousePos; }
    bool RepaintPending() const { return m_repaintPending; }

protected:
    std::unique_ptr<CKEMLocationGraphDraw> MakeGraph() const override { return nullptr; }
    std::unique_ptr<CMultiSensorLocatePackage> MakePackage(const LocationGeometry* geometry) const override;
    void MakeDefaultGeometry(LocationGeometry& geometry, int32_t& count) override;
    int PlaceDefaultSensors(LocationGeometry& geometry, int count) const override;
    double Diagonal(const LocationGeometry& geometry) const override { return geometry.XLen; }
    std::chrono::milliseconds StepSleep() const override { return std::chrono::milliseconds(PollInterval()); }
    void BeforeLocationSetUp() override { m_paramFilter.SoundVelocity = 3.2f; }
    int SetGeometryOptions(const int32_t* options, int code) override;
    int GetGeometryOptions(int32_t* options, int& which) const override;
    bool TakesChannel(int32_t channel) const override;
    void ShowNewClustersLocked(size_t first, size_t end) override;
    size_t LocatedRowCountLocked() const override;
    void LocatedRowsLocked(size_t first, size_t count, std::vector<LocatedEventRow>& rows) const override;

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void AddToHistogram(const std::vector<LocatedLineEvent>& batch, uint64_t generation);
    void ComputeRowsLocked();
    // Shows the list (made on first use) emptied and with its caption.
    CDialogLocateParam& OpenList();
    // Ends the band's drag: dropped where it is (its events listed) or put back.
    void EndDrag(bool drop);
    // The help cursor in parameter display mode, the arrow otherwise.
    void ShowModeCursor();
    void ListEvents(const std::vector<uint32_t>& events);
    void DrawHistogram(QPainter& painter);
    QFont DrawFont() const;
    void LayOut();

    LineRowRanges m_rows;
    // Each located event as its table row (the hits it shows, no more), under the view's lock.
    // The package forgets its clusters and their records once they are taken: a test of a
    // week would otherwise hold every hit record twice over.
    ChunkedList<LocatedEventRow, 1024> m_located;
    int32_t m_rowsMinus1 = 0;
    bool m_continuous = false;
    LineHistogram m_histogram;
    LineDrawLayout m_layout;
    // The main window owns it; the view deletes it when it goes first.
    QPointer<CDialogLocateParam> m_list;
    QTimer m_repaintTimer;
    bool m_repaintPending = false;
    // Batches posted before a clear are dropped on arrival.
    std::atomic<uint64_t> m_generation{0};
    int m_fontTenths = 90;
    bool m_paramMode = false;
    bool m_rangeMode = false;
    int32_t m_rangeWidth = 200;
    uint32_t m_rangeColor = kDefaultRangeColor;
    int m_selectedRow = -1;
    int m_mousePos = -1;
    QRect m_selection;
    double m_selectionStart = 0.0;
    bool m_recomputeSelection = false;
    // The band being dragged: where the press was and the band then.
    bool m_dragging = false;
    QPoint m_dragFrom;
    QRect m_dragBand;
};

class CKEMLocationView_Line : public CKEMView {
    Q_OBJECT
public:
    static constexpr const char* kClassName = "CKEMLocationView_Line";
    // Hits taken per step: the buffer's size.
    static constexpr uint32_t kHitBufferRecords = 100;

    explicit CKEMLocationView_Line(IAcquisitionSession& session, QWidget* parent = nullptr);
    ~CKEMLocationView_Line() override;

    const char* GetRuntimeClassName() const override { return kClassName; }
    void OnInitialUpdate() override;
    void Reset(int code) override;
    int LoadSettings(TiXmlElement* element) override;
    int SaveSettings(TiXmlElement* element) override;
    int SetOptions(const int32_t* options, int code) override;
    void Poll() override;
    // Under the view's lock: the poll groups hits with the filter.
    void EditParamFilter(const std::function<void(HitEventFilter&)>& edit) override;

    // One poll step without its sleep.
    void PollStep();

    LocationGeometry Geometry() const;
    int32_t SensorCount() const;
    // The solver's time window.
    double TimeWindow() const;
    uint32_t NextHit() const;
    int CountMaximum() const { return m_countMaximum; }
    std::vector<LocationCluster> Clusters() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void DrawAxis(QPainter& painter, const LegacyLineScales& scales);
    // False when the count maximum grew and the picture must be drawn again.
    bool DrawStatus(QPainter& painter, const LegacyLineScales& scales);

private:
    // Groups and locates hits in place; hits holds HitEventFilter::kGroupBufferRecords records.
    int ProcessHits(HitRecord* hits, int count);
    void InitLocation();
    void ApplySolverLocked();
    QFont AxisFont(const LegacyLineScales& scales) const;

    // Guards the package, the geometry and the fetch position between the polling thread
    // and the paint.
    mutable CMyCriticalSection m_lock;
    std::unique_ptr<LocationGeometry> m_geometry;
    std::unique_ptr<CMultiSensorLocatePackage> m_package;
    // What the status line shows of the results, which the package lets go of after each batch.
    int m_resultCount = 0;
    double m_lastResultX = 0.0;
    int32_t m_sensorCount = 5;
    double m_velocity = 3.2;
    uint32_t m_nextHit = 0;
    // The next step starts at the first hit held: 0 is one of the numbers once they wrap.
    bool m_fromFirst = true;
    uint32_t m_lastFetched = 0;
    // Counts the moves of m_nextHit from outside the polling thread, so that a step that read
    // the store without the lock drops a batch of the position before.
    uint64_t m_rewinds = 0;
    std::vector<HitRecord> m_hits;
    std::chrono::steady_clock::time_point m_lastActivity{};
    std::atomic<bool> m_stopping{false};
    int m_countMaximum = 0;
};
