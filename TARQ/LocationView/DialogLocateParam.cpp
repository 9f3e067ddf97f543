/*
 * Shows located line events as a four-column table in a window of its own. FormatRows hands a
 * selection to the model, which keeps the events themselves; the view then asks data for cells and
 * Text builds each string on request. Clear and Append bracket their changes with Qt's begin and
 * end calls so that the view stays in step with the list.
 */
#include "LocationView/DialogLocateParam.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QTableView>

#include <utility>

#include "LocationView/ReportList.h"
#include "UiKit/Res.h"

namespace {

// Hits ordered by channel; equal channels keep their order.
std::pair<const LocatedLineHit*, const LocatedLineHit*> ByChannel(const LocatedLineEvent& e)
{
    // The pointers lead into e, so the pair is usable only as long as the event it came from.
    const LocatedLineHit* a = &e.hits[0];
    const LocatedLineHit* b = &e.hits[1];
    if (a->channel > b->channel)
        std::swap(a, b);
    return {a, b};
}

QString ArrivalText(const LocatedLineHit& h)
{
    // The last field is the remainder of arrivalNs below one million, padded to six digits:
    // 12345678 gives 345678.
    return ui::fmt("%2d:%2d:%02d:%02d:%03d %06d", h.time.wDay, h.time.wHour, h.time.wMinute, h.time.wSecond,
                   h.time.wMilliseconds, static_cast<int>(h.arrivalNs % 1000000));
}

} // namespace

int CLocateParamModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_events.size());
}

int CLocateParamModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 4; }

QString CLocateParamModel::Text(int row, int column) const
{
    if (row < 0 || static_cast<size_t>(row) >= m_events.size())
        return {};
    const LocatedLineEvent& e = m_events[static_cast<size_t>(row)];
    if (column == 0)
        return ui::fmt("%d", row + 1);
    if (column == 1)
        return ui::fmt("%.2lf", e.x);
    // An event with fewer than two hits still gets its number and position; the pair and time
    // columns stay empty because hits[1] would not be filled.
    if (e.hitCount < 2)
        return {};
    const auto [a, b] = ByChannel(e);
    if (column == 2)
        return ui::fmt("%d(%lld) - %d(%lld)", a->channel, static_cast<long long>(a->sequence) + 1, b->channel,
                       static_cast<long long>(b->sequence) + 1);
    if (column == 3)
        return ArrivalText(*a) + QStringLiteral("  ~  ") + ArrivalText(*b);
    return {};
}

QVariant CLocateParamModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole)
        return Text(index.row(), index.column());
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant CLocateParamModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The range check leaves only section 3 for the default branch of the switch below.
    if (orientation != Qt::Horizontal || section < 0 || section > 3)
        return {};
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    switch (section) {
    case 0:
        return ui::LZ("索引", "Index");
    case 1:
        return ui::LZ("定位位置(mm)", "Location (mm)");
    case 2:
        return ui::LZ("通道号/ID", "ChannelId/ID");
    default:
        return ui::LZ("到达时间", "Arriving Time");
    }
}

void CLocateParamModel::Clear()
{
    beginResetModel();
    m_events.clear();
    endResetModel();
}

void CLocateParamModel::Append(std::span<const LocatedLineEvent> events)
{
    // Qt's row range is inclusive, so an empty batch would announce a last row before the first
    // one.
    if (events.empty())
        return;
    const int first = static_cast<int>(m_events.size());
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(events.size()) - 1);
    m_events.append(events.begin(), events.end());
    endInsertRows();
}

CDialogLocateParam::CDialogLocateParam(QWidget* parent) : QDialog(parent, Qt::Window)
{
    setObjectName(QStringLiteral("dlg%1").arg(kTemplateId));
    m_caption = ui::L("定位信息", "Location Info");
    setWindowTitle(m_caption);
    setFont(QFont(QStringLiteral("MS Shell Dlg"), 9));
    m_list = new QTableView(this);
    m_list->setObjectName(QStringLiteral("c%1").arg(kListId));
    m_list->setModel(&m_model);
    StyleAsReportList(m_list);
    m_list->setWordWrap(false);
    // Measured after setFont: the column widths and the window size both scale with this font.
    const int w = QFontMetrics(font()).horizontalAdvance(QLatin1Char('A'));
    const int widths[4] = {6 * w, 13 * w, 16 * w, 35 * w};
    for (int c = 0; c < 4; ++c)
        m_list->setColumnWidth(c, widths[c]);
    // 470 x 79 dialog units at the shell font's cell.
    resize(470 * w / 4 + 8, 79 * QFontMetrics(font()).height() / 8 + 40);
}

void CDialogLocateParam::FormatRows(std::span<const LocatedLineEvent> events)
{
    const int before = m_model.rowCount();
    m_model.Append(events);
    // Searched from the back for the last row with a pair. With 3 rows before and four new events
    // of 2, 2, 1 and 1 hits, i stops at 1 and the caption ends in 5. Without such an event the
    // caption stays as it was.
    for (size_t i = events.size(); i-- > 0;)
        if (events[i].hitCount >= 2) {
            setWindowTitle(ui::fmt("%s - %d", m_caption.toUtf8().constData(), before + static_cast<int>(i) + 1));
            break;
        }
}

void CDialogLocateParam::ClearRows()
{
    m_model.Clear();
    setWindowTitle(m_caption);
}

void CDialogLocateParam::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the dialog and its rows alive, so a later show brings back the same
    // list.
    event->ignore();
    hide();
}

void CDialogLocateParam::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    m_list->setGeometry(0, 0, width(), height());
}
