#pragma once
// The hit list: one row per hit, one column per chosen parameter. While acquisition runs it
// follows the newest stored hits; when idle the user pages through the recording, jumps to a
// hit, sorts, exports CSV or a picture and sends a hit to the waveform views. The table is a
// model whose cells are formatted when they are painted; the rows live in a pool of buffers.
#include <QAbstractTableModel>
#include <QTableView>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "KEMView/KEMView.h"
#include "KEMView/ParamView/ParamViewFormat.h"
#include "KEMView/ParamView/ParamViewRows.h"
#include "KEMView/ParamView/ParamViewScan.h"

class CKEMParamView;

// The list's model: a count and cells asked for on demand.
class CParamViewModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit CParamViewModel(CKEMParamView& view) : m_view(view) {}
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_rows; }
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // UI thread: the row count changed or the cells did.
    void Refresh(int rows, bool columnsChanged);

private:
    CKEMParamView& m_view;
    int m_rows = 0;
};

class CKEMParamView : public CKEMView {
    Q_OBJECT
public:
    static constexpr const char* kClassName = "CKEMParamView";
    static constexpr int kListId = 10010;
    static constexpr uint32_t kDefaultBackground = 0xFFC000; // COLORREF
    static constexpr int kMaxBatchesPerCycle = 256;
    // Context-menu items.
    enum MenuId { kMenuHitToWave = 100, kMenuExport = 101, kMenuPrior = 102, kMenuNext = 103, kMenuGoTo = 104,
                  kMenuCapacity = 105 };

    explicit CKEMParamView(IAcquisitionSession& session, QWidget* parent = nullptr);
    ~CKEMParamView() override;

    const char* GetRuntimeClassName() const override { return kClassName; }
    void OnInitialUpdate() override;
    void Poll() override;
    void Reset(int code) override;
    int LoadSettings(TiXmlElement* element) override;
    int SaveSettings(TiXmlElement* element) override;
    int SetOptions(const int32_t* options, int code) override;
    // The running list filters with the edited filter from its next batch on.
    void EditParamFilter(const std::function<void(HitEventFilter&)>& edit) override;
    int GetOptions(int32_t* options, int& which) override;
    void OnViewCommand(int code, int argument) override;
    // Every paint formats with the settings as they stand: a repaint shows the change.
    void OnSettingsChanged() override;
    void OnOtherBusEvent(const SessionNotification& event) override;
    bool SaveAsBitmap() override;

    // Rebuilds the columns from columns, copied into the program-wide configuration first,
    // or from the program-wide one when null.
    void BuildColumns(const ParamViewConfig* columns);
    // Paging runs off the UI thread; the page is shown when its scan ends.
    // Any 32-bit number; nothing for one outside them.
    void ShowFrom(int64_t sequence);
    void ShowPreviousPage();
    void ShowNextPage();
    void ClearRows();
    void SortByFormat(int format);
    void SortByColumn(int column);
    // Asks for a file; false when cancelled or not written.
    bool ExportCsv();
    // The hits of one located cluster, one list per event; running number 0 replaces the list.
    void ShowLocatedCluster(int64_t runningNumber, const std::vector<std::vector<HitRecord>>& events);
    // The go-to dialog; true when a page was asked for.
    bool GoTo();
    // The selected row to the waveform views; false without exactly one row selected.
    bool SendSelectedToWave();
    void ShowContextMenu(QPoint globalPos);

    int Capacity() const { return m_capacity; }
    uint32_t BackgroundColor() const { return m_background; }
    bool SortDescending() const { return m_sortDescending; }
    int LocatedRowCount() const { return m_locatedRows; }
    // The numbers of the first and last rows shown, none before a page was shown.
    std::optional<uint32_t> FirstShown() const { return m_firstShown; }
    std::optional<uint32_t> LastShown() const { return m_lastShown; }
    // Copies of the rows, top to bottom.
    std::vector<HitRecord> RowsSnapshot() const;
    size_t RowCount() const;
    // "hits first-last": the sequence numbers of the oldest and newest rows.
    QString ShownRecords() const override;
    // Pages shown so far (tests wait for a page by it); UI thread.
    int PagesShown() const { return m_pagesShown; }
    bool ScanRunning() const { return m_scanRunning.load(); }
    std::vector<int> Formats() const { return m_formats; }
    QTableView* List() const { return m_list; }
    CParamViewModel* Model() const { return m_model; }

    // For the model, UI thread.
    QString CellText(int row, int column) const;
    QString ColumnHeader(int column) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool DriverIdle() const;
    bool HandleKey(int key, Qt::KeyboardModifiers modifiers);
    void ApplyLiveBatch(const std::vector<HitRecord>& batch);
    void RefreshList(bool scrollToEnd);
    void ApplyBackground();
    void ResumeIfPaused();
    void PauseIfRunning();
    void StartScan(bool forward, uint32_t from);
    void StopScan();
    param_view::PageFilters CurrentFilters() const;
    param_view::FormatContext CurrentContext() const;

    int m_capacity;
    uint32_t m_background = kDefaultBackground;
    bool m_sortDescending = true;
    int m_locatedRows = 0;
    std::vector<int> m_formats; // UI thread
    std::vector<std::string> m_titles;
    param_view::FormatContext m_paintContext; // as of the last paint; UI thread
    ParamViewConfig m_askedColumns;      // handed out by GetOptions
    std::optional<uint32_t> m_firstShown;
    std::optional<uint32_t> m_lastShown;
    int m_pagesShown = 0;

    mutable CMyCriticalSection m_rowsLock;
    CParamViewRows m_rows;
    std::atomic<bool> m_dataReady{false};
    // The list's count is taken again once the located clusters raised together are in.
    bool m_locatedRefreshPosted = false;
    HitEventFilter m_liveOwnFilter; // under the rows lock

    std::vector<HitRecord> m_batch; // polling thread only
    std::vector<const HitRecord*> m_kept;

    std::thread m_scan;
    std::atomic<bool> m_scanCancel{false};
    std::atomic<bool> m_scanRunning{false};
    int m_scanGeneration = 0; // UI thread

    QTableView* m_list = nullptr;
    CParamViewModel* m_model = nullptr;
};

// Makes the hit list creatable by name (start-up calls it once).
void RegisterParamViewClasses();
