/*
 * Shows per-channel settings in a virtual grid and carries the user's edits back to the
 * configuration and the cards. The page works on its own rows, m_rows, which are filled from
 * g_SystemConfig.Rows. The grid asks for texts and check states through OnGridNotify and reports
 * edits the same way, and the column specs decide which field a cell stands for. Field access goes
 * through one visitor, so the same field lists serve page rows, configuration rows and card
 * records. Channel numbers are one-based in the page rows and zero-based in the configuration.
 * SetColumns has to come before Create, and OnOK ends any open edit before WriteRows is called.
 */
#include "KEMDialog/GridPage.h"

#include <QCursor>
#include <QFontMetrics>

#include <algorithm>
#include <climits>
#include <cmath>
#include <type_traits>

#include "HardDrive/CardChannelRecord.h"
#include "HardDrive/KEMDrive.h"
#include "HardDrive/KEM_HardWare.h"
#include "KEMCommon/ChannelLevels.h"
#include "KEMCommon/SystemConfig.h"
#include "UiKit/Dialog.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "UiKit/Screen.h"
#include "VirtualGridWidget/VirtualGridWidget.h"

using namespace kemdialog;

namespace kemdialog {

// Text that matches no entry gives 0, the same result as a match with the first entry, so callers
// cannot tell the two apart. Of equal entries the first one wins.
int MatchListIndex(std::span<const std::string> list, const std::string& text)
{
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i] == text)
            return static_cast<int>(i);
    }
    return 0;
}

const std::string& ListText(std::span<const std::string> list, long long index)
{
    // The function returns a reference, so the fallback string has to outlive the call.
    static const std::string empty;
    // The sign is tested before the cast to unsigned, which would turn -1 into a huge index.
    return (index >= 0 && static_cast<unsigned long long>(index) < list.size()) ? list[static_cast<size_t>(index)]
                                                                                 : empty;
}

namespace {

// Calls fn with the member behind field; false when the structure has no such member.
template <class S, class Fn>
bool VisitField(S& s, Field field, Fn&& fn)
{
    switch (field) {
    case Field::ChannelId:
        // Decided at compile time, so the template also compiles for a structure that has no
        // ChannelId.
        if constexpr (requires { s.ChannelId; }) {
            fn(s.ChannelId);
            return true;
        } else {
            return false;
        }
    case Field::IsStreaming: fn(s.IsStreaming); return true;
    case Field::WaveTrigMode: fn(s.WaveTrigMode); return true;
    case Field::SyncMode: fn(s.SyncMode); return true;
    case Field::WaveEnable: fn(s.WaveEnable); return true;
    case Field::ParamEnable: fn(s.ParamEnable); return true;
    case Field::IncrementDB: fn(s.IncrementDB); return true;
    case Field::Gain: fn(s.Gain); return true;
    case Field::BuiltInPreamp: fn(s.BuiltInPreamp); return true;
    case Field::SampleThreshold: fn(s.SampleThreshold); return true;
    case Field::ParamThreashold: fn(s.ParamThreashold); return true;
    case Field::FilterHigh: fn(s.FilterHigh); return true;
    case Field::FilterLow: fn(s.FilterLow); return true;
    case Field::DigFilterType: fn(s.DigFilterType); return true;
    case Field::DigFilterLow: fn(s.DigFilterLow); return true;
    case Field::DigFilterHigh: fn(s.DigFilterHigh); return true;
    case Field::WaveMode: fn(s.WaveMode); return true;
    case Field::PreSampleLength: fn(s.PreSampleLength); return true;
    case Field::ParamInterval: fn(s.ParamInterval); return true;
    case Field::ParamLockOut: fn(s.ParamLockOut); return true;
    case Field::ParamPDT: fn(s.ParamPDT); return true;
    case Field::SampleFreq: fn(s.SampleFreq); return true;
    case Field::SampleLength: fn(s.SampleLength); return true;
    case Field::FrontPower: fn(s.FrontPower); return true;
    case Field::FftEnable: fn(s.Spectrum.FFTEnable); return true;
    case Field::WinType: fn(s.Spectrum.WinType); return true;
    case Field::BandFrom1:
    case Field::BandFrom2:
    case Field::BandFrom3:
    case Field::BandFrom4:
    case Field::BandFrom5:
        // The difference of the enumerators is the array index: with the five following one
        // another, BandFrom3 gives 2. Anything inserted between them in Field would shift the
        // bands.
        fn(s.Spectrum.PartPowerFroms[static_cast<int>(field) - static_cast<int>(Field::BandFrom1)]);
        return true;
    case Field::BandTo1:
    case Field::BandTo2:
    case Field::BandTo3:
    case Field::BandTo4:
    case Field::BandTo5:
        fn(s.Spectrum.PartPowerTos[static_cast<int>(field) - static_cast<int>(Field::BandTo1)]);
        return true;
    case Field::None: return false;
    }
    return false;
}

template <class S>
int Get(const S& s, Field field)
{
    // The value stays 0 when the structure lacks the field, so a missing member reads the same as
    // a stored zero.
    int value = 0;
    VisitField(s, field, [&](const auto& member) { value = static_cast<int>(member); });
    return value;
}

template <class S>
void Set(S& s, Field field, int value)
{
    // The cast goes to the member's own type, so callers can pass a plain int for a member of
    // whatever width. Nothing happens when the structure lacks the field.
    VisitField(s, field, [&](auto& member) { member = static_cast<std::remove_reference_t<decltype(member)>>(value); });
}

} // namespace

