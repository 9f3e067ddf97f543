/*
 * Presents the caller's sensor rows in an editable grid and changes nothing but those rows. m_rows
 * and m_mode must be set before the first show, because the columns are built once, from the mode
 * held at that moment. Cell texts are not pushed into the grid: it asks for them through
 * OnGridNotify, they are formatted from m_rows, and edited text comes back by the same path.
 * Adding or deleting a row therefore changes m_rows first and then tells the grid the new row
 * count.
 */
#include "LocationView/SensorLocateDlg.h"

#include <QCursor>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "KEMCommon/Language.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "UiKit/Screen.h"
#include "VirtualGridWidget/VirtualGridWidget.h"

namespace {

constexpr int kAlignLeft = 0;
constexpr int kAlignCenter = 2;

std::string Number(const char* format, double value)
{
    // Wide enough for any float under "%.1f": the largest has 39 digits before the point, and
    // sign, point and decimal still fit.
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

CKEMSensorLocateDlg::CKEMSensorLocateDlg(QWidget* parent) : ui::Dialog(kTemplateId, parent)
{
    setWindowTitle(ui::L("传感器", "Sensor"));
    auto* layout = new QVBoxLayout(this);
    const QFontMetrics metrics(font());
    m_grid = new CVirtualGridWidget(GridMetrics{metrics.height(), ui::largeScreen()}, this);
    ui::setControlId(m_grid, kGridId);
    m_grid->setMinimumSize(300, 260);
    layout->addWidget(m_grid);
    const ui::OkCancelButtons buttons = ui::makeOkCancelButtons(this);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(buttons.ok);
    row->addWidget(buttons.cancel);
    layout->addLayout(row);
    buttons.ok->setDefault(true);
}

CKEMSensorLocateDlg::~CKEMSensorLocateDlg() = default;

// The column is clamped to 1 to 3, so column 0 would get the X caption; InitGrid names the channel
// column itself. The solid cylinder shows Z in column 2 because its rows carry the height in y.
QString CKEMSensorLocateDlg::ColumnCaption(int mode, int column)
{
    static const char* const kXyz[] = {"X(mm)", "Y(mm)", "Z(mm)"};
    const QString plain = QString::fromLatin1(kXyz[std::clamp(column, 1, 3) - 1]);
    switch (mode) {
    case kSensorModeTankFloor: return column == 1 ? ui::str(607) : plain;
    case kSensorModeSphere: return column == 1 ? ui::str(608) : (column == 2 ? ui::str(609) : plain);
    case kSensorModeSolidCylinder: return column == 1 ? ui::str(607) : (column == 2 ? QStringLiteral("Z(mm)") : plain);
    default: return plain;
    }
}

// The line and the tank floor show one coordinate, the cube three, the other known modes two. A
// mode outside 0 to 6 is shown like the cube, with every column.
bool CKEMSensorLocateDlg::ColumnShown(int mode, int column)
{
    const bool known = mode >= kSensorModeLine && mode <= kSensorModeSolidCylinder;
    if (column == 2)
        return mode != kSensorModeLine && mode != kSensorModeTankFloor;
    if (column == 3)
        return mode == kSensorModeCube || !known;
    return true;
}

void CKEMSensorLocateDlg::showEvent(QShowEvent* event)
{
    // A dialog can receive several show events; running the set-up again would append the four
    // columns a second time.
    if (!m_initialised)
        OnInitDialog();
    ui::Dialog::showEvent(event);
}

bool CKEMSensorLocateDlg::validate()
{
    return m_grid->EndEdit();
}

void CKEMSensorLocateDlg::OnInitDialog()
{
    m_initialised = true;
    InitGrid();
    ShowRowCount();
}

void CKEMSensorLocateDlg::InitGrid()
{
    m_grid->SetOwner(this, kGridId);
    const int width = static_cast<int>(70 * (g_LanguageIndex.load() == 1 ? 1.8 : 1.0));
    m_grid->AddColumn(ui::str(202).toStdString(), width, kAlignLeft);
    for (const char* caption : {"X", "Y", "Z"})
        m_grid->AddColumn(caption, width, kAlignLeft);
    CGridHeaderSections& sections = m_grid->Header().GetSections();
    for (int i = 0; i < sections.GetCount() && i < 4; ++i) {
        // The letters given to AddColumn are replaced here by the captions of the mode.
        sections[i].Caption = (i == 0 ? ui::str(202) : ColumnCaption(m_mode, i)).toStdString();
        sections[i].Alignment = kAlignCenter;
    }
    m_grid->Header().SyncSectionsToColumns();
    // Unused columns are hidden, not left out, so a column number means the same field in every
    // mode: CellText and OnGridCellEdited rely on 3 being z.
    for (int c = 2; c <= 3; ++c)
        m_grid->Columns()[c].SetVisible(ColumnShown(m_mode, c) ? 1 : 0);
    // The dialog opens wide enough for every column it shows, beside a vertical scroll bar.
    const int bar = m_grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_grid);
    m_grid->setMinimumWidth(
        std::max(m_grid->minimumWidth(), m_grid->GetColumnsWidth() + 2 * m_grid->frameWidth() + bar));
    m_grid->SetAllowEdit(1);
    m_grid->SetRowSelect(0);
}

// Has to follow every change in the size of m_rows, since the grid keeps its own count.
void CKEMSensorLocateDlg::ShowRowCount()
{
    m_grid->Rows().SetCount(static_cast<int>(m_rows.size()));
    m_grid->viewport()->update();
    update();
}

void CKEMSensorLocateDlg::OnGridNotify(GridNotifyInfo& info)
{
    switch (info.hdr.code) {
    case VGN_GETCELLINFO: OnGridGetCellText(info); break;
    case VGN_SETEDITTEXT: OnGridCellEdited(info); break;
    case VGN_RBUTTONDOWN: OnGridRightClick(); break;
    default: break;
    }
}

std::string CKEMSensorLocateDlg::CellText(const CSenesorLocData& row, int column)
{
    switch (column) {
    case 0: return std::to_string(row.channel);
    case 1: return Number("%.1f", row.x);
    case 2: return Number("%.1f", row.y);
    case 3: return Number("%.1f", row.z);
    default: return std::string();
    }
}

void CKEMSensorLocateDlg::OnGridGetCellText(GridNotifyInfo& info)
{
    // A delete shrinks m_rows before the grid's count, so a row number from the grid is checked
    // before it is used as an index.
    if (info.Row < 0 || static_cast<size_t>(info.Row) >= m_rows.size() || (info.Mask & VGIF_TEXT) == 0)
        return;
    info.Text = CellText(m_rows[static_cast<size_t>(info.Row)], info.Col);
}

void CKEMSensorLocateDlg::OnGridCellEdited(GridNotifyInfo& info)
{
    if (info.Row < 0 || static_cast<size_t>(info.Row) >= m_rows.size())
        return;
    CSenesorLocData& row = m_rows[static_cast<size_t>(info.Row)];
    // A cell left as it showed keeps its unrounded value: its sensor stays where it stands.
    if (info.Text == CellText(row, info.Col))
        return;
    switch (info.Col) {
    case 0: row.channel = ui::parseLenientInt(info.Text); break;
    // atof takes the leading number and gives 0 for text without one: "12.5mm" is stored as 12.5,
    // "abc" as 0.
    case 1: row.x = static_cast<float>(std::atof(info.Text.c_str())); break;
    case 2: row.y = static_cast<float>(std::atof(info.Text.c_str())); break;
    case 3: row.z = static_cast<float>(std::atof(info.Text.c_str())); break;
    default: break;
    }
}

void CKEMSensorLocateDlg::OnGridRightClick()
{
    // A sensor table holds 128 sensors; more rows could not be written back.
    const bool full = m_rows.size() >= static_cast<size_t>(kMaxSensorRows);
    const std::vector<ui::MenuItem> items = {ui::MenuItem(kAdd, ui::str(611), false, !full),
                                             ui::MenuItem(kDelete, ui::str(612))};
    switch (ui::host().popupMenu(items, QCursor::pos())) {
    case kAdd:
        // Tested again although the menu item is disabled, so the limit does not rest on the menu
        // alone.
        if (full)
            return;
        // The new row has channel 0 until the user types one. SensorRowsFromTable takes an id
        // below 1 as the end of the table, so the row needs a channel to count.
        m_rows.push_back(CSenesorLocData{});
        break;
    case kDelete: {
        // The row of the cell the user chose, by a click or the keys: the grid's current cell
        // while it shows selected.
        const int current = m_grid->GetCursorCellPos().Row;
        if (m_grid->GetCellSelected() == 0 || current < 0 || static_cast<size_t>(current) >= m_rows.size())
            return;
        m_rows.erase(m_rows.begin() + current);
        // The grid must learn the new count before its cursor is read again, as the check below
        // looks for the move this causes. That is why this case returns by itself and does not
        // share the call at the end.
        ShowRowCount();
        // With the last row gone the grid puts its cursor on the first row: no row the user
        // chose, so it shows none chosen.
        if (m_grid->GetCursorCellPos().Row != current)
            m_grid->SetCursor(m_grid->GetCursorCellPos(), 0, 0);
        return;
    }
    default:
        return;
    }
    ShowRowCount();
}
