#pragma once
// The one list of located points the program shares: the views' polling threads queue points
// under a lock, and the UI thread moves them into the list once per drain.
#include <QAbstractTableModel>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <deque>
#include <vector>

#include "Location/ChunkedList.h"
#include "Platform/CriticalSection.h"
#include "UiKit/LocationNodePane.h"

class QTableView;

// The rows of the list, data on demand.
class CLocationNodeModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Row {
        uint64_t EventId = 0;
        double X = 0.0;
        double Y = 0.0;
        double Z = 0.0;
    };

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void SetColumns(std::vector<QString> headings);
    void ClearRows();
    void AppendRows(const std::vector<Row>& rows);
    const Row& RowAt(int i) const { return m_rows[static_cast<size_t>(i)]; }
    QString Text(int row, int column) const;

private:
    std::vector<QString> m_headings;
    ChunkedList<Row, 1024> m_rows;
};

class CDialogLocationNode : public QWidget, public ui::LocationNodeContent {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 649;
    static constexpr int kListId = 1084;
    static constexpr size_t kMaxQueued = 5000; // one more is appended after the trim
    static constexpr int kFirstDrainMs = 3000;
    static constexpr int kDrainMs = 950;
    static constexpr int kClickHoldMs = 240;

    explicit CDialogLocationNode(QWidget* parent = nullptr);
    ~CDialogLocationNode() override;

    // ui::LocationNodeContent, UI thread.
    void setNodeCallback(ui::Callback callback) override;
    void setColumns(const QString& title) override { SetColumns(title); }

    void SetColumns(const QString& title);
    // Any thread.
    void AddPoint(uint64_t eventId, double x, double y, double z);
    // UI thread: the rows, then the queue.
    void ClearPoints();
    // UI thread: the queued points become rows.
    void DrainQueue();
    // A click or selection change on a row (-1: none).
    void OnItemClick(int row);

    size_t QueuedCount() const;
    bool ClicksEnabled() const { return m_clicksEnabled; }
    bool HasCallback() const { return static_cast<bool>(m_callback); }
    CLocationNodeModel& Model() { return m_model; }
    QTableView* List() const { return m_list; }
    int CharWidth() const { return m_charWidth; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct QueuedPoint {
        uint64_t EventId;
        double X, Y, Z;
    };

    bool m_clicksEnabled = false;
    ui::Callback m_callback;
    QTableView* m_list = nullptr;
    CLocationNodeModel m_model;
    int m_charWidth = 8;
    mutable CMyCriticalSection m_lock;
    std::deque<QueuedPoint> m_queue;
    QTimer m_clickTimer; // timer 10
    QTimer m_startTimer; // timer 11
    QTimer m_drainTimer; // timer 12
};