int GetField(const CChannelConfigGridRow& row, Field field)
{
    return Get(row, field);
}

void SetField(CChannelConfigGridRow& row, Field field, int value)
{
    // Edited decibel values pass through LevelDb before they are stored. The copy functions below
    // call Set directly and move values as they stand.
    if (field == Field::IncrementDB || field == Field::SampleThreshold || field == Field::ParamThreashold)
        value = static_cast<int>(LevelDb(value));
    Set(row, field, value);
}

void CopyFieldToRecord(const CChannelConfigGridRow& row, CardChannelRecord& record, Field field)
{
    // A field the record lacks is skipped without notice, because Set then finds no member to
    // write.
    Set(record, field, Get(row, field));
}

void CopyFieldFromRecord(const CardChannelRecord& record, CChannelConfigGridRow& row, Field field)
{
    // A field the record lacks reads as 0, and that 0 replaces what the row held. Pass only fields
    // that the record has.
    Set(row, field, Get(record, field));
}

void CopyField(const CChannelConfigGridRow& from, CChannelConfigGridRow& to, Field field)
{
    Set(to, field, Get(from, field));
}

} // namespace kemdialog

// Only stores the settings; the grid is made later by Create, which leaves room for SetColumns in
// between.
CKEMGridPage::CKEMGridPage(int templateId, int gridId, int channelsPerCard, QWidget* parent)
    : QWidget(parent), m_templateId(templateId), m_gridId(gridId), m_perCard(channelsPerCard)
{
    setObjectName(ui::dialogName(templateId));
}

CKEMGridPage::~CKEMGridPage() = default;

void CKEMGridPage::SetColumns(std::vector<GridColumnSpec> columns, std::vector<GridHeaderGroup> groups)
{
    m_columns = std::move(columns);
    m_groups = std::move(groups);
}

void CKEMGridPage::Create()
{
    // A second call must not build a second grid or reload the rows over the user's edits.
    if (IsCreated())
        return;
    CreateControls();
    OnInitDialog();
}

void CKEMGridPage::CreateControls()
{
    // Dialog units of the templates at the dialog font's base units.
    const bool hitTemplate = m_templateId == 110;
    resize(hitTemplate ? QSize(593, 421) : QSize(648, 414));
    const QFontMetrics metrics(font());
    m_grid = new CVirtualGridWidget(GridMetrics{metrics.height(), ui::largeScreen()}, this);
    ui::setControlId(m_grid, m_gridId);
    m_grid->setGeometry(hitTemplate ? QRect(10, 11, 571, 375) : QRect(10, 11, 627, 392));
}

bool CKEMGridPage::OnInitDialog()
{
    // The grid needs its columns before it gets rows. InitGrid also sets a row count, but the rows
    // are loaded only afterwards, so the count is set again.
    InitGrid();
    RowsFromConfiguration();
    ShowRowCount();
    return true;
}

