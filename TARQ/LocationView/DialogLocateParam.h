#pragma once
// The linear view's list of the located events under a clicked column or inside a selected
// range: number, position, the sensor pair that placed the event and the two arrival times.
#include <QAbstractTableModel>
#include <QDialog>

#include <span>
#include <vector>

#include "LocationView/LinearLayout.h"

class QTableView;

// The rows, data on demand; fed a selection at a time.
class CLocateParamModel : public QAbstractTableModel {
    Q_OBJECT
public:
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void Clear();
    void Append(std::span<const LocatedLineEvent> events);
    // Row (0-based) and column as shown; "" outside the rows.
    QString Text(int row, int column) const;
    const LocatedLineEvent& EventAt(int row) const { return m_events[static_cast<size_t>(row)]; }

private:
    ChunkedList<LocatedLineEvent, 1024> m_events;
};

class CDialogLocateParam : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 647;
    static constexpr int kListId = 1078;

    explicit CDialogLocateParam(QWidget* parent = nullptr);

    // Appends one row per event; the caption counts the last row that shows a sensor pair.
    void FormatRows(std::span<const LocatedLineEvent> events);
    void FormatRow(const LocatedLineEvent& event) { FormatRows({&event, 1}); }
    // Empties the list and puts the caption back to the stored one.
    void ClearRows();

    const QString& StoredCaption() const { return m_caption; }
    CLocateParamModel& Model() { return m_model; }
    QTableView* List() const { return m_list; }

protected:
    // Enter and Escape neither close nor hide the window; closing it only hides it.
    void done(int) override {}
    void reject() override {}
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_caption;
    CLocateParamModel m_model;
    QTableView* m_list = nullptr;
};
