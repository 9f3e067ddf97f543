/*
 * Collects located points from other threads and lists them on the UI thread. AddPoint only puts a
 * point in a locked queue; a timer runs DrainQueue, which empties the queue in one go and appends
 * the batch to the model. A click or a change of the current row goes through OnItemClick, which
 * passes the row's event id to the callback. Clicks are held off for a short time after each
 * batch, and the column title decides between three and four columns.
 */
#include "LocationView/DialogLocationNode.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>

#include <mutex>

#include "LocationView/ReportList.h"
#include "UiKit/Dialog.h"
#include "UiKit/Res.h"

namespace {

// Text resource whose string, when it comes in as the title, selects the three-column layout.
constexpr unsigned kSphereTitle = 273;

} // namespace

int CLocationNodeModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int CLocationNodeModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_headings.size());
}

QString CLocationNodeModel::Text(int row, int column) const
{
    if (row < 0 || static_cast<size_t>(row) >= m_rows.size())
        return {};
    const Row& r = m_rows[static_cast<size_t>(row)];
    switch (column) {
    case 0:
        return ui::fmt("%d", row + 1);
    case 1:
        return ui::fmt("%.2lf", r.X);
    case 2:
        return ui::fmt("%.2lf", r.Y);
    case 3:
        // Z shows only under the four-heading layout; with three headings the stored value stays
        // in the row unseen.
        return m_headings.size() == 4 ? ui::fmt("%.2lf", r.Z) : QString();
    default:
        return {};
    }
}

QVariant CLocationNodeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole)
        return Text(index.row(), index.column());
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    // The event id travels with the index under UserRole. The row is not range-checked here,
    // unlike in Text, so the index must be a current one of this model.
    if (role == Qt::UserRole)
        return QVariant::fromValue<qulonglong>(m_rows[static_cast<size_t>(index.row())].EventId);
    return {};
}

QVariant CLocationNodeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || static_cast<size_t>(section) >= m_headings.size())
        return {};
    if (role == Qt::DisplayRole)
        return m_headings[static_cast<size_t>(section)];
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

void CLocationNodeModel::SetColumns(std::vector<QString> headings)
{
    // Rows go together with the headings, in one reset, so no old row is ever shown under new
    // columns.
    beginResetModel();
    m_rows.clear();
    m_headings = std::move(headings);
    endResetModel();
}

void CLocationNodeModel::ClearRows()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

void CLocationNodeModel::AppendRows(const std::vector<Row>& rows)
{
    if (rows.empty())
        return;
    const int first = static_cast<int>(m_rows.size());
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(rows.size()) - 1);
    m_rows.append(rows.begin(), rows.end());
    endInsertRows();
}

CDialogLocationNode::CDialogLocationNode(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("dlg%1").arg(kTemplateId));
    setFont(QFont(QStringLiteral("MS Shell Dlg"), 9));
    m_charWidth = QFontMetrics(font()).horizontalAdvance(QLatin1Char('A'));

    m_list = new QTableView(this);
    ui::setControlId(m_list, kListId);
    // The model is set before the signals are connected, since setModel gives the view the
    // selection model that the second connection needs.
    m_list->setModel(&m_model);
    StyleAsReportList(m_list);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setGeometry(rect());
    // Both signals are needed: a click on the row already current changes no row, and moving by
    // keyboard gives no click.
    connect(m_list, &QTableView::clicked, this, [this](const QModelIndex& index) { OnItemClick(index.row()); });
    connect(m_list->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) { OnItemClick(current.isValid() ? current.row() : -1); });

    m_clickTimer.setSingleShot(true);
    connect(&m_clickTimer, &QTimer::timeout, this, [this] { m_clicksEnabled = true; });
    m_startTimer.setSingleShot(true);
    // The repeating drain starts only when the single shot runs out, so the first drain comes
    // about 3000 + 950 ms after construction.
    connect(&m_startTimer, &QTimer::timeout, this, [this] { m_drainTimer.start(kDrainMs); });
    connect(&m_drainTimer, &QTimer::timeout, this, [this] { DrainQueue(); });
    m_startTimer.start(kFirstDrainMs);
    // An empty title gives the X, Y, Z layout; without this call the model would have no columns.
    SetColumns(QString());
}

CDialogLocationNode::~CDialogLocationNode() = default;

void CDialogLocationNode::setNodeCallback(ui::Callback callback)
{
    m_callback = std::move(callback);
}

void CDialogLocationNode::SetColumns(const QString& title)
{
    const int w = m_charWidth;
    const bool sphere = !title.isEmpty() && title == ui::str(kSphereTitle);
    std::vector<QString> headings;
    std::vector<int> widths;
    if (sphere) {
        headings = {QStringLiteral("ID"), ui::str(608), ui::str(609)};
        widths = {5 * w, 10 * w, 10 * w};
    } else {
        headings = {QStringLiteral("ID"), QStringLiteral("X(mm)"), QStringLiteral("Y(mm)"), QStringLiteral("Z(mm)")};
        widths = {5 * w, 8 * w, 8 * w, 8 * w};
    }
    m_model.SetColumns(std::move(headings));
    // Widths come after the model's reset, because the header can size only sections that exist.
    for (size_t i = 0; i < widths.size(); ++i)
        m_list->setColumnWidth(static_cast<int>(i), widths[i]);
}

void CDialogLocationNode::AddPoint(uint64_t eventId, double x, double y, double z)
{
    std::lock_guard lock(m_lock);
    // The oldest points go first when nobody drains. A queue of 5001 is cut to 5000 and the new
    // point makes it 5001 again, which is the most it can hold.
    while (m_queue.size() > kMaxQueued)
        m_queue.pop_front();
    m_queue.push_back({eventId, x, y, z});
}

void CDialogLocationNode::ClearPoints()
{
    // A drain cannot slip in between the two steps, as it runs on this same thread. A point queued
    // by another thread before the lock is taken is dropped too.
    m_model.ClearRows();
    std::lock_guard lock(m_lock);
    m_queue.clear();
}

size_t CDialogLocationNode::QueuedCount() const
{
    std::lock_guard lock(m_lock);
    return m_queue.size();
}

void CDialogLocationNode::DrainQueue()
{
    std::vector<CLocationNodeModel::Row> rows;
    {
        // The lock covers only the copy out of the queue; the model and the view are updated after
        // it is released, so threads in AddPoint do not wait for the list.
        std::lock_guard lock(m_lock);
        if (m_queue.empty())
            return;
        rows.reserve(m_queue.size());
        for (const QueuedPoint& p : m_queue)
            rows.push_back({p.EventId, p.X, p.Y, p.Z});
        m_queue.clear();
    }
    // Rows move while they are added: clicks wait until the list has settled.
    m_clicksEnabled = false;
    m_model.AppendRows(rows);
    // Restarts the hold for each batch. At 240 ms it ends well before the next drain at 950 ms, so
    // clicks work in between. Clicks are off from construction until the first batch has settled.
    m_clickTimer.start(kClickHoldMs);
}

void CDialogLocationNode::OnItemClick(int row)
{
    if (!m_clicksEnabled || !m_callback || row < 0 || row >= m_model.rowCount())
        return;
    m_callback(0, static_cast<int64_t>(m_model.RowAt(row).EventId));
}

void CDialogLocationNode::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_list != nullptr)
        m_list->setGeometry(0, 0, width(), height());
}