void CKEMGridPage::InitGrid()
{
    m_grid->SetOwner(this, m_gridId);
    for (const GridColumnSpec& spec : m_columns)
        m_grid->AddColumn(ui::str(spec.captionId).toStdString(), spec.width, spec.alignment);
    // Runs after all columns have been added, so that index i names the same column in m_columns
    // and in the grid.
    for (size_t i = 0; i < m_columns.size(); ++i) {
        const GridColumnSpec& spec = m_columns[i];
        CGridColumn& column = m_grid->Columns()[static_cast<int>(i)];
        if (spec.kind == ColumnKind::Channel || spec.kind == ColumnKind::CheckOnly) {
            column.CheckKind = 1;
            column.Changed(0);
        } else if (spec.kind == ColumnKind::List) {
            column.PickList.assign(spec.list.begin(), spec.list.end());
            column.SetEditStyle(2);
        }
    }
    CGridHeaderSections& top = m_grid->Header().GetSections();
    auto caption = [](unsigned id) { return ui::str(id).toStdString(); };
    // Without groups the header's existing sections are only given captions, one for each column,
    // as far as both counts reach.
    if (m_groups.empty()) {
        for (int i = 0; i < top.GetCount() && i < static_cast<int>(m_columns.size()); ++i) {
            top[i].Caption = caption(m_columns[static_cast<size_t>(i)].captionId);
            top[i].Alignment = 2;
        }
    } else {
        // With groups the top level is rebuilt from nothing, as a group section has to take the
        // place of several single ones.
        while (top.GetCount() > 0)
            top.Delete(top.GetCount() - 1);
        size_t group = 0;
        // The loop header does not advance c: a group moves it by its columnCount, a single column
        // by one. With six columns and a group of two starting at column 3, the top level gets
        // three single sections, the group, and one more single section. Groups must be sorted by
        // firstColumn, must not overlap and must end within m_columns, since only the next group
        // in turn is compared and the inner loop does not check the end.
        for (int c = 0; c < static_cast<int>(m_columns.size());) {
            if (group < m_groups.size() && m_groups[group].firstColumn == c) {
                CGridHeaderSection* parent = top.AddSection();
                parent->Caption = caption(m_groups[group].captionId);
                parent->Alignment = 2;
                for (int k = 0; k < m_groups[group].columnCount; ++k, ++c) {
                    CGridHeaderSection* leaf = parent->AddSubSection();
                    leaf->Caption = caption(m_columns[static_cast<size_t>(c)].captionId);
                    leaf->Alignment = 2;
                }
                ++group;
                continue;
            }
            CGridHeaderSection* leaf = top.AddSection();
            leaf->Caption = caption(m_columns[static_cast<size_t>(c)].captionId);
            leaf->Alignment = 2;
            ++c;
        }
    }
    // Comes after the sections are complete and before the fitting, which goes by each section's
    // column index and width.
    m_grid->Header().SyncSectionsToColumns();
    FitColumnsToTexts();
    m_grid->SetAllowEdit(1);
    ShowRowCount();
    m_grid->SetCheckBoxes(1);
}

void CKEMGridPage::FitColumnsToTexts()
{
    // The header draws a caption on one line 6 pixels in from either side of its section, whose
    // drawn rectangle leaves out the grid line, and elides what measures no narrower than that.
    const QFontMetrics metrics(m_grid->font());
    const auto need = [&metrics](const CGridHeaderSection& section) {
        // The 12 is the 6 pixels on either side; the 2 covers the grid line and the pixel by which
        // the text must stay narrower than its space. A caption 50 pixels wide thus asks for 64.
        return metrics.horizontalAdvance(QString::fromStdString(section.Caption)) + 12 + 2;
    };
    const auto widen = [this](int column, int by) {
        // Columns only grow, so a width from the column spec is a minimum. Hidden columns and
        // sections without a valid column index are left alone.
        if (by > 0 && column >= 0 && column < m_grid->Columns().GetCount() && m_grid->Columns()[column].GetVisible())
            m_grid->Columns()[column].SetWidth(m_grid->Columns()[column].GetWidth() + by);
    };
    CGridHeaderSections& top = m_grid->Header().GetSections();
    for (int i = 0; i < top.GetCount(); ++i) {
        CGridHeaderSection& section = top[i];
        CGridHeaderSections& leaves = section.GetSections();
        // Leaves are widened first, so that the group below is measured after its columns have
        // grown. A group 130 pixels wide whose caption needs 150 then adds 20 to its last column.
        for (int k = 0; k < leaves.GetCount(); ++k)
            widen(leaves[k].GetColumnIndex(), need(leaves[k]) - leaves[k].GetWidth());
        // A group's caption spans its columns; the last of them takes what is missing.
        if (section.IsLeaf())
            widen(section.GetColumnIndex(), need(section) - section.GetWidth());
        else
            widen(leaves[leaves.GetCount() - 1].GetColumnIndex(), need(section) - section.GetWidth());
    }
    // A cell draws its text between the text indents, left of its grid line, and elides what
    // does not fit, measured unrounded: a list column takes its longest entry.
    const QFontMetricsF exact(m_grid->font());
    const int indents = m_grid->TextLeftIndent + m_grid->TextRightIndent + m_grid->GridLineWidth;
    for (size_t c = 0; c < m_columns.size(); ++c) {
        if (m_columns[c].kind != ColumnKind::List)
            continue;
        int widest = 0;
        for (const std::string& entry : m_columns[c].list) {
            const double advance = exact.horizontalAdvance(QString::fromStdString(entry));
            // Rounding up keeps a fraction of a pixel from eliding the entry: 40.2 pixels with 5
            // pixels of indents ask for 46.
            widest = std::max(widest, static_cast<int>(std::ceil(advance)) + indents);
        }
        const int column = static_cast<int>(c);
        // The width is read here again because the header pass may have widened the column
        // already; only what is still missing is added.
        widen(column, widest - m_grid->Columns()[column].GetWidth());
    }
}

bool CKEMGridPage::OnSetActive()
{
    // On pages with this flag, merely showing the page counts as a modification.
    if (m_marksModified)
        m_modified = true;
    // The button belongs to the window around the page, and there may be none.
    if (QWidget* help = ui::findControl(window(), kSheetHelpButtonId))
        help->setEnabled(true);
    return true;
}

bool CKEMGridPage::OnKillActive()
{
    // Returns what the grid reports about committing the open editor. A page whose grid does not
    // exist yet has nothing to commit.
    return m_grid == nullptr || m_grid->CommitEditText();
}

void CKEMGridPage::OnOK()
{
    // What is still in the editor counts, as if the user had clicked elsewhere.
    if (m_grid != nullptr)
        m_grid->EndEdit();
    // Comes after EndEdit, so that text taken from the editor is already in m_rows.
    WriteRows(m_drive);
}

// The edits handled here change only m_rows, so there is nothing to undo.
void CKEMGridPage::OnCancel() {}

void CKEMGridPage::ReloadFromCards()
{
    // Drops the page's rows together with any edits in them that were not written. The row count
    // has to follow the rebuild, because the grid addresses m_rows by row number.
    m_rows.clear();
    BuildRowsFromCards(m_drive);
    ShowRowCount();
    update();
}

void CKEMGridPage::RowsFromConfiguration()
{
    m_rows.clear();
    for (const CChannelConfigGridRow& source : g_SystemConfig.Rows) {
        CChannelConfigGridRow row = source;
        // Stored ids are zero-based and the page shows them from 1, so a stored 4 appears as 5.
        // WriteWaveRows takes the 1 off again.
        row.ChannelId = static_cast<int16_t>(row.ChannelId + 1);
        // Channels not flagged are left out, so a page row's position is not its channel number.
        // Use ChannelId to find the channel.
        if (row.Exsisted != 0)
            m_rows.push_back(row);
    }
}

void CKEMGridPage::ShowRowCount()
{
    // The grid may not exist yet, as rows can be loaded before Create.
    if (m_grid != nullptr)
        m_grid->Rows().SetCount(static_cast<int>(m_rows.size()));
}

CChannelConfigGridRow* CKEMGridPage::ConfigRow(int index)
{
    // The index is zero-based, unlike the ChannelId of a page row.
    if (index < 0 || static_cast<size_t>(index) >= g_SystemConfig.Rows.size())
        return nullptr;
    return &g_SystemConfig.Rows[static_cast<size_t>(index)];
}

CardChannelRecord* CKEMGridPage::CardRecord(CKEM_HardWare* card, int record)
{
    // The record number counts within the one card, from 0. The caller gets null for a missing
    // card, a number outside its channels or a card without records.
    if (card == nullptr || record < 0 || static_cast<uint32_t>(record) >= card->ChannelCount() ||
        card->ChannelRecords() == nullptr)
        return nullptr;
    return &card->ChannelRecords()[record];
}

void CKEMGridPage::ClearExistingFlags()
{
    for (CChannelConfigGridRow& row : g_SystemConfig.Rows)
        row.Exsisted = 0;
}

void CKEMGridPage::OnGridNotify(GridNotifyInfo& info)
{
    switch (info.hdr.code) {
    case VGN_GETCELLINFO:
        // The grid may ask for other cell information under the same code; the text is built only
        // when the mask requests it.
        if ((info.Mask & VGIF_TEXT) != 0)
            GetText(info);
        break;
    case VGN_SETEDITTEXT: SetText(info); break;
    case VGN_GETCHECKSTATE: GetCheck(info); break;
    case VGN_CHECKCLICK: CheckClick(info); break;
    case VGN_HEADERCLICK: HeaderClick(info); break;
    default: break;
    }
}

void CKEMGridPage::GetText(GridNotifyInfo& info)
{
    // A request outside the rows or columns leaves the text in info as it was.
    if (info.Row < 0 || static_cast<size_t>(info.Row) >= m_rows.size() || info.Col < 0 ||
        static_cast<size_t>(info.Col) >= m_columns.size())
        return;
    const CChannelConfigGridRow& row = m_rows[static_cast<size_t>(info.Row)];
    const GridColumnSpec& spec = m_columns[static_cast<size_t>(info.Col)];
    switch (spec.kind) {
    case ColumnKind::Channel: info.Text = std::to_string(row.ChannelId); break;
    case ColumnKind::Number: info.Text = std::to_string(GetField(row, spec.field)); break;
    // The field holds an index into the list. A stored index outside the list shows as an empty
    // cell.
    case ColumnKind::List: info.Text = ListText(spec.list, GetField(row, spec.field)); break;
    // These cells show 0 whatever the row holds, and SetText ignores edits in them.
    case ColumnKind::Zero: info.Text.assign(1, '0'); break;
    case ColumnKind::CheckOnly: info.Text.clear(); break;
    }
}

void CKEMGridPage::SetText(GridNotifyInfo& info)
{
    if (info.Row < 0 || static_cast<size_t>(info.Row) >= m_rows.size() || info.Col < 0 ||
        static_cast<size_t>(info.Col) >= m_columns.size())
        return;
    const GridColumnSpec& spec = m_columns[static_cast<size_t>(info.Col)];
    CChannelConfigGridRow& row = m_rows[static_cast<size_t>(info.Row)];
    if (spec.kind == ColumnKind::Number) {
        const int value = ui::parseLenientInt(info.Text);
        // A length no card can hold would be dropped at OK without a word: it is refused here,
        // and the exception keeps the editor open on the cell.
        if (spec.field == Field::SampleLength && !TakesWaveLength(value)) {
            ui::messageBox(ui::integerRangeMessage(kMinWaveLength, kMaxWaveLength), ui::Buttons::Ok, ui::Icon::Warning);
            throw RefusedCellText{};
        }
        // Row and column were checked above; StoreNumber relies on that and does no check of its
        // own.
        StoreNumber(info.Row, info.Col, value);
    } else if (spec.kind == ColumnKind::List) {
        SetField(row, spec.field, 0);
        // Text that is not in the list ends up as entry 0.
        SetField(row, spec.field, MatchListIndex(spec.list, info.Text));
    }
}

void CKEMGridPage::StoreNumber(int row, int column, int value)
{
    SetField(m_rows[static_cast<size_t>(row)], m_columns[static_cast<size_t>(column)].field, value);
}

void CKEMGridPage::StoreForCard(int row, Field field, int value)
{
    // The rows of the edited row's own card, wherever they stand in the page.
    const int edited = m_rows[static_cast<size_t>(row)].ChannelId - 1;
    for (size_t r = 0; r < m_rows.size(); ++r) {
        const int channel = m_rows[r].ChannelId - 1;
        // Both ids must be tested for being negative, because integer division rounds towards zero
        // and would place -1 on card 0. With four channels per card, an edit in channel 6 has
        // index 5 and card 1, and so reaches channels 5 to 8.
        const bool sameCard = edited >= 0 && channel >= 0 && channel / m_perCard == edited / m_perCard;
        // The edited row takes the value even when its id names no channel.
        if (static_cast<int>(r) == row || sameCard)
            SetField(m_rows[r], field, value);
    }
}

void CKEMGridPage::StoreNumberCardLength(int row, int column, int value)
{
    // The sample length is set for a whole card, so an edit in one row has to reach the card's
    // other rows. Other fields stay with the edited row.
    const Field field = m_columns[static_cast<size_t>(column)].field;
    if (field == Field::SampleLength)
        StoreForCard(row, field, value);
    else
        CKEMGridPage::StoreNumber(row, column, value);
}

Field CKEMGridPage::CheckField(int column) const
{
    // All columns but the first share one field for their check boxes.
    return column == 0 ? m_checkFirst : m_checkOthers;
}

void CKEMGridPage::GetCheck(GridNotifyInfo& info)
{
    if (info.Row < 0 || static_cast<size_t>(info.Row) >= m_rows.size())
        return;
    // A non-zero value of whatever size counts as checked.
    info.CheckState = GetField(m_rows[static_cast<size_t>(info.Row)], CheckField(info.Col)) != 0 ? 1 : 0;
}

void CKEMGridPage::CheckClick(GridNotifyInfo& info)
{
    if (info.Row < 0 || static_cast<size_t>(info.Row) >= m_rows.size())
        return;
    const int column = info.Col;
    const int rowIndex = info.Row;
    CChannelConfigGridRow& row = m_rows[static_cast<size_t>(rowIndex)];
    const Field field = CheckField(column);
    // Toggles between 0 and 1 only: a stored 2 becomes 0 on the first click and 1 on the next.
    SetField(row, field, GetField(row, field) == 0 ? 1 : 0);
    RepaintCell(column, rowIndex);
}

void CKEMGridPage::RepaintCell(int column, int row)
{
    if (m_grid == nullptr)
        return;
    // The cell is where the column's rectangle and the row's rectangle cross: left and right come
    // from the column, top and bottom from the row.
    GridRect rect = m_grid->GetColumnRect(column);
    const GridRect rowRect = m_grid->GetRowRect(row);
    rect.top = rowRect.top;
    rect.bottom = rowRect.bottom;
    const GridCell current = m_grid->GetCursorCellPos();
    // The focus is taken off and put back when the cell shares a row or a column with the cursor,
    // not just when it is the cursor cell.
    const bool focusLine = current.Row == row || current.Col == column;
    if (focusLine)
        m_grid->HideFocus();
    m_grid->viewport()->update(ToQRect(rect));
    if (focusLine)
        m_grid->ShowFocus();
}

void CKEMGridPage::HeaderClick(GridNotifyInfo& info)
{
    if (info.Section == nullptr)
        return;
    const int column = info.Section->GetColumnIndex();
    std::vector<ui::MenuItem> items;
    // The first column, and a section that reports a negative column index, offer the command for
    // all columns; the others offer it for their own column.
    if (column < 1)
        items.emplace_back(kCmdSetAllColumns, ui::str(kStringSetAllColumns));
    else
        items.emplace_back(kCmdSetCurrentColumn, ui::str(kStringSetCurrentColumn));
    const int command = ui::host().popupMenu(items, QCursor::pos());
    // A menu closed without a choice ends here, before rows are touched.
    if (command != kCmdSetAllColumns && command != kCmdSetCurrentColumn)
        return;
    if (!m_rows.empty()) {
        const CChannelConfigGridRow first = m_rows.front();
        if (command == kCmdSetAllColumns) {
            // The first row is the source and stays as it is. The values go to the rows of all
            // cards on the page and are copied as stored, without passing through SetField again.
            for (size_t r = 1; r < m_rows.size(); ++r) {
                for (Field field : m_setAllFields)
                    CopyField(first, m_rows[r], field);
            }
        } else if (column >= 0 && static_cast<size_t>(column) < m_columns.size()) {
            const GridColumnSpec& spec = m_columns[static_cast<size_t>(column)];
            // Columns not marked copyable, and those that show a fixed 0, have no value to spread,
            // so the command does nothing there.
            if (spec.copyable && spec.kind != ColumnKind::Zero) {
                for (size_t r = 1; r < m_rows.size(); ++r)
                    CopyField(first, m_rows[r], spec.field);
            }
        }
    }
    if (m_grid != nullptr)
        m_grid->InvalidateGrid();
}

void WriteWaveRows(CKEMDrive* drive, const std::vector<CChannelConfigGridRow>& rows, int channelsPerCard,
                   std::span<const Field> fields)
{
    // Returns before the flags are cleared, so without a drive the configuration stays untouched.
    if (drive == nullptr)
        return;
    // All flags are cleared first and set again below for the rows that were written. Channels
    // without a row, or whose card is absent, thus end up unflagged, and RowsFromConfiguration
    // leaves them out.
    for (CChannelConfigGridRow& row : g_SystemConfig.Rows)
        row.Exsisted = 0;
    for (const CChannelConfigGridRow& row : rows) {
        // With four channels per card, ChannelId 7 gives index 6, which is record 2 of card 1.
        const int i = row.ChannelId - 1;
        if (i < 0)
            continue;
        CKEM_HardWare* card = drive->GetCard(i / channelsPerCard);
        if (card == nullptr || i % channelsPerCard >= static_cast<int>(card->ChannelCount()) ||
            static_cast<size_t>(i) >= g_SystemConfig.Rows.size())
            continue;
        // An unusable length holds back only the length, in the record, the card and the
        // configuration alike; the row's other fields are still written.
        const bool lengthUsable = IsUsableWaveLength(row.SampleLength);
        CardChannelRecord& record = card->ChannelRecords()[i % channelsPerCard];
        for (Field field : fields) {
            if (field != Field::SampleLength || lengthUsable)
                CopyFieldToRecord(row, record, field);
        }
        // Called for each row with a usable length, so when rows of one card differ, the last one
        // sets the card's length.
        if (lengthUsable)
            card->SetWaveLength(row.SampleLength);
        CChannelConfigGridRow& target = g_SystemConfig.Rows[static_cast<size_t>(i)];
        // Back to the zero-based id that RowsFromConfiguration expects.
        target.ChannelId = static_cast<int16_t>(i);
        for (Field field : fields) {
            if (field != Field::SampleLength || lengthUsable)
                CopyField(row, target, field);
        }
        target.Exsisted = 1;
    }
}

std::vector<CChannelConfigGridRow> WaveRowsFromCards(CKEMDrive& drive,
                                                     int (*channelIndex)(const CKEM_HardWare& card, int record),
                                                     std::span<const Field> fields, int maxIndex)
{
    std::vector<CChannelConfigGridRow> rows;
    for (int k = 0; k < CKEMDrive::kMaxLiveCards; ++k) {
        CKEM_HardWare* card = drive.GetCard(k);
        if (card == nullptr || card->ChannelRecords() == nullptr)
            continue;
        for (int j = 0; j < static_cast<int>(card->ChannelCount()); ++j) {
            // The callback turns a card and record number into a zero-based channel index; a
            // negative result leaves the record out. maxIndex is inclusive, and a negative
            // maxIndex sets no limit.
            const int i = channelIndex(*card, j);
            if (i < 0 || (maxIndex >= 0 && i > maxIndex) || static_cast<size_t>(i) >= g_SystemConfig.Rows.size())
                continue;
            CChannelConfigGridRow row;
            row.ChannelId = static_cast<int16_t>(i + 1);
            // The cards decide only which channels get a row; the values come from the
            // configuration, not from the card records.
            const CChannelConfigGridRow& source = g_SystemConfig.Rows[static_cast<size_t>(i)];
            // The list should not contain ChannelId, or the copy would replace the one-based
            // number set above with the stored one. Fields not listed keep what a new row starts
            // with.
            for (Field field : fields)
                CopyField(source, row, field);
            rows.push_back(row);
        }
    }
    return rows;
}
